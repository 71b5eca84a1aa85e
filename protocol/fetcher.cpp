/*
 * Carries typed messages between the core and the fetcher as frames: ToFetcher is written here,
 * FromFetcher both written and read. A writer takes the kind byte from the table row at the
 * variant's index, has the payload complete in memory and then writes one frame, so a refused
 * message leaves the sink untouched. The reader picks a parser by the kind byte, and the parsers
 * take their fields in the order put_from_body lays them down. Texts that are too long are cut
 * when written, while lists and raw headers over their limits are refused. held_bytes adds up the
 * heap memory behind a FromFetcher.
 */
#include "protocol/fetcher.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/heap_blocks.hpp"
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/try.hpp"
#include "brimtal_input/event/decode.hpp"
#include "protocol/frame.hpp"
#include "protocol/kinds.hpp"
#include "protocol/text.hpp"
#include "protocol/wire.hpp"

#include <algorithm>

// g++ 12 takes the vectors of a message variant moved into std::optional for
// maybe uninitialised (a known false report of that compiler).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace protocol::fetcher {

namespace {

// read_body chooses by the kind byte alone, so no two rows of a table may share one.
static_assert(kinds_unique(TO_FETCHER_KINDS));
static_assert(kinds_unique(FROM_FETCHER_KINDS));
// The variant index is used as a row number in both tables. These checks cover the number of rows,
// not their order, which has to follow the variant's alternatives.
static_assert(TO_FETCHER_KINDS.size() == std::variant_size_v<ToFetcher>);
static_assert(FROM_FETCHER_KINDS.size() == std::variant_size_v<FromFetcher>);

constexpr std::uint8_t ENTRY_TEXT = 1;
constexpr std::uint8_t ENTRY_PAGE = 2;
// The highest byte that read_body casts to Origin. An origin added above 4 has to raise this too,
// or its messages are refused.
constexpr std::uint8_t MAX_ORIGIN = 4;
constexpr std::uint16_t MIN_STATUS = 100;
constexpr std::uint16_t MAX_STATUS = 599;
// The writer compares against this as an upper bound, not as a mask. That shuts out unknown bits
// only while the flags fill the lowest bits without a gap.
constexpr std::uint8_t SET_COOKIE_FLAGS = from::SET_COOKIE_THIRD_TEXT | from::SET_COOKIE_SECURE;

using error::invalid;

std::expected<std::string, ProtocolError> lossy(wire::Cursor& cursor, std::size_t limit)
{
    // A text over its limit is refused here, whereas put_text cuts it. The fields read this way
    // share one error word, so the error does not tell which of them was too long.
    return text::read_text_lossy(cursor, limit, "text too long");
}

bool is_method(std::string_view method)
{
    // The empty test is needed because all_of is true for no characters. Only A to Z pass,
    // whatever the locale: GET does, get and M-SEARCH do not.
    return !method.empty() && std::ranges::all_of(method, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    // A view of the same memory, not a copy: the text has to outlive the span.
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// ---- reading ----

std::expected<FromFetcher, ProtocolError> read_entries(wire::Cursor& cursor)
{
    const std::uint16_t count = TRY(cursor.u16());
    // The limit has to come before reserve, or a count from the wire alone could ask for room for
    // 65535 entries.
    if (count > MAX_ENTRIES) return std::unexpected(invalid("too many entries"));
    from::Entries entries;
    entries.entries.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        Entry entry;
        // The tag tells whether a page number stands before the text: 2 has one, 1 goes straight
        // to the text. Any other value is refused, since the layout of what follows would be
        // unknown.
        const std::uint8_t tag = TRY(cursor.u8());
        if (tag == ENTRY_PAGE) entry.page = TRY(cursor.page_number());
        else if (tag != ENTRY_TEXT) return std::unexpected(invalid("contents entry"));
        entry.text = TRY(lossy(cursor, MAX_ENTRY_TEXT_BYTES));
        entries.entries.push_back(std::move(entry));
    }
    TRY(cursor.finish());
    return entries;
}

std::expected<FromFetcher, ProtocolError> read_aliases(wire::Cursor& cursor)
{
    from::Aliases aliases;
    const std::uint8_t alias_count = TRY(cursor.u8());
    if (alias_count > MAX_ALIASES) return std::unexpected(invalid("too many aliases"));
    // A one-byte counter is enough: i stops at alias_count, which is at most 255, before it could
    // wrap to 0.
    for (std::uint8_t i = 0; i < alias_count; ++i) {
        Alias alias;
        alias.page = TRY(cursor.page_number());
        alias.address = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
        aliases.aliases.push_back(std::move(alias));
    }
    // The second list has its own count, placed right after the last alias, so it can be found
    // only by reading the aliases first. With no aliases it is the second byte of the payload.
    const std::uint8_t service_count = TRY(cursor.u8());
    if (service_count > MAX_SERVICES) return std::unexpected(invalid("too many services"));
    for (std::uint8_t i = 0; i < service_count; ++i) {
        Service service;
        service.name = TRY(lossy(cursor, MAX_SERVICE_NAME_BYTES));
        service.address = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
        aliases.services.push_back(std::move(service));
    }
    TRY(cursor.finish());
    return aliases;
}

std::expected<FromFetcher, ProtocolError> read_exchange(wire::Cursor& cursor)
{
    from::Exchange exchange;
    exchange.method = TRY(lossy(cursor, MAX_METHOD_BYTES));
    // Checked after decoding, so a byte that was replaced by U+FFFD fails here too, as it is not
    // within A to Z.
    if (!is_method(exchange.method)) return std::unexpected(invalid("method"));
    exchange.address = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
    exchange.status = TRY(cursor.u16());
    // Both ends of the range pass: 100 and 599 are taken, 99 and 600 refused.
    if (exchange.status < MIN_STATUS || exchange.status > MAX_STATUS) return std::unexpected(invalid("status"));
    const std::uint32_t bytes_high = TRY(cursor.u32());
    const std::uint32_t bytes_low = TRY(cursor.u32());
    // The high half comes first. It is widened before the shift, because shifting a 32-bit value
    // by 32 is undefined: halves 1 and 2 give 4294967298.
    exchange.received_bytes = std::uint64_t { bytes_high } << 32 | bytes_low;
    const std::uint32_t us_high = TRY(cursor.u32());
    const std::uint32_t us_low = TRY(cursor.u32());
    exchange.duration_us = std::uint64_t { us_high } << 32 | us_low;
    TRY(cursor.finish());
    return exchange;
}

std::expected<FromFetcher, ProtocolError> read_set_cookie(wire::Cursor& cursor)
{
    from::SetCookie cookie;
    cookie.host = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
    cookie.path = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
    cookie.flags = TRY(cursor.choice(SET_COOKIE_FLAGS, "cookie flags"));
    // The third text is present only when its bit is set. Without this test the start of the
    // header would be read as a text.
    if ((cookie.flags & from::SET_COOKIE_THIRD_TEXT) != 0) cookie.third = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
    // The header has no length of its own: it is all that is left, so it must stay the last field.
    // Its bytes are kept as they came, not decoded lossily, and its size is checked before they
    // are copied.
    const auto header = cursor.take_rest();
    if (header.size() > MAX_SET_COOKIE_BYTES) return std::unexpected(invalid("Set-Cookie too long"));
    cookie.header.assign(header.begin(), header.end());
    return cookie;
}

// Messages of one byte checked against a range.
template <typename T>
std::expected<FromFetcher, ProtocolError> one_byte(wire::Cursor& cursor, std::uint8_t low, std::uint8_t high,
    error::FieldWord word, T (*make)(std::uint8_t))
{
    const std::uint8_t value = TRY(cursor.u8());
    // make runs only on a value already in range, so a maker may rely on low and high. Callers
    // name T themselves, since it cannot be deduced from a lambda.
    if (value < low || value > high) return std::unexpected(ProtocolError::invalid(word));
    TRY(cursor.finish());
    return make(value);
}

std::expected<FromFetcher, ProtocolError> read_body(frame::Message& message)
{
    wire::Cursor cursor(message.payload);
    switch (message.kind) {
    case static_cast<std::uint8_t>(FromKind::Entries): return read_entries(cursor);
    case static_cast<std::uint8_t>(FromKind::Data): {
        const std::uint8_t origin = TRY(cursor.choice(MAX_ORIGIN, "page origin"));
        // The stream data stays in the payload buffer, moved down by the
        // origin byte.
        auto& bytes = message.payload;
        // The origin has been read by now, so there is a byte to erase. The cursor still refers to
        // this buffer and must not be used from here on.
        bytes.erase(bytes.begin());
        return from::Data { static_cast<Origin>(origin), std::move(bytes) };
    }
    case static_cast<std::uint8_t>(FromKind::Message): {
        from::Message m { TRY(lossy(cursor, MAX_MESSAGE_BYTES)) };
        TRY(cursor.finish());
        return m;
    }
    case static_cast<std::uint8_t>(FromKind::Aliases): return read_aliases(cursor);
    case static_cast<std::uint8_t>(FromKind::InputFlags):
        // Bit 0 is takes_input and bit 1 is second: a value of 2 gives false and true. The range 0
        // to 3 leaves no room for other bits.
        return one_byte<from::InputFlags>(cursor, 0, 3, "input flags", [](std::uint8_t v) {
            return from::InputFlags { (v & 1) != 0, (v & 2) != 0 };
        });
    case static_cast<std::uint8_t>(FromKind::Pushing):
        return one_byte<from::Pushing>(cursor, 0, 1, "pushing", [](std::uint8_t v) { return from::Pushing { v == 1 }; });
    case static_cast<std::uint8_t>(FromKind::Exchange): return read_exchange(cursor);
    case static_cast<std::uint8_t>(FromKind::ProxyRefused): TRY(cursor.finish()); return from::ProxyRefused {};
    case static_cast<std::uint8_t>(FromKind::CookieRequest): {
        from::CookieRequest request;
        request.request = TRY(cursor.u32());
        request.host = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
        request.path = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
        request.secure = TRY(cursor.flag("secure"));
        request.site = TRY(cursor.flag("site"));
        TRY(cursor.finish());
        return request;
    }
    case static_cast<std::uint8_t>(FromKind::ReachedSecurely): {
        from::ReachedSecurely reached;
        reached.request = TRY(cursor.u32());
        reached.text = TRY(lossy(cursor, MAX_ADDRESS_BYTES));
        TRY(cursor.finish());
        return reached;
    }
    case static_cast<std::uint8_t>(FromKind::SetCookie): return read_set_cookie(cursor);
    case static_cast<std::uint8_t>(FromKind::ClearSite): {
        from::ClearSite clear { TRY(lossy(cursor, MAX_ADDRESS_BYTES)) };
        TRY(cursor.finish());
        return clear;
    }
    case static_cast<std::uint8_t>(FromKind::CertificateProblem):
        // The range is what allows the dereference: certificate_problem_from_byte has to give a
        // value for each of 1 to 7. Widening the range means extending that function first.
        return one_byte<from::CertificateProblemMessage>(cursor, 1, 7, "certificate problem", [](std::uint8_t v) {
            return from::CertificateProblemMessage { *interface_types::states::certificate_problem_from_byte(v) };
        });
    case static_cast<std::uint8_t>(FromKind::Notice93): TRY(cursor.finish()); return from::Notice93 {};
    default: return std::unexpected(ProtocolError::unexpected_kind(message.kind));
    }
}

// ---- the fetcher's end ----

// A text is written cut to its limit on a character boundary, as a
// decoder's texts are. The core reads these texts lossily, and a text read
// back that way may have grown past its limit (each byte that is not UTF-8
// becomes the three of U+FFFD): written again it is cut, not refused.
std::expected<void, ProtocolError> put_text(wire::Payload& payload, std::string_view text, std::size_t limit)
{
    // The return type lets callers wrap this in TRY as they do put_page_number, though cutting a
    // text is not reported as an error.
    text::write_truncated(payload, text, limit);
    return {};
}

std::expected<void, ProtocolError> put_from_body(wire::Payload& p, const FromFetcher& message)
{
    // The branch is chosen by type at compile time. The lambda spells out its return type because
    // the early error returns and the final empty braces must agree on one.
    return std::visit(
        [&p](const auto& m) -> std::expected<void, ProtocolError> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, from::Entries>) {
                if (m.entries.size() > MAX_ENTRIES) return std::unexpected(invalid("too many entries"));
                p.put_u16(static_cast<std::uint16_t>(m.entries.size()));
                for (const auto& e : m.entries) {
                    // The tag follows from the page itself, so a page number is written exactly
                    // when read_entries will look for one.
                    p.put_u8(e.page ? ENTRY_PAGE : ENTRY_TEXT);
                    if (e.page) TRY(p.put_page_number(*e.page));
                    TRY(put_text(p, e.text, MAX_ENTRY_TEXT_BYTES));
                }
            } else if constexpr (std::is_same_v<T, from::Data>) {
                p.put_u8(static_cast<std::uint8_t>(m.origin));
                p.put_bytes(m.bytes);
            } else if constexpr (std::is_same_v<T, from::Message>) {
                TRY(put_text(p, m.text, MAX_MESSAGE_BYTES));
            } else if constexpr (std::is_same_v<T, from::Aliases>) {
                // Both sizes are checked before the first count is put. The one-byte casts below
                // rely on these limits being no more than 255.
                if (m.aliases.size() > MAX_ALIASES) return std::unexpected(invalid("too many aliases"));
                if (m.services.size() > MAX_SERVICES) return std::unexpected(invalid("too many services"));
                p.put_u8(static_cast<std::uint8_t>(m.aliases.size()));
                for (const auto& a : m.aliases) {
                    TRY(p.put_page_number(a.page));
                    TRY(put_text(p, a.address, MAX_ADDRESS_BYTES));
                }
                p.put_u8(static_cast<std::uint8_t>(m.services.size()));
                for (const auto& s : m.services) {
                    TRY(put_text(p, s.name, MAX_SERVICE_NAME_BYTES));
                    TRY(put_text(p, s.address, MAX_ADDRESS_BYTES));
                }
            } else if constexpr (std::is_same_v<T, from::InputFlags>) {
                // The same bits as in read_body: takes_input adds 1 and second adds 2, so both
                // together give 3.
                p.put_u8(static_cast<std::uint8_t>((m.takes_input ? 1 : 0) | (m.second ? 2 : 0)));
            } else if constexpr (std::is_same_v<T, from::Pushing>) {
                p.put_u8(m.connected ? 1 : 0);
            } else if constexpr (std::is_same_v<T, from::Exchange>) {
                // A method that is too long is refused rather than cut, since a cut one would be a
                // different method. put_text then has nothing to shorten.
                if (!is_method(m.method) || m.method.size() > MAX_METHOD_BYTES) return std::unexpected(invalid("method"));
                if (m.status < MIN_STATUS || m.status > MAX_STATUS) return std::unexpected(invalid("status"));
                TRY(put_text(p, m.method, MAX_METHOD_BYTES));
                TRY(put_text(p, m.address, MAX_ADDRESS_BYTES));
                p.put_u16(m.status);
                // High half first, as read_exchange expects: 4294967298 goes out as 1 and then 2.
                // The cast without a shift keeps the low 32 bits.
                p.put_u32(static_cast<std::uint32_t>(m.received_bytes >> 32));
                p.put_u32(static_cast<std::uint32_t>(m.received_bytes));
                p.put_u32(static_cast<std::uint32_t>(m.duration_us >> 32));
                p.put_u32(static_cast<std::uint32_t>(m.duration_us));
            } else if constexpr (std::is_same_v<T, from::CookieRequest>) {
                p.put_u32(m.request);
                TRY(put_text(p, m.host, MAX_ADDRESS_BYTES));
                TRY(put_text(p, m.path, MAX_ADDRESS_BYTES));
                p.put_u8(m.secure ? 1 : 0);
                p.put_u8(m.site ? 1 : 0);
            } else if constexpr (std::is_same_v<T, from::ReachedSecurely>) {
                p.put_u32(m.request);
                TRY(put_text(p, m.text, MAX_ADDRESS_BYTES));
            } else if constexpr (std::is_same_v<T, from::SetCookie>) {
                // The bit and the optional have to agree. A third text without its bit would be
                // read as the start of the header, and a bit without a text would make the reader
                // take header bytes for one.
                if (m.flags > SET_COOKIE_FLAGS || ((m.flags & from::SET_COOKIE_THIRD_TEXT) != 0) != m.third.has_value())
                    return std::unexpected(invalid("cookie flags"));
                if (m.header.size() > MAX_SET_COOKIE_BYTES) return std::unexpected(invalid("Set-Cookie too long"));
                TRY(put_text(p, m.host, MAX_ADDRESS_BYTES));
                TRY(put_text(p, m.path, MAX_ADDRESS_BYTES));
                p.put_u8(m.flags);
                if (m.third) TRY(put_text(p, *m.third, MAX_ADDRESS_BYTES));
                // Last and without a length, because read_set_cookie takes all that remains.
                p.put_bytes(bytes_of(m.header));
            } else if constexpr (std::is_same_v<T, from::ClearSite>) {
                TRY(put_text(p, m.host, MAX_ADDRESS_BYTES));
            } else if constexpr (std::is_same_v<T, from::CertificateProblemMessage>) {
                // The reader takes only 1 to 7, so None and the values is_certificate_problem
                // rejects are stopped before they are sent.
                if (m.problem == CertificateProblem::None || !interface_types::states::is_certificate_problem(m.problem))
                    return std::unexpected(invalid("certificate problem"));
                p.put_u8(std::to_underlying(m.problem));
            } else {
                // Kinds without a payload end up here. A type added to the variant without a
                // branch of its own breaks the build instead of being sent empty.
                static_assert(std::is_same_v<T, from::ProxyRefused> || std::is_same_v<T, from::Notice93>);
            }
            return {};
        },
        message);
}

} // namespace

std::expected<void, ProtocolError> write_to_fetcher(io::ByteSink& sink, const ToFetcher& message)
{
    wire::Payload payload;
    const ToKind kind = TO_FETCHER_KINDS[message.index()].kind;
    switch (kind) {
    case ToKind::Input: {
        const auto& bytes = std::get<to::Input>(message).bytes;
        if (bytes.size() > MAX_INPUT_BYTES) return std::unexpected(ProtocolError::too_long(bytes.size()));
        // Decoded only to learn whether it is well formed: the callback ignores what it is given,
        // and the bytes themselves are sent unchanged.
        const auto decoded = brimtal_input::event::decode::read_message(bytes, [](const auto&) {});
        if (!decoded) return std::unexpected(invalid("input message"));
        return frame::write_frame(sink, std::to_underlying(kind), bytes);
    }
    case ToKind::CookieHeader: {
        const auto& cookie = std::get<to::CookieHeader>(message);
        if (cookie.header.size() > MAX_COOKIE_HEADER_BYTES) return std::unexpected(invalid("cookie header too long"));
        // Four bytes of request number, then the header up to the end of the payload, with no
        // length before it. An empty header makes a payload of 4 bytes.
        payload.put_u32(cookie.request);
        payload.put_bytes(bytes_of(cookie.header));
        return frame::write_frame(sink, std::to_underlying(kind), payload.bytes);
    }
    case ToKind::CookieAnswer: {
        const auto& answer = std::get<to::CookieAnswer>(message);
        // A fixed 5 bytes: four for the request and one for the answer.
        payload.put_u32(answer.request);
        payload.put_u8(answer.answer);
        return frame::write_frame(sink, std::to_underlying(kind), payload.bytes);
    }
    }
    std::unreachable();
}

std::expected<std::optional<FromFetcher>, ProtocolError> read_from_fetcher(io::ByteSource& source)
{
    auto message = TRY(frame::read_frame(source));
    // An empty optional is a success here: the source ended with no further message. A failed read
    // has already left through TRY.
    if (!message) return std::nullopt;
    auto body = read_body(*message);
    if (!body) return std::unexpected(body.error());
    // Moved, so that the lists and strings change hands without being copied.
    return std::optional<FromFetcher>(std::move(*body));
}

std::expected<void, ProtocolError> write_from_fetcher(io::ByteSink& sink, const FromFetcher& message)
{
    wire::Payload payload;
    TRY(put_from_body(payload, message));
    return frame::write_frame(sink, std::to_underlying(FROM_FETCHER_KINDS[message.index()].kind), payload.bytes);
}

namespace {

using brimtal_base::heap_blocks::HoldsNothing;
using brimtal_base::heap_blocks::list_bytes;
using brimtal_base::heap_blocks::text_bytes;

// One handler for each message type, giving the heap bytes behind its members. Types that own no
// heap memory are listed in HoldsNothing; one that gains a string or a list has to move to a
// handler of its own, or its bytes go uncounted.
constexpr brimtal_base::Overloaded HOLDS {
    HoldsNothing<from::InputFlags, from::Pushing, from::ProxyRefused, from::CertificateProblemMessage,
        from::Notice93> {},
    [](const from::Entries& m) { return list_bytes(m.entries, [](const Entry& e) { return text_bytes(e.text); }); },
    [](const from::Data& m) { return list_bytes(m.bytes); },
    [](const from::Message& m) { return text_bytes(m.text); },
    [](const from::Aliases& m) {
        // The function given to list_bytes accounts for what each element owns in turn, here the
        // texts of an Alias or a Service. A text added to either type has to be added here as
        // well.
        return list_bytes(m.aliases, [](const Alias& a) { return text_bytes(a.address); })
            + list_bytes(m.services, [](const Service& s) { return text_bytes(s.name) + text_bytes(s.address); });
    },
    [](const from::Exchange& m) { return text_bytes(m.method) + text_bytes(m.address); },
    [](const from::CookieRequest& m) { return text_bytes(m.host) + text_bytes(m.path); },
    [](const from::ReachedSecurely& m) { return text_bytes(m.text); },
    [](const from::SetCookie& m) {
        return text_bytes(m.host) + text_bytes(m.path) + text_bytes(m.third) + text_bytes(m.header);
    },
    [](const from::ClearSite& m) { return text_bytes(m.host); },
};
// A message type added to FromFetcher without a handler stops the build here.
static_assert(brimtal_base::every_kind::HandlesEveryKind<decltype(HOLDS), FromFetcher>);

} // namespace

std::uint64_t held_bytes(const FromFetcher& message)
{
    // The size of the FromFetcher object itself is not part of the sum, so a Pushing message
    // counts as nothing.
    return std::visit(HOLDS, message);
}

} // namespace protocol::fetcher

#pragma GCC diagnostic pop
