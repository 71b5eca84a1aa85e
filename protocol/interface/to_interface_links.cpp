/*
 * Turns the hyperlink updates, typing state and page controls of the core-to-interface channel
 * into message bodies and back. Each writer appends fields to a payload, and its reader takes the
 * same fields in the same order from a cursor, so a change to one side needs the same change on
 * the other. Both sides apply the same limits to counts, kinds, flags and positions, and the first
 * refusal ends the call with an error. The kind byte is not part of these bodies: the caller of
 * the hyperlink reader passes it in. Optional parts are marked by flag bits, or, for a link
 * destination or prompt, by whether the body has any bytes.
 */
#include "protocol/interface/to_interface_links.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_input/cursor.hpp"
#include "protocol/text.hpp"

namespace protocol::interface::to_interface::links {

namespace {

using error::invalid;

// Kinds count from 1, so a zero byte is refused as a link kind, and likewise as a prompt kind.
constexpr std::uint8_t FIRST_LINK_KIND = 1;
constexpr std::uint8_t LAST_LINK_KIND = 3;
constexpr std::uint8_t FIRST_PROMPT_KIND = 1;
constexpr std::uint8_t LAST_PROMPT_KIND = 2;
constexpr std::uint8_t LAST_PROMPT_FLAGS = 1;

// Typing flags: bit 2 a cursor is given, bit 4 a second page number follows.
constexpr std::uint8_t TYPING_CURSOR = 0x04;
// This bit and TYPING_CURSOR lie outside TYPING_FLAG_SWITCHES. They are derived from the optional
// fields on writing and stripped again on reading.
constexpr std::uint8_t TYPING_SECOND_PAGE = 0x10;
// The switches (0x2B), the cursor bit (0x04) and the second page bit (0x10) together fill the low
// six bits, 0x3F or 63. A plain upper limit therefore refuses exactly the bytes with bit 6 or 7
// set; a new flag there needs a new limit.
constexpr std::uint8_t MAX_TYPING_FLAGS = 63;
// The cursor bytes sent when no cursor is given.
constexpr std::array<std::uint8_t, 4> NO_CURSOR { brimtal_input::cursor::NO_CURSOR_ROW, 0, 0, 0 };

// Control flags: bit 0 a page number follows, bit 4 a chosen index follows.
constexpr std::uint8_t CONTROLS_PAGE = 0x01;
constexpr std::uint8_t CONTROLS_CHOSEN = 0x10;
// Every bit a control flags byte may carry; the reader refuses a byte with any other bit set.
constexpr std::uint8_t CONTROL_FLAGS_USED = CONTROLS_PAGE | interface_types::controls::SWITCHES | CONTROLS_CHOSEN;

constexpr bool is_link_kind(std::uint8_t kind)
{
    return kind >= FIRST_LINK_KIND && kind <= LAST_LINK_KIND;
}

// The sum is computed as int, so large bytes can't wrap round to a small value. With 40 columns,
// column 38 and length 2 just fit (40), while length 3 is refused (41). An empty link is refused
// too.
constexpr bool is_on_page(const LinkRecord& link)
{
    return link.row <= LAST_ROW && link.length >= 1 && link.column + link.length <= PAGE_COLUMNS;
}

// A cursor is good when it reads as a cursor record of its page and has a
// position.
bool cursor_ok(std::uint16_t page, const TypingCursor& cursor)
{
    // Lays the cursor out as the input channel's record: page number with the high byte first
    // (0x100 gives 0x01, 0x00), two zero bytes, then the four cursor bytes. Letting that record's
    // own parser judge it keeps one set of cursor rules for both uses.
    const std::array<std::uint8_t, brimtal_input::cursor::BODY_BYTES> body { static_cast<std::uint8_t>(page >> 8),
        static_cast<std::uint8_t>(page), 0, 0, cursor.row, cursor.column, cursor.width, cursor.flags };
    const auto read = brimtal_input::cursor::from_bytes(body);
    // A record can parse and still hold no position. Such a cursor is refused here, because having
    // no cursor is expressed by leaving the optional empty.
    return read && read->position.has_value();
}

std::expected<void, ProtocolError> put_page_numbers(wire::Payload& payload, const std::vector<std::uint16_t>& pages)
{
    // The size is checked before it is narrowed to the count byte; otherwise a list of 256 would
    // be announced as 0.
    if (pages.size() > MAX_PAGE_NUMBERS) return std::unexpected(invalid("too many page numbers"));
    payload.put_u8(static_cast<std::uint8_t>(pages.size()));
    for (const std::uint16_t page : pages) TRY(payload.put_page_number(page));
    return {};
}

std::expected<std::vector<std::uint16_t>, ProtocolError> take_page_numbers(wire::Cursor& cursor)
{
    const std::uint8_t count = TRY(cursor.u8());
    // Checked before the reserve and the loop, so a count byte from the pipe can ask for at most
    // 24 entries.
    if (count > MAX_PAGE_NUMBERS) return std::unexpected(invalid("too many page numbers"));
    std::vector<std::uint16_t> pages;
    pages.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) pages.push_back(TRY(read_page_number(cursor)));
    return pages;
}

// Shared by controls and pointer areas, which differ only in limit and error word. The limit must
// stay at or below 255 for the count to fit its byte.
std::expected<void, ProtocolError> put_areas(
    wire::Payload& payload, const std::vector<Area>& areas, std::size_t max, error::FieldWord too_many)
{
    if (areas.size() > max) return std::unexpected(invalid(too_many));
    payload.put_u8(static_cast<std::uint8_t>(areas.size()));
    for (const Area& area : areas) TRY(payload.put_area(area));
    return {};
}

std::expected<std::vector<Area>, ProtocolError> take_areas(
    wire::Cursor& cursor, std::size_t max, error::FieldWord too_many)
{
    const std::uint8_t count = TRY(cursor.u8());
    if (count > max) return std::unexpected(invalid(too_many));
    std::vector<Area> areas;
    areas.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) areas.push_back(TRY(cursor.area()));
    return areas;
}

std::expected<void, ProtocolError> put_links(wire::Payload& payload, const HyperlinkUpdate::Links& links)
{
    TRY(payload.put_page_key(links.page));
    payload.put_u32(links.image_version);
    if (links.links.size() > MAX_LINKS) return std::unexpected(invalid("too many links"));
    payload.put_u8(static_cast<std::uint8_t>(links.links.size()));
    for (const LinkRecord& link : links.links) {
        // Each record is checked before its bytes are added, with the same three tests as in
        // take_links, so a link written here is one the reader accepts.
        if (!is_on_page(link)) return std::unexpected(invalid("link outside the page"));
        if (link.flags > MAX_LINK_FLAGS) return std::unexpected(invalid("link flags"));
        if (!is_link_kind(link.kind)) return std::unexpected(invalid("link kind"));
        // Five bytes per link, in the order in which take_links fills LinkRecord from b[0] to
        // b[4].
        payload.put_bytes(std::array { link.row, link.column, link.length, link.flags, link.kind });
    }
    TRY(put_areas(payload, links.controls, MAX_CONTROLS, "too many controls"));
    TRY(put_areas(payload, links.pointer_areas, MAX_POINTER_AREAS, "too many pointer areas"));
    return put_page_numbers(payload, links.page_numbers);
}

std::expected<HyperlinkUpdate::Links, ProtocolError> take_links(wire::Cursor& cursor)
{
    HyperlinkUpdate::Links links;
    links.page = TRY(read_page_key(cursor));
    links.image_version = TRY(cursor.u32());
    const std::uint8_t count = TRY(cursor.u8());
    if (count > MAX_LINKS) return std::unexpected(invalid("too many links"));
    links.links.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        const auto b = TRY(cursor.bytes(5));
        const LinkRecord link { b[0], b[1], b[2], b[3], b[4] };
        if (!is_on_page(link)) return std::unexpected(invalid("link outside the page"));
        if (link.flags > MAX_LINK_FLAGS) return std::unexpected(invalid("link flags"));
        if (!is_link_kind(link.kind)) return std::unexpected(invalid("link kind"));
        links.links.push_back(link);
    }
    // The three lists have no tags, only their counts, so their order alone tells them apart. It
    // must match put_links.
    links.controls = TRY(take_areas(cursor, MAX_CONTROLS, "too many controls"));
    links.pointer_areas = TRY(take_areas(cursor, MAX_POINTER_AREAS, "too many pointer areas"));
    links.page_numbers = TRY(take_page_numbers(cursor));
    return links;
}

} // namespace

std::expected<void, ProtocolError> write(wire::Payload& payload, const HyperlinkUpdate& update)
{
    using H = HyperlinkUpdate;
    return std::visit(
        [&]<typename T>(const T& u) -> std::expected<void, ProtocolError> {
            if constexpr (std::is_same_v<T, H::Links>) return put_links(payload, u);
            else if constexpr (std::is_same_v<T, H::Pointing>) {
                // An empty body means the pointer is on no link. A destination with empty text is
                // still distinct from it, since its kind byte is written.
                if (!u.destination) return {};
                if (!is_link_kind(u.destination->link_kind)) return std::unexpected(invalid("link kind"));
                payload.put_u8(u.destination->link_kind);
                return text::write_text(payload, u.destination->text, MAX_DESCRIPTION_BYTES);
            } else if constexpr (std::is_same_v<T, H::Prompt>) {
                // As with Pointing, no prompt is sent as an empty body.
                if (!u.prompt) return {};
                if (u.prompt->kind < FIRST_PROMPT_KIND || u.prompt->kind > LAST_PROMPT_KIND)
                    return std::unexpected(invalid("prompt kind"));
                if (u.prompt->flags > LAST_PROMPT_FLAGS) return std::unexpected(invalid("prompt flags"));
                payload.put_u32(u.prompt->number);
                payload.put_u8(u.prompt->kind);
                payload.put_u8(u.prompt->flags);
                return text::write_text(payload, u.prompt->text, MAX_DESCRIPTION_BYTES);
            } else if constexpr (std::is_same_v<T, H::Show>) return payload.put_page_key(u.page);
            else if constexpr (std::is_same_v<T, H::Absent>) return payload.put_page_key(u.page);
            else {
                // Stops the build if the variant gains an alternative that has no branch above,
                // instead of writing it as Aliases.
                static_assert(std::is_same_v<T, H::Aliases>);
                payload.put_u32(u.channel);
                return put_page_numbers(payload, u.pages);
            }
        },
        update.value);
}

// The kind must be one of the six enumerators. The caller has to establish that before converting
// a raw byte, since any other value runs past the switch into std::unreachable, which is undefined
// behaviour.
std::expected<HyperlinkUpdate, ProtocolError> read_hyperlinks(HyperlinkUpdate::Kind kind, wire::Cursor& cursor)
{
    using H = HyperlinkUpdate;
    switch (kind) {
    case H::Kind::Links: return H { TRY(take_links(cursor)) };
    case H::Kind::Pointing: {
        // Must be tested before the first read: the absence of bytes is itself the value here, not
        // a truncated message.
        if (cursor.remaining() == 0) return H { H::Pointing {} };
        H::Destination destination;
        destination.link_kind = TRY(cursor.u8());
        if (!is_link_kind(destination.link_kind)) return std::unexpected(invalid("link kind"));
        destination.text = TRY(text::read_text(cursor, MAX_DESCRIPTION_BYTES));
        return H { H::Pointing { std::move(destination) } };
    }
    case H::Kind::Prompt: {
        if (cursor.remaining() == 0) return H { H::Prompt {} };
        H::PromptBody prompt;
        prompt.number = TRY(cursor.u32());
        prompt.kind = TRY(cursor.u8());
        if (prompt.kind < FIRST_PROMPT_KIND || prompt.kind > LAST_PROMPT_KIND)
            return std::unexpected(invalid("prompt kind"));
        prompt.flags = TRY(cursor.choice(LAST_PROMPT_FLAGS, "prompt flags"));
        prompt.text = TRY(text::read_text(cursor, MAX_DESCRIPTION_BYTES));
        return H { H::Prompt { std::move(prompt) } };
    }
    // Show and Absent have identical bodies, a single page key, so only the kind byte (14 or 16)
    // separates them.
    case H::Kind::Show: return H { H::Show { TRY(read_page_key(cursor)) } };
    case H::Kind::Absent: return H { H::Absent { TRY(read_page_key(cursor)) } };
    case H::Kind::Aliases: {
        H::Aliases aliases;
        aliases.channel = TRY(cursor.u32());
        aliases.pages = TRY(take_page_numbers(cursor));
        return H { std::move(aliases) };
    }
    }
    std::unreachable();
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const ToInterface::Typing& typing)
{
    // Refuses the cursor and second page bits as switches. Set by hand, they could announce a part
    // that the optional fields do not hold, and the reader would take the following bytes wrongly.
    if (typing.switches & ~TYPING_FLAG_SWITCHES) return std::unexpected(invalid("typing flags"));
    if (typing.cursor && !cursor_ok(typing.page.page, *typing.cursor)) return std::unexpected(invalid("cursor"));
    TRY(payload.put_page_key(typing.page));
    // For example, a page that takes keys (0x01), with a cursor (0x04) and a second page (0x10),
    // gives 0x15.
    payload.put_u8(static_cast<std::uint8_t>(typing.switches | (typing.cursor ? TYPING_CURSOR : 0)
        | (typing.second_page ? TYPING_SECOND_PAGE : 0)));
    if (typing.cursor) {
        const TypingCursor& c = *typing.cursor;
        payload.put_bytes(std::array { c.row, c.column, c.width, c.flags });
    } else
        payload.put_bytes(NO_CURSOR);
    payload.put_u32(typing.acknowledged);
    payload.put_u16(typing.subcode);
    // The second page comes last, so its presence doesn't shift any other field. The cursor's four
    // bytes, by contrast, are always sent.
    if (typing.second_page) TRY(payload.put_page_number(*typing.second_page));
    return {};
}

std::expected<ToInterface::Typing, ProtocolError> read_typing(wire::Cursor& cursor)
{
    ToInterface::Typing typing;
    typing.page = TRY(read_page_key(cursor));
    const std::uint8_t flags = TRY(cursor.choice(MAX_TYPING_FLAGS, "typing flags"));
    // Keeps only the switches, so that a message read back compares equal to the one written.
    typing.switches = flags & TYPING_FLAG_SWITCHES;
    // Taken whether or not a cursor is given, to stay in step with the writer. Without the cursor
    // bit their values are ignored.
    const auto c = TRY(cursor.bytes(4));
    if (flags & TYPING_CURSOR) {
        const TypingCursor given { c[0], c[1], c[2], c[3] };
        if (!cursor_ok(typing.page.page, given)) return std::unexpected(invalid("cursor"));
        typing.cursor = given;
    }
    typing.acknowledged = TRY(cursor.u32());
    typing.subcode = TRY(cursor.u16());
    if (flags & TYPING_SECOND_PAGE) typing.second_page = TRY(read_page_number(cursor));
    return typing;
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const ToInterface::Controls& controls)
{
    if (controls.flags & ~interface_types::controls::SWITCHES) return std::unexpected(invalid("control flags"));
    if (controls.fastext_keys & ~ALL_FASTEXT_KEYS) return std::unexpected(invalid("Fastext keys"));
    if (controls.subpage_count > MAX_SUBPAGES) return std::unexpected(invalid("sub-pages"));
    // The chosen index counts from 0: with 3 sub-pages, 0 to 2 pass and 3 is refused. With none,
    // no index can be chosen.
    if (controls.chosen && *controls.chosen >= controls.subpage_count) return std::unexpected(invalid("sub-pages"));
    payload.put_u8(static_cast<std::uint8_t>(controls.flags | (controls.page ? CONTROLS_PAGE : 0)
        | (controls.chosen ? CONTROLS_CHOSEN : 0)));
    // Unlike the typing cursor, an absent page or chosen index takes no bytes, so the fields after
    // it move up. The reader needs the flags byte first to know the layout.
    if (controls.page) TRY(payload.put_page_number(*controls.page));
    payload.put_u8(controls.fastext_keys);
    payload.put_u8(controls.subpage_count);
    if (controls.chosen) payload.put_u8(*controls.chosen);
    payload.put_u16(controls.subcode);
    return {};
}

std::expected<ToInterface::Controls, ProtocolError> read_controls(wire::Cursor& cursor)
{
    ToInterface::Controls controls;
    const std::uint8_t flags = TRY(cursor.u8());
    // Tested before masking; the next line would otherwise silently drop unknown bits.
    if (flags & ~CONTROL_FLAGS_USED) return std::unexpected(invalid("control flags"));
    controls.flags = flags & interface_types::controls::SWITCHES;
    if (flags & CONTROLS_PAGE) controls.page = TRY(read_page_number(cursor));
    controls.fastext_keys = TRY(cursor.u8());
    if (controls.fastext_keys & ~ALL_FASTEXT_KEYS) return std::unexpected(invalid("Fastext keys"));
    controls.subpage_count = TRY(cursor.u8());
    if (controls.subpage_count > MAX_SUBPAGES) return std::unexpected(invalid("sub-pages"));
    // The index follows the count on the wire, so it can be checked against the count just read.
    if (flags & CONTROLS_CHOSEN) {
        const std::uint8_t chosen = TRY(cursor.u8());
        if (chosen >= controls.subpage_count) return std::unexpected(invalid("sub-page chosen"));
        controls.chosen = chosen;
    }
    controls.subcode = TRY(cursor.u16());
    return controls;
}

} // namespace protocol::interface::to_interface::links
