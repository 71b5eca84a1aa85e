// One page of a TTI page file as the page-file reader fills it from the page's
// lines: number, rows, links, enhancement packets, cursor, texts and issues.
// The reader keeps one record and refills it for every page; all storage is
// in place.
#pragma once

#include "brimtal_formats/fixed.hpp"
#include "brimtal_formats/page/issues.hpp"
#include "brimtal_formats/tti.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal_formats::page {

using tti::PageNumber;

// Display rows 0 (header) to 25, 40 bytes each.
inline constexpr std::size_t ROW_COUNT = 26;
inline constexpr std::size_t ROW_BYTES = 40;
// Triplets in one packet 26, 27, 28 or 29 body (39 bytes).
inline constexpr std::size_t PACKET_TRIPLETS = 13;
inline constexpr std::size_t PACKET_BODY_BYTES = 39;

// Limits per page: what one page can declare before its lines are refused.
inline constexpr std::size_t MAX_PACKETS_26 = 16;          // designation codes 0 to 15
inline constexpr std::size_t MAX_ENHANCEMENT_PACKETS = 16; // OL rows 27 to 29
inline constexpr std::size_t MAX_KEY_LINKS = 8;
inline constexpr std::size_t MAX_AREA_LINKS = 8;
inline constexpr std::size_t MAX_LABELLED_LINKS = 5;       // four colours and one index link
inline constexpr std::size_t MAX_COLOUR_LINKS = 4;
inline constexpr std::size_t MAX_ISSUES = 16;
inline constexpr std::size_t TEXT_BYTES = 64;              // DE and DS texts
inline constexpr std::size_t LABEL_BYTES = 40;             // a labelled link's label, one row wide

struct FunctionCoding {
    std::uint8_t function = 0; // 0 to 15
    std::uint8_t coding = 0;   // 0 to 7

    friend bool operator==(const FunctionCoding&, const FunctionCoding&) = default;
};

// A triplet in the unpacked form of page files: address 6 bits, mode 5 bits,
// data 7 bits, one byte each.
struct Triplet {
    std::uint8_t address = 0;
    std::uint8_t mode = 0;
    std::uint8_t data = 0;

    friend bool operator==(const Triplet&, const Triplet&) = default;
};

struct Packet26 {
    std::uint8_t designation = 0;
    std::array<Triplet, PACKET_TRIPLETS> triplets {};

    friend bool operator==(const Packet26&, const Packet26&) = default;
};

// How an enhancement packet's 39 body bytes are kept.
enum class EnhancementForm : std::uint8_t {
    Triplets = 0, // 13 triplets of address, mode and data, one byte each
    Nibbles = 1,  // 39 four-bit values of an editorial-link packet
};

// An OL row 27, 28 or 29 in source form.
struct EnhancementPacket {
    std::uint8_t row = 0; // 27, 28 or 29
    std::uint8_t designation = 0;
    EnhancementForm form = EnhancementForm::Triplets;
    std::array<std::uint8_t, PACKET_BODY_BYTES> body {};

    // Triplet i (0 to 12) of a packet in the Triplets form.
    [[nodiscard]] Triplet triplet(std::size_t i) const { return { body[3 * i], body[3 * i + 1], body[3 * i + 2] }; }

    friend bool operator==(const EnhancementPacket&, const EnhancementPacket&) = default;
};

struct FastextLink {
    std::uint8_t magazine = 0;
    std::uint8_t page = 0;
    std::uint16_t sub_code = 0;

    friend bool operator==(const FastextLink&, const FastextLink&) = default;
};

// The typing cursor of an interactive page.
struct Cursor {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t width = 0;
    std::uint8_t flags = 0;
    std::uint16_t value = 0;
    std::uint32_t line = 0; // line number of the CU line

    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The page number shown on the page maps to the target.
struct KeyLink {
    PageNumber key;
    tti::LinkTarget target;
    std::uint32_t line = 0;

    friend bool operator==(const KeyLink&, const KeyLink&) = default;
};

// Cells of one row that lead to the target.
struct AreaLink {
    std::uint8_t row = 0;    // 1 to 23
    std::uint8_t column = 0;
    std::uint8_t length = 0; // column + length <= 40
    tti::LinkTarget target;
    std::uint32_t line = 0;

    friend bool operator==(const AreaLink&, const AreaLink&) = default;
};

enum class LinkColour : std::uint8_t {
    Red = 0,
    Green = 1,
    Yellow = 2,
    Cyan = 3,
    Index = 4,
};

struct LabelledLink {
    LinkColour colour = LinkColour::Red;
    fixed::Text<LABEL_BYTES> label; // the label's first 40 bytes, as given
    bool label_cut = false;
    tti::LinkTarget target;
    std::uint32_t line = 0;

    friend bool operator==(const LabelledLink&, const LabelledLink&) = default;
};

struct Issue {
    std::uint32_t line = 0;
    issues::IssueKind kind = issues::IssueKind::LogForm;

    friend bool operator==(const Issue&, const Issue&) = default;
};

// A DE or DS text: valid UTF-8 of at most 64 bytes, never split inside a
// character.
struct Text {
    fixed::Text<TEXT_BYTES> bytes;

    [[nodiscard]] std::string_view view() const { return bytes.view(); }
    [[nodiscard]] bool empty() const { return bytes.empty(); }

    // Sets the text from a line's bytes: each byte that does not begin a
    // well-formed UTF-8 character becomes U+FFFD, and the text ends before
    // the first character that would pass 64 bytes. True when it was cut.
    bool set(std::string_view source);

    friend bool operator==(const Text&, const Text&) = default;
};

using Row = std::array<std::uint8_t, ROW_BYTES>;

[[nodiscard]] constexpr std::array<Row, ROW_COUNT> blank_rows()
{
    std::array<Row, ROW_COUNT> rows {};
    for (Row& row : rows)
        row.fill(0x20);
    return rows;
}

struct Page {
    PageNumber number;             // PN; magazine 1, page 0x00 by default
    std::uint8_t sub_page = 0;     // PN, digits after the page number
    std::uint16_t sub_code = 0;    // SC, masked with tti::SUB_CODE_MASK
    std::uint16_t status = 0;      // PS
    std::optional<std::uint8_t> region;                   // RE, 0 to 15
    std::optional<FunctionCoding> function_coding;        // PF or an OL row 28 packet
    std::array<Row, ROW_COUNT> rows = blank_rows();       // OL rows 0 to 25
    std::uint32_t rows_given = 0;                         // bit n: row n was given
    std::array<std::optional<FastextLink>, 6> fastext {}; // FL or OL row 27/0: red, green, yellow, cyan, 5th, index
    std::uint8_t fastext_row_flag = 0;
    fixed::List<Packet26, MAX_PACKETS_26> packets_26;
    fixed::List<EnhancementPacket, MAX_ENHANCEMENT_PACKETS> enhancement_packets;
    std::optional<Cursor> cursor;                         // CU
    fixed::List<KeyLink, MAX_KEY_LINKS> key_links;        // LK
    fixed::List<AreaLink, MAX_AREA_LINKS> area_links;     // LT
    fixed::List<LabelledLink, MAX_LABELLED_LINKS> labelled_links; // LN
    bool labelled_links_usable = true;
    Text description;                  // DE
    Text source;                       // DS
    std::uint16_t acknowledged_warnings = 0; // CK, bit n for Warning value n
    fixed::List<Issue, MAX_ISSUES> issues;
    std::uint32_t start_line = 0;      // the PN line, or the first page line without PN

    friend bool operator==(const Page&, const Page&) = default;
};

} // namespace brimtal_formats::page
