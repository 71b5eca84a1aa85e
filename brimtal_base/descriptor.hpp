// An owned file descriptor, and the read and write loops over one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <unistd.h>

namespace brimtal_base::descriptor {

// Owns one open descriptor and closes it when it goes out of scope; -1
// holds nothing.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // close() is never retried on Linux: the descriptor is gone even when
    // it reports an error.
    void reset()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // Closes now, reporting the errno of a failed close (0 on success).
    [[nodiscard]] int close();

private:
    int m_fd = -1;
};

// Fills the buffer from the descriptor until it is full or the input ends;
// the bytes read, or the errno of a failed read. Interrupted reads are
// retried.
[[nodiscard]] std::expected<std::size_t, int> read_up_to(int fd, std::span<std::uint8_t> buffer);

// Writes every byte, retrying interrupted writes; the errno of a failed write.
[[nodiscard]] std::expected<void, int> write_all(int fd, std::span<const std::uint8_t> bytes);

} // namespace brimtal_base::descriptor
