/*
 * Starts the process, confines it and runs the mode that its arguments select. Confinement comes
 * before the arguments are looked at, so each mode runs under it. Messages go to stderr, and the
 * exit status is 0 when a mode succeeds and 1 for a usage message or a failure.
 */
#include "decoder/entry.hpp"

#include "brimtal_base/overloaded.hpp"
#include "confine/spawn.hpp"
#include "decoder/process/bookmarks.hpp"
#include "decoder/process/mode.hpp"
#include "decoder/process/run.hpp"

#include <csignal>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace decoder {

namespace {

// Builds the whole line first so that it goes out in a single write call.
void print_line(std::string_view text)
{
    std::string line = "brimtal-decoder: ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

using brimtal_base::Overloaded;

} // namespace

int main(int argc, const char* const* argv)
{
    // A write to a closed pipe is an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    const auto report = confine::spawn::apply({ confine::role::Kind::Decoder, 0 });
    // Without confinement nothing else is run.
    if (!report) {
        print_line(confine::spawn::display(report.error()));
        return 1;
    }
    print_line("confined: " + report->display());

    // A negative count becomes an empty span; cast directly, it would turn into a huge size.
    const auto arguments = std::span(argv, argc < 0 ? 0 : static_cast<std::size_t>(argc));
    // The handlers name their types, so a mode added to the variant won't compile until it has one
    // here.
    return std::visit(Overloaded {
                          [](const process::modes::Usage& usage) {
                              print_line(usage.text);
                              return 1;
                          },
                          [](const process::modes::Bookmarks&) {
                              const auto read = process::read_bookmarks();
                              if (read) return 0;
                              print_line(read.error().display());
                              return 1;
                          },
                          [](const process::modes::Run& run) {
                              const auto ran = process::run(run.store_pages);
                              if (ran) return 0;
                              print_line(ran.error().display());
                              return 1;
                          },
                      },
        process::mode(arguments));
}

} // namespace decoder
