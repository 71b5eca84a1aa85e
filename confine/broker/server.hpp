// The launcher's side of the broker link: reading one request frame, and
// sending the reply that carries a helper's two pipe ends.
#pragma once

#include "confine/broker/wire.hpp"
#include "confine/unix/descriptors.hpp"

#include <cstdint>
#include <expected>
#include <vector>

namespace confine::broker::server {

using error::Error;

// The largest spawn request: 4 bytes, then 64 texts of 2 + 4,096 bytes.
inline constexpr std::size_t SPAWN_PAYLOAD_MAX_BYTES = 4 + wire::MAX_ARGUMENTS * (2 + wire::MAX_TEXT_BYTES);
// The server's payload limit: the largest spawn request, rounded up.
inline constexpr std::size_t REQUEST_PAYLOAD_LIMIT_BYTES = 0x40090;
static_assert(SPAWN_PAYLOAD_MAX_BYTES == 262'276 && REQUEST_PAYLOAD_LIMIT_BYTES == 262'288);

struct RequestFrame {
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> payload;
};

// One frame; a length over `limit_bytes` is "message too long", refused
// before anything is allocated. An end inside the frame is an unexpected end.
[[nodiscard]] std::expected<RequestFrame, Error> read_request_frame(int socket, std::size_t limit_bytes);

// Sends a `Reply::Spawned` with the helper's standard input and standard
// output beside it, and closes this process's copies of both, whatever
// happened.
[[nodiscard]] std::expected<void, Error> send_spawned(int socket, const wire::Reply::Spawned& reply,
    unix::descriptors::OwnedFd helper_stdin, unix::descriptors::OwnedFd helper_stdout);

} // namespace confine::broker::server
