// brimtal-interface: the windows of the browser, served for the trusted core.
#include "interface/entry.hpp"

int main()
{
    return brimtal_interface::main();
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build looks for leaks when the interface ends. Fontconfig and
// Xlib keep what they loaded until the process ends, and libdbus a buffer of
// SDL's start: the system's libraries, not the interface's own memory.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libX11.so\nleak:libdbus-1.so\n";
}
#endif
