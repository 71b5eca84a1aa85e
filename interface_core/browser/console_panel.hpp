// The developer console docked at the bottom of a window: the entries the
// core reports for the channel in view, kept in one bounded ring per tab,
// the entries held while paused, the channel's figures, and the places the
// last frame drew.
#pragma once

#include "interface_core/editor.hpp"
#include "interface_core/geometry.hpp"
#include "interface_types/console.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace interface_core::browser::console_panel {

using geometry::Rect;
using interface_types::console::ConsoleEntry;
using interface_types::console::Level;

enum class Tab : std::uint8_t { Network = 0, Packets = 1, Pages = 2, Log = 3, Figures = 4, Cookies = 5 };
inline constexpr std::size_t TAB_COUNT = 6;

// The level filter an entry's level belongs to: 0 errors, 1 warnings, 2 the rest.
[[nodiscard]] constexpr std::size_t level_index(Level level)
{
    switch (level) {
    case Level::Error:
        return 0;
    case Level::Warning:
        return 1;
    case Level::Information:
        return 2;
    }
    return 2;
}

// The most entries a tab keeps, and the most held while paused.
inline constexpr std::size_t RING_ENTRIES = 1000;
inline constexpr std::size_t HELD_ENTRIES = 4000;
inline constexpr std::size_t SEARCH_LIMIT_BYTES = 240;
// The console's height at start, and the least it is drawn with.
inline constexpr double START_HEIGHT = 260;
inline constexpr double MIN_HEIGHT = 120;
// The room the page keeps above the console.
inline constexpr double PAGE_ROOM = 240;
// One entry's line height: the wheel scrolls whole entries.
inline constexpr double ENTRY_PIXELS = 17;

// A double-ended queue of at most RING_ENTRIES entries that drops its
// oldest when full. Its storage is taken once; a full ring reuses it.
class EntryRing {
public:
    void push(ConsoleEntry entry);
    void clear();
    [[nodiscard]] std::size_t size() const { return m_slots.size(); }
    [[nodiscard]] bool empty() const { return m_slots.empty(); }
    // Oldest first.
    [[nodiscard]] const ConsoleEntry& operator[](std::size_t index) const
    {
        return m_slots[(m_head + index) % m_slots.size()];
    }

private:
    std::vector<ConsoleEntry> m_slots;
    std::size_t m_head = 0; // the oldest entry, once the ring is full
};

// The entries of one tab to draw, oldest first: references into the ring,
// filtered as they are read (the log tab by level and search). Its
// iterators point into it: keep it in a variable while iterating.
class Shown {
public:
    Shown(const EntryRing& ring, std::array<bool, 3> hidden, std::string_view search, bool filtered);

    class iterator {
    public:
        using value_type = ConsoleEntry;
        using difference_type = std::ptrdiff_t;
        using reference = const ConsoleEntry&;
        using pointer = const ConsoleEntry*;
        using iterator_category = std::forward_iterator_tag;

        iterator() = default;
        iterator(const Shown* shown, std::size_t index)
            : m_shown(shown)
            , m_index(index)
        {
            skip();
        }
        reference operator*() const { return (*m_shown->m_ring)[m_index]; }
        pointer operator->() const { return &**this; }
        iterator& operator++()
        {
            ++m_index;
            skip();
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.m_index == b.m_index; }

    private:
        void skip()
        {
            while (m_index < m_shown->m_ring->size() && !m_shown->matches((*m_shown->m_ring)[m_index]))
                ++m_index;
        }
        const Shown* m_shown = nullptr;
        std::size_t m_index = 0;
    };

    [[nodiscard]] iterator begin() const { return iterator(this, 0); }
    [[nodiscard]] iterator end() const { return iterator(this, m_ring->size()); }
    // How many entries pass the filter.
    [[nodiscard]] std::size_t count() const;
    [[nodiscard]] bool matches(const ConsoleEntry& entry) const;

private:
    const EntryRing* m_ring;
    std::array<bool, 3> m_hidden {};
    bool m_filtered = false;
    // The search lower-cased, one code point a character.
    std::array<char32_t, SEARCH_LIMIT_BYTES> m_needle {};
    std::size_t m_needle_length = 0;
};

struct LevelHit {
    Level level = Level::Error;
    Rect rect;
    friend bool operator==(const LevelHit&, const LevelHit&) = default;
};

struct TabHit {
    Tab tab = Tab::Network;
    Rect rect;
    friend bool operator==(const TabHit&, const TabHit&) = default;
};

// What the last frame drew of the console; all zero and empty while it is hidden.
struct ConsoleRegions {
    Rect panel, edge, search, close, pause, clear_button, entries;
    std::vector<LevelHit> levels;
    std::vector<TabHit> tabs;

    void clear();
    friend bool operator==(const ConsoleRegions&, const ConsoleRegions&) = default;
};

struct ConsoleUi {
    std::array<EntryRing, interface_types::console::ENTRY_TABS> rings;
    std::vector<ConsoleEntry> held; // arrived while paused, oldest first
    std::vector<interface_types::console::Figure> figures;
    std::optional<std::uint32_t> channel;
    std::size_t offset = 0; // entries scrolled back from the newest
    bool open = false;
    bool paused = false;
    std::array<bool, 3> hidden {}; // by level_index: set hides that level in the log tab
    bool search_focus = false;
    Tab tab = Tab::Network;
    editor::Editor search = editor::Editor::with_limit(SEARCH_LIMIT_BYTES);
    double height = START_HEIGHT;
    std::optional<double> console_drag; // grab offset while its top edge is dragged
    ConsoleRegions regions;

    // Applies one batch from the core.
    void update(interface_types::console::ConsoleUpdate batch);
    // The entries to draw for the selected tab; none for the figures and cookies tabs.
    [[nodiscard]] std::optional<Shown> shown() const;
    // Resuming puts the held entries into their rings.
    void set_paused(bool pause);
    // Empties the four rings and the held entries.
    void clear_entries();
};

} // namespace interface_core::browser::console_panel
