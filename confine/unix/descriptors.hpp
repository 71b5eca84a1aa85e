// Owned file descriptors, and passing descriptors over a Unix stream socket
// beside the bytes of a message.
#pragma once

#include "brimtal_base/descriptor.hpp"
#include "confine/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace confine::unix::descriptors {

using error::Error;

// A file descriptor that is closed when its owner goes; -1 holds nothing.
using OwnedFd = brimtal_base::descriptor::Descriptor;

// At most this many descriptors may come with one message: a helper's two
// pipe ends.
inline constexpr std::size_t MAX_RECEIVED = 2;

// The descriptors that came with a message, in the order they were sent.
// Held in place, so receiving allocates nothing.
struct Received {
    std::array<OwnedFd, MAX_RECEIVED> fds;
    std::size_t count = 0;

    [[nodiscard]] std::span<OwnedFd> view() { return std::span(fds).first(count); }
    void push(OwnedFd fd) { fds[count++] = std::move(fd); }
    // Closes every descriptor held.
    void clear();
};

// The room for control data in one receive: enough to see that a peer sent
// more descriptors than allowed, and refuse them.
inline constexpr std::size_t CONTROL_BUFFER_BYTES = 64;

// Fills `buffer` exactly from the stream socket. The descriptors that came
// with its first bytes are returned, close-on-exec. More than two, or any
// other control message, is "unexpected control message", with every
// descriptor that came closed. Interrupted calls are retried.
[[nodiscard]] std::expected<Received, Error> receive(int socket, std::span<std::uint8_t> buffer);

// At most this many descriptors go out with one message.
inline constexpr std::size_t MAX_SENT = 4;

// Sends `bytes` with `fds` beside them: one send-message call carrying the
// descriptors in order, the rest of the bytes by plain sends. Every
// descriptor given is closed afterwards, whatever happened. Writing to a
// closed peer is an error (EPIPE), never a signal.
[[nodiscard]] std::expected<void, Error> send(
    int socket, std::span<const std::uint8_t> bytes, std::span<OwnedFd> fds);

// Writes all bytes to a socket or pipe, retrying interrupted writes and
// never raising SIGPIPE on a socket. A write that takes nothing is "failed
// to write whole buffer".
[[nodiscard]] std::expected<void, Error> write_all(int fd, std::span<const std::uint8_t> bytes);

// Reads exactly buffer.size() bytes; an end before that is an unexpected end.
[[nodiscard]] std::expected<void, Error> read_exact(int fd, std::span<std::uint8_t> buffer);

} // namespace confine::unix::descriptors
