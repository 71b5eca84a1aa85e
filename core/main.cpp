// `brimtal`: the launcher, or with "--core" first the confined trusted core.
#include "core/launcher/run.hpp"

#include <csignal>
#include <cstdio>
#include <span>
#include <string_view>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() > 1 && std::string_view(arguments[1]) == "--core") {
        // The trusted core's run comes with its own work; until then it stops here.
        std::fputs("brimtal: the trusted core cannot run yet\n", stderr);
        return 1;
    }
    const auto ran = brimtal::launcher::run(arguments);
    if (!ran) {
        std::fprintf(stderr, "brimtal: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}
