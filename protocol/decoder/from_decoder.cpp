/*
 * Turns decoder messages into framed bytes and back. write_to_core sends a page image straight
 * through write_frame_to_core and builds every other message in a payload with put_body before
 * handing it to send; read_from_decoder takes one frame off the source and gives its kind byte and
 * buffer to read_body. The put and read functions mirror each other, so a field added, moved or
 * resized on one side needs the same change on the other. kind_of ties the variant to the wire
 * bytes, and held_bytes visits the same variant to count heap use. No state is kept between calls.
 */
#include "protocol/decoder/from_decoder.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/heap_blocks.hpp"
#include "brimtal_base/log_level.hpp"
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/page.hpp"
#include "brimtal_base/try.hpp"
#include "protocol/frame.hpp"
#include "protocol/kinds.hpp"
#include "protocol/text.hpp"
#include "protocol/wire.hpp"

#include <algorithm>
#include <cstring>

namespace protocol::decoder {

namespace {

// Works together with the count below: 'O' - '@' + 1 is 0x4F - 0x40 + 1 = 16, but sixteen rows
// could still leave a gap if one kind stood in the table twice.
static_assert(kinds_unique(FROM_DECODER_KINDS));
// Every byte from '@' to 'O' is a kind of this direction.
static_assert(FROM_DECODER_KINDS.size() == 'O' - '@' + 1);

// constexpr so that kinds can serve as case labels in read_body, which switches on the raw byte
// and never casts an unchecked one to FromKind.
constexpr std::uint8_t byte_of(FromKind kind)
{
    return static_cast<std::uint8_t>(kind);
}

// Bits of the byte that opens each Fastext slot. Zero is an empty slot with nothing behind it.
// Otherwise the page follows, then a two-byte sub-code and a one-byte extra, each only if its bit
// is set, so a slot takes 1 byte or 3 to 6.
constexpr std::uint8_t FASTEXT_PRESENT = 0x01;
constexpr std::uint8_t FASTEXT_SUBCODE = 0x02;
constexpr std::uint8_t FASTEXT_EXTRA = 0x04;
// The bits a key's flags byte may use besides "present" and "sub-code".
constexpr std::uint8_t FASTEXT_CHECKED_BITS = 0xF9;
// One below MAX_SUBCODE, so the value that stands for any sub-page is refused in a key. A key that
// names no sub-page leaves its optional empty.
constexpr std::uint16_t MAX_FASTEXT_SUBCODE = 0x3F7E;
// 0x01 | 0x02 = 3, and each value from 0 to 3 is a legal combination, so a plain upper bound is
// enough. That holds only while the flags fill the lowest bits without a gap.
constexpr std::uint8_t MAX_LINK_FLAGS = from::LINK_DOUBLE_HEIGHT | from::LINK_LIGHT;
constexpr std::uint8_t LAST_ROW = 24;

using error::invalid;

bool is_valid_page(std::uint16_t page)
{
    return brimtal_base::page::is_valid_page(page);
}

// Used by writer and reader, so both refuse the same links. The sum is done in int: column 250
// with width 10 gives 260, where a byte would wrap to 4. A width of 0 is refused too.
bool link_on_page(const from::Link& link)
{
    return link.row <= LAST_ROW && link.width >= 1 && link.column + link.width <= brimtal_base::page::PAGE_COLUMNS;
}

std::expected<void, ProtocolError> send(io::ByteSink& sink, FromKind kind, const wire::Payload& payload)
{
    // protocol::frame is spelled out because a bare frame finds decoder::frame here, which holds
    // only write_frame_to_core.
    return protocol::frame::write_frame(sink, byte_of(kind), payload.bytes);
}

// ---- writing ----

std::expected<void, ProtocolError> put_links(wire::Payload& payload, const from::Links& links)
{
    // All four sizes are checked before anything is written. Each is later narrowed to one count
    // byte, and the limits of 8 and 32 keep that cast exact.
    if (links.links.size() > MAX_LINKS) return std::unexpected(invalid("too many links"));
    if (links.number_links.size() > MAX_NUMBER_LINKS) return std::unexpected(invalid("too many number links"));
    if (links.controls.size() > MAX_CONTROLS) return std::unexpected(invalid("too many controls"));
    if (links.pointer_areas.size() > MAX_POINTER_AREAS) return std::unexpected(invalid("too many pointer areas"));
    TRY(payload.put_page_number(links.page));
    payload.put_u8(links.with_image ? 1 : 0);

    payload.put_u8(static_cast<std::uint8_t>(links.links.size()));
    for (const auto& link : links.links) {
        // The core refuses these; a link the finder made is always on the page.
        if (!link_on_page(link)) return std::unexpected(invalid("link outside the page"));
        if (link.flags > MAX_LINK_FLAGS) return std::unexpected(invalid("link flags"));
        if (link.target.size() > MAX_LINK_TEXT_BYTES) return std::unexpected(invalid("link target too long"));
        // read_links takes the first three of these bytes together and the flags by themselves;
        // the order on the wire is the same.
        payload.put_bytes(std::array { link.row, link.column, link.width, link.flags });
        text::write_truncated(payload, link.target, MAX_LINK_TEXT_BYTES);
    }
    payload.put_u8(static_cast<std::uint8_t>(links.number_links.size()));
    for (const auto& number : links.number_links) {
        if (number.text.size() > MAX_LINK_TEXT_BYTES) return std::unexpected(invalid("link target too long"));
        TRY(payload.put_page_number(number.page));
        text::write_truncated(payload, number.text, MAX_LINK_TEXT_BYTES);
    }
    payload.put_u8(static_cast<std::uint8_t>(links.controls.size()));
    for (const auto& area : links.controls) TRY(payload.put_area(area));
    payload.put_u8(static_cast<std::uint8_t>(links.pointer_areas.size()));
    for (const auto& area : links.pointer_areas) TRY(payload.put_area(area));

    payload.put_u8(links.row24 ? 1 : 0);
    // The slots carry no count: all five are written in order, since only its position tells which
    // key is meant. An empty slot still needs its zero byte, or the later keys would move up by
    // one.
    for (const auto& key : links.fastext) {
        if (!key) {
            payload.put_u8(0);
            continue;
        }
        if (!is_valid_page(key->page)) return std::unexpected(invalid("Fastext page"));
        if (key->subcode && *key->subcode > MAX_FASTEXT_SUBCODE) return std::unexpected(invalid("Fastext sub-code"));
        // A key with an extra of 7 and no sub-code gives 0x01 | 0x04 = 0x05, then the two page
        // bytes, then 7: four bytes in all.
        payload.put_u8(static_cast<std::uint8_t>(
            FASTEXT_PRESENT | (key->subcode ? FASTEXT_SUBCODE : 0) | (key->extra ? FASTEXT_EXTRA : 0)));
        payload.put_u16(key->page);
        if (key->subcode) payload.put_u16(*key->subcode);
        if (key->extra) payload.put_u8(*key->extra);
    }
    return {};
}

// Appends the fields of one message, without header or kind byte. Each std::get relies on kind_of
// naming the alternative really held. A Frame must not be passed in, as its case is undefined
// behaviour; write_to_core sends frames off before it gets here. After an error the payload may be
// half filled and has to be dropped.
std::expected<void, ProtocolError> put_body(wire::Payload& payload, const FromDecoder& message)
{
    switch (kind_of(message)) {
    case FromKind::Started:
    case FromKind::StoreFull:
    case FromKind::EndFolder: return {};
    case FromKind::PageAdded: {
        const auto& added = std::get<from::PageAdded>(message);
        TRY(payload.put_page_number(added.page));
        text::write_truncated(payload, added.title, MAX_TITLE_BYTES);
        return {};
    }
    case FromKind::Frame: std::unreachable(); // written by the frame writer
    case FromKind::PageUpdated: return payload.put_page_number(std::get<from::PageUpdated>(message).page);
    case FromKind::Folder: {
        const auto& folder = std::get<bookmarks::Folder>(std::get<from::Bookmark>(message).entry);
        text::write_truncated(payload, folder.name, bookmarks::MAX_NAME_BYTES);
        return {};
    }
    case FromKind::Bookmark: {
        const auto& bookmark = std::get<bookmarks::Bookmark>(std::get<from::Bookmark>(message).entry);
        text::write_truncated(payload, bookmark.name, bookmarks::MAX_NAME_BYTES);
        text::write_truncated(payload, bookmark.address, bookmarks::MAX_ADDRESS_BYTES);
        return {};
    }
    case FromKind::Log: {
        const auto& log = std::get<from::Log>(message);
        if (!brimtal_base::log_level::is_level(log.level)) return std::unexpected(invalid("log level"));
        payload.put_u8(std::to_underlying(log.level));
        // Without a page the field holds 0, so it is two bytes wide either way and the line starts
        // at the same place. The reader takes it with page_number_or_none.
        if (log.page) TRY(payload.put_page_number(*log.page));
        else payload.put_u16(0);
        text::write_truncated(payload, log.line, MAX_LOG_LINE_BYTES);
        return {};
    }
    case FromKind::BookmarksEnd: payload.put_u32(std::get<from::BookmarksEnd>(message).count); return {};
    case FromKind::Audio:
        return audio::write_audio(payload, std::get<from::Audio>(message).command, audio::Control::Refused);
    case FromKind::Links: return put_links(payload, std::get<from::Links>(message));
    case FromKind::Subpages: {
        const auto& subpages = std::get<from::Subpages>(message);
        // Both ends are inclusive: 64 sub-codes pass, and so does 0x3F7F. An empty list is
        // accepted, and current need not be in the list.
        const bool fits = subpages.subcodes.size() <= MAX_SUBPAGES && subpages.current <= MAX_SUBCODE
            && std::ranges::all_of(subpages.subcodes, [](std::uint16_t s) { return s <= MAX_SUBCODE; });
        if (!fits) return std::unexpected(invalid("sub-pages"));
        TRY(payload.put_page_number(subpages.page));
        payload.put_u8(static_cast<std::uint8_t>(subpages.subcodes.size()));
        for (const std::uint16_t subcode : subpages.subcodes) payload.put_u16(subcode);
        payload.put_u16(subpages.current);
        return {};
    }
    case FromKind::Contents: {
        const auto& contents = std::get<from::Contents>(message);
        const bool fits = contents.entries.size() <= MAX_SUBPAGES
            && std::ranges::all_of(contents.entries, [](const auto& e) { return e.subcode <= MAX_SUBCODE; });
        if (!fits) return std::unexpected(invalid("sub-pages"));
        TRY(payload.put_page_number(contents.page));
        payload.put_u8(static_cast<std::uint8_t>(contents.entries.size()));
        for (const auto& entry : contents.entries) {
            payload.put_u16(entry.subcode);
            text::write_truncated(payload, entry.title, MAX_TITLE_BYTES);
        }
        return {};
    }
    case FromKind::Cursor: payload.put_bytes(std::get<from::Cursor>(message).body); return {};
    case FromKind::Control: {
        // The cursor body above is an array of fixed length and needs no test. This one is a
        // vector, so its length is checked; an empty body goes through.
        const auto& body = std::get<from::Control>(message).body;
        if (body.size() > MAX_CONTROL_BYTES) return std::unexpected(ProtocolError::too_long(body.size()));
        payload.put_bytes(body);
        return {};
    }
    }
    std::unreachable();
}

// ---- reading ----

std::expected<std::string, ProtocolError> lossy(wire::Cursor& cursor, std::size_t limit, error::FieldWord too_long)
{
    // Callers pass the same limits that the writer cuts to, with a word that names the field if a
    // text is longer.
    return text::read_text_lossy(cursor, limit, too_long);
}

// Takes the frame's dots over: they move to the front of the payload
// buffer, which then holds nothing else.
std::expected<FromDecoder, ProtocolError> read_frame_message(std::vector<std::uint8_t>&& payload)
{
    // The cursor and the spans it returns look into payload, so all reading has to be finished
    // before the dots are moved to the front.
    wire::Cursor cursor(payload);
    from::Frame frame;
    frame.page = TRY(cursor.page_number());
    const std::uint8_t size = TRY(cursor.u8());
    // Bounds the writes into palette.colours below. Zero is refused as well, since no screen or
    // dot index could then be inside the palette.
    if (size == 0 || size > protocol::frame::MAX_COLOURS) return std::unexpected(invalid("palette size"));
    const auto colours = TRY(cursor.bytes(3u * size));
    frame.palette.size = size;
    for (std::uint8_t i = 0; i < size; ++i)
        frame.palette.colours[i] = { colours[3 * i], colours[3 * i + 1], colours[3 * i + 2] };
    frame.screen = TRY(cursor.u8());
    if (frame.screen >= size) return std::unexpected(invalid("screen colour outside the palette"));
    // Too short and too long are told apart to give different errors. Past both tests dots is
    // exactly DOTS long, which the offset below depends on.
    if (cursor.remaining() < protocol::frame::DOTS) return std::unexpected(invalid("payload ends early"));
    const auto dots = cursor.take_rest();
    if (dots.size() > protocol::frame::DOTS) return std::unexpected(invalid("payload longer than its fields"));
    // One pass without an early exit, so that the compiler can vectorise it.
    std::uint8_t highest = 0;
    for (const std::uint8_t dot : dots) highest = std::max(highest, dot);
    // The highest index decides for all dots: with 8 colours a highest of 7 passes and 8 is
    // refused.
    if (highest >= size) return std::unexpected(invalid("index outside the palette"));
    // Before the dots stand 2 + 1 + 3 * size + 1 bytes, so the offset is 7 for one colour and 100
    // for 32. Source and target overlap, which memmove allows and memcpy does not. The resize only
    // shrinks, so the buffer is not reallocated before it moves into the message.
    const std::size_t offset = payload.size() - protocol::frame::DOTS;
    std::memmove(payload.data(), payload.data() + offset, protocol::frame::DOTS);
    payload.resize(protocol::frame::DOTS);
    frame.dots = std::move(payload);
    return frame;
}

// Takes the fields in the order put_links writes them. Each count is checked before its loop, so a
// count byte of 255 is refused before one entry of that list is built.
std::expected<FromDecoder, ProtocolError> read_links(wire::Cursor& cursor)
{
    from::Links links;
    links.page = TRY(cursor.page_number());
    links.with_image = TRY(cursor.flag("with image"));

    const std::uint8_t link_count = TRY(cursor.u8());
    if (link_count > MAX_LINKS) return std::unexpected(invalid("too many links"));
    for (std::uint8_t i = 0; i < link_count; ++i) {
        from::Link link;
        const auto b = TRY(cursor.bytes(3));
        link.row = b[0];
        link.column = b[1];
        link.width = b[2];
        if (!link_on_page(link)) return std::unexpected(invalid("link outside the page"));
        link.flags = TRY(cursor.choice(MAX_LINK_FLAGS, "link flags"));
        link.target = TRY(lossy(cursor, MAX_LINK_TEXT_BYTES, "text too long"));
        links.links.push_back(std::move(link));
    }
    const std::uint8_t number_count = TRY(cursor.u8());
    if (number_count > MAX_NUMBER_LINKS) return std::unexpected(invalid("too many number links"));
    for (std::uint8_t i = 0; i < number_count; ++i) {
        from::NumberLink number;
        number.page = TRY(cursor.page_number());
        number.text = TRY(lossy(cursor, MAX_LINK_TEXT_BYTES, "text too long"));
        links.number_links.push_back(std::move(number));
    }
    const std::uint8_t control_count = TRY(cursor.u8());
    if (control_count > MAX_CONTROLS) return std::unexpected(invalid("too many controls"));
    for (std::uint8_t i = 0; i < control_count; ++i) links.controls.push_back(TRY(cursor.area()));
    const std::uint8_t pointer_count = TRY(cursor.u8());
    if (pointer_count > MAX_POINTER_AREAS) return std::unexpected(invalid("too many pointer areas"));
    for (std::uint8_t i = 0; i < pointer_count; ++i) links.pointer_areas.push_back(TRY(cursor.area()));

    links.row24 = TRY(cursor.flag("Fastext row 24"));
    for (auto& slot : links.fastext) {
        const std::uint8_t flags = TRY(cursor.u8());
        if (flags == 0) continue;
        // "Present" must be set and bits 3 to 7 clear, while the sub-code and extra bits are free.
        // 0x07 passes, as 0x07 & 0xF9 = 0x01; 0x06 leaves 0x00 and 0x09 leaves 0x09, and both are
        // refused.
        if ((flags & FASTEXT_CHECKED_BITS) != FASTEXT_PRESENT) return std::unexpected(invalid("Fastext flags"));
        from::FastextKey key;
        key.page = TRY(cursor.page_number());
        if ((flags & FASTEXT_SUBCODE) != 0) {
            const std::uint16_t subcode = TRY(cursor.u16());
            if (subcode > MAX_FASTEXT_SUBCODE) return std::unexpected(invalid("Fastext sub-code"));
            key.subcode = subcode;
        }
        if ((flags & FASTEXT_EXTRA) != 0) key.extra = TRY(cursor.u8());
        slot = key;
    }
    TRY(cursor.finish());
    return links;
}

std::expected<std::uint8_t, ProtocolError> read_subpage_count(wire::Cursor& cursor)
{
    const std::uint8_t count = TRY(cursor.u8());
    if (count > MAX_SUBPAGES) return std::unexpected(invalid("too many sub-pages"));
    return count;
}

// Used for listed sub-codes and for the current one alike: 0x3F7F is accepted, 0x3F80 refused.
std::expected<std::uint16_t, ProtocolError> read_subcode(wire::Cursor& cursor)
{
    const std::uint16_t subcode = TRY(cursor.u16());
    if (subcode > MAX_SUBCODE) return std::unexpected(invalid("sub-code"));
    return subcode;
}

// Picks the reader for a kind byte. A case that reads its fields here ends with cursor.finish(),
// so that bytes beyond the last field are not passed over in silence; a new case needs it too.
std::expected<FromDecoder, ProtocolError> read_body(std::uint8_t kind, std::vector<std::uint8_t>&& payload)
{
    // Frame and Control keep the payload buffer itself, so they are dealt with before the shared
    // cursor is set on it. The kinds below take their values out and leave the buffer behind.
    if (kind == byte_of(FromKind::Frame)) return read_frame_message(std::move(payload));
    if (kind == byte_of(FromKind::Control)) {
        if (payload.size() > MAX_CONTROL_BYTES) return std::unexpected(ProtocolError::too_long(payload.size()));
        return from::Control { std::move(payload) };
    }
    wire::Cursor cursor(payload);
    switch (kind) {
    case byte_of(FromKind::Started): TRY(cursor.finish()); return from::Started {};
    case byte_of(FromKind::StoreFull): TRY(cursor.finish()); return from::StoreFull {};
    case byte_of(FromKind::PageAdded): {
        from::PageAdded added;
        added.page = TRY(cursor.page_number());
        added.title = TRY(lossy(cursor, MAX_TITLE_BYTES, "title too long"));
        TRY(cursor.finish());
        return added;
    }
    case byte_of(FromKind::PageUpdated): {
        const std::uint16_t page = TRY(cursor.page_number());
        TRY(cursor.finish());
        return from::PageUpdated { page };
    }
    case byte_of(FromKind::Folder): {
        auto name = TRY(lossy(cursor, bookmarks::MAX_NAME_BYTES, "name too long"));
        TRY(cursor.finish());
        return from::Bookmark { bookmarks::Folder { std::move(name) } };
    }
    case byte_of(FromKind::EndFolder): TRY(cursor.finish()); return from::Bookmark { bookmarks::EndFolder {} };
    case byte_of(FromKind::Bookmark): {
        auto name = TRY(lossy(cursor, bookmarks::MAX_NAME_BYTES, "name too long"));
        auto address = TRY(lossy(cursor, bookmarks::MAX_ADDRESS_BYTES, "address too long"));
        TRY(cursor.finish());
        return from::Bookmark { bookmarks::Bookmark { std::move(name), std::move(address) } };
    }
    case byte_of(FromKind::Log): {
        from::Log log;
        // The byte is an index into LEVELS, so its bound is passed to choice before the lookup.
        // The writer sends the level's underlying value, so LEVELS has to be in that order.
        log.level = brimtal_base::log_level::LEVELS[TRY(cursor.choice(brimtal_base::log_level::LAST_LEVEL_BYTE, "log level"))];
        log.page = TRY(cursor.page_number_or_none());
        log.line = TRY(lossy(cursor, MAX_LOG_LINE_BYTES, "log line too long"));
        TRY(cursor.finish());
        return log;
    }
    case byte_of(FromKind::BookmarksEnd): {
        const std::uint32_t count = TRY(cursor.u32());
        TRY(cursor.finish());
        return from::BookmarksEnd { count };
    }
    // No finish() here, because read_audio takes the whole rest of the payload. Control::Refused
    // matches the writer's side and keeps Reset and Mute out of a decoder's messages.
    case byte_of(FromKind::Audio): return from::Audio { TRY(audio::read_audio(cursor, audio::Control::Refused)) };
    case byte_of(FromKind::Links): return read_links(cursor);
    case byte_of(FromKind::Subpages): {
        from::Subpages subpages;
        subpages.page = TRY(cursor.page_number());
        const std::uint8_t count = TRY(read_subpage_count(cursor));
        for (std::uint8_t i = 0; i < count; ++i) subpages.subcodes.push_back(TRY(read_subcode(cursor)));
        subpages.current = TRY(read_subcode(cursor));
        TRY(cursor.finish());
        return subpages;
    }
    case byte_of(FromKind::Contents): {
        from::Contents contents;
        contents.page = TRY(cursor.page_number());
        const std::uint8_t count = TRY(read_subpage_count(cursor));
        for (std::uint8_t i = 0; i < count; ++i) {
            from::ContentsEntry entry;
            entry.subcode = TRY(read_subcode(cursor));
            entry.title = TRY(lossy(cursor, MAX_TITLE_BYTES, "title too long"));
            contents.entries.push_back(std::move(entry));
        }
        TRY(cursor.finish());
        return contents;
    }
    case byte_of(FromKind::Cursor): {
        from::Cursor record;
        // Together with finish() this demands exactly CURSOR_BYTES, so the copy fills the array
        // completely.
        const auto body = TRY(cursor.bytes(CURSOR_BYTES));
        std::ranges::copy(body, record.body.begin());
        TRY(cursor.finish());
        return record;
    }
    // The cases above and the two tests at the top cover all sixteen kinds, so only a byte outside
    // '@' to 'O' gets here.
    default: return std::unexpected(ProtocolError::unexpected_kind(kind));
    }
}

} // namespace

// Looks the kind up by the variant's index. The fourteen alternatives give sixteen kinds, because
// from::Bookmark stands for three of them and its inner entry decides which.
FromKind kind_of(const FromDecoder& message)
{
    if (const auto* bookmark = std::get_if<from::Bookmark>(&message)) {
        constexpr FromKind entry_kinds[] = { FromKind::Folder, FromKind::EndFolder, FromKind::Bookmark };
        static_assert(std::size(entry_kinds) == std::variant_size_v<bookmarks::BookmarkEntry>);
        return entry_kinds[bookmark->entry.index()];
    }
    // Must follow the order of the alternatives in FromDecoder; the assertion compares only the
    // lengths, so two swapped rows would still compile. Folder merely fills the place of
    // from::Bookmark, which has returned above.
    constexpr FromKind kinds[] = { FromKind::Started, FromKind::PageAdded, FromKind::Frame, FromKind::PageUpdated,
        FromKind::StoreFull, FromKind::Folder, FromKind::Log, FromKind::BookmarksEnd, FromKind::Audio,
        FromKind::Links, FromKind::Subpages, FromKind::Contents, FromKind::Cursor, FromKind::Control };
    static_assert(std::size(kinds) == std::variant_size_v<FromDecoder>);
    return kinds[message.index()];
}

std::expected<void, ProtocolError> write_to_core(io::ByteSink& sink, const FromDecoder& message)
{
    // Frames go first and apart: their dots are written from where they lie, and put_body has no
    // case for them.
    if (const auto* image = std::get_if<from::Frame>(&message))
        return frame::write_frame_to_core(sink, image->page, image->palette.view(), image->screen, image->dots);
    wire::Payload payload;
    // The body is complete before send is called, so a message refused here leaves the sink
    // untouched.
    TRY(put_body(payload, message));
    return send(sink, kind_of(message), payload);
}

std::expected<std::optional<FromDecoder>, ProtocolError> read_from_decoder(io::ByteSource& source)
{
    auto message = TRY(protocol::frame::read_frame(source));
    // No frame from the source is passed on as an empty optional, which callers must tell apart
    // from an error.
    if (!message) return std::nullopt;
    auto body = read_body(message->kind, std::move(message->payload));
    // The error is wrapped anew because the two expected types hold different values.
    if (!body) return std::unexpected(body.error());
    return std::optional<FromDecoder>(std::move(*body));
}

namespace {

using brimtal_base::heap_blocks::HoldsNothing;
using brimtal_base::heap_blocks::list_bytes;
using brimtal_base::heap_blocks::text_bytes;

// std::visit needs a case for each alternative, so a new audio command must be given a place here:
// among those without heap data, or with a lambda that counts its lists.
constexpr brimtal_base::Overloaded AUDIO_HOLDS {
    HoldsNothing<audio::Define, audio::Forget, audio::Start, audio::Stop, audio::Gain, audio::Stream, audio::Reset,
        audio::Mute> {},
    [](const audio::Samples& c) { return list_bytes(c.pcm); },
    [](const audio::StreamSamples& c) { return list_bytes(c.pcm); },
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<decltype(AUDIO_HOLDS), audio::Audio>);

constexpr brimtal_base::Overloaded ENTRY_HOLDS {
    HoldsNothing<bookmarks::EndFolder> {},
    [](const bookmarks::Folder& f) { return text_bytes(f.name); },
    [](const bookmarks::Bookmark& b) { return text_bytes(b.name) + text_bytes(b.address); },
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<decltype(ENTRY_HOLDS), bookmarks::BookmarkEntry>);

// Builds on the two visitors above for the messages that wrap another variant. A cursor record
// counts as nothing because its bytes lie inside the message, while a control record has a vector
// of its own.
constexpr brimtal_base::Overloaded HOLDS {
    HoldsNothing<from::Started, from::PageUpdated, from::StoreFull, from::BookmarksEnd, from::Cursor> {},
    [](const from::PageAdded& m) { return text_bytes(m.title); },
    [](const from::Frame& m) { return list_bytes(m.dots); },
    [](const from::Bookmark& m) { return std::visit(ENTRY_HOLDS, m.entry); },
    [](const from::Log& m) { return text_bytes(m.line); },
    [](const from::Audio& m) { return std::visit(AUDIO_HOLDS, m.command); },
    [](const from::Links& m) {
        // For the first two lists the lambda adds the text each element owns to the list's own
        // storage. The areas need no such lambda. The Fastext keys are left out because they sit
        // in an array within the message and own no heap memory.
        return list_bytes(m.links, [](const from::Link& l) { return text_bytes(l.target); })
            + list_bytes(m.number_links, [](const from::NumberLink& l) { return text_bytes(l.text); })
            + list_bytes(m.controls) + list_bytes(m.pointer_areas);
    },
    [](const from::Subpages& m) { return list_bytes(m.subcodes); },
    [](const from::Contents& m) {
        return list_bytes(m.entries, [](const from::ContentsEntry& e) { return text_bytes(e.title); });
    },
    [](const from::Control& m) { return list_bytes(m.body); },
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<decltype(HOLDS), FromDecoder>);

} // namespace

std::uint64_t held_bytes(const FromDecoder& message)
{
    return std::visit(HOLDS, message);
}

namespace frame {

// Writes the layout that read_frame_message takes apart: page, colour count, colours, screen
// colour, dots. All checks come before the first write, so a refused frame puts nothing into the
// sink.
std::expected<void, ProtocolError> write_frame_to_core(io::ByteSink& sink, std::uint16_t page,
    std::span<const protocol::frame::Rgb> palette, std::uint8_t screen, std::span<const std::uint8_t> dots)
{
    const bool shaped = !palette.empty() && palette.size() <= protocol::frame::MAX_COLOURS && screen < palette.size()
        && dots.size() == protocol::frame::DOTS;
    if (!shaped) return std::unexpected(invalid("frame shape"));
    if (!is_valid_page(page)) return std::unexpected(invalid("page number"));

    // Header and the fields before the dots in one write, the dots in place
    // in a second: the frame is never copied into a payload of its own.
    const std::size_t head_bytes = 2 + 1 + 3 * palette.size() + 1;
    // Counts the payload without the header. With 32 colours that is 100 + 240,000 = 240,100
    // bytes, with one colour 240,007.
    const auto length = static_cast<std::uint32_t>(head_bytes + dots.size());
    // Sized for the largest palette, so it needs no heap; n tracks how much is really used, and
    // only that part is written.
    std::array<std::uint8_t, protocol::frame::HEADER_BYTES + 2 + 1 + 3 * protocol::frame::MAX_COLOURS + 1> head {};
    std::ranges::copy(brimtal_base::frame_header::write(byte_of(FromKind::Frame), length), head.begin());
    std::size_t n = protocol::frame::HEADER_BYTES;
    // High byte first: page 0x1AF goes out as 0x01, 0xAF.
    head[n++] = static_cast<std::uint8_t>(page >> 8);
    head[n++] = static_cast<std::uint8_t>(page);
    head[n++] = static_cast<std::uint8_t>(palette.size());
    for (const auto& rgb : palette)
        for (const std::uint8_t c : rgb) head[n++] = c;
    head[n++] = screen;
    if (auto written = sink.write_all(std::span(head).first(n)); !written)
        return std::unexpected(ProtocolError::io_failed(written.error()));
    // The header has already announced these bytes. If this write fails, the sink is left in the
    // middle of a frame, and another message sent after it would be read as dots.
    if (auto written = sink.write_all(dots); !written)
        return std::unexpected(ProtocolError::io_failed(written.error()));
    return {};
}

} // namespace frame

} // namespace protocol::decoder
