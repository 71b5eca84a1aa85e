/*
 * Batches of console entries are sorted into one bounded ring per tab, and a filtered view over
 * the selected ring is handed out for drawing. Entries go from update straight into the rings, or
 * into the held list while paused, from which set_paused later moves them on. The view copies no
 * entries: it refers to the ring and tests entries as its iterators advance, so the ring must
 * outlive it and stay unchanged during iteration.
 */
#include "interface_core/browser/console_panel.hpp"

#include "brimtal_base/utf8.hpp"

#include <span>
#include <string_view>
#include <utf8proc.h>

namespace interface_core::browser::console_panel {

namespace utf8 = brimtal_base::utf8;

namespace {

char32_t lower(char32_t c)
{
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// The text lower-cased into `out`, one code point a character (ill-formed
// bytes are skipped); the number of code points written.
std::size_t fold(std::string_view text, std::span<char32_t> out)
{
    std::size_t length = 0;
    for (std::size_t at = 0; at < text.size() && length < out.size();) {
        const utf8::Decoded d = utf8::decode(text, at);
        at += d.length_bytes;
        if (d.valid) out[length++] = lower(d.code_point);
    }
    return length;
}

} // namespace

void EntryRing::push(ConsoleEntry entry)
{
    // Until the ring is full the head stays 0 and arrival order is slot order. After that the
    // oldest slot is overwritten and the head moves on: entry 1001 lands in slot 0, the head
    // becomes 1, and index 999 reads slot (1 + 999) % 1000 = 0, the newest.
    if (m_slots.size() < RING_ENTRIES) {
        if (m_slots.capacity() == 0) m_slots.reserve(RING_ENTRIES);
        m_slots.push_back(std::move(entry));
        return;
    }
    m_slots[m_head] = std::move(entry);
    m_head = (m_head + 1) % RING_ENTRIES;
}

void EntryRing::clear()
{
    m_slots.clear();
    // Refilling appends from slot 0, so a head left elsewhere would break the oldest-first order.
    m_head = 0;
}

Shown::Shown(const EntryRing& ring, std::array<bool, 3> hidden, std::string_view search, bool filtered)
    : m_ring(&ring)
    , m_hidden(hidden)
    , m_filtered(filtered)
{
    if (filtered) m_needle_length = fold(search, m_needle);
}

bool Shown::matches(const ConsoleEntry& entry) const
{
    if (!m_filtered) return true;
    if (m_hidden[level_index(entry.level)]) return false;
    // A search with no well-formed characters also ends up here and lets the entry through.
    if (m_needle_length == 0) return true;
    // Entries hold at most 240 bytes, so at most 240 characters.
    std::array<char32_t, interface_types::console::MAX_TEXT_BYTES> folded;
    const std::size_t length = fold(entry.text, folded);
    if (length < m_needle_length) return false;
    for (std::size_t start = 0; start + m_needle_length <= length; ++start) {
        std::size_t i = 0;
        while (i < m_needle_length && folded[start + i] == m_needle[i])
            ++i;
        if (i == m_needle_length) return true;
    }
    return false;
}

std::size_t Shown::count() const
{
    if (!m_filtered) return m_ring->size();
    std::size_t n = 0;
    for (auto it = begin(); it != end(); ++it)
        ++n;
    return n;
}

void ConsoleRegions::clear()
{
    for (Rect* rect : { &panel, &edge, &search, &close, &pause, &clear_button, &entries })
        *rect = Rect {};
    levels.clear();
    tabs.clear();
}

void ConsoleUi::update(interface_types::console::ConsoleUpdate batch)
{
    // A reset, a first batch or another channel drops the old entries and figures, but the paused
    // state carries over.
    const bool same_channel = !batch.reset && channel && *channel == batch.channel;
    if (!same_channel) {
        clear_entries();
        figures.clear();
        offset = 0;
        channel = batch.channel;
    }
    if (batch.figures) figures = std::move(*batch.figures);
    for (interface_types::console::NumberedEntry& numbered : batch.entries) {
        // The wire allows tabs 0 to 3 only; anything else has no ring.
        if (numbered.entry.tab >= interface_types::console::ENTRY_TABS) continue;
        if (paused) {
            // Once the held list is full, later arrivals are dropped, whereas a full ring drops
            // its oldest.
            if (held.size() < HELD_ENTRIES) held.push_back(std::move(numbered.entry));
            continue;
        }
        rings[numbered.entry.tab].push(std::move(numbered.entry));
    }
}

std::optional<Shown> ConsoleUi::shown() const
{
    switch (tab) {
    case Tab::Network:
    case Tab::Packets:
    case Tab::Pages:
        // The cast relies on these tabs having the same numbers as their rings.
        return Shown(rings[static_cast<std::size_t>(tab)], hidden, {}, false);
    case Tab::Log:
        return Shown(rings[interface_types::console::TAB_LOG], hidden, search.text, true);
    case Tab::Figures:
    case Tab::Cookies:
        return std::nullopt;
    }
    std::unreachable();
}

void ConsoleUi::set_paused(bool pause)
{
    paused = pause;
    if (pause) return;
    // Held entries are newer than those in the rings, so pushing them in arrival order keeps each
    // ring oldest first.
    for (ConsoleEntry& entry : held)
        rings[entry.tab].push(std::move(entry));
    held.clear();
    offset = 0;
}

void ConsoleUi::clear_entries()
{
    for (EntryRing& ring : rings)
        ring.clear();
    held.clear();
}

} // namespace interface_core::browser::console_panel
