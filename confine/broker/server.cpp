/*
 * Reads the core's request frames off the link and sends the reply that hands over a started
 * helper's pipes.
 */
#include "confine/broker/server.hpp"

#include "brimtal_base/frame_header.hpp"
#include "brimtal_base/try.hpp"

#include <array>

namespace confine::broker::server {

namespace descriptors = unix::descriptors;

std::expected<RequestFrame, Error> read_request_frame(int socket, std::size_t limit_bytes)
{
    std::array<std::uint8_t, wire::HEADER_BYTES> header {};
    TRY(descriptors::read_exact(socket, header));
    const auto [kind, length] = brimtal_base::frame_header::read(header);
    // The limit is inclusive: with REQUEST_PAYLOAD_LIMIT_BYTES, 262,288 passes and 262,289 is
    // refused.
    if (length > limit_bytes) return std::unexpected(Error::invalid_data("message too long"));
    RequestFrame frame { kind, std::vector<std::uint8_t>(length) };
    TRY(descriptors::read_exact(socket, frame.payload));
    return frame;
}

std::expected<void, Error> send_spawned(int socket, const wire::Reply::Spawned& reply,
    descriptors::OwnedFd helper_stdin, descriptors::OwnedFd helper_stdout)
{
    // Owning both from the start closes them on every return. `Broker::spawn` relies on this
    // order, input first.
    std::array<descriptors::OwnedFd, 2> fds { std::move(helper_stdin), std::move(helper_stdout) };
    auto frame = wire::encode_reply(wire::Reply { reply });
    if (!frame) return std::unexpected(frame.error()); // `fds` closes both
    return descriptors::send(socket, *frame, fds);
}

} // namespace confine::broker::server
