// One tab of a window: its back and forward entries and the record of the
// channel it shows.
#pragma once

#include "core/address/address.hpp"
#include "core/session/record.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimtal::session::tab {

// Entries kept per tab; the oldest go first.
inline constexpr std::size_t MAX_ENTRIES = 50;

// What the history recorder knows of the tab's present visit.
enum class VisitKind : std::uint8_t {
    Ordinary = 0,
    Typed = 1,    // an address the user typed
    Recorded = 2, // the visit is in the history
};

struct Entry {
    address::Address address {};
    std::string title {};        // empty when the entry is made
    std::int64_t visit_time = 0; // UTC seconds, when it was last made current
    bool followed = false;       // made by following a link or typing a page number

    friend bool operator==(const Entry&, const Entry&) = default;
};

// The entry that a step to a page the channel had not listed made, told
// apart from its neighbours by its place and its address.
struct AwaitedStep {
    std::size_t entry = 0;
    address::Address address {};

    friend bool operator==(const AwaitedStep&, const AwaitedStep&) = default;
};

struct Tab {
    std::vector<Entry> entries {}; // oldest first, at most MAX_ENTRIES
    ChannelRecord record {};       // carries the tab's channel number
    std::size_t current = 0;
    bool muted = false;
    bool is_private = false; // (`private` is a keyword of the language)
    VisitKind visit_kind = VisitKind::Ordinary;
    bool visit_ready = false;
    bool reloaded = false;
    // The entry of the tab's last step to a page not yet come, until that
    // page is shown: while it is the current entry, a step away from it
    // takes it back, for the user never saw its page. Back and Forward
    // leave it where it is; a reload keeps it, and never makes one of an
    // entry whose page was seen.
    std::optional<AwaitedStep> awaited {};

    // Drops the entries after the current one, appends the entry (dropping
    // the oldest beyond MAX_ENTRIES) and makes it current. The step
    // awaited goes: it is taken back first, or lies past the current entry.
    void push(Entry entry);
    // Whether the current entry is the step whose page is awaited.
    [[nodiscard]] bool awaits_current() const;
    // The entry one step from index, where a run of entries with one
    // display name counts as one step; nothing at either end.
    [[nodiscard]] std::optional<std::size_t> step(std::size_t index, bool forward) const;
    // Drops the entries from index on.
    void truncate(std::size_t index);
    // (step, entry index) for the steps first to last in the direction,
    // stopping at the end of the entries.
    [[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> steps(
        bool forward, std::size_t first, std::size_t last) const;

    [[nodiscard]] const Entry* current_entry() const
    {
        return current < entries.size() ? &entries[current] : nullptr;
    }
    [[nodiscard]] Entry* current_entry() { return current < entries.size() ? &entries[current] : nullptr; }

    friend bool operator==(const Tab&, const Tab&) = default;
};

} // namespace brimtal::session::tab
