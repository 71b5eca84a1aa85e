// Byte sources and sinks that the wire readers and writers take: buffered
// file descriptors for pipes, and memory for tests.
#pragma once

#include "protocol/error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace protocol::io {

using error::IoError;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to buffer.size() bytes; 0 means the end of input.
    [[nodiscard]] virtual std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all bytes (perhaps only into a buffer) or fails.
    [[nodiscard]] virtual std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) = 0;
    [[nodiscard]] virtual std::expected<void, IoError> flush() = 0;
};

// Fills the whole buffer. Returns the count of bytes read, which is short
// only when the input ended.
[[nodiscard]] std::expected<std::size_t, IoError> read_full(
    ByteSource& source, std::span<std::uint8_t> buffer);

inline constexpr std::size_t BUFFER_BYTES = 8 * 1024;

// Reads a file descriptor through an 8 KiB buffer. Does not own the
// descriptor.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd)
        : m_fd(fd)
    {
    }
    [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;

private:
    int m_fd;
    std::array<std::uint8_t, BUFFER_BYTES> m_buffer {};
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

// Writes a file descriptor through an 8 KiB buffer; bytes reach the
// descriptor when the buffer fills or on flush. Does not own the descriptor.
class FdSink final : public ByteSink {
public:
    explicit FdSink(int fd)
        : m_fd(fd)
    {
    }
    [[nodiscard]] std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::expected<void, IoError> flush() override;

private:
    [[nodiscard]] std::expected<void, IoError> write_direct(std::span<const std::uint8_t> bytes);

    int m_fd;
    std::array<std::uint8_t, BUFFER_BYTES> m_buffer {};
    std::size_t m_used = 0;
};

// Reads from bytes owned by the caller, optionally in small steps (to test
// readers against short reads) and optionally failing at the end.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes, std::size_t step_bytes = SIZE_MAX)
        : m_bytes(bytes)
        , m_step(step_bytes)
    {
    }
    // After the bytes run out, reads fail with this error instead of ending.
    void fail_at_end(IoError e) { m_failure = e; }
    [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] std::size_t consumed() const { return m_position; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_step;
    std::size_t m_position = 0;
    std::optional<IoError> m_failure;
};

// Collects written bytes; can be told to fail every write.
class MemorySink final : public ByteSink {
public:
    [[nodiscard]] std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::expected<void, IoError> flush() override { return {}; }
    void fail_writes(IoError e) { m_failure = e; }

    std::vector<std::uint8_t> bytes;
    std::size_t write_calls = 0;

private:
    std::optional<IoError> m_failure;
};

} // namespace protocol::io
