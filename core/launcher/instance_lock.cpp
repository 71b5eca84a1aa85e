/*
 * Opens or creates the lock file and tries once for an exclusive flock, retrying only when a
 * signal interrupts; the returned descriptor is what keeps the lock.
 */
#include "core/launcher/instance_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>

namespace brimtal::launcher {

std::expected<InstanceLock, std::string> lock_settings(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / LOCK_FILE_NAME;
    // O_CLOEXEC matters to the lock: flock belongs to the open file, so a program that inherited
    // the descriptor could keep it held after the launcher ended.
    InstanceLock lock { brimtal_base::descriptor::Descriptor(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600)) };
    if (!lock.file.is_open()) return std::unexpected(fmt::format("{}: {}", path.native(), std::strerror(errno)));
    while (::flock(lock.file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK)
            return std::unexpected(fmt::format(
                "brimtal is already running with the settings in {}; use its window, or close it first",
                folder.native()));
        return std::unexpected(fmt::format("{}: {}", path.native(), std::strerror(errno)));
    }
    return lock;
}

} // namespace brimtal::launcher
