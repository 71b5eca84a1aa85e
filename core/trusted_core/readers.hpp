// The reader threads of the core's children, one family: each reads its
// child's output with the child kind's message reader, sends every message
// budgeted on the event channel stamped with the child's identifying
// fields, and its end once. The threads are let go at once.
#pragma once

#include "confine/broker/client.hpp"
#include "core/pipes/outbox.hpp"
#include "core/trusted_core/events.hpp"
#include "protocol/io.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace brimtal::trusted_core {

// Each takes the output descriptor, which the thread owns and closes.
void read_decoder(int fd, std::uint32_t channel, std::uint64_t id, const EventSender& events);
void read_fetcher(int fd, std::uint32_t channel, std::uint64_t id, const EventSender& events);
void read_keyboard(int fd, std::uint64_t id, const EventSender& events);
void read_sound(int fd, const EventSender& events);
void read_interface(int fd, const EventSender& events);
void read_updater(int fd, const EventSender& events, std::uint64_t id = 0);

// Reads a reply the broker gives later, on a thread of its own, and sends
// the event `make` makes of it (the thread owns the descriptor).
using LaterEvent
    = std::function<CoreEvent(std::expected<confine::broker::wire::Reply, confine::broker::wire::Error> reply)>;
void await_later(confine::broker::client::Later later, const EventSender& events, LaterEvent make);

// The updater's message reader: an end of input anywhere in a frame is a
// clean end; a payload over 512 bytes is "a message too long".
[[nodiscard]] std::expected<std::optional<update::wire::FromUpdater>, update::wire::Error> read_from_updater(
    protocol::io::ByteSource& source);

// The outbox writer thread's body: drains the outbox's queue to the
// descriptor, which it owns, until closed or broken.
void write_outbox(std::shared_ptr<outbox::Shared> shared, int fd);

} // namespace brimtal::trusted_core
