/*
 * Reads a page file in chunks of any size and hands pages, log lines and notices to a sink. feed
 * gathers bytes into one line buffer, end_line passes each finished line to parse_line, and the
 * command found in COMMANDS picks the method that changes m_page. A page goes out when the next PN
 * arrives or at finish, so finish must follow the last feed. m_state tells whether a page is open
 * and whether PN opened it, which decides where descriptions, sources and log lines belong. Bad
 * input is reported and reading goes on.
 */
#include "brimtal_formats/tti/reader.hpp"

#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/saturating.hpp"
#include "brimtal_formats/encode/triplets.hpp"
#include "brimtal_formats/tti.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_formats::tti {

namespace {

using item::Item;
using item::Limit;
using item::NoticeCode;
using page::issues::IssueKind;

constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t ESCAPE = 0x1B;
constexpr std::uint8_t PLAIN_DOUBLE_HEIGHT = 0x10; // how some editors write 0x0D, which is a line end in text
constexpr std::uint8_t DOUBLE_HEIGHT = 0x0D;
// Keeps a row number within the std::uint8_t it is later cast to.
constexpr std::uint8_t MAX_NUMBERED_ROW = 255;
// Both a marker for "no link" and the highest page number, so fastext tests for it before the
// range check.
constexpr std::uint16_t NO_FASTEXT_LINK = 0x8FF;

enum class Command : std::uint8_t { CT, DE, DS, LG, PN, CK, CU, FL, IM, LK, LN, LT, OL, PF, PS, RE, SC, TF };

enum class Scope : std::uint8_t {
    Anywhere, // needs no page
    Page,     // opens a page when none is open
};

struct CommandRow {
    std::string_view letters;
    Command command;
    Scope scope;
};

// Letters are in upper case because parse_line folds its input before the search. A new command
// needs an enumerator, a row here with the array size raised, and a case in parse_line's switch.
constexpr std::array<CommandRow, 18> COMMANDS { {
    // letters  command       scope
    { "CT",     Command::CT,  Scope::Anywhere }, // comment
    { "DE",     Command::DE,  Scope::Anywhere }, // description
    { "DS",     Command::DS,  Scope::Anywhere }, // source
    { "LG",     Command::LG,  Scope::Anywhere }, // log line
    { "PN",     Command::PN,  Scope::Anywhere }, // page number: starts a page
    { "CK",     Command::CK,  Scope::Page },     // acknowledged warning
    { "CU",     Command::CU,  Scope::Page },     // typing cursor
    { "FL",     Command::FL,  Scope::Page },     // Fastext links
    { "IM",     Command::IM,  Scope::Page },     // image (not supported)
    { "LK",     Command::LK,  Scope::Page },     // key link
    { "LN",     Command::LN,  Scope::Page },     // labelled link
    { "LT",     Command::LT,  Scope::Page },     // area link
    { "OL",     Command::OL,  Scope::Page },     // output line: a row
    { "PF",     Command::PF,  Scope::Page },     // page function and coding
    { "PS",     Command::PS,  Scope::Page },     // page status
    { "RE",     Command::RE,  Scope::Page },     // region
    { "SC",     Command::SC,  Scope::Page },     // sub-code
    { "TF",     Command::TF,  Scope::Page },     // transmission flags (not supported)
} };

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    // Texts of different lengths compare unequal, so a mere prefix does not match.
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

// Splits a command's argument text at its commas, field by field; the last
// field a command reads may take the rest, commas included.
struct Fields {
    std::string_view rest;
    // An empty rest does not mean the end: "1," holds the field "1" and then an empty field, and
    // only after that is there none. This flag tells the two situations apart.
    bool exhausted = false;

    // The next field up to a comma (or the end); none when no field is left.
    std::optional<std::string_view> next()
    {
        if (exhausted)
            return std::nullopt;
        std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) {
            exhausted = true;
            return rest;
        }
        std::string_view field = rest.substr(0, comma);
        rest.remove_prefix(comma + 1);
        return field;
    }

    // Everything after the fields taken so far; none when no field is left.
    std::optional<std::string_view> remainder()
    {
        if (exhausted)
            return std::nullopt;
        exhausted = true;
        return rest;
    }
};

// A number field of at most the given value.
std::optional<std::uint32_t> hex_at_most(std::optional<std::string_view> field, std::uint32_t max)
{
    // A missing field, a malformed one and one above the maximum all give the same empty result,
    // so callers need a single test before reporting.
    if (!field)
        return std::nullopt;
    auto value = parse_hex(*field);
    if (!value || *value > max)
        return std::nullopt;
    return *value;
}

std::optional<std::uint32_t> decimal_at_most(std::optional<std::string_view> field, std::uint32_t max)
{
    if (!field)
        return std::nullopt;
    auto value = parse_decimal(*field);
    if (!value || *value > max)
        return std::nullopt;
    return *value;
}

std::optional<page::LinkColour> link_colour(std::string_view field)
{
    field = trim_blanks(field);
    if (field.size() != 1)
        return std::nullopt;
    switch (ascii_upper(field[0])) {
    case 'R': return page::LinkColour::Red;
    case 'G': return page::LinkColour::Green;
    case 'Y': return page::LinkColour::Yellow;
    case 'C': return page::LinkColour::Cyan;
    case 'I': return page::LinkColour::Index;
    default: return std::nullopt;
    }
}

bool is_valid_target(const LinkTarget& target) { return target.kind != LinkKind::Invalid; }

} // namespace

RowText decode_row_text(std::string_view text, RowKind kind)
{
    RowText row;
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        std::uint8_t character = 0;
        if (byte == ESCAPE) {
            // The escape is the last byte and has no partner to decode, so it adds no character
            // and is only flagged.
            if (i + 1 == text.size()) {
                row.dangling_escape = true;
                break;
            }
            // Flipping bit 6 turns the printable partner into a control code: escape and "G"
            // (0x47) give 0x07. A partner below 0x40 goes the other way, 0x20 giving 0x60.
            character = static_cast<std::uint8_t>((static_cast<std::uint8_t>(text[i + 1]) & 0x7F) ^ 0x40);
            i += 2;
        } else {
            character = byte & 0x7F;
            // Only an unescaped 0x10 is replaced; escape and "P" still give 0x10. Packet rows are
            // left alone because there the value is data, not a display attribute.
            if (kind == RowKind::Display && character == PLAIN_DOUBLE_HEIGHT)
                character = DOUBLE_HEIGHT;
            i += 1;
        }
        // The index has already moved past this character, so the continue below cannot loop
        // forever.
        if (row.count == row.characters.size()) {
            row.too_long = true;
            continue; // keep reading: a dangling escape at the end is still reported
        }
        row.characters[row.count++] = character;
    }
    return row;
}

// ---- Lines ------------------------------------------------------------

void TtiReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    // Taken before the total grows, so it is the input offset of the first byte of this chunk.
    std::uint64_t offset = m_total_fed;
    m_total_fed = brimtal_core::saturating::add(m_total_fed, bytes.size());
    for (std::uint8_t byte : bytes) {
        // A line opens at its first byte, even when that is the line feed itself, so empty lines
        // get an offset and a number too. The open line survives between calls, so a chunk may end
        // anywhere.
        if (!m_line_open) {
            m_line_open = true;
            m_line_start = offset;
        }
        ++offset;
        // Tested before the capacity, so a line that exactly fills the buffer ends without an
        // overflow.
        if (byte == LINE_FEED) {
            end_line(sink);
            continue;
        }
        // The surplus is dropped, but bytes are still consumed up to the line feed; otherwise the
        // tail of a long line would be read as a new command.
        if (m_line_length == m_line.size()) {
            m_line_overflow = true;
            continue;
        }
        m_line[m_line_length++] = static_cast<char>(byte);
    }
}

void TtiReader::finish(item::Sink sink)
{
    // A last line without a line feed still counts, and it must be parsed before the page goes out
    // because it may belong to that page.
    if (m_line_open)
        end_line(sink);
    emit_page(sink);
    m_log_lines = 0;
}

void TtiReader::end_line(item::Sink sink)
{
    m_line_number = brimtal_core::saturating::add(m_line_number, 1u);
    Line line { .sink = sink, .number = m_line_number, .offset = m_line_start, .letters = {} };
    // The part that fitted is still parsed below, after the notice.
    if (m_line_overflow)
        notice(line, NoticeCode::LineTooLong);
    parse_line({ m_line.data(), m_line_length }, line);
    // The line state is cleared only after parsing, since the parsed text is a view into m_line.
    m_line_open = false;
    m_line_overflow = false;
    m_line_length = 0;
}

void TtiReader::parse_line(std::string_view text, const Line& context)
{
    // Only carriage returns are stripped: trailing spaces may be part of a row's text.
    while (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (std::ranges::all_of(text, is_blank))
        return;
    Line line = context;
    // A lone character has no second letter, and reading text[1] below would run past the end.
    if (text.size() == 1) {
        notice(line, NoticeCode::UnknownCommand, { static_cast<std::uint8_t>(text[0]), 0, 0 });
        return;
    }
    // Commands are accepted in either case. The letters are also kept in the line so that
    // bad_value can name the command.
    line.letters = { ascii_upper(text[0]), ascii_upper(text[1]) };
    std::string_view letters(line.letters.data(), line.letters.size());
    auto row = std::ranges::find(COMMANDS, letters, &CommandRow::letters);
    if (row == COMMANDS.end()) {
        notice(line, NoticeCode::UnknownCommand,
               { static_cast<std::uint8_t>(line.letters[0]), static_cast<std::uint8_t>(line.letters[1]), 0 });
        return;
    }
    // Arguments start after the first comma, and anything between the letters and that comma is
    // ignored. Without a comma the argument text is empty, which Fields still sees as one empty
    // field.
    std::size_t comma = text.find(',');
    std::string_view args = comma == std::string_view::npos ? std::string_view {} : text.substr(comma + 1);

    // The page opened here has no number of its own. The notice comes once for it, because the
    // following commands find m_state already set.
    if (row->scope == Scope::Page && m_state == PageState::None) {
        notice(line, NoticeCode::CommandBeforePage);
        m_state = PageState::Implicit;
        m_page.start_line = line.number;
    }

    // Every enumerator has a case that returns, which is what makes the unreachable call after the
    // switch valid.
    switch (row->command) {
    case Command::CT: return;
    case Command::DE: return text_command(line, args, m_page.description, m_default_description);
    case Command::DS: return text_command(line, args, m_page.source, m_default_source);
    case Command::LG: return log(line, args);
    case Command::PN: return page_number(line, args);
    case Command::CK: return acknowledge(line, args);
    case Command::CU: return cursor(line, args);
    case Command::FL: return fastext(line, args);
    case Command::IM: return issue(line, IssueKind::Unsupported);
    case Command::LK: return key_link(line, args);
    case Command::LN: return labelled_link(line, args);
    case Command::LT: return area_link(line, args);
    case Command::OL: return output_line(line, args);
    case Command::PF: return function_coding(line, args);
    case Command::PS: return sixteen_bits(line, args, m_page.status);
    case Command::RE: return region(line, args);
    case Command::SC: {
        sixteen_bits(line, args, m_page.sub_code);
        // sixteen_bits accepts up to FFFF, so the mask is applied afterwards: "SC,FFFF" is stored
        // as 3F7F.
        m_page.sub_code &= SUB_CODE_MASK;
        return;
    }
    case Command::TF: return issue(line, IssueKind::Unsupported);
    }
    std::unreachable();
}

// ---- Reporting ----------------------------------------------------------

void TtiReader::notice(const Line& line, NoticeCode code, std::array<std::uint16_t, 3> data) const
{
    // Notices go straight to the sink, so those about a page arrive before the page itself, which
    // is sent only once complete.
    item::Notice notice { .line = line.number, .code = code, .data = data, .count = 0, .offset = line.offset };
    line.sink(Item { notice });
}

void TtiReader::bad_value(const Line& line) const
{
    notice(line, NoticeCode::BadValue,
           { static_cast<std::uint8_t>(line.letters[0]), static_cast<std::uint8_t>(line.letters[1]), 0 });
}

void TtiReader::too_many(const Line& line, Limit limit) const
{
    notice(line, NoticeCode::TooMany, { static_cast<std::uint8_t>(limit), 0, 0 });
}

void TtiReader::issue(const Line& line, IssueKind kind)
{
    // An issue goes two ways: to the sink at once, and into the page's own list for whoever
    // receives the page. When that list is full the notice has still gone out, followed by one
    // about the limit.
    notice(line, NoticeCode::PageIssue, { static_cast<std::uint8_t>(kind), 0, 0 });
    if (!m_page.issues.push(page::Issue { .line = line.number, .kind = kind }))
        too_many(line, Limit::Issues);
}

void TtiReader::emit_page(item::Sink sink)
{
    if (m_state == PageState::None)
        return;
    // The item carries the address of m_page, which page_number overwrites straight afterwards. A
    // sink that wants to keep the page must copy it before returning.
    sink(Item { Item::Page { &m_page } });
    // Closing the page here means a second finish without new input sends nothing.
    m_state = PageState::None;
}

// ---- Commands valid anywhere ---------------------------------------------

void TtiReader::text_command(const Line& line, std::string_view text, page::Text& page_text, page::Text& file_text)
{
    // Before the first PN the text becomes the file's default, which page_number copies into each
    // later page. This also holds while an implicit page is open, so that page does not receive
    // the text.
    page::Text& target = m_state == PageState::OpenedByPn ? page_text : file_text;
    // Cut on a character boundary, never inside a UTF-8 sequence.
    if (target.set(text))
        too_many(line, Limit::TextBytes);
}

void TtiReader::log(const Line& line, std::string_view text)
{
    m_log_lines = brimtal_core::saturating::add(m_log_lines, 1u);
    // Malformed log lines count towards the limit as well. The count restarts with each PN, and
    // each line beyond the limit is dropped with its own issue.
    if (m_log_lines > MAX_LOG_LINES)
        return issue(line, IssueKind::TooManyLogLines);
    auto read = log::read(text);
    if (!read)
        return issue(line, log::issue_kind(read.error()));
    Item::Log entry { .text = read->text, .level = read->level, .line = line.number, .page = std::nullopt };
    // An implicit page has no number from the file, so its log lines are sent without one.
    if (m_state == PageState::OpenedByPn)
        entry.page = m_page.number;
    line.sink(Item { entry });
}

void TtiReader::page_number(const Line& line, std::string_view args)
{
    // The finished page must go out first, since the next statement wipes it.
    emit_page(line.sink);
    m_page = page::Page {};
    // The file's defaults go in first, so a DE or DS line inside this page can replace them.
    m_page.description = m_default_description;
    m_page.source = m_default_source;
    m_page.start_line = line.number;
    m_state = PageState::OpenedByPn;
    m_log_lines = 0;
    m_function_set_by_row_28.reset();

    // Three hexadecimal digits, then optionally a decimal sub-page number.
    std::string_view field = trim_blanks(args);
    constexpr std::size_t PAGE_DIGITS = 3;
    // "10002" splits into page 100 and sub-page 2, and "100" alone leaves the sub-page at 0.
    // Taking the first three characters is valid for shorter text too; the parser then reports the
    // length.
    auto number = parse_page_number(field.substr(0, PAGE_DIGITS));
    std::optional<std::uint32_t> sub_page = 0;
    if (field.size() > PAGE_DIGITS)
        sub_page = decimal_at_most(field.substr(PAGE_DIGITS), 255);
    // The new page is already open at this point, so after a bad number the following rows go to a
    // page with the default number and not to the previous page.
    if (!number || !sub_page)
        return bad_value(line);
    m_page.number = *number;
    m_page.sub_page = static_cast<std::uint8_t>(*sub_page);
}

// ---- Page commands -----------------------------------------------------

void TtiReader::sixteen_bits(const Line& line, std::string_view args, std::uint16_t& field)
{
    // The whole argument text is one field, so a comma in it makes the value bad. On failure the
    // caller's field keeps its old value.
    auto value = hex_at_most(args, 0xFFFF);
    if (!value)
        return bad_value(line);
    field = static_cast<std::uint16_t>(*value);
}

void TtiReader::region(const Line& line, std::string_view args)
{
    auto value = hex_at_most(args, 15);
    if (!value)
        return bad_value(line);
    m_page.region = static_cast<std::uint8_t>(*value);
}

void TtiReader::function_coding(const Line& line, std::string_view args)
{
    Fields fields { args };
    auto function = hex_at_most(fields.next(), 15);
    // Taking the remainder makes a third field part of the coding, where its comma causes the line
    // to be refused.
    auto coding = hex_at_most(fields.remainder(), 7);
    if (!function || !coding)
        return bad_value(line);
    // Packet 28 wins in either order: if it came earlier this line is skipped, and if it comes
    // later packet_row overwrites the value. The arguments are checked before this, so mistakes
    // are reported either way.
    if (m_function_set_by_row_28)
        return; // the page's own packet 28 says better
    m_page.function_coding = page::FunctionCoding { static_cast<std::uint8_t>(*function),
                                                   static_cast<std::uint8_t>(*coding) };
}

void TtiReader::fastext(const Line& line, std::string_view args)
{
    Fields fields { args };
    std::array<std::uint32_t, 6> values {};
    for (std::size_t k = 0; k < values.size(); ++k) {
        // All six values are read before the page is touched, so a bad line leaves the earlier
        // links intact. The last read takes the remainder, so a seventh field spoils the line
        // instead of being ignored.
        auto value = hex_at_most(k + 1 == values.size() ? fields.remainder() : fields.next(), 0xFFFF);
        if (!value)
            return bad_value(line); // the whole line is ignored
        values[k] = *value;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::uint32_t value = values[k];
        // Cleared first, so a repeated FL line can remove a link by giving 0 or 8FF in its place.
        m_page.fastext[k].reset();
        if (value == 0 || value == NO_FASTEXT_LINK)
            continue;
        if (value < 0x100 || value > NO_FASTEXT_LINK) {
            bad_value(line); // this link only
            continue;
        }
        // "1A0" gives magazine 1 and page 0xA0. The full sub-code mask, 3F7F, is teletext's way of
        // naming no particular sub-page.
        m_page.fastext[k] = page::FastextLink { .magazine = static_cast<std::uint8_t>(value >> 8),
                                               .page = static_cast<std::uint8_t>(value & 0xFF),
                                               .sub_code = SUB_CODE_MASK };
    }
    m_page.fastext_row_flag = 1;
}

void TtiReader::output_line(const Line& line, std::string_view args)
{
    Fields fields { args };
    auto row = decimal_at_most(fields.next(), MAX_NUMBERED_ROW);
    // Rows below FIRST_PACKET_ROW are text, those from there up to FIRST_MISSING_ROW are packets,
    // and the rest are refused.
    if (!row || *row >= FIRST_MISSING_ROW)
        return bad_value(line);
    // The text keeps its commas, and a line with a row number alone, such as "OL,5", sets a blank
    // row.
    std::string_view text = fields.remainder().value_or(std::string_view {});
    auto row_number = static_cast<std::uint8_t>(*row);
    if (row_number < FIRST_PACKET_ROW)
        return display_row(line, row_number, text);
    packet_row(line, row_number, text);
}

void TtiReader::display_row(const Line& line, std::uint8_t row, std::string_view text)
{
    RowText decoded = decode_row_text(text, RowKind::Display);
    if (decoded.too_long)
        notice(line, NoticeCode::RowTextTooLong, { row, 0, 0 });
    if (decoded.dangling_escape)
        notice(line, NoticeCode::DanglingEscape);
    page::Row& target = m_page.rows[row];
    // The row is filled with spaces first, so a short line that repeats a row leaves nothing of
    // the earlier text behind.
    target.fill(0x20);
    std::copy_n(decoded.characters.begin(), decoded.count, target.begin());
    // One bit per row, so row 5 sets 0x20. This keeps a row given as blank distinct from one never
    // given.
    m_page.rows_given |= 1u << row;
}

void TtiReader::packet_row(const Line& line, std::uint8_t row, std::string_view text)
{
    RowText decoded = decode_row_text(text, RowKind::Packet);
    // Unlike display rows, a packet must fill its row exactly, because each position has a fixed
    // meaning.
    if (decoded.count != decoded.characters.size() || decoded.too_long || decoded.dangling_escape)
        bad_value(line); // still used, missing characters as 0
    const auto& characters = decoded.characters;
    // The first character carries the designation in its low four bits: "C" (0x43) is designation
    // 3. The packet's contents start after it.
    auto designation = static_cast<std::uint8_t>(characters[0] & 0x0F);
    std::span<const std::uint8_t> body = std::span(characters).subspan(1);

    if (row == 26) {
        page::Packet26 packet { .designation = designation, .triplets = encode::triplets::unpack_triplets(body) };
        // A page holds one packet 26 per designation. A repeat replaces the earlier one in place,
        // so the list can only run out of room on a new designation.
        auto same = std::ranges::find(m_page.packets_26, designation, &page::Packet26::designation);
        if (same != m_page.packets_26.end()) {
            *same = packet;
            return;
        }
        if (!m_page.packets_26.push(packet))
            too_many(line, Limit::Packets26);
        return;
    }

    page::EnhancementPacket record { .row = row, .designation = designation };
    constexpr std::uint8_t LAST_LINK_DESIGNATION = 3; // 27/0 to 27/3 carry editorial links as nibbles
    if (row == 27 && designation <= LAST_LINK_DESIGNATION) {
        record.form = page::EnhancementForm::Nibbles;
        std::ranges::transform(body, record.body.begin(), [](std::uint8_t c) { return c & 0x0F; });
    } else {
        record.form = page::EnhancementForm::Triplets;
        auto triplets = encode::triplets::unpack_triplets(body);
        for (std::size_t k = 0; k < triplets.size(); ++k) {
            // Each triplet takes three body bytes in the order address, mode, data, so triplet 2
            // fills bytes 6 to 8.
            record.body[3 * k] = triplets[k].address;
            record.body[3 * k + 1] = triplets[k].mode;
            record.body[3 * k + 2] = triplets[k].data;
        }
    }

    if (row == 27 && designation == 0) {
        // The page's Fastext links, as a broadcaster would send them; not kept.
        auto decoded_packet = brimtal_core::packet::decode(encode::triplets::raw_packet(m_page.number.magazine, record));
        // The record was rebuilt as a raw packet so that the ordinary packet decoder can read it,
        // with the page's magazine because packet 27 codes its links relative to that. If decoding
        // fails, the existing links stay.
        if (!decoded_packet)
            return;
        if (const auto* links = std::get_if<brimtal_core::packet::EditorialLinks27>(&*decoded_packet)) {
            for (std::size_t k = 0; k < m_page.fastext.size(); ++k) {
                // Links absent from the packet are cleared as well, so whichever of FL and packet
                // 27/0 comes last sets all the links.
                m_page.fastext[k].reset();
                if (const auto& link = links->links[k])
                    m_page.fastext[k] = page::FastextLink { link->magazine, link->page, link->subcode };
            }
            m_page.fastext_row_flag = links->link_control ? 1 : 0;
        }
        return;
    }

    // The packet is kept before it is decoded, so a packet 28 that yields no page function still
    // stays with the page.
    keep_enhancement_packet(line, record);

    // The lowest designation decides: after 28/4 a 28/0 takes over, but not the other way round.
    // An equal designation may update the value, matching the replacement in
    // keep_enhancement_packet.
    if (row == 28 && (!m_function_set_by_row_28 || designation <= *m_function_set_by_row_28)) {
        auto decoded_packet = brimtal_core::packet::decode(encode::triplets::raw_packet(m_page.number.magazine, record));
        if (!decoded_packet)
            return;
        if (const auto* data = std::get_if<brimtal_core::packet::PageData28>(&*decoded_packet)) {
            // A packet 28 without a page function leaves both the coding and the remembered
            // designation alone, so PF can still apply.
            if (const auto& function = data->enhancement.page_function) {
                m_page.function_coding = page::FunctionCoding { function->function, function->coding };
                m_function_set_by_row_28 = designation;
            }
        }
    }
}

void TtiReader::keep_enhancement_packet(const Line& line, const page::EnhancementPacket& record)
{
    auto same = std::ranges::find_if(m_page.enhancement_packets, [&](const page::EnhancementPacket& kept) {
        // Row and designation together identify a packet, so a later line with the same pair
        // replaces the earlier one and keeps its place in the list.
        return kept.row == record.row && kept.designation == record.designation;
    });
    if (same != m_page.enhancement_packets.end()) {
        *same = record;
        return;
    }
    if (!m_page.enhancement_packets.push(record))
        too_many(line, Limit::EnhancementPackets);
}

void TtiReader::cursor(const Line& line, std::string_view args)
{
    Fields fields { args };
    auto row = decimal_at_most(fields.next(), 0xFF);
    auto column = decimal_at_most(fields.next(), 0xFF);
    auto width = decimal_at_most(fields.next(), 0xFF);
    auto flags = decimal_at_most(fields.next(), 0xFF);
    std::optional<std::uint32_t> value = 0;
    // The fifth field may be left out and then counts as 0. A trailing comma makes it present but
    // empty, and "1,2,3,4," is therefore a bad cursor.
    if (auto rest = fields.remainder())
        value = decimal_at_most(rest, 0xFFFF);
    if (!row || !column || !width || !flags || !value)
        return issue(line, IssueKind::BadCursor);
    m_page.cursor = page::Cursor {
        .row = static_cast<std::uint8_t>(*row),
        .column = static_cast<std::uint8_t>(*column),
        .width = static_cast<std::uint8_t>(*width),
        .flags = static_cast<std::uint8_t>(*flags),
        .value = static_cast<std::uint16_t>(*value),
        .line = line.number,
    };
}

void TtiReader::acknowledge(const Line& line, std::string_view args)
{
    Fields fields { args };
    auto word = fields.next();
    auto name = fields.remainder();
    if (!word || !name || !equals_ignoring_case(trim_blanks(*word), "considered"))
        return bad_value(line);
    auto warning = page::issues::Warning::from_name(trim_blanks(*name));
    if (!warning)
        return bad_value(line);
    // Several CK lines add up, and repeating one changes nothing.
    m_page.acknowledged_warnings |= warning->bit();
}

void TtiReader::key_link(const Line& line, std::string_view args)
{
    Fields fields { args };
    auto key_field = fields.next();
    auto target_field = fields.remainder();
    if (!key_field || !target_field)
        return issue(line, IssueKind::BadLink);
    auto key = parse_page_number(*key_field);
    LinkTarget target = parse_link_target(*target_field);
    // A key link may hold a plain web address but not the form marked "web:". parse_link_target
    // accepts both, so the prefix is looked for separately.
    bool web_prefix = trim_blanks(*target_field).starts_with("web:");
    if (!key || !is_valid_target(target) || web_prefix)
        return issue(line, IssueKind::BadLink);
    // The first link for a key wins; a later one is reported and dropped.
    if (std::ranges::find(m_page.key_links, *key, &page::KeyLink::key) != m_page.key_links.end())
        return issue(line, IssueKind::DuplicateLink);
    if (!m_page.key_links.push(page::KeyLink { .key = *key, .target = target, .line = line.number }))
        too_many(line, Limit::LinkEntries);
}

void TtiReader::area_link(const Line& line, std::string_view args)
{
    Fields fields { args };
    auto row = decimal_at_most(fields.next(), 23);
    auto column = decimal_at_most(fields.next(), page::ROW_BYTES);
    auto length = decimal_at_most(fields.next(), 255);
    auto target_field = fields.remainder();
    // The row is capped at 23 above and must be at least 1 here. Since the length is at least 1, a
    // column equal to ROW_BYTES can never fit, and the last column takes a length of 1 at most.
    // The presence tests come first because the later ones read the values.
    bool fits = row && column && length && *row >= 1 && *length >= 1 && *column + *length <= page::ROW_BYTES;
    if (!fits || !target_field)
        return issue(line, IssueKind::BadLink);
    LinkTarget target = parse_link_target(*target_field);
    if (!is_valid_target(target))
        return issue(line, IssueKind::BadLink);
    page::AreaLink link {
        .row = static_cast<std::uint8_t>(*row),
        .column = static_cast<std::uint8_t>(*column),
        .length = static_cast<std::uint8_t>(*length),
        .target = target,
        .line = line.number,
    };
    if (!m_page.area_links.push(link))
        too_many(line, Limit::LinkEntries);
}

void TtiReader::labelled_link(const Line& line, std::string_view args)
{
    Fields fields { args };
    auto colour_field = fields.next();
    // Here the target sits in the middle, so it ends at the next comma; the label after it may
    // contain commas, and a missing label is empty.
    auto target_field = fields.next();
    std::string_view label = fields.remainder().value_or(std::string_view {});
    auto colour = colour_field ? link_colour(*colour_field) : std::nullopt;
    if (!colour || !target_field)
        return issue(line, IssueKind::BadLink);
    LinkTarget target = parse_link_target(*target_field);
    if (!is_valid_target(target))
        return issue(line, IssueKind::BadLink);

    auto& links = m_page.labelled_links;
    // Once a link has to be left out, the page's labelled links as a whole are marked unusable,
    // not just the one that did not fit.
    if (links.full()) {
        too_many(line, Limit::LinkEntries);
        m_page.labelled_links_usable = false;
        return;
    }
    auto is_coloured = [](const page::LabelledLink& l) { return l.colour != page::LinkColour::Index; };
    // A duplicate or surplus colour is reported and clears the usable flag, but the link is still
    // stored below. The two tests are alternatives, so one line raises at most one of these
    // issues.
    if (std::ranges::find(links, *colour, &page::LabelledLink::colour) != links.end()) {
        // Index links take no part in the colour limit, but a second Index link is still a
        // duplicate.
        issue(line, IssueKind::DuplicateLink);
        m_page.labelled_links_usable = false;
    } else if (*colour != page::LinkColour::Index
               && static_cast<std::size_t>(std::ranges::count_if(links, is_coloured)) >= page::MAX_COLOUR_LINKS) {
        issue(line, IssueKind::TooManyColourLinks);
        m_page.labelled_links_usable = false;
    }
    page::LabelledLink link { .colour = *colour, .label = {}, .label_cut = false, .target = target, .line = line.number };
    // assign returns false when the label does not fit; the shortened label is kept and marked as
    // cut.
    link.label_cut = !link.label.assign(label);
    // The result needs no check, because a full list has already returned above.
    links.push(link);
}

} // namespace brimtal_formats::tti
