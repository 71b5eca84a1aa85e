/*
 * Decides for each visible page whether a new image is sent now, held back or discarded. accept
 * compares it with the last one sent and holds it when that was less than PACING ago; a newer
 * image replaces the held one. next_due tells when the earliest held image may go, and due then
 * sends it. A page must be named in set_visible before accept takes its images.
 */
#include "core/frames/frames.hpp"

#include <algorithm>
#include <cstring>

namespace brimtal::frames {

namespace {

// Compared in the cheapest order, stopping at the first difference.
bool same_image(const Image& a, const Image& b)
{
    const auto pa = a.palette.view();
    const auto pb = b.palette.view();
    if (pa.size() != pb.size()) return false;
    if (!std::ranges::equal(pa, pb)) return false;
    if (a.screen != b.screen) return false;
    if (a.dots.size() != b.dots.size()) return false;
    // The sizes are equal by now; the empty case is split off because memcmp must not get a null
    // pointer.
    return a.dots.empty() || std::memcmp(a.dots.data(), b.dots.data(), a.dots.size()) == 0;
}

Clock::duration since(Clock::time_point then, Clock::time_point now)
{
    // A time before the last send counts as no time passed, so the image is held.
    return now > then ? now - then : Clock::duration::zero();
}

} // namespace

// The encoder's room is made on the first send: a window that never shows a
// page never needs it.
Frames::Frames() = default;

void Frames::clear()
{
    m_visible.clear();
    m_pages.clear();
}

void Frames::set_visible(std::span<const PageKey> keys)
{
    m_visible.assign(keys.begin(), keys.end());
    // A page that leaves the view loses its sent image and version, so on its return it starts at
    // version 0 with no previous image.
    std::erase_if(m_pages,
        [&](const auto& item) { return std::ranges::find(m_visible, item.first) == m_visible.end(); });
}

std::optional<Outgoing> Frames::accept(PageKey key, Image image, Clock::time_point now)
{
    if (std::ranges::find(m_visible, key) == m_visible.end()) return std::nullopt;
    Entry& entry = m_pages[key];
    if (entry.sent) {
        if (same_image(entry.sent->image, image)) {
            // If A was sent, B is held and A comes again, B is outdated and must not go out later.
            entry.held.reset();
            return std::nullopt;
        }
        if (since(entry.sent->at, now) < PACING) {
            entry.held = std::move(image);
            return std::nullopt;
        }
    }
    entry.held.reset();
    return send(key, entry, std::move(image), now);
}

std::vector<Outgoing> Frames::due(Clock::time_point now)
{
    std::vector<Outgoing> out;
    for (auto& [key, entry] : m_pages) {
        if (!entry.held) continue;
        if (entry.sent && since(entry.sent->at, now) < PACING) continue;
        Image image = std::move(*entry.held);
        entry.held.reset();
        if (auto frame = send(key, entry, std::move(image), now)) out.push_back(std::move(*frame));
    }
    return out;
}

std::optional<Clock::time_point> Frames::next_due() const
{
    std::optional<Clock::time_point> earliest;
    for (const auto& [key, entry] : m_pages) {
        if (!entry.held || !entry.sent) continue;
        // At exactly this time the test in due no longer finds less than PACING, so the image goes
        // out.
        const Clock::time_point at = entry.sent->at + PACING;
        if (!earliest || at < *earliest) earliest = at;
    }
    return earliest;
}

std::optional<Outgoing> Frames::send(PageKey key, Entry& entry, Image image, Clock::time_point now)
{
    std::optional<protocol::frame::Held> previous;
    std::uint32_t version = 0;
    if (entry.sent) {
        previous = protocol::frame::Held { entry.sent->version, entry.sent->image.dots };
        version = entry.sent->version + 1; // wraps
    }
    if (!m_scratch) m_scratch = std::make_unique<std::array<std::uint8_t, protocol::frame::MAX_FRAME_BYTES>>();
    auto encoded
        = protocol::frame::encode(image.palette.view(), image.screen, image.dots, previous, *m_scratch);
    // The entry still describes the last frame sent, so the next image is encoded against that
    // one.
    if (!encoded) return std::nullopt;
    // Copied out because the scratch room is used again by the next send.
    Outgoing out { key, version, std::vector<std::uint8_t>(encoded->bytes.begin(), encoded->bytes.end()) };
    if (entry.sent) {
        entry.sent->image = std::move(image);
        entry.sent->version = version;
        entry.sent->at = now;
    } else {
        entry.sent = Sent { std::move(image), version, now };
    }
    return out;
}

std::optional<std::uint32_t> Frames::sent_version(PageKey key) const
{
    const auto it = m_pages.find(key);
    if (it == m_pages.end() || !it->second.sent) return std::nullopt;
    return it->second.sent->version;
}

bool Frames::is_held(PageKey key) const
{
    const auto it = m_pages.find(key);
    return it != m_pages.end() && it->second.held.has_value();
}

} // namespace brimtal::frames
