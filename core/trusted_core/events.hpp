// The items of the core's event channel that the child threads send: each
// child message travels boxed with the ticket of its child's byte budget,
// each child's end once, with the reason its output ended.
#pragma once

#include "core/pipes/budget.hpp"
#include "core/pipes/reader.hpp"
#include "core/trusted_core/event_channel.hpp"
#include "protocol/decoder/bookmarks.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/keyboard.hpp"
#include "protocol/sound.hpp"
#include "update/wire.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace brimtal::trusted_core {

using reader::EndReason;

// The entries another browser's bookmark file held, with the count the
// reader reported, or why they could not be read.
struct BookmarksFound {
    std::vector<protocol::decoder::bookmarks::BookmarkEntry> entries;
    std::uint32_t count = 0;
};
using BookmarkReading = std::expected<BookmarksFound, std::string>;

struct CoreEvent;

namespace event {

struct Budgeted {
    std::unique_ptr<CoreEvent> event;
    budget::Ticket ticket;
};
struct Decoder {
    protocol::decoder::FromDecoder message;
    std::uint32_t channel = 0;
    std::uint64_t id = 0;
};
struct DecoderEnded {
    EndReason reason;
    std::uint32_t channel = 0;
    std::uint64_t id = 0;
};
struct Fetcher {
    protocol::fetcher::FromFetcher message;
    std::uint32_t channel = 0;
    std::uint64_t id = 0;
};
struct FetcherEnded {
    EndReason reason;
    std::uint32_t channel = 0;
    std::uint64_t id = 0;
};
struct Keyboard {
    protocol::keyboard::FromKeyboard message;
    std::uint64_t id = 0;
};
struct KeyboardEnded {
    EndReason reason;
    std::uint64_t id = 0;
};
struct Sound {
    protocol::sound::FromSound message;
};
struct SoundEnded {
    EndReason reason;
};
struct Interface {
    protocol::interface::to_core::ToCore message;
};
struct InterfaceEnded {
    EndReason reason;
};
// The interface's output has ended (the user quit, or the interface is
// gone), told by its reader ahead of the messages that still wait before
// the InterfaceEnded that follows them.
struct InterfaceQuit { };
struct BookmarksRead {
    BookmarkReading reading;
};
struct Updater {
    update::wire::FromUpdater message;
    std::uint64_t id = 0;
};
struct UpdaterEnded {
    EndReason reason;
    std::uint64_t id = 0;
};
// The launcher's later answer to the request for the cookie key: the key,
// or why there is none. Every copy the event leaves as it is moved along
// the channel wipes its bytes as it goes.
struct CookieKey {
    std::expected<std::array<std::uint8_t, 32>, std::string> key;

    explicit CookieKey(std::expected<std::array<std::uint8_t, 32>, std::string> given)
        : key(std::move(given))
    {
        if (given) ::explicit_bzero(given->data(), given->size());
    }
    CookieKey(CookieKey&&) noexcept = default;
    CookieKey& operator=(CookieKey&&) noexcept = default;
    ~CookieKey()
    {
        if (key) ::explicit_bzero(key->data(), key->size());
    }
};
// A web address handed to the launcher's opener, and what came of it.
struct WebOpened {
    std::string address;
    std::string source; // "page 1A0 of channel 3", or empty
    std::int64_t seconds = 0; // when it was handed over, since 1970
    std::optional<std::uint32_t> channel; // the private tab's channel its lines go to
    std::expected<void, std::string> opened;
};
// The core was asked to end by a signal (SIGTERM, SIGINT or SIGHUP): it
// shuts down as when the last window closes.
struct Ending {
    int signal = 0;
};

} // namespace event

// The core's one event channel carries these, in this order.
struct CoreEvent {
    std::variant<event::Budgeted, event::Decoder, event::Fetcher, event::FetcherEnded, event::DecoderEnded,
        event::Interface, event::InterfaceEnded, event::Keyboard, event::KeyboardEnded, event::Sound,
        event::SoundEnded, event::BookmarksRead, event::Updater, event::UpdaterEnded, event::Ending,
        event::CookieKey, event::WebOpened, event::InterfaceQuit>
        value;

    // Made from one of its kinds. Moving and destroying walk every kind of
    // the variant, which cost each file that did so seconds of compile time:
    // they are compiled once, in events.cpp. (A boxed event makes it move-only.)
    CoreEvent() = default;
    template <typename Kind>
        requires(!std::same_as<std::remove_cvref_t<Kind>, CoreEvent>
            && std::constructible_from<decltype(value), Kind>)
    CoreEvent(Kind&& kind)
        : value(std::forward<Kind>(kind))
    {
    }
    CoreEvent(CoreEvent&&) noexcept(std::is_nothrow_move_constructible_v<decltype(value)>);
    CoreEvent& operator=(CoreEvent&&) noexcept(std::is_nothrow_move_assignable_v<decltype(value)>);
    ~CoreEvent();
};
static_assert(std::variant_size_v<decltype(CoreEvent::value)> == 18);

using EventSender = channel::Sender<CoreEvent>;
using EventReceiver = channel::Receiver<CoreEvent>;

} // namespace brimtal::trusted_core
