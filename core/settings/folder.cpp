#include "core/settings/folder.hpp"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brimtal::settings {

namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// Whether the folder is there and another user's. The link a home may be
// is followed: the folder it leads to is the one written in.
bool another_users(const std::filesystem::path& folder)
{
    struct stat status { };
    return ::stat(folder.c_str(), &status) == 0 && status.st_uid != ::geteuid();
}

bool this_users(const std::filesystem::path& folder)
{
    struct stat status { };
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

// This user's home in the system's user database, when it is absolute.
std::optional<std::filesystem::path> database_home()
{
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
    std::filesystem::path home(entry->pw_dir);
    if (!home.is_absolute()) return std::nullopt;
    return home;
}

} // namespace

std::optional<std::filesystem::path> folder()
{
    if (auto config = absolute_variable("XDG_CONFIG_HOME")) return *config / "brimtal";
    if (auto home = absolute_variable("HOME")) return *home / ".config" / "brimtal";
    return std::nullopt;
}

void keep_to_this_users_own()
{
    if (auto config = absolute_variable("XDG_CONFIG_HOME"); config && another_users(*config))
        ::unsetenv("XDG_CONFIG_HOME");
    if (absolute_variable("XDG_CONFIG_HOME")) return;
    const auto home = absolute_variable("HOME");
    if (!home || !another_users(*home)) return;
    const auto own = database_home();
    if (!own || !this_users(*own)) return;
    ::setenv("XDG_CONFIG_HOME", (*own / ".config").c_str(), 1);
}

} // namespace brimtal::settings
