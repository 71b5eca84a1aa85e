// Stands in for xdg-open in the web opener's tests: writes its argument
// vector, one argument a line, to the file named by BRIMTAL_FAKE_BROWSER_RECORD,
// then its process group id and whether its standard streams are the null device.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_null_device(int fd)
{
    struct stat own { };
    struct stat null_device { };
    if (fstat(fd, &own) != 0 || stat("/dev/null", &null_device) != 0) return false;
    return own.st_rdev == null_device.st_rdev && S_ISCHR(own.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    const char* record = std::getenv("BRIMTAL_FAKE_BROWSER_RECORD");
    if (record == nullptr) return 2;
    const std::string partial = std::string(record) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) return 2;
    for (int i = 0; i < argc; ++i)
        std::fprintf(file, "arg %s\n", argv[i]);
    std::fprintf(file, "own group %d\n", getpgrp() == getpid() ? 1 : 0);
    std::fprintf(
        file, "null streams %d\n", is_null_device(0) && is_null_device(1) && is_null_device(2) ? 1 : 0);
    std::fclose(file);
    // Renamed whole so that the test never reads half a record.
    return std::rename(partial.c_str(), record) == 0 ? 0 : 2;
}
