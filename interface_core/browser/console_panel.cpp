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
    if (slots_.size() < RING_ENTRIES) {
        if (slots_.capacity() == 0) slots_.reserve(RING_ENTRIES);
        slots_.push_back(std::move(entry));
        return;
    }
    slots_[head_] = std::move(entry);
    head_ = (head_ + 1) % RING_ENTRIES;
}

void EntryRing::clear()
{
    slots_.clear();
    head_ = 0;
}

Shown::Shown(const EntryRing& ring, std::array<bool, 3> hidden, std::string_view search, bool filtered)
    : ring_(&ring)
    , hidden_(hidden)
    , filtered_(filtered)
{
    if (filtered) needle_length_ = fold(search, needle_);
}

bool Shown::matches(const ConsoleEntry& entry) const
{
    if (!filtered_) return true;
    if (hidden_[level_index(entry.level)]) return false;
    if (needle_length_ == 0) return true;
    // Entries hold at most 240 bytes, so at most 240 characters.
    std::array<char32_t, console::MAX_TEXT_BYTES> folded;
    const std::size_t length = fold(entry.text, folded);
    if (length < needle_length_) return false;
    for (std::size_t start = 0; start + needle_length_ <= length; ++start) {
        std::size_t i = 0;
        while (i < needle_length_ && folded[start + i] == needle_[i])
            ++i;
        if (i == needle_length_) return true;
    }
    return false;
}

std::size_t Shown::count() const
{
    if (!filtered_) return ring_->size();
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

void ConsoleUi::update(console::ConsoleUpdate batch)
{
    const bool same_channel = !batch.reset && channel && *channel == batch.channel;
    if (!same_channel) {
        clear_entries();
        figures.clear();
        offset = 0;
        channel = batch.channel;
    }
    if (batch.figures) figures = std::move(*batch.figures);
    for (console::NumberedEntry& numbered : batch.entries) {
        // The wire allows tabs 0 to 3 only; anything else has no ring.
        if (numbered.entry.tab >= console::ENTRY_TABS) continue;
        if (paused) {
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
        return Shown(rings[static_cast<std::size_t>(tab)], hidden, {}, false);
    case Tab::Log:
        return Shown(rings[console::TAB_LOG], hidden, search.text, true);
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
