// The automatic reader: it buffers the first bytes of a stream until their
// format is known, builds the reader of that format, replays the buffered
// bytes into it and reads on with it. With a forced format it builds that
// reader at once. Page-file pages can also travel on as the packets a
// broadcaster would send for them.
#pragma once

#include "brimtal_formats/detect/any.hpp"
#include "brimtal_formats/detect/scoring.hpp"
#include "brimtal_formats/item.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

// (The namespace is spelt out: `auto` is a keyword.)
namespace brimtal_formats::detect::automatic {

// The format byte that asks for detection.
inline constexpr std::uint8_t DETECT_FORMAT = 255;

struct Options {
    std::optional<std::uint16_t> pid {};     // transport streams: read this PID, no program tables needed
    std::optional<std::uint16_t> service {}; // transport streams: the teletext PID of this program
    std::uint16_t source_tag = 0;         // copied into every packet's meta
    std::uint8_t format = DETECT_FORMAT;  // a Format byte to force it, DETECT_FORMAT to detect
    std::uint8_t variant = 0;             // with a forced format
    bool encode_pages = false;            // page-file pages are also delivered as their packets
};

enum class State : std::uint8_t {
    Detecting,  // buffering until detection decides
    Reading,    // a reader was built; everything goes to it
    Undetected, // no known format: every byte is dropped
};

class AutoReader final : public item::Reader {
public:
    explicit AutoReader(const Options& options);
    // A reader for a stream whose format is already known from the same
    // first bytes detection would see (the launcher looked at them): it
    // reads from the first byte as it would once detection had found
    // `found`, without waiting for the bytes detection needs. No Format
    // item is given.
    AutoReader(const Options& options, const scoring::Found& found);

    void feed(std::span<const std::uint8_t> bytes, item::Sink sink) override;
    void finish(item::Sink sink) override;

    [[nodiscard]] State state() const { return m_state; }
    // The reader built, once Reading.
    [[nodiscard]] const any::AnyReader* reader() const { return m_reader ? &*m_reader : nullptr; }

private:
    void detection_step(scoring::EndOfInput end, item::Sink sink);
    void start_reading(const scoring::Found& found, item::Sink sink);
    // Hands an item of the reader on, followed by a page's packets when
    // pages are encoded. A page that page commands before a file's first
    // page number open, with no row, is no page the file names: it is
    // handed on, but sends no packet.
    void deliver(const item::Item& item, item::Sink sink);
    // Pages are encoded and the reader built reads page files, the only
    // readers that give pages. Every other reader's items go straight to
    // the sink: the step through `deliver` would cost each packet a call.
    [[nodiscard]] bool encodes_pages() const;

    Options m_options;
    State m_state = State::Detecting;
    std::optional<any::AnyReader> m_reader;
    // The first bytes, kept for detection and replayed into the reader;
    // unused once detection has decided.
    std::array<std::uint8_t, scoring::DETECTION_BYTES> m_buffer {};
    std::size_t m_fill = 0;
    // Bytes still to drop before the reader's first (a byte-order mark
    // before page-file text), for a reader built from a known format.
    std::size_t m_skip_left = 0;
    // The page file's reader opened a page before any page number; the
    // next page it gives is that page.
    bool m_page_opened_early = false;
};

} // namespace brimtal_formats::detect::automatic

namespace brimtal_formats::detect {
using any::AnyReader;
using any::NotCompiledReader;
using automatic::AutoReader;
} // namespace brimtal_formats::detect
