// `brimtal`: the launcher, or with "--core" first the confined trusted core.
#include "core/entry.hpp"

#include <csignal>
#include <span>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    return brimtal::main(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build looks for leaks when the launcher ends. SDL's audio layer
// and the sound server's client libraries, which the launcher's player opens
// and closes, keep a few small blocks of their own until the process ends:
// the system's libraries, not the launcher's memory.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libSDL2\nleak:libpulse\nleak:libasound\n";
}
#endif
