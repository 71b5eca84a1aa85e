// Reader of TTI page files: one command per line (two letters, a comma and
// fields), one page record per page, handed out as a page item when the page
// ends. Besides the common commands of page editors it takes this system's
// links (LK, LN, LT), typing cursor (CU), acknowledged warnings (CK) and log
// lines (LG). Nothing in a file stops it: every fault becomes a notice or a
// page issue.
#pragma once

#include "brimtal_formats/item.hpp"
#include "brimtal_formats/page.hpp"
#include "brimtal_formats/tti.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brimtal_formats::tti {

// Longest line kept; the bytes after it are dropped (a row of 40 characters,
// all escaped, with its command takes under 100).
inline constexpr std::size_t MAX_LINE_BYTES = 512;
// Log lines a page may leave for the developer console.
inline constexpr std::size_t MAX_LOG_LINES = 16;
// Rows 0 to 25 hold display text; 26 to 29 carry packets; 30 and above do not exist.
inline constexpr std::uint8_t FIRST_PACKET_ROW = 26;
inline constexpr std::uint8_t FIRST_MISSING_ROW = 30;

// An OL row text decoded character by character: an escape (0x1B) and the
// byte after it stand for (byte & 0x7F) ^ 0x40, any other byte for its low
// seven bits; in display rows a plain 0x10 stands for double height (0x0D).
struct RowText {
    std::array<std::uint8_t, page::ROW_BYTES> characters {}; // the first 40; zero after the last
    std::uint8_t count = 0;     // characters kept, at most 40
    bool too_long = false;      // more than 40 characters were given
    bool dangling_escape = false; // the text ends with an escape
};

enum class RowKind : std::uint8_t {
    Display, // rows 0 to 25
    Packet,  // rows 26 to 29
};

[[nodiscard]] RowText decode_row_text(std::string_view text, RowKind kind);

class TtiReader final : public item::Reader {
public:
    TtiReader() = default;

    void feed(std::span<const std::uint8_t> bytes, item::Sink sink) override;
    void finish(item::Sink sink) override;

private:
    enum class PageState : std::uint8_t {
        None,       // before the first page command, and after finish
        OpenedByPn,
        Implicit,   // opened by a page command before any PN
    };

    // Everything a line's handlers need to report about it.
    struct Line {
        item::Sink sink;
        std::uint32_t number = 0;
        std::uint64_t offset = 0; // of the line's first byte
        std::array<char, 2> letters {};
    };

    void end_line(item::Sink sink);
    void parse_line(std::string_view text, const Line& line);

    void notice(const Line& line, item::NoticeCode code, std::array<std::uint16_t, 3> data = {}) const;
    void bad_value(const Line& line) const;
    void too_many(const Line& line, item::Limit limit) const;
    void issue(const Line& line, page::issues::IssueKind kind);
    void emit_page(item::Sink sink);

    void text_command(const Line& line, std::string_view text, page::Text& page_text, page::Text& file_text);
    void log(const Line& line, std::string_view text);
    void page_number(const Line& line, std::string_view args);
    void sixteen_bits(const Line& line, std::string_view args, std::uint16_t& field);
    void region(const Line& line, std::string_view args);
    void function_coding(const Line& line, std::string_view args);
    void fastext(const Line& line, std::string_view args);
    void output_line(const Line& line, std::string_view args);
    void display_row(const Line& line, std::uint8_t row, std::string_view text);
    void packet_row(const Line& line, std::uint8_t row, std::string_view text);
    void keep_enhancement_packet(const Line& line, const page::EnhancementPacket& record);
    void cursor(const Line& line, std::string_view args);
    void acknowledge(const Line& line, std::string_view args);
    void key_link(const Line& line, std::string_view args);
    void area_link(const Line& line, std::string_view args);
    void labelled_link(const Line& line, std::string_view args);

    page::Page m_page {};
    PageState m_state = PageState::None;
    std::array<char, MAX_LINE_BYTES> m_line {};
    std::size_t m_line_length = 0;
    bool m_line_open = false;     // bytes of a line are waiting for its line feed
    bool m_line_overflow = false; // bytes past MAX_LINE_BYTES were dropped
    std::uint64_t m_line_start = 0;
    std::uint64_t m_total_fed = 0;
    std::uint32_t m_line_number = 0; // saturating; the first line is 1
    std::uint32_t m_log_lines = 0;   // LG lines of the current page, saturating
    page::Text m_default_description {};
    page::Text m_default_source {};
    // Designation code of the OL row 28 packet that set the page's function
    // and coding, when one did.
    std::optional<std::uint8_t> m_function_set_by_row_28;
};

} // namespace brimtal_formats::tti
