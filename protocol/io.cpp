/*
 * Small reads and writes gather in one buffer per descriptor, while requests at least as large as
 * that buffer go straight to the descriptor. Calls broken off by a signal are repeated, and other
 * failures come back as an IoError. What FdSink has accepted may stay in its buffer until flush,
 * so a caller that waits for an answer must flush first.
 */
#include "protocol/io.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace protocol::io {

std::expected<std::size_t, IoError> read_full(ByteSource& source, std::span<std::uint8_t> buffer)
{
    // A source may give fewer bytes than asked for, so the loop asks for the rest until the buffer
    // is full or a read gives 0.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const std::size_t got = TRY(source.read(buffer.subspan(filled)));
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

namespace {

std::expected<std::size_t, IoError> read_fd(int fd, std::span<std::uint8_t> buffer)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(IoError::system(errno));
    }
}

} // namespace

std::expected<std::size_t, IoError> FdSource::read(std::span<std::uint8_t> buffer)
{
    if (buffer.empty()) return 0;
    if (m_start == m_end) {
        // A large request bypasses the buffer rather than copying twice.
        if (buffer.size() >= m_buffer.size()) return read_fd(m_fd, buffer);
        m_start = 0;
        m_end = TRY(read_fd(m_fd, m_buffer));
        if (m_end == 0) return 0;
    }
    // A request for 300 bytes with 100 buffered gets 100; the caller asks again.
    const std::size_t n = std::min(buffer.size(), m_end - m_start);
    std::memcpy(buffer.data(), m_buffer.data() + m_start, n);
    m_start += n;
    return n;
}

std::expected<void, IoError> FdSink::write_direct(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t put = ::write(m_fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::system(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return {};
}

std::expected<void, IoError> FdSink::write_all(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return {}; // an empty span may have no storage at all
    if (m_used + bytes.size() <= m_buffer.size()) {
        std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
        m_used += bytes.size();
        return {};
    }
    // Older bytes must leave first to keep the order. With 8,000 buffered and 300 new, the sum
    // passes 8,192: the 8,000 go out and the 300 start the buffer afresh.
    TRY(flush());
    if (bytes.size() >= m_buffer.size()) return write_direct(bytes);
    std::memcpy(m_buffer.data(), bytes.data(), bytes.size());
    m_used = bytes.size();
    return {};
}

std::expected<void, IoError> FdSink::flush()
{
    const std::size_t used = m_used;
    // Reset before the write, so a failed flush drops its bytes and a later one does not send them
    // twice.
    m_used = 0;
    return write_direct(std::span(m_buffer).first(used));
}

std::expected<std::size_t, IoError> MemorySource::read(std::span<std::uint8_t> buffer)
{
    const std::size_t left = m_bytes.size() - m_position;
    if (left == 0 && m_failure) return std::unexpected(*m_failure);
    const std::size_t n = std::min({ buffer.size(), left, m_step });
    if (n == 0) return 0;
    std::memcpy(buffer.data(), m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

std::expected<void, IoError> MemorySink::write_all(std::span<const std::uint8_t> bytes)
{
    ++write_calls;
    if (m_failure) return std::unexpected(*m_failure);
    this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
    return {};
}

} // namespace protocol::io
