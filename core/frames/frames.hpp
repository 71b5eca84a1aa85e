// Which page images the decoders' frames reach the interface as, and when.
//
// Only visible page keys pass; an image equal to the last one sent for its
// key is dropped; at most one image per key leaves every 20 ms, the newest
// one held until then; each leaves encoded against the last one sent for
// its key, numbered by a wrapping per-key version. Owned by the main loop.
#pragma once

#include "interface_core/canvas.hpp"
#include "protocol/frame_image.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace brimtal::frames {

using Clock = std::chrono::steady_clock;
using interface_core::canvas::PageKey;

inline constexpr Clock::duration PACING = std::chrono::milliseconds(20);

// A page image as the decoder sent it: the dots are the message's buffer,
// moved in, never copied.
struct Image {
    protocol::frame::Palette palette;
    std::uint8_t screen = 0;
    std::vector<std::uint8_t> dots;
};

// A frame to write to the interface as a page-image message.
struct Outgoing {
    PageKey key;
    std::uint32_t version = 0;
    std::vector<std::uint8_t> bytes;
};

class Frames {
public:
    Frames();

    void set_visible(std::span<const PageKey> keys);
    // Forgets every key, image and version, as new frames would; the
    // encoder's room is kept.
    void clear();
    // Gives the frame to send now, if any.
    [[nodiscard]] std::optional<Outgoing> accept(PageKey key, Image image, Clock::time_point now);
    // The held frames whose time has come, in page-key order.
    [[nodiscard]] std::vector<Outgoing> due(Clock::time_point now);
    // When the earliest held image becomes due.
    [[nodiscard]] std::optional<Clock::time_point> next_due() const;

    // What is kept for a key, for the main loop's checks and for tests.
    [[nodiscard]] std::optional<std::uint32_t> sent_version(PageKey key) const;
    [[nodiscard]] bool is_held(PageKey key) const;

private:
    struct Sent {
        Image image;
        std::uint32_t version = 0;
        Clock::time_point at;
    };
    // The last image sent and the newest held one share one entry per key,
    // so that a steady stream of images to a key allocates no map nodes.
    struct Entry {
        std::optional<Sent> sent;
        std::optional<Image> held;
    };

    [[nodiscard]] std::optional<Outgoing> send(PageKey key, Entry& entry, Image image, Clock::time_point now);

    std::vector<PageKey> m_visible;
    std::map<PageKey, Entry> m_pages;
    std::unique_ptr<std::array<std::uint8_t, protocol::frame::MAX_FRAME_BYTES>> m_scratch;
};

} // namespace brimtal::frames
