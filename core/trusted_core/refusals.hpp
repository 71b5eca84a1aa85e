// Lines that a request can bring about again and again, as fast as the
// interface or a child sends it: a refusal of the interface's request, or
// a child's message the core tells of. Standard error and the console take
// each such line at most once a second: the first of a second as it is,
// the others left out and counted, and once the second is over one line
// that says how many were left out. Lines of one kind in other words (two
// refusals of typed addresses, for different faults) are limited apart,
// but at most MOST_LINES_OF_A_KIND of them: the words of some kinds hold
// what the request held (an address, a scheme), and a request that varies
// them is counted with the kind's lines beyond those. A console that took
// every line would flood as standard error does, and lose every other line
// of its ring within milliseconds; so it takes the same lines. What the
// window is told of a refusal (a notice in the strip) is not limited. A
// child's kinds are limited for each channel apart, so that one flooding
// child hides no other's lines; the interface's for the whole core,
// whatever channel their lines name.
#pragma once

#include "core/console.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::trusted_core {

class Telling;

// The kinds of line a request can bring about again and again.
enum class Refusal : std::uint8_t {
    // The interface's requests:
    TooManyTabs,        // a new tab or window past the most tabs
    WindowRefused,      // a new window, or a tab moved to one, refused
    AddressRefused,     // an address typed, chosen or set as home that cannot be opened
    PageNotInChannel,   // a typed page that can no longer come
    NotFollowed,        // a link, key or confirmation that leads nowhere
    WebNotOpened,       // a web address not handed to the web browser
    StarRefused,        // a bookmark the star could not add
    SettingNotice,      // the notice of a setting's change
    CookiesPageLine,    // what a request of the cookies page did
    KeyboardNotStarted, // the phone keyboard could not start
    UpdaterNotStarted,  // the updater could not start, or be reached
    ChannelNotStarted,  // a channel's decoder could not start
    ChannelProblem,     // what a channel met opening its source
    LocalTimeUnknown,   // the launcher could not tell the local time
    // A child's messages:
    FetcherLine,        // a line a fetcher sent
    ProxyRefused,       // the proxy refused a fetcher's connection
    CertificateRefused, // a certificate a fetcher met refused
    BookmarksRefused,   // a decoder reported bookmarks
    NoSoundOutput,      // the sound helper cannot open the audio output
};

// Whether the kind is limited for each channel apart.
[[nodiscard]] bool per_channel(Refusal kind);

// The lines of one kind (and channel) in other words that are limited
// apart; more are counted with the first of them.
inline constexpr std::size_t MOST_LINES_OF_A_KIND = 4;

namespace refusal_limit {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// One line of a kind in this long at most.
inline constexpr std::chrono::seconds WINDOW { 1 };

enum class State : std::uint8_t {
    Quiet,    // no line of the kind in the last second
    Written,  // a line written at `since`, none left out since
    Counting, // a line written at `since`, `left_out` left out since
};

struct Limit {
    State state = State::Quiet;
    Instant since {};
    std::uint64_t left_out = 0; // saturating
    friend bool operator==(const Limit&, const Limit&) = default;
};

enum class Event : std::uint8_t {
    Refused, // one more line of the kind
    Due,     // the timers' turn
};

// What to write: first the count of those left out (when not 0), then the
// line (when `line`).
struct Step {
    Limit limit;
    std::uint64_t left_out = 0;
    bool line = false;
    friend bool operator==(const Step&, const Step&) = default;
};

[[nodiscard]] Step next(const Limit& limit, Event event, Instant at);

// When the count of those left out is due; none when none was left out.
[[nodiscard]] std::optional<Instant> due(const Limit& limit);

} // namespace refusal_limit

// The line that tells how many lines like `line` were left out.
[[nodiscard]] std::string left_out_line(std::uint64_t left_out, std::string_view line);

// The limits of the lines that were written lately, by kind (and channel)
// and words, each with the line it wrote last, for its count.
struct RefusalLog {
    struct Entry {
        Refusal kind = Refusal::TooManyTabs;
        std::optional<std::uint32_t> key {}; // the channel of a per-channel kind
        refusal_limit::Limit limit {};
        std::optional<std::uint32_t> channel {}; // the console's, of the line last written
        console::Level level = console::Level::Error;
        std::string line {};
    };
    std::vector<Entry> entries {}; // few: a kind leaves once it is quiet
};

// One more line of the kind at `now`, told through `telling`'s report when
// the limit lets it through, after the count of those left out when one is
// due. A line left out costs no allocation.
void refused(RefusalLog& log, Refusal kind, std::optional<std::uint32_t> channel, console::Level level,
    std::string_view text, refusal_limit::Instant now, Telling& telling);

// The counts due at `now`, each told through `telling`'s report; kinds
// quiet again are forgotten.
void tell_left_out(RefusalLog& log, refusal_limit::Instant now, Telling& telling);

// The earliest instant a count is due.
[[nodiscard]] std::optional<refusal_limit::Instant> next_due(const RefusalLog& log);

} // namespace brimtal::trusted_core
