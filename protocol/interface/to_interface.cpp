/*
 * Turns ToInterface messages into a kind byte with a payload and back, checking field limits in
 * both directions. Writing runs from write_to_interface through write_body, where the variant's
 * alternative picks a put overload, and the frame goes out under the byte from kind_of. Reading
 * runs from read_from_core through read_body, which looks the byte up in PLACES and passes the
 * payload to read_fields, or to take_page_image for a page image. KINDS has to stand in the order
 * of the variant's alternatives, and each put has to write its fields in the order its reader
 * takes them.
 */
#include "protocol/interface/to_interface.hpp"

#include "brimtal_base/try.hpp"
#include "protocol/frame.hpp"
#include "protocol/interface/to_interface_links.hpp"
#include "protocol/kinds.hpp"
#include "protocol/text.hpp"

#include <cstring>
#include <type_traits>
#include <utility>

namespace protocol::interface::to_interface {

namespace {

using error::invalid;

// Marks an empty entry in the place tables. Places are indexes into KINDS, so the marker works
// only while KINDS has no entry at index 255.
constexpr std::uint8_t NOT_A_KIND = 0xFF;

// The variant's place for each kind byte, NOT_A_KIND outside the catalogue:
// the kind tables read backwards.
constexpr std::array<std::uint8_t, 256> PLACE_OF_KIND = [] {
    std::array<std::uint8_t, 256> places {};
    places.fill(NOT_A_KIND);
    // Two entries with the same byte would overwrite each other here without notice; the
    // kinds_unique assertion below rules that out.
    for (std::size_t i = 0; i < KINDS.size(); ++i) places[std::to_underlying(KINDS[i].kind)] = static_cast<std::uint8_t>(i);
    return places;
}();
constexpr std::uint8_t HYPERLINKS_PLACE = PLACE_OF_KIND[std::to_underlying(Kind::Hyperlinks)];
// The table read_body uses: PLACE_OF_KIND with the byte of every hyperlink update also leading to
// the one hyperlinks place, since those updates share a single variant alternative.
constexpr auto PLACES = [] {
    auto places = PLACE_OF_KIND;
    for (const HyperlinkUpdate::Kind kind : HyperlinkUpdate::KINDS) places[std::to_underlying(kind)] = HYPERLINKS_PLACE;
    return places;
}();
// Kind::Hyperlinks is itself the first update byte, so every byte that leads to the hyperlinks
// place is a listed update kind. The cast in read_fields depends on this.
static_assert(std::to_underlying(HyperlinkUpdate::KINDS[0]) == std::to_underlying(Kind::Hyperlinks));
// kind_of indexes HyperlinkUpdate::KINDS with the update variant's index, so there has to be one
// byte for each alternative.
static_assert(HyperlinkUpdate::KINDS.size() == std::variant_size_v<decltype(HyperlinkUpdate::value)>);
static_assert(selectors_unique(HyperlinkUpdate::KINDS));
// No hyperlink update's byte is another message's.
static_assert([] {
    for (const HyperlinkUpdate::Kind kind : HyperlinkUpdate::KINDS) {
        // Looks in PLACE_OF_KIND and not in PLACES, where the hyperlink bytes have already
        // replaced whatever stood there and a clash could no longer be seen.
        const std::uint8_t place = PLACE_OF_KIND[std::to_underlying(kind)];
        if (place != NOT_A_KIND && place != HYPERLINKS_PLACE) return false;
    }
    return true;
}());

static_assert(kinds_unique(KINDS));

// A page status of a listed page: 1 or 2.
constexpr bool is_page_status(std::uint8_t status)
{
    return status == 1 || status == 2;
}

using M = ToInterface;
using Result = std::expected<void, ProtocolError>;

// ---- writing ----

Result put(wire::Payload& p, const M::Tabs& m)
{
    // With rows present, active has to be the index of one of them: three rows allow 0 to 2. With
    // no rows any active value passes, as in take_tabs. The size is bounded here, before it is
    // narrowed to one byte below.
    if (m.rows.size() > MAX_TABS || (!m.rows.empty() && m.active >= m.rows.size()))
        return std::unexpected(invalid("tabs"));
    p.put_u8(m.active);
    p.put_u8(static_cast<std::uint8_t>(m.rows.size()));
    for (const TabRow& row : m.rows) {
        // A refusal in the middle of the list leaves the earlier rows in the payload, so a payload
        // whose write failed must not be sent.
        if (row.colour > LAST_TAB_COLOUR) return std::unexpected(invalid("tab colour"));
        if (row.flags > MAX_TAB_FLAGS) return std::unexpected(invalid("tab flags"));
        p.put_u8(row.colour);
        p.put_u32(row.channel);
        p.put_u8(row.flags);
        TRY(text::write_text(p, row.title, MAX_TAB_TITLE_BYTES));
        TRY(text::write_text(p, row.address, MAX_ADDRESS_BYTES));
    }
    return {};
}

Result put(wire::Payload& p, const M::Strip& m)
{
    // The refused flag has to come with a notice; take_strip holds the same rule when reading.
    if ((m.flags & STRIP_TYPED_REFUSED) != 0 && m.notice.empty()) return std::unexpected(invalid("strip flags"));
    if (!interface_types::states::is_certificate_problem(m.certificate_problem))
        return std::unexpected(invalid("certificate problem"));
    p.put_u8(m.flags);
    TRY(text::write_text(p, m.title, MAX_STRIP_TITLE_BYTES));
    TRY(text::write_text(p, m.address, MAX_ADDRESS_BYTES));
    TRY(text::write_text(p, m.notice, MAX_NOTICE_BYTES));
    p.put_u8(std::to_underlying(m.certificate_problem));
    return {};
}

Result put(wire::Payload& p, const M::Channel& m)
{
    const interface::Channel& channel = m.channel;
    // A slot's position stands for its page number, so the list has to have its full length even
    // when most slots are empty.
    if (channel.slots.size() != interface_types::channel::PAGE_COUNT) return std::unexpected(invalid("channel shape"));
    p.put_u32(channel.number);
    TRY(text::write_text(p, channel.address, MAX_CHANNEL_ADDRESS_BYTES));
    for (const std::string& magazine : channel.magazines) TRY(text::write_text(p, magazine, MAX_MAGAZINE_TEXT_BYTES));
    // The count goes ahead of the pages on the wire, so the filled slots are counted in a pass of
    // their own. A slot counts as filled when it has a title, even an empty one.
    std::size_t count = 0;
    for (const PageSlot& slot : channel.slots) count += slot.title.has_value();
    TRY(write_count(p, count, UINT16_MAX, "pages"));
    for (std::uint16_t s = 0; s < channel.slots.size(); ++s) {
        const PageSlot& slot = channel.slots[s];
        // Empty slots are skipped before the status check, so their status is never looked at or
        // sent.
        if (!slot.title) continue;
        if (!is_page_status(slot.status)) return std::unexpected(invalid("page status"));
        // Gaps are not sent, so each page carries its own number: with only slots 0 and 5 filled,
        // the count is 2 and the numbers are those of slots 0 and 5.
        p.put_u16(interface_types::channel::page_number(s));
        p.put_u8(slot.status);
        TRY(text::write_text(p, *slot.title, MAX_TITLE_BYTES));
    }
    return {};
}

Result put(wire::Payload& p, const M::AddPage& m)
{
    p.put_u32(m.channel);
    TRY(p.put_page_number(m.page));
    return text::write_text(p, m.title, MAX_TITLE_BYTES);
}

Result put(wire::Payload& p, const M::Subpages& m)
{
    if (m.rows.size() > MAX_SUBPAGES) return std::unexpected(invalid("sub-pages"));
    p.put_u32(m.channel);
    TRY(p.put_page_number(m.page));
    p.put_u8(static_cast<std::uint8_t>(m.rows.size()));
    for (const SubpageRow& row : m.rows) {
        if (row.subcode > MAX_SUBCODE) return std::unexpected(invalid("sub-pages"));
        p.put_u16(row.subcode);
        TRY(text::write_text(p, row.title, MAX_TITLE_BYTES));
    }
    return {};
}

Result put(wire::Payload& p, const M::PageUpdated& m)
{
    p.put_u32(m.channel);
    return p.put_page_number(m.page);
}

Result put(wire::Payload& p, const M::PageImage& m)
{
    TRY(p.put_page_key(m.page));
    p.put_u32(m.image_version);
    // The frame goes last and without a length, because the reader takes everything after the head
    // as the frame.
    p.put_bytes(m.frame);
    return {};
}

Result put(wire::Payload& p, const M::Sounding& m)
{
    if (m.channels.size() > MAX_SOUNDING) return std::unexpected(invalid("too many channels"));
    // No count is written; the reader takes numbers until the payload ends, so nothing may follow
    // them.
    for (const std::uint32_t channel : m.channels) p.put_u32(channel);
    return {};
}

Result put(wire::Payload& p, const M::Hyperlinks& m) { return links::write(p, m.update); }
Result put(wire::Payload& p, const M::Typing& m) { return links::write(p, m); }
Result put(wire::Payload& p, const M::Controls& m) { return links::write(p, m); }

Result put(wire::Payload& p, const M::InputTrace& m)
{
    TRY(text::write_text(p, m.description, MAX_TRACE_BYTES));
    p.put_u32(m.repeats);
    // The 64-bit total goes as two 32-bit halves, high half first: 4294967298 is sent as 1 and
    // then 2.
    p.put_u32(static_cast<std::uint32_t>(m.total >> 32));
    p.put_u32(static_cast<std::uint32_t>(m.total));
    return {};
}

Result put(wire::Payload& p, const M::RestoreGeometry& m) { return write_window(p, m.window); }

// Shared by the three window messages. Zero is refused as a window number here and in
// take_window_number.
Result put_window_number(wire::Payload& p, std::uint32_t window)
{
    if (window == 0) return std::unexpected(invalid("window number"));
    p.put_u32(window);
    return {};
}

Result put(wire::Payload& p, const M::WindowNumber& m) { return put_window_number(p, m.window); }
Result put(wire::Payload& p, const M::OpenWindow& m)
{
    TRY(put_window_number(p, m.window));
    // Nothing marks a missing geometry; the reader tells by whether bytes remain after the window
    // number, so the geometry has to stay the last field.
    if (m.geometry) TRY(write_window(p, *m.geometry));
    return {};
}
Result put(wire::Payload& p, const M::CloseWindow& m) { return put_window_number(p, m.window); }
Result put(wire::Payload&, const M::End&) { return {}; }

// Catches the message types that panels::write accepts. The plain overloads above win where both
// fit, and a message type with neither stops the std::visit in write_body from compiling.
template <typename Panel>
    requires requires(wire::Payload& p, const Panel& m) { panels::write(p, m); }
Result put(wire::Payload& p, const Panel& m)
{
    return panels::write(p, m);
}

// ---- reading ----

std::expected<std::uint32_t, ProtocolError> take_window_number(wire::Cursor& c)
{
    const std::uint32_t window = TRY(c.u32());
    if (window == 0) return std::unexpected(invalid("window number"));
    return window;
}

std::expected<M::Tabs, ProtocolError> take_tabs(wire::Cursor& c)
{
    M::Tabs tabs;
    tabs.active = TRY(c.u8());
    const std::uint8_t count = TRY(c.u8());
    if (count > MAX_TABS || (count >= 1 && tabs.active >= count)) return std::unexpected(invalid("tabs"));
    tabs.rows.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        TabRow row;
        row.colour = TRY(c.choice(LAST_TAB_COLOUR, "tab colour"));
        row.channel = TRY(c.u32());
        row.flags = TRY(c.choice(MAX_TAB_FLAGS, "tab flags"));
        row.title = TRY(text::read_text(c, MAX_TAB_TITLE_BYTES));
        row.address = TRY(text::read_text(c, MAX_ADDRESS_BYTES));
        tabs.rows.push_back(std::move(row));
    }
    return tabs;
}

std::expected<M::Strip, ProtocolError> take_strip(wire::Cursor& c)
{
    M::Strip strip;
    strip.flags = TRY(c.u8());
    strip.title = TRY(text::read_text(c, MAX_STRIP_TITLE_BYTES));
    strip.address = TRY(text::read_text(c, MAX_ADDRESS_BYTES));
    strip.notice = TRY(text::read_text(c, MAX_NOTICE_BYTES));
    // The flags come first on the wire but the rule also concerns the notice, so the check waits
    // until both are read.
    if ((strip.flags & STRIP_TYPED_REFUSED) != 0 && strip.notice.empty())
        return std::unexpected(invalid("strip flags"));
    // The result is dereferenced without a test, so every byte up to LAST_CERTIFICATE_PROBLEM_BYTE
    // has to map to a problem.
    strip.certificate_problem = *interface_types::states::certificate_problem_from_byte(
        TRY(c.choice(interface_types::states::LAST_CERTIFICATE_PROBLEM_BYTE, "certificate problem")));
    return strip;
}

std::expected<M::Channel, ProtocolError> take_channel(wire::Cursor& c)
{
    // Starts from the empty channel so that the slots already exist; the loop below fills them by
    // index and never adds one.
    M::Channel message { interface::Channel::empty() };
    interface::Channel& channel = message.channel;
    channel.number = TRY(c.u32());
    channel.address = TRY(text::read_text(c, MAX_CHANNEL_ADDRESS_BYTES));
    for (std::string& magazine : channel.magazines) magazine = TRY(text::read_text(c, MAX_MAGAZINE_TEXT_BYTES));
    const std::uint16_t count = TRY(c.u16());
    if (count > interface_types::channel::PAGE_COUNT) return std::unexpected(invalid("too many pages"));
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t page = TRY(read_page_number(c));
        // The dereference and the index both rely on read_page_number letting through only numbers
        // that have a slot.
        PageSlot& slot = channel.slots[*interface_types::channel::page_index(page)];
        // The title doubles as the mark of a filled slot, so a repeated page is caught even if its
        // first title was empty.
        if (slot.title) return std::unexpected(invalid("page listed twice"));
        const std::uint8_t status = TRY(c.u8());
        if (!is_page_status(status)) return std::unexpected(invalid("page status"));
        slot.status = status;
        slot.title = TRY(text::read_text(c, MAX_TITLE_BYTES));
    }
    return message;
}

std::expected<M::Subpages, ProtocolError> take_subpages(wire::Cursor& c)
{
    M::Subpages subpages;
    subpages.channel = TRY(c.u32());
    subpages.page = TRY(read_page_number(c));
    const std::uint8_t count = TRY(c.u8());
    if (count > MAX_SUBPAGES) return std::unexpected(invalid("too many sub-pages"));
    subpages.rows.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        SubpageRow row;
        row.subcode = TRY(c.u16());
        if (row.subcode > MAX_SUBCODE) return std::unexpected(invalid("sub-code"));
        row.title = TRY(text::read_text(c, MAX_TITLE_BYTES));
        subpages.rows.push_back(std::move(row));
    }
    return subpages;
}

// Channel numbers filling the payload, at most 64.
std::expected<std::vector<std::uint32_t>, ProtocolError> take_channel_numbers(wire::Cursor& c)
{
    std::vector<std::uint32_t> channels;
    // The payload length sets the count: 12 bytes give three channels and an empty payload gives
    // an empty list.
    while (c.remaining() > 0) {
        if (channels.size() == MAX_SOUNDING) return std::unexpected(invalid("too many channels"));
        channels.push_back(TRY(c.u32()));
    }
    return channels;
}

// The head of a page image; the frame stays in the payload, moved to its
// front.
std::expected<M::PageImage, ProtocolError> take_page_image(std::vector<std::uint8_t>&& payload)
{
    // The head has to be there before anything else, or the subtraction below would wrap round to
    // a huge frame size. A payload of exactly the head passes and gives an empty frame.
    if (payload.size() < PAGE_IMAGE_HEAD_BYTES)
        return std::unexpected(ProtocolError::wrong_length(std::to_underlying(Kind::PageImage), payload.size()));
    wire::Cursor c(payload);
    M::PageImage image;
    image.page = TRY(read_page_key(c));
    image.image_version = TRY(c.u32());
    const std::size_t frame_bytes = payload.size() - PAGE_IMAGE_HEAD_BYTES;
    // The head has been read by now, so it can be overwritten. The two ranges overlap when the
    // frame is longer than the head, which memmove allows and memcpy does not. Shifting and
    // shrinking reuses the buffer instead of allocating a second one.
    std::memmove(payload.data(), payload.data() + PAGE_IMAGE_HEAD_BYTES, frame_bytes);
    payload.resize(frame_bytes);
    image.frame = std::move(payload);
    return image;
}

std::expected<M::InputTrace, ProtocolError> take_input_trace(wire::Cursor& c)
{
    M::InputTrace trace;
    trace.description = TRY(text::read_text(c, MAX_TRACE_BYTES));
    trace.repeats = TRY(c.u32());
    // Held in 64 bits so that the shift by 32 keeps the value, and read in its own statement so
    // that the high half is taken first. Halves 1 and 2 give 4294967298.
    const std::uint64_t high = TRY(c.u32());
    trace.total = high << 32 | TRY(c.u32());
    return trace;
}

// Takes the raw byte beside the kind because all hyperlink updates arrive as Kind::Hyperlinks and
// only the byte tells them apart. Left-over bytes are not looked at here; read_body calls finish
// afterwards.
std::expected<ToInterface, ProtocolError> read_fields(std::uint8_t byte, Kind kind, wire::Cursor& c)
{
    switch (kind) {
    case Kind::Tabs: return M { TRY(take_tabs(c)) };
    case Kind::Strip: return M { TRY(take_strip(c)) };
    case Kind::Channel: return M { TRY(take_channel(c)) };
    case Kind::AddPage: {
        M::AddPage added;
        added.channel = TRY(c.u32());
        added.page = TRY(read_page_number(c));
        added.title = TRY(text::read_text(c, MAX_TITLE_BYTES));
        return M { std::move(added) };
    }
    case Kind::Subpages: return M { TRY(take_subpages(c)) };
    case Kind::PageUpdated: {
        M::PageUpdated updated;
        updated.channel = TRY(c.u32());
        updated.page = TRY(read_page_number(c));
        return M { updated };
    }
    case Kind::PageImage: std::unreachable(); // read whole by take_page_image
    case Kind::Sounding: return M { M::Sounding { TRY(take_channel_numbers(c)) } };
    case Kind::Hyperlinks:
        return M { M::Hyperlinks { TRY(links::read_hyperlinks(static_cast<HyperlinkUpdate::Kind>(byte), c)) } };
    case Kind::Typing: return M { TRY(links::read_typing(c)) };
    case Kind::InputTrace: return M { TRY(take_input_trace(c)) };
    case Kind::Phone: return M { TRY(panels::read_phone(c)) };
    case Kind::PhoneKey: return M { TRY(panels::read_phone_key(c)) };
    case Kind::Settings: return M { TRY(panels::read_settings(c)) };
    case Kind::Update: return M { TRY(panels::read_update(c)) };
    case Kind::ConsoleUpdate: return M { TRY(panels::read_console_update(c)) };
    case Kind::History: return M { TRY(panels::read_history(c)) };
    case Kind::Suggestions: return M { TRY(panels::read_suggestions(c)) };
    case Kind::TabList: return M { TRY(panels::read_tab_list(c)) };
    case Kind::Bookmarks: return M { TRY(panels::read_bookmarks(c)) };
    case Kind::Star: return M { TRY(panels::read_star(c)) };
    case Kind::Bar: return M { TRY(panels::read_bar(c)) };
    case Kind::RestoreGeometry: return M { M::RestoreGeometry { TRY(read_window(c)) } };
    case Kind::Cookies: return M { TRY(panels::read_cookies(c)) };
    case Kind::Controls: return M { TRY(links::read_controls(c)) };
    case Kind::Remote: return M { TRY(panels::read_remote(c)) };
    case Kind::WindowNumber: return M { M::WindowNumber { TRY(take_window_number(c)) } };
    case Kind::OpenWindow: {
        M::OpenWindow open;
        open.window = TRY(take_window_number(c));
        // Bytes left after the window number mean that a geometry follows; none left means the
        // message has no geometry.
        if (c.remaining() > 0) open.geometry = TRY(read_window(c));
        return M { open };
    }
    case Kind::CloseWindow: return M { M::CloseWindow { TRY(take_window_number(c)) } };
    case Kind::End: return M { M::End {} };
    }
    // Reached only by a kind without a case above, which is undefined behaviour, so a kind added
    // to KINDS needs its case here too.
    std::unreachable();
}

} // namespace

// The variant's index serves as the index into KINDS, so a message holding the third alternative
// gets the byte of KINDS[2]. Hyperlinks are handled first because their byte depends on the update
// held inside.
std::uint8_t kind_of(const ToInterface& message)
{
    if (const auto* links = std::get_if<M::Hyperlinks>(&message.value))
        return std::to_underlying(HyperlinkUpdate::KINDS[links->update.value.index()]);
    return std::to_underlying(KINDS[message.value.index()].kind);
}

std::expected<void, ProtocolError> write_body(wire::Payload& payload, const ToInterface& message)
{
    return std::visit([&](const auto& body) { return put(payload, body); }, message.value);
}

// The whole body is built before the frame is written, so a message refused by its put leaves the
// sink untouched.
std::expected<void, ProtocolError> write_to_interface(io::ByteSink& sink, const ToInterface& message)
{
    wire::Payload payload;
    TRY(write_body(payload, message));
    return frame::write_frame(sink, kind_of(message), payload.bytes);
}

std::expected<ToInterface, ProtocolError> read_body(std::uint8_t kind, std::vector<std::uint8_t>&& payload)
{
    // The table has an entry for each of the 256 byte values, so any kind byte can index it.
    const std::uint8_t place = PLACES[kind];
    if (place == NOT_A_KIND) return std::unexpected(ProtocolError::unexpected_kind(kind));
    // Page images leave before a cursor is made, because take_page_image takes over the payload's
    // buffer to hold the frame.
    if (KINDS[place].kind == Kind::PageImage) return M { TRY(take_page_image(std::move(payload))) };
    wire::Cursor cursor(payload);
    ToInterface message = TRY(read_fields(kind, KINDS[place].kind, cursor));
    TRY(cursor.finish());
    return message;
}

// Has three outcomes: an error, a message, or an empty optional when read_frame succeeds without
// giving a frame.
std::expected<std::optional<ToInterface>, ProtocolError> read_from_core(io::ByteSource& source)
{
    auto frame = TRY(frame::read_frame(source));
    if (!frame) return std::nullopt;
    return TRY(read_body(frame->kind, std::move(frame->payload)));
}

ToInterface::ToInterface(const ToInterface&) = default;
// Moving is noexcept exactly when the variant's own move is. This matters to std::vector, which
// copies its elements when it grows if their move may throw. The condition has to agree with the
// one on the declaration in the class.
ToInterface::ToInterface(ToInterface&&) noexcept(std::is_nothrow_move_constructible_v<decltype(value)>)
    = default;
ToInterface& ToInterface::operator=(const ToInterface&) = default;
ToInterface& ToInterface::operator=(ToInterface&&) noexcept(
    std::is_nothrow_move_assignable_v<decltype(value)>)
    = default;
ToInterface::~ToInterface() = default;
bool operator==(const ToInterface&, const ToInterface&) = default;

} // namespace protocol::interface::to_interface
