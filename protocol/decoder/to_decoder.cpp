/*
 * Turns ToDecoder messages into frames and frames back into messages. The writer finds a message's
 * kind from its place in the variant, checks the fields and hands the sink one frame through send.
 * The reader takes one frame and lets read_body choose by the kind byte, with a wire::Cursor
 * walking the payload in the order the writer put the fields. A change of layout therefore has to
 * be made in both directions together. Failures come back as ProtocolError values, which TRY
 * passes up.
 */
#include "protocol/decoder/to_decoder.hpp"

#include "brimtal_base/page.hpp"
#include "brimtal_base/try.hpp"
#include "protocol/frame.hpp"
#include "protocol/kinds.hpp"
#include "protocol/wire.hpp"

#include <algorithm>
#include <cstring>

// g++ 12 takes the vectors of a message variant moved into std::optional for
// maybe uninitialised (a known false report of that compiler).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace protocol::decoder {

namespace {

// read_body switches on the kind byte alone, so two kinds with one byte could not be told apart.
static_assert(kinds_unique(TO_DECODER_KINDS));
// kind_of uses the variant index as a row number, so the table needs one row per alternative in
// the same order. Only the count is checked here: to::Quit is alternative 3 and must stay in row
// 3.
static_assert(TO_DECODER_KINDS.size() == std::variant_size_v<ToDecoder>);

constexpr std::uint8_t VIEW_REVEAL = 0x01;
constexpr std::uint8_t VIEW_HOLD = 0x02;
constexpr std::uint8_t VIEW_MIX = 0x04;
constexpr std::uint8_t VIEW_SUBCODE = 0x08;
// All four bits together, 1 + 2 + 4 + 8 = 15, and so the highest flag byte read_view takes; a
// further flag has to widen it.
constexpr std::uint8_t VIEW_FLAGS = 0x0F;

constexpr std::uint8_t WHOLE_PACKETS = 0x01;
constexpr std::uint8_t WHOLE_PAGE_SOURCE = 0x02;
constexpr std::uint8_t WHOLE_FLAGS = 0x03;

using error::invalid;

std::expected<void, ProtocolError> check_page(std::uint16_t page)
{
    if (!brimtal_base::page::is_valid_page(page)) return std::unexpected(invalid("page number"));
    return {};
}

std::expected<void, ProtocolError> send(io::ByteSink& sink, ToKind kind, std::span<const std::uint8_t> payload)
{
    return protocol::frame::write_frame(sink, static_cast<std::uint8_t>(kind), payload);
}

std::expected<ToDecoder, ProtocolError> read_pages(wire::Cursor& cursor)
{
    const std::uint16_t count = TRY(cursor.u16());
    if (count > MAX_WANTED_PAGES) return std::unexpected(invalid("too many pages"));
    to::Pages pages;
    pages.pages.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) pages.pages.push_back(TRY(cursor.page_number()));
    TRY(cursor.finish());
    return pages;
}

std::expected<ToDecoder, ProtocolError> read_view(wire::Cursor& cursor)
{
    to::View view;
    view.page = TRY(cursor.page_number());
    const std::uint8_t flags = TRY(cursor.choice(VIEW_FLAGS, "view flags"));
    view.reveal = (flags & VIEW_REVEAL) != 0;
    view.hold = (flags & VIEW_HOLD) != 0;
    view.mix = (flags & VIEW_MIX) != 0;
    // The sub-code is on the wire only when its bit is set: flags 0x09 mean reveal plus a sub-code
    // in the two bytes that follow, 5 bytes in all, while 0x01 ends the message at 3.
    if ((flags & VIEW_SUBCODE) != 0) {
        const std::uint16_t subcode = TRY(cursor.u16());
        if (subcode > MAX_CHOSEN_SUBCODE) return std::unexpected(invalid("sub-code"));
        view.subcode = subcode;
    }
    TRY(cursor.finish());
    return view;
}

std::expected<ToDecoder, ProtocolError> read_press(wire::Cursor& cursor)
{
    to::Press press;
    press.page = TRY(cursor.page_number());
    // A payload that ends after the page is a press without an area. Anything further has to be a
    // complete area and its pressed byte.
    if (cursor.remaining() == 0) return press;
    const auto area = TRY(cursor.area());
    const bool pressed = TRY(cursor.flag("pressed"));
    press.area = to::PressedArea { area, static_cast<std::uint8_t>(pressed ? 1 : 0) };
    TRY(cursor.finish());
    return press;
}

// The file of a Whole message: the payload moved down by its flag byte,
// in the same buffer.
std::vector<std::uint8_t> drop_first_byte(std::vector<std::uint8_t>&& payload)
{
    // Needs at least one byte, since size() - 1 would wrap round on an empty vector. The two
    // ranges overlap, which memmove allows and memcpy does not.
    std::memmove(payload.data(), payload.data() + 1, payload.size() - 1);
    payload.pop_back();
    return std::move(payload);
}

} // namespace

ToKind kind_of(const ToDecoder& message)
{
    return TO_DECODER_KINDS[message.index()].kind;
}

std::expected<void, ProtocolError> write_to_decoder(io::ByteSink& sink, const ToDecoder& message)
{
    wire::Payload payload;
    const ToKind kind = kind_of(message);
    switch (kind) {
    case ToKind::Data: {
        const auto& data = std::get<to::Data>(message);
        if (data.bytes.size() > MAX_DATA_BYTES) return std::unexpected(ProtocolError::too_long(data.bytes.size()));
        return send(sink, kind, data.bytes);
    }
    case ToKind::End:
    case ToKind::Quit: return send(sink, kind, {});
    case ToKind::Pages: {
        const auto& pages = std::get<to::Pages>(message).pages;
        if (pages.size() > MAX_WANTED_PAGES) return std::unexpected(invalid("too many pages"));
        // Two bytes of count, then two for each page: three pages make 8 bytes. The limit of 800
        // keeps the cast from losing anything.
        payload.put_u16(static_cast<std::uint16_t>(pages.size()));
        for (const std::uint16_t page : pages) TRY(payload.put_page_number(page));
        return send(sink, kind, payload.bytes);
    }
    case ToKind::SoundPage: {
        const auto& page = std::get<to::SoundPage>(message).page;
        // No page is written as an empty payload, which read_body turns back into a SoundPage
        // without a page.
        if (page) TRY(payload.put_page_number(*page));
        return send(sink, kind, payload.bytes);
    }
    case ToKind::Whole: {
        const auto& whole = std::get<to::Whole>(message);
        if (whole.file.size() > MAX_WHOLE_FILE_BYTES) return std::unexpected(ProtocolError::too_long(whole.file.size()));
        payload.bytes.reserve(1 + whole.file.size());
        payload.put_u8(static_cast<std::uint8_t>((whole.packets ? WHOLE_PACKETS : 0) | (whole.page_source ? WHOLE_PAGE_SOURCE : 0)));
        payload.put_bytes(whole.file);
        return send(sink, kind, payload.bytes);
    }
    case ToKind::View: {
        const auto& view = std::get<to::View>(message);
        TRY(check_page(view.page));
        if (view.subcode && *view.subcode > MAX_CHOSEN_SUBCODE) return std::unexpected(invalid("sub-code"));
        payload.put_u16(view.page);
        // The sub-code bit is taken from the optional itself, so flag and field cannot disagree:
        // hold with a sub-code gives 0x0A and two more bytes.
        payload.put_u8(static_cast<std::uint8_t>((view.reveal ? VIEW_REVEAL : 0) | (view.hold ? VIEW_HOLD : 0)
            | (view.mix ? VIEW_MIX : 0) | (view.subcode ? VIEW_SUBCODE : 0)));
        if (view.subcode) payload.put_u16(*view.subcode);
        return send(sink, kind, payload.bytes);
    }
    case ToKind::Press: {
        const auto& press = std::get<to::Press>(message);
        TRY(payload.put_page_number(press.page));
        if (press.area) {
            // The decoder refuses these, and a refused message ends it: say
            // so here and send nothing.
            TRY(payload.put_area(press.area->area));
            if (press.area->pressed > 1) return std::unexpected(invalid("pressed"));
            payload.put_u8(press.area->pressed);
        }
        return send(sink, kind, payload.bytes);
    }
    }
    // Each ToKind has a case that returns, so control does not get here. Leaving out a default
    // lets the compiler warn of a new kind without a case.
    std::unreachable();
}

namespace {

// Takes the message by mutable reference because Data and Whole move its payload out. The cursor
// looks into that same payload and must not be used after the move.
std::expected<ToDecoder, ProtocolError> read_body(protocol::frame::Message& message)
{
    auto& payload = message.payload;
    wire::Cursor cursor(payload);
    switch (message.kind) {
    case static_cast<std::uint8_t>(ToKind::Data):
        if (payload.size() > MAX_DATA_BYTES) return std::unexpected(ProtocolError::too_long(payload.size()));
        return ToDecoder { to::Data { std::move(payload) } };
    case static_cast<std::uint8_t>(ToKind::End):
        TRY(cursor.finish());
        return ToDecoder { to::End {} };
    case static_cast<std::uint8_t>(ToKind::Quit):
        TRY(cursor.finish());
        return ToDecoder { to::Quit {} };
    case static_cast<std::uint8_t>(ToKind::Pages): return read_pages(cursor);
    case static_cast<std::uint8_t>(ToKind::SoundPage): {
        if (payload.empty()) return ToDecoder { to::SoundPage {} };
        const std::uint16_t page = TRY(cursor.page_number());
        TRY(cursor.finish());
        return ToDecoder { to::SoundPage { page } };
    }
    case static_cast<std::uint8_t>(ToKind::Whole): {
        // Reading the flags first also makes sure of the byte that drop_first_byte takes off.
        const std::uint8_t flags = TRY(cursor.u8());
        if (flags > WHOLE_FLAGS) return std::unexpected(invalid("whole form"));
        // The frame limit keeps the file within MAX_WHOLE_FILE_BYTES.
        return ToDecoder { to::Whole { .packets = (flags & WHOLE_PACKETS) != 0,
            .page_source = (flags & WHOLE_PAGE_SOURCE) != 0,
            .file = drop_first_byte(std::move(payload)) } };
    }
    case static_cast<std::uint8_t>(ToKind::View): return read_view(cursor);
    case static_cast<std::uint8_t>(ToKind::Press): return read_press(cursor);
    default: return std::unexpected(ProtocolError::unexpected_kind(message.kind));
    }
}

} // namespace

std::expected<std::optional<ToDecoder>, ProtocolError> read_from_core(io::ByteSource& source)
{
    auto message = TRY(protocol::frame::read_frame(source));
    if (!message) return std::nullopt;
    auto body = read_body(*message);
    if (!body) return std::unexpected(body.error());
    return std::optional<ToDecoder>(std::move(*body));
}

} // namespace protocol::decoder

#pragma GCC diagnostic pop
