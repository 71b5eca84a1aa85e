// `brimtal`: the launcher, or with "--core" first the confined trusted core.
#include "core/entry.hpp"

#include <csignal>
#include <span>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    return brimtal::main(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
