/*
 * Finds the running executable through /proc and, when the environment marks a launched start,
 * derives the update layout from that path.
 */
#include "core/launcher/launched.hpp"

#include <cstdlib>
#include <system_error>

namespace brimtal::launcher {

std::optional<std::filesystem::path> own_executable()
{
    std::error_code error;
    // The error_code overload reports an unreadable link as an empty result instead of throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

std::optional<update::layout::Layout> launched_layout()
{
    if (std::getenv("BRIMTAL_LAUNCHED") == nullptr) return std::nullopt;
    auto executable = own_executable();
    if (!executable) return std::nullopt;
    return update::layout::Layout::of_program(update::layout::THIS_PLATFORM, *executable);
}

} // namespace brimtal::launcher
