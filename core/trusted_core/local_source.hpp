// The stream of a channel the core holds itself: a recording on disk as the
// broker read it, or the start page the core wrote.
#pragma once

#include "brimtal_formats/broadcast_clock.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brimtal::trusted_core {

// The tab's words for a recording read to its end without a page.
inline constexpr std::string_view READ_WITHOUT_PAGES
    = "This recording was read to its end without a teletext page this browser can read";

// What the looks at a recording's end have seen of its decoder: the bytes
// still on their way to it at the last look (or when the end went), and
// how often the look was put off since the end went.
struct EndLook {
    std::uint64_t on_their_way = 0;
    std::uint32_t put_offs = 0;

    friend bool operator==(const EndLook&, const EndLook&) = default;
};

struct LocalSource {
    std::vector<std::uint8_t> bytes {};
    std::size_t position = 0; // bytes already fed to the channel's decoder
    bool end_sent = false;    // the decoder was told that the stream ended
    std::uint64_t pieces = 0; // pieces fed so far, one a tick
    // A recorded container's broadcast clock, found with the first piece:
    // each piece brings at least a tick's time of its broadcast, and more
    // while the recording catches up to the tab's first page.
    std::optional<brimtal_formats::broadcast_clock::Clock> clock {};
    std::uint64_t reached_ticks = 0; // of the broadcast clock, up to which pieces went
    bool caught_up = false;          // the catch-up is over: pieces go at the broadcast's pace
    // When to look whether the decoder found any page, once it has had
    // time to read the end; none before the end went and after the look.
    std::optional<std::chrono::steady_clock::time_point> end_check_at {};
    EndLook end_look {};
    // Read to its end without a page: the tab says so until a page comes.
    bool read_without_pages = false;
    // Read to its end, and the end looked at: a page that has not come by
    // now never will.
    bool ended = false;

    friend bool operator==(const LocalSource&, const LocalSource&) = default;
};

} // namespace brimtal::trusted_core
