// The developer console's data as the core keeps it and the interface shows
// it: one numbered line of a console tab, and one batch of new lines (with
// the figures of the channel in view) sent to the interface. Plain data;
// the wire form belongs to the interface channel.
#pragma once

#include "brimtal_base/log_level.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_types::console {

// The longest text of one line, in bytes.
inline constexpr std::size_t MAX_TEXT_BYTES = 240;
// The most lines one update carries.
inline constexpr std::size_t MAX_UPDATE_ENTRIES = 200;

using Level = brimtal_base::log_level::Level;

// The console tabs whose lines are kept: the first four of the panel.
inline constexpr std::uint8_t TAB_EXCHANGES = 0;
inline constexpr std::uint8_t TAB_PACKETS = 1;
inline constexpr std::uint8_t TAB_PAGES = 2;
inline constexpr std::uint8_t TAB_LOG = 3;
inline constexpr std::uint8_t ENTRY_TABS = 4;

struct ConsoleEntry {
    std::string text;       // clean, at most 240 bytes
    std::uint64_t time = 0; // milliseconds, as the core counts them
    Level level = Level::Information;
    std::uint8_t tab = TAB_LOG; // 0 to 3
    friend bool operator==(const ConsoleEntry&, const ConsoleEntry&) = default;
};

// An entry with its number: numbers rise by one with every entry of the
// whole console, so lines of different tabs merge in the order made.
struct NumberedEntry {
    std::uint64_t number = 0;
    ConsoleEntry entry;
    friend bool operator==(const NumberedEntry&, const NumberedEntry&) = default;
};

// One row of the figures tab.
struct Figure {
    std::string label;
    std::string value;
    friend bool operator==(const Figure&, const Figure&) = default;
};

struct ConsoleUpdate {
    std::uint32_t channel = 0;
    bool reset = false;                    // drop what is held before adding these entries
    std::vector<NumberedEntry> entries {}; // at most 200, in number order
    std::optional<std::vector<Figure>> figures {};
    friend bool operator==(const ConsoleUpdate&, const ConsoleUpdate&) = default;
};

} // namespace interface_types::console
