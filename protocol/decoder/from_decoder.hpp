// The decoder channel, decoder to core: pages found, page images, links,
// sub-pages, log lines, sound commands, input records and bookmark entries.
#pragma once

#include "brimtal_base/log_level.hpp"
#include "brimtal_base/page.hpp"
#include "protocol/audio.hpp"
#include "protocol/decoder/bookmarks.hpp"
#include "protocol/error.hpp"
#include "protocol/frame_image.hpp"
#include "protocol/io.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol::decoder {

using error::ProtocolError;

inline constexpr std::size_t MAX_TITLE_BYTES = 160;
inline constexpr std::size_t MAX_LOG_LINE_BYTES = 200;
inline constexpr std::size_t MAX_LINK_TEXT_BYTES = 256;
inline constexpr std::size_t MAX_LINKS = 8;
inline constexpr std::size_t MAX_NUMBER_LINKS = 8;
inline constexpr std::size_t MAX_CONTROLS = 32;
inline constexpr std::size_t MAX_POINTER_AREAS = 8;
inline constexpr std::size_t MAX_SUBPAGES = 64;
inline constexpr std::size_t FASTEXT_KEYS = 5; // red, green, yellow, cyan, index
// A sub-code in a list; 0x3F7F stands for any sub-page.
inline constexpr std::uint16_t MAX_SUBCODE = 0x3F7F;
// A cursor record is exactly this long, a control record at most 26 bytes
// (one data-line fragment).
inline constexpr std::size_t CURSOR_BYTES = 8;
inline constexpr std::size_t MAX_CONTROL_BYTES = 26;

enum class FromKind : std::uint8_t {
    PageAdded = '@',
    Frame = 'A',
    PageUpdated = 'B',
    Audio = 'C',
    Links = 'D',
    Cursor = 'E',
    StoreFull = 'F',
    Control = 'G',
    Subpages = 'H',
    Folder = 'I',
    EndFolder = 'J',
    Bookmark = 'K',
    BookmarksEnd = 'L',
    Log = 'M',
    Started = 'N',
    Contents = 'O',
};

struct FromKindInfo {
    FromKind kind;
    std::string_view name;
    std::size_t min_len;
    std::size_t max_len;
};

inline constexpr std::array<FromKindInfo, 16> FROM_DECODER_KINDS { {
    { FromKind::PageAdded,    "page added",    4,  2 + 2 + MAX_TITLE_BYTES },                   // 0x40
    { FromKind::Frame,        "frame",         2 + 1 + 3 + 1 + frame::DOTS,
                                               2 + 1 + 3 * frame::MAX_COLOURS + 1 + frame::DOTS },     // 0x41
    { FromKind::PageUpdated,  "page updated",  2,  2 },                                         // 0x42
    { FromKind::Audio,        "audio",         1,  error::MAX_PAYLOAD_BYTES },                  // 0x43
    { FromKind::Links,        "links",         2 + 1 + 4 + 1 + FASTEXT_KEYS, error::MAX_PAYLOAD_BYTES }, // 0x44
    { FromKind::Cursor,       "cursor",        CURSOR_BYTES, CURSOR_BYTES },                    // 0x45
    { FromKind::StoreFull,    "store full",    0,  0 },                                         // 0x46
    { FromKind::Control,      "control",       0,  MAX_CONTROL_BYTES },                         // 0x47
    { FromKind::Subpages,     "sub-pages",     5,  2 + 1 + 2 * MAX_SUBPAGES + 2 },              // 0x48
    { FromKind::Folder,       "folder",        2,  2 + bookmarks::MAX_NAME_BYTES },             // 0x49
    { FromKind::EndFolder,    "end folder",    0,  0 },                                         // 0x4A
    { FromKind::Bookmark,     "bookmark",      4,  4 + bookmarks::MAX_NAME_BYTES + bookmarks::MAX_ADDRESS_BYTES }, // 0x4B
    { FromKind::BookmarksEnd, "bookmarks end", 4,  4 },                                         // 0x4C
    { FromKind::Log,          "log",           5,  1 + 2 + 2 + MAX_LOG_LINE_BYTES },            // 0x4D
    { FromKind::Started,      "started",       0,  0 },                                         // 0x4E
    { FromKind::Contents,     "contents",      3,  2 + 1 + MAX_SUBPAGES * (2 + 2 + MAX_TITLE_BYTES) }, // 0x4F
} };

// The developer-console level a decoder gives its log line.
using LogLevel = brimtal_base::log_level::Level;

namespace from {

struct Started {
    friend bool operator==(const Started&, const Started&) = default;
};

struct PageAdded {
    std::uint16_t page = 0x100;
    std::string title;
    friend bool operator==(const PageAdded&, const PageAdded&) = default;
};

// A rendered page image. `dots` is the payload buffer the reader took over,
// holding exactly the 240,000 palette indexes.
struct Frame {
    std::uint16_t page = 0x100;
    frame::Palette palette;
    std::uint8_t screen = 0;
    std::vector<std::uint8_t> dots;
    friend bool operator==(const Frame&, const Frame&) = default;
};

struct PageUpdated {
    std::uint16_t page = 0x100;
    friend bool operator==(const PageUpdated&, const PageUpdated&) = default;
};

struct StoreFull {
    friend bool operator==(const StoreFull&, const StoreFull&) = default;
};

struct Bookmark {
    bookmarks::BookmarkEntry entry;
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

struct Log {
    LogLevel level = LogLevel::Information;
    std::optional<std::uint16_t> page;
    std::string line;
    friend bool operator==(const Log&, const Log&) = default;
};

// The end of a bookmark-reader run, with the count of entries left out.
struct BookmarksEnd {
    std::uint32_t count = 0;
    friend bool operator==(const BookmarksEnd&, const BookmarksEnd&) = default;
};

struct Audio {
    audio::Audio command;
    friend bool operator==(const Audio&, const Audio&) = default;
};

inline constexpr std::uint8_t LINK_DOUBLE_HEIGHT = 0x01; // the text is the upper half of double height
inline constexpr std::uint8_t LINK_LIGHT = 0x02;         // the text colour is light

struct Link {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t width = 1;
    std::uint8_t flags = 0;
    std::string target;
    friend bool operator==(const Link&, const Link&) = default;
};

struct NumberLink {
    std::uint16_t page = 0x100;
    std::string text;
    friend bool operator==(const NumberLink&, const NumberLink&) = default;
};

struct FastextKey {
    std::uint16_t page = 0x100;
    std::optional<std::uint16_t> subcode; // at most 0x3F7E
    std::optional<std::uint8_t> extra;    // carried as it is
    friend bool operator==(const FastextKey&, const FastextKey&) = default;
};

struct Links {
    std::uint16_t page = 0x100;
    bool with_image = false; // the page's image follows in the same batch
    std::vector<Link> links;
    std::vector<NumberLink> number_links;
    std::vector<brimtal_base::page::Area> controls;
    std::vector<brimtal_base::page::Area> pointer_areas;
    bool row24 = false;
    std::array<std::optional<FastextKey>, FASTEXT_KEYS> fastext;
    friend bool operator==(const Links&, const Links&) = default;
};

struct Subpages {
    std::uint16_t page = 0x100;
    std::vector<std::uint16_t> subcodes;
    std::uint16_t current = 0;
    friend bool operator==(const Subpages&, const Subpages&) = default;
};

struct ContentsEntry {
    std::uint16_t subcode = 0;
    std::string title;
    friend bool operator==(const ContentsEntry&, const ContentsEntry&) = default;
};

struct Contents {
    std::uint16_t page = 0x100;
    std::vector<ContentsEntry> entries;
    friend bool operator==(const Contents&, const Contents&) = default;
};

// A cursor record from the stream, carried unparsed.
struct Cursor {
    std::array<std::uint8_t, CURSOR_BYTES> body {};
    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// A control record from the stream, carried unparsed.
struct Control {
    std::vector<std::uint8_t> body;
    friend bool operator==(const Control&, const Control&) = default;
};

} // namespace from

using FromDecoder = std::variant<from::Started, from::PageAdded, from::Frame, from::PageUpdated, from::StoreFull,
    from::Bookmark, from::Log, from::BookmarksEnd, from::Audio, from::Links, from::Subpages, from::Contents,
    from::Cursor, from::Control>;

[[nodiscard]] FromKind kind_of(const FromDecoder& message);

// The decoder's writer: texts are cut to their limits on a character
// boundary and never refused; lists over their limits are.
[[nodiscard]] std::expected<void, ProtocolError> write_to_core(io::ByteSink& sink, const FromDecoder& message);

// The core's reader: counts, page numbers and colour indexes checked,
// texts read leniently. A frame's dots stay in the payload buffer.
[[nodiscard]] std::expected<std::optional<FromDecoder>, ProtocolError> read_from_decoder(io::ByteSource& source);

// What a decoded message holds on the heap beyond the value itself (its
// texts, lists and a page image's dots), counted as the allocator's blocks:
// what it costs the core while it waits to be handled. Allocates nothing.
[[nodiscard]] std::uint64_t held_bytes(const FromDecoder& message);

namespace frame {

// Writes a page image (kind 'A'): "frame shape" unless the palette has 1 to
// 32 colours, the screen colour is inside it and there are 240,000 dots.
// The dots themselves are the reader's to check.
[[nodiscard]] std::expected<void, ProtocolError> write_frame_to_core(io::ByteSink& sink, std::uint16_t page,
    std::span<const protocol::frame::Rgb> palette, std::uint8_t screen, std::span<const std::uint8_t> dots);

} // namespace frame

} // namespace protocol::decoder
