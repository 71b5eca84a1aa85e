#include "sound/entry.hpp"

#include "confine/spawn.hpp"
#include "sound/process.hpp"

#include <csignal>
#include <cstdio>
#include <string>

namespace sound {

namespace {

void print_line(const std::string& text)
{
    const std::string line = "brimtal-sound: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

int main()
{
    // A write to a closed pipe is an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    auto report = confine::spawn::apply({ confine::role::Kind::SoundHelper, 0 });
    if (!report) {
        print_line(std::string(confine::spawn::display(report.error())));
        return 1;
    }
    print_line("confined: " + report->display());
    auto ran = process::run();
    if (!ran) {
        print_line(ran.error());
        return 1;
    }
    return 0;
}

} // namespace sound
