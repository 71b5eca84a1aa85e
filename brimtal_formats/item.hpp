// What every stream reader yields: packets with their provenance, page-file
// pages and log lines, stream details, and notices about damaged input; and
// the interface every reader implements.
//
// Readers never fail. Whatever they meet becomes a notice and reading goes
// on; counters saturate instead of wrapping. Items are handed to the sink one
// at a time and live only for the duration of the call: a page or a log text
// is lent from the reader's own storage.
#pragma once

#include "brimtal_core/callback.hpp"
#include "brimtal_core/packet/packet.hpp"
#include "brimtal_formats/detect.hpp"
#include "brimtal_formats/log.hpp"
#include "brimtal_formats/page.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

namespace brimtal_formats::item {

enum class NoticeCode : std::uint8_t {
    TrailingBytes = 0,       // count left at the end that make no whole record; offset of the first
    SkippedBytes = 1,        // count skipped to regain synchronisation; offset of the first
    TransportError = 2,      // data: PID
    ContinuityJump = 3,      // data: expected counter, counter found, PID
    NoPayload = 4,           // data: PID
    AdaptationTooLong = 5,   // data: PID
    SectionChecksum = 6,     // data: PID
    SectionMalformed = 7,    // data: PID
    NoTeletextService = 9,   // offset: bytes read
    OtherStream = 10,        // data: stream_id
    StartCodeMissing = 11,
    OtherDataIdentifier = 12, // data: data_identifier
    FramingCode = 13,        // data: framing code found; offset of that byte
    DataUnitTooShort = 14,   // data: data_unit_id, data_unit_length
    UnboundedPacket = 15,
    LineTooLong = 16,
    UnknownCommand = 17,     // data: the command letters
    BadValue = 18,           // data: the two command letters
    RowTextTooLong = 19,     // data: row number
    DanglingEscape = 20,
    TooMany = 21,            // data: Limit
    CommandBeforePage = 22,
    PageIssue = 23,          // data: page::issues::IssueKind
    FormatUnknown = 28,
    FormatNotBuilt = 29,     // data: format, variant
};

[[nodiscard]] std::string_view notice_name(NoticeCode code);

// Which limit a TooMany notice names.
enum class Limit : std::uint8_t {
    Programs = 0,           // programs in a program association table (16)
    Packets26 = 1,          // packets 26 of a page (16)
    EnhancementPackets = 2, // packets of rows 26 to 29 of a page (16)
    LinkEntries = 3,        // entries of one link list of a page (8 key, 8 area, 5 labelled)
    Issues = 4,             // issues of a page (16)
    TextBytes = 5,          // DE or DS text (64 bytes)
};

// A report about the input that does not stop reading.
struct Notice {
    std::optional<std::uint32_t> line; // page files only, counted from 1
    NoticeCode code = NoticeCode::TrailingBytes;
    // Code-specific values (see NoticeCode). 16 bits wide so that a PID fits.
    std::array<std::uint16_t, 3> data {};
    std::uint32_t count = 0;  // byte-counting codes; saturates
    std::uint64_t offset = 0; // of the first affected byte, or of the line start

    friend bool operator==(const Notice&, const Notice&) = default;
};

[[nodiscard]] constexpr Notice byte_notice(NoticeCode code, std::uint32_t count, std::uint64_t offset)
{
    return Notice { .line = std::nullopt, .code = code, .data = {}, .count = count, .offset = offset };
}

struct Item {
    struct Packet {
        brimtal_core::packet::Packet packet;
        brimtal_core::packet::PacketMeta meta;

        friend bool operator==(const Packet&, const Packet&) = default;
    };
    // A completed page-file page, lent by the reader.
    struct Page {
        const page::Page* page = nullptr; // never null
    };
    // The format detection chose, once.
    struct Format {
        detect::Format format = detect::Format::T42;
        std::uint8_t variant = 0;

        friend bool operator==(const Format&, const Format&) = default;
    };
    // One entry of a teletext descriptor of a transport stream.
    struct TeletextEntry {
        std::uint8_t type_class = 0; // 0 initial, 1 subtitle, 2 additional, 3 schedule, 4 hearing impaired, 5 other
        std::uint8_t teletext_type = 0;
        std::array<char, 3> language {}; // ISO 639
        std::uint8_t magazine = 0;       // 1 to 8
        std::uint8_t page = 0;
        std::uint8_t descriptor_tag = 0;
        std::uint16_t program_number = 0;
        std::uint16_t pid = 0;

        friend bool operator==(const TeletextEntry&, const TeletextEntry&) = default;
    };
    // The teletext service a transport-stream reader chose.
    struct Service {
        std::uint16_t program_number = 0;
        std::uint16_t pid = 0;

        friend bool operator==(const Service&, const Service&) = default;
    };
    struct SubtitlePage {
        std::uint8_t magazine = 0;
        std::uint8_t page = 0;

        friend bool operator==(const SubtitlePage&, const SubtitlePage&) = default;
    };
    using Notice = item::Notice;
    // A log line of a page file; the text is lent by the reader.
    struct Log {
        std::string_view text; // UTF-8, 1 to 200 bytes
        log::Level level = log::Level::Information;
        std::uint32_t line = 0;
        std::optional<tti::PageNumber> page; // when the page was opened by PN

        friend bool operator==(const Log&, const Log&) = default;
    };

    std::variant<Packet, Page, Format, TeletextEntry, Service, SubtitlePage, Notice, Log> value;
};

// The receiver of a reader's items: a borrowed callable, called once per item
// in stream order. It cannot refuse an item. A Sink refers to the callable it
// was made from and is only valid while that lives; readers use it during
// feed and finish only.
using Sink = brimtal_core::callback::Callback<Item>;

// Every stream reader: feed chunks of any length, then finish once.
class Reader {
public:
    virtual ~Reader() = default;

    // Consumes one chunk (also an empty one) and delivers the items it
    // completes; partial records, lines and packets wait for the next chunk.
    virtual void feed(std::span<const std::uint8_t> bytes, Sink sink) = 0;
    // End of input: reports what is left and flushes pending items. The
    // reader is not fed again afterwards.
    virtual void finish(Sink sink) = 0;

protected:
    Reader() = default;
    Reader(const Reader&) = default;
    Reader& operator=(const Reader&) = default;
};

} // namespace brimtal_formats::item
