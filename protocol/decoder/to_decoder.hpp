// The decoder channel, core to decoder: stream data, views, presses.
#pragma once

#include "brimtal_base/page.hpp"
#include "protocol/error.hpp"
#include "protocol/io.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol::decoder {

using error::ProtocolError;

// One chunk of stream data.
inline constexpr std::size_t MAX_DATA_BYTES = 65'536;
// A whole file plus its flag byte fills at most one frame.
inline constexpr std::size_t MAX_WHOLE_FILE_BYTES = error::MAX_PAYLOAD_BYTES - 1;
inline constexpr std::size_t MAX_WANTED_PAGES = 800;
// A chosen sub-page; 0x3F7F (any sub-page) cannot be chosen.
inline constexpr std::uint16_t MAX_CHOSEN_SUBCODE = 0x3F7E;

enum class ToKind : std::uint8_t {
    Data = '0',
    End = '1',
    Pages = '2',
    Quit = '4',
    SoundPage = '5',
    Whole = '6',
    View = '7',
    Press = 'c',
};

struct ToKindInfo {
    ToKind kind;
    std::string_view name;
    std::size_t min_len;
    std::size_t max_len;
};

inline constexpr std::array<ToKindInfo, 8> TO_DECODER_KINDS { {
    { ToKind::Data,      "data",       0, MAX_DATA_BYTES },                  // 0x30
    { ToKind::End,       "end",        0, 0 },                               // 0x31
    { ToKind::Pages,     "pages",      2, 2 + 2 * MAX_WANTED_PAGES },        // 0x32
    { ToKind::Quit,      "quit",       0, 0 },                               // 0x34
    { ToKind::SoundPage, "sound page", 0, 2 },                               // 0x35
    { ToKind::Whole,     "whole",      1, 1 + MAX_WHOLE_FILE_BYTES },        // 0x36
    { ToKind::View,      "view",       3, 5 },                               // 0x37
    { ToKind::Press,     "press",      2, 7 },                               // 0x63
} };

namespace to {

// The next chunk of the channel's stream (the payload buffer itself).
struct Data {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Data&, const Data&) = default;
};

// The stream, or the bookmark file, has ended.
struct End {
    friend bool operator==(const End&, const End&) = default;
};

// The pages whose images the core wants.
struct Pages {
    std::vector<std::uint16_t> pages;
    friend bool operator==(const Pages&, const Pages&) = default;
};

struct Quit {
    friend bool operator==(const Quit&, const Quit&) = default;
};

// The page whose sound may play; none for no page.
struct SoundPage {
    std::optional<std::uint16_t> page;
    friend bool operator==(const SoundPage&, const SoundPage&) = default;
};

// One whole file to read at once.
struct Whole {
    bool packets = false;     // raw T42 packets; otherwise a TTI page file
    bool page_source = false; // record the page numbers of every header in it
    std::vector<std::uint8_t> file;
    friend bool operator==(const Whole&, const Whole&) = default;
};

// What the tab shows.
struct View {
    std::uint16_t page = 0x100;
    bool reveal = false;
    bool hold = false;
    bool mix = false;
    std::optional<std::uint16_t> subcode; // the sub-page the user chose
    friend bool operator==(const View&, const View&) = default;
};

// A press (1) or release (0) on a pointer area of the page.
struct PressedArea {
    brimtal_base::page::Area area;
    std::uint8_t pressed = 1;
    friend bool operator==(const PressedArea&, const PressedArea&) = default;
};

struct Press {
    std::uint16_t page = 0x100;
    std::optional<PressedArea> area; // none: a press without an area
    friend bool operator==(const Press&, const Press&) = default;
};

} // namespace to

using ToDecoder = std::variant<to::Data, to::End, to::Pages, to::Quit, to::SoundPage, to::Whole, to::View, to::Press>;

[[nodiscard]] ToKind kind_of(const ToDecoder& message);

// The core's writer. Checks every field before anything is written.
[[nodiscard]] std::expected<void, ProtocolError> write_to_decoder(io::ByteSink& sink, const ToDecoder& message);

// The decoder's reader: one message, or none at a clean end of input. Data
// and Whole take over the payload buffer without copying it.
[[nodiscard]] std::expected<std::optional<ToDecoder>, ProtocolError> read_from_core(io::ByteSource& source);

} // namespace protocol::decoder
