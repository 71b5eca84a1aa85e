// Following links: what a click, a typed page number, a Fastext key, a
// start-page bookmark or a confirmed prompt leads to, and why a request was
// refused. The operations themselves are members of `Links`.
#pragma once

#include "brimtal_base/page.hpp"
#include "core/address/address.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brimtal::links::follow {

using brimtal_base::page::PageKey;

// A click is followed only after its link has been on the page this long
// with the same destination, and a prompt confirmed only after it has been
// open this long: the user must have had time to see it.
inline constexpr std::uint64_t SEEN_MS = 500;
// Web addresses are handed to the web browser at most once in this time.
inline constexpr std::uint64_t WEB_INTERVAL_MS = 2000;

// Milliseconds from `then_ms` to `now_ms`; 0 when the clock reads earlier.
[[nodiscard]] constexpr std::uint64_t elapsed_ms(std::uint64_t now_ms, std::uint64_t then_ms)
{
    return now_ms >= then_ms ? now_ms - then_ms : 0;
}

// Why a request was refused, in this order; `name` gives the logged text.
enum class NotFollowed : std::uint8_t {
    NotOpen = 0,   // no current tab, or not the page the tab shows
    Stale = 1,     // no image of the page has the request's version any more
    NotALink = 2,  // nothing to follow there
    Unshown = 3,   // the link leads elsewhere than the pointer was shown
    Changed = 4,   // the link has not been on the page long enough
    NoPrompt = 5,  // no prompt open with that id
    TooSoon = 6,   // the prompt has not been open long enough
    Unfocused = 7, // a web address while no window has the focus
    TooOften = 8,  // a web address too soon after the last one
};

[[nodiscard]] std::string_view name(NotFollowed refusal);

// Prompt kinds as the interface shows them.
inline constexpr std::uint8_t PROMPT_CHANNEL = 1;
inline constexpr std::uint8_t PROMPT_WEB = 2;

// The outcomes (spelled Follow::Page and so on).
struct PageFollow {
    std::uint16_t page = 0x100;              // of the tab's channel
    std::optional<std::uint16_t> subcode {}; // from a Fastext key only
    friend bool operator==(const PageFollow&, const PageFollow&) = default;
};
struct PromptFollow {
    std::string text {};
    std::uint32_t id = 0;
    std::uint8_t kind = PROMPT_CHANNEL;
    bool secure = false;
    friend bool operator==(const PromptFollow&, const PromptFollow&) = default;
};
struct ChannelFollow {
    address::Address address {};
    friend bool operator==(const ChannelFollow&, const ChannelFollow&) = default;
};
struct WebFollow {
    std::string address {};
    friend bool operator==(const WebFollow&, const WebFollow&) = default;
};

struct Follow {
    using Page = PageFollow;
    using Prompt = PromptFollow;
    using Channel = ChannelFollow; // only from a confirmation
    using Web = WebFollow;         // only from a confirmation
    std::variant<Page, Prompt, Channel, Web> value {};
    friend bool operator==(const Follow&, const Follow&) = default;
};

// Who asked to follow, for the log line.
enum class Request : std::uint8_t { Click, TypedPage, FastextKey, StartPageBookmark, Confirmation };

[[nodiscard]] std::string_view label(Request request);

// "a click was not followed: Stale" and the like; nothing for NotALink,
// which is not worth a word (most typed numbers are no links).
[[nodiscard]] std::optional<std::string> not_followed_line(Request request, NotFollowed refusal);

// A cell of a page image as the interface showed it.
struct Cell {
    PageKey key {};
    std::uint32_t version = 0;
    std::uint8_t column = 0;
    std::uint8_t row = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A page image as the interface showed it.
struct ImageRef {
    PageKey key {};
    std::uint32_t version = 0;
    friend bool operator==(const ImageRef&, const ImageRef&) = default;
};

// The destination under the pointer: its description and kind (1 to 3).
struct Pointing {
    std::string text {};
    std::uint8_t kind = 1;
    friend bool operator==(const Pointing&, const Pointing&) = default;
};

// What `repoint` found: nothing changed, the pointer is over nothing any
// more, or over a new destination.
struct Unchanged {
    friend bool operator==(const Unchanged&, const Unchanged&) = default;
};
struct OverNothing {
    friend bool operator==(const OverNothing&, const OverNothing&) = default;
};
using Repoint = std::variant<Unchanged, OverNothing, Pointing>;

} // namespace brimtal::links::follow
