// fontconfig keeps a few bytes of its configuration unreachable after it is
// loaded, once per program; the leak checker is told not to report them.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
