#include "core/trusted_core/readers.hpp"

#include "brimtal_base/frame_header.hpp"
#include "core/pipes/outbox.hpp"

#include <array>
#include <concepts>
#include <span>
#include <thread>

namespace brimtal::trusted_core {

namespace {

// A message waiting for the main loop is carried by two events: the
// channel's slot for the budgeted event (the queue's blocks hold whole
// events, two to a block at this size, a heap header each) and the event
// boxed inside it (a heap block of its own). The budget's fixed charge per
// message must cover both with the allocator's header and rounding (16
// bytes each), and the queue's own room beside its blocks: its map of them
// and a block's slack. An event grown past this must raise the charge.
constexpr std::size_t ALLOCATOR_HEADER_BYTES = 16;
constexpr std::size_t QUEUE_ROOM_BYTES = 64;
static_assert(
    2 * (sizeof(CoreEvent) + ALLOCATOR_HEADER_BYTES) + QUEUE_ROOM_BYTES <= budget::MESSAGE_CHARGE_BYTES,
    "the budget's charge per message no longer covers the events that carry it");

// Starts one member of the family: `read` is the kind's message reader,
// `wrap` makes its message event, `end` its end event, and `ahead`, when
// given, the event that tells of the end ahead of the messages still
// waiting (reader::run).
template <typename Read, typename Wrap, typename End, typename Ahead = reader::TellsNoEndAhead>
void start(int fd, const EventSender& events, Read read, Wrap wrap, End end, Ahead ahead = {})
{
    std::thread([fd, sender = EventSender(events), read, wrap, end, ahead] {
        const auto deliver = [&](auto message, budget::Ticket ticket) {
            auto boxed = std::make_unique<CoreEvent>(CoreEvent { wrap(std::move(message)) });
            return sender.send(CoreEvent { event::Budgeted { std::move(boxed), std::move(ticket) } });
        };
        const auto ended = [&](EndReason reason) { (void)sender.send(CoreEvent { end(std::move(reason)) }); };
        if constexpr (std::same_as<Ahead, reader::TellsNoEndAhead>)
            reader::run(fd, read, deliver, ended);
        else
            reader::run(fd, read, deliver, ended, [&] { (void)sender.send(CoreEvent { ahead() }); });
    }).detach();
}

} // namespace

void await_later(confine::broker::client::Later later, const EventSender& events, LaterEvent make)
{
    std::thread([later = std::move(later), sender = EventSender(events), make = std::move(make)] {
        (void)sender.send(make(confine::broker::client::read_later(later.fd.get())));
    }).detach();
}

void read_decoder(int fd, std::uint32_t channel, std::uint64_t id, const EventSender& events)
{
    start(
        fd, events, [](protocol::io::ByteSource& s) { return protocol::decoder::read_from_decoder(s); },
        [=](protocol::decoder::FromDecoder m) {
            return event::Decoder { std::move(m), channel, id };
        },
        [=](EndReason r) {
            return event::DecoderEnded { std::move(r), channel, id };
        });
}

void read_fetcher(int fd, std::uint32_t channel, std::uint64_t id, const EventSender& events)
{
    start(
        fd, events, [](protocol::io::ByteSource& s) { return protocol::fetcher::read_from_fetcher(s); },
        [=](protocol::fetcher::FromFetcher m) {
            return event::Fetcher { std::move(m), channel, id };
        },
        [=](EndReason r) {
            return event::FetcherEnded { std::move(r), channel, id };
        });
}

void read_keyboard(int fd, std::uint64_t id, const EventSender& events)
{
    start(
        fd, events, [](protocol::io::ByteSource& s) { return protocol::keyboard::read_from_keyboard(s); },
        [=](protocol::keyboard::FromKeyboard m) {
            return event::Keyboard { std::move(m), id };
        },
        [=](EndReason r) {
            return event::KeyboardEnded { std::move(r), id };
        });
}

void read_sound(int fd, const EventSender& events)
{
    start(
        fd, events, [](protocol::io::ByteSource& s) { return protocol::sound::read_from_sound(s); },
        [](protocol::sound::FromSound m) { return event::Sound { std::move(m) }; },
        [](EndReason r) { return event::SoundEnded { std::move(r) }; });
}

void read_interface(int fd, const EventSender& events)
{
    start(
        fd, events,
        [](protocol::io::ByteSource& s) { return protocol::interface::to_core::read_from_interface(s); },
        [](protocol::interface::to_core::ToCore m) { return event::Interface { std::move(m) }; },
        [](EndReason r) { return event::InterfaceEnded { std::move(r) }; },
        [] { return event::InterfaceQuit {}; });
}

void read_updater(int fd, const EventSender& events, std::uint64_t id)
{
    start(
        fd, events, [](protocol::io::ByteSource& s) { return read_from_updater(s); },
        [=](update::wire::FromUpdater m) {
            return event::Updater { std::move(m), id };
        },
        [=](EndReason r) {
            return event::UpdaterEnded { std::move(r), id };
        });
}

std::expected<std::optional<update::wire::FromUpdater>, update::wire::Error> read_from_updater(
    protocol::io::ByteSource& source)
{
    using update::wire::Error;
    std::array<std::uint8_t, update::wire::HEADER_BYTES> header {};
    auto got = protocol::io::read_full(source, header);
    if (!got) return std::unexpected(Error { Error::Kind::System, "", got.error().code });
    if (*got < header.size()) return std::nullopt;
    const auto [kind, length] = brimtal_base::frame_header::read(header);
    if (length > update::wire::MAX_PAYLOAD_BYTES)
        return std::unexpected(update::wire::bad("a message too long"));
    std::array<std::uint8_t, update::wire::MAX_PAYLOAD_BYTES> payload {};
    const auto body = std::span(payload).first(length);
    got = protocol::io::read_full(source, body);
    if (!got) return std::unexpected(Error { Error::Kind::System, "", got.error().code });
    if (*got < length) return std::nullopt;
    auto message = update::wire::decode_from_updater(kind, body);
    if (!message) return std::unexpected(message.error());
    return std::move(*message);
}

void write_outbox(std::shared_ptr<outbox::Shared> shared, int fd)
{
    outbox::run_writer(fd, std::move(shared));
}

} // namespace brimtal::trusted_core
