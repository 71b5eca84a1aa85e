#include "core/settings/folder.hpp"

#include <cstdlib>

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

} // namespace

std::optional<std::filesystem::path> folder()
{
    if (auto config = absolute_variable("XDG_CONFIG_HOME")) return *config / "brimtal";
    if (auto home = absolute_variable("HOME")) return *home / ".config" / "brimtal";
    return std::nullopt;
}

} // namespace brimtal::settings
