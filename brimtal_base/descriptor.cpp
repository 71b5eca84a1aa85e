/*
 * Closes an owned descriptor with its error reported, and loops over read and write until the
 * whole span is done, since either call may move fewer bytes than asked.
 */
#include "brimtal_base/descriptor.hpp"

#include <cerrno>

namespace brimtal_base::descriptor {

int Descriptor::close()
{
    if (m_fd < 0) return 0;
    // Released first, so that the destructor cannot close the same number again.
    const int result = ::close(release());
    return result == 0 ? 0 : errno;
}

std::expected<std::size_t, int> read_up_to(int fd, std::span<std::uint8_t> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        // End of input is no error: the caller sees a count below the buffer's size.
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace brimtal_base::descriptor
