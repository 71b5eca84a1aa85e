/*
 * Owns a file descriptor and closes it when told to, and reads or writes whole buffers across
 * partial transfers and interrupted calls. An m_fd of -1 means that nothing is owned. Errors come
 * back as errno values.
 */
#include "update/descriptor.hpp"

#include <cerrno>
#include <unistd.h>

namespace update::descriptor {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        reset();
        m_fd = other.release();
    }
    return *this;
}

// The caller takes over the descriptor and must close it.
int Descriptor::release()
{
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Descriptor::reset()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int Descriptor::close()
{
    if (m_fd < 0) return 0;
    // Linux releases the descriptor even when close fails: never retry it.
    int result = ::close(release());
    return result == 0 ? 0 : errno;
}

std::expected<std::size_t, int> read_up_to(int fd, std::span<std::uint8_t> buffer)
{
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        // End of file: the caller gets fewer bytes than it asked for, or 0, and no error.
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        // A write may take only part of the bytes, so the rest goes round again.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace update::descriptor
