/*
 * Turns side data into engine state by two routes. A data-line packet is tested first as an input
 * record, whose body goes to the cursor or control queue, and otherwise offered to the sound
 * receiver. A page from a file yields link lines and a link row, stored under its page number and
 * sub-code so that a later delivery of the same sub-page replaces or clears them, and perhaps a
 * cursor. Both routes share the cursor queue and its limit; what arrives while a queue is full is
 * dropped.
 */
#include "decoder/engine/side_input.hpp"

#include "brimtal_formats/encode/link_row.hpp"
#include "brimtal_input/carriage.hpp"
#include "brimtal_input/control.hpp"
#include "brimtal_input/cursor.hpp"
#include "decoder/sound_path.hpp"
#include "protocol/text.hpp"

#include <fmt/format.h>

namespace decoder::engine {

namespace {

using brimtal_formats::page::LabelledLink;
using brimtal_formats::page::Page;
using brimtal_formats::tti::LinkTarget;

namespace encoded = brimtal_formats::encode::link_row;

constexpr std::size_t MAX_LINES_PER_LIST = 8;
constexpr std::size_t MAX_TARGET_BYTES = 256;
constexpr std::size_t MAX_NAME_BYTES = 32;
// link_row copies all of the encoder's marker columns into its own list without a length check, so
// the two limits have to agree.
static_assert(MAX_LINK_MARKERS == encoded::MAX_MARKERS);

// Tries the packet as a cursor, then as a control; either counts only when both levels of the
// parser's result hold a value. A cursor that finds its queue full is still finished with here and
// isn't tried as a control.
void queue_input_packet(Engine& engine, std::span<const std::uint8_t, 42> packet)
{
    if (const auto cursor = brimtal_input::cursor::from_packet(packet); cursor && *cursor) {
        if (engine.cursor_queue.size() < MAX_QUEUED_RECORDS) engine.cursor_queue.push_back((*cursor)->body());
        return;
    }
    const auto control = brimtal_input::control::from_packet(packet);
    if (!control || !*control) return;
    ControlBody body;
    const auto written = brimtal_input::control::write_body(**control, body.bytes);
    if (!written) return;
    body.length = static_cast<std::uint8_t>(*written);
    if (engine.control_queue.size() < MAX_QUEUED_RECORDS) engine.control_queue.push_back(body);
}

// The magazine goes in the high byte: magazine 1 with page 0x23 gives 0x123.
std::uint16_t page_of(brimtal_formats::tti::PageNumber number)
{
    return static_cast<std::uint16_t>(number.magazine << 8 | number.page);
}

// The text of a link line: its target text, or the page number in capitals
// after the name and a colon.
std::optional<std::string> line_text(const LinkTarget& target)
{
    const std::string_view web = target.web_address.view();
    std::string text;
    // An address over the limit is not cut: it is passed over, and the text is built from the name
    // and page number instead.
    if (!web.empty() && web.size() <= MAX_TARGET_BYTES) {
        text = protocol::text::decode_lossy(
            std::span(reinterpret_cast<const std::uint8_t*>(web.data()), web.size()));
    } else {
        const std::string_view name = target.channel_name.view();
        if (!name.empty() && name.size() <= MAX_NAME_BYTES) text = fmt::format("{}:", name);
        // Magazine 1, page 0x0A gives "10A", or "ABC:10A" after the name "ABC"; the two-digit
        // width keeps the zero of a page such as 0x05.
        text += fmt::format("{:X}{:02X}", target.page.magazine, target.page.page);
    }
    // Measured again because the earlier check saw only the raw bytes, not the decoded text. A
    // link without text is left out by read_lines.
    if (text.size() > MAX_TARGET_BYTES) return std::nullopt;
    return text;
}

links::Lines read_lines(const Page& page)
{
    links::Lines lines;
    // A list of more than eight links is skipped whole rather than shortened; the other list is
    // still read.
    if (page.area_links.size() <= MAX_LINES_PER_LIST)
        for (const auto& link : page.area_links)
            if (auto text = line_text(link.target))
                lines.spans.push_back({ link.row, link.column, link.length, std::move(*text) });
    if (page.key_links.size() <= MAX_LINES_PER_LIST)
        for (const auto& link : page.key_links)
            if (auto text = line_text(link.target)) lines.entries.push_back({ std::move(*text), page_of(link.key) });
    return lines;
}

// The order of the tests decides: an address wins over a channel name, and a name over the page
// number. A name that is too long is ignored, so such a link can still become a page link.
links::FastextSlot slot_of(const LabelledLink& link)
{
    const std::string_view text = link.target.web_address.view();
    if (text.size() > 3 && text.starts_with("web:")) return links::NoLink {}; // not offered by the decoder
    if (!text.empty()) return links::TextLinkSlot { std::string(text) };
    const std::string_view name = link.target.channel_name.view();
    if (!name.empty() && name.size() <= MAX_NAME_BYTES) return links::NoLink {};
    if (link.target.kind == brimtal_formats::tti::LinkKind::Invalid) return links::NoLink {};
    return links::PageLinkSlot { page_of(link.target.page), link.target.sub_code,
        link.target.kind == brimtal_formats::tti::LinkKind::PageWithSubCode };
}

// Row 24 of the page as the page encoder sends it (the same codes and
// markers, so that the page drawn over the engine's link row is the page
// sent), with the page file's five Fastext links.
LinkRow link_row(const Page& page, const encoded::LinkRow& sent)
{
    LinkRow row;
    row.codes = sent.row;
    std::ranges::copy(sent.marker_columns, row.marker_list.begin());
    row.marker_count = sent.marker_count;
    // The link's colour picks the slot, so of two links with one colour the later stays, and a
    // colour without a link keeps the slot's default.
    for (const auto& link : page.labelled_links)
        row.slots[static_cast<std::size_t>(link.colour)] = slot_of(link);
    return row;
}

} // namespace

bool take_data_line(Engine& engine, std::span<const std::uint8_t, 42> packet)
{
    if (brimtal_input::carriage::is_input_packet(packet)) {
        // Taken even when its record is invalid: it is no page packet.
        queue_input_packet(engine, packet);
        return true;
    }
    return sound_path::take_packet(engine.sound, packet);
}

void take_page_file(Engine& engine, const Page& page)
{
    const PageSubcode key { page_of(page.number), page.sub_code };
    links::Lines lines = read_lines(page);
    // A page that now has no lines removes its entry, so that links from an earlier delivery don't
    // linger.
    if (lines.spans.empty() && lines.entries.empty()) engine.link_lines.erase(key);
    else engine.link_lines[key] = std::move(lines);

    if (const auto sent = encoded::link_row(page); sent.present) engine.link_rows[key] = link_row(page, sent);
    else engine.link_rows.erase(key);

    if (page.cursor && engine.cursor_queue.size() < MAX_QUEUED_RECORDS) {
        const auto& c = *page.cursor;
        const std::uint16_t p = page_of(page.number);
        // Page and value are split high byte first: page 0x123 becomes 0x01, 0x23.
        engine.cursor_queue.push_back({ static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p),
            static_cast<std::uint8_t>(c.value >> 8), static_cast<std::uint8_t>(c.value), c.row, c.column, c.width,
            c.flags });
    }
}

bool same_links(const protocol::decoder::from::Links& a, const protocol::decoder::from::Links& b)
{
    return a.links == b.links && a.number_links == b.number_links && a.controls == b.controls
        && a.pointer_areas == b.pointer_areas && a.fastext == b.fastext;
}

} // namespace decoder::engine
