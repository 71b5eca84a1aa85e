/*
 * Turns the broker's requests and replies into framed bytes and back, keeping no state between
 * calls. Encoding visits the message's variant, appends its fields to a writer that has left room
 * for the header, and fills that header in last, when the payload's length is known. Decoding
 * starts from a kind byte and a payload already split from the header, reads the fields in the
 * order they were written, and then requires that no byte is left over; a source reply is the
 * exception, since its whole payload is the content. Requests use kinds 1 to 10 and replies 11 to
 * 19, so the two never overlap. Descriptors sent beside a frame, such as a helper's pipes, are no
 * part of these bytes.
 */
#include "confine/broker/wire.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace confine::broker::wire {

namespace {

Error ends_early()
{
    return Error::invalid_data("message ends early");
}

// A frame being written: the header's room first, the payload after it.
struct FrameWriter {
    // The zeros only hold the header's place, so the payload can be appended without being moved
    // later; finish writes over them.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(HEADER_BYTES, 0);

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v)
    {
        // The counter is signed because the loop ends when it drops from 0 to -8; an unsigned one
        // would wrap and never end. 0x01020304 is written as 01 02 03 04.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void u64(std::uint64_t v)
    {
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void raw(std::span<const std::uint8_t> v) { bytes.insert(bytes.end(), v.begin(), v.end()); }

    // A text over the limit fails before anything of it is written, and before its size is
    // narrowed to the 16-bit length. "abc" becomes 00 03 61 62 63, with no terminator.
    [[nodiscard]] std::expected<void, Error> text(std::string_view t)
    {
        if (t.size() > MAX_TEXT_BYTES) return std::unexpected(Error::invalid_input("text too long"));
        u16(static_cast<std::uint16_t>(t.size()));
        raw({ reinterpret_cast<const std::uint8_t*>(t.data()), t.size() });
        return {};
    }

    // Callable only on a writer given up with std::move, because it moves the buffer out. The
    // length in the header counts the payload alone, so an empty message has length 0 and its
    // frame is just the header.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> finish(std::uint8_t kind) &&
    {
        const std::size_t payload = bytes.size() - HEADER_BYTES;
        if (payload > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(Error::invalid_input(""));
        const auto header = brimtal_base::frame_header::write(kind, static_cast<std::uint32_t>(payload));
        std::ranges::copy(header, bytes.begin());
        return std::move(bytes);
    }
};

// Joins several lambdas into one callable, from which std::visit picks by the alternative's type.
// An alternative that no lambda accepts does not compile, so a new message type cannot be
// forgotten here. std::visit also wants one return type from all of them, which is why the lambdas
// that return an empty result spell theirs out.
template <class... Fs> struct Overload : Fs... {
    using Fs::operator()...;
};
template <class... Fs> Overload(Fs...) -> Overload<Fs...>;

} // namespace

std::string executable_name(Program p)
{
    std::string name(entry(p).executable);
    name += EXECUTABLE_SUFFIX;
    return name;
}

// Wire bytes count from 1: byte 1 is PROGRAMS[0], and the last valid byte equals the table's size.
// The order of the table is therefore part of the protocol, and moving an entry changes what a
// byte means.
std::optional<Program> program_from_wire(std::uint8_t byte)
{
    if (byte == 0 || byte > PROGRAMS.size()) return std::nullopt;
    return PROGRAMS[byte - 1].program;
}

// Reduces the cursor's errors to the two this protocol reports: bytes left over after the last
// field, and for every other error a message that ends early.
Error from_cursor(const brimtal_base::wire_error::ProtocolError& error)
{
    if (error.field == brimtal_base::byte_cursor::LONGER_THAN_FIELDS)
        return Error::invalid_data("message longer than its fields");
    return ends_early();
}

// The result is a view that owns nothing, so it must be copied before the payload behind it goes;
// the callers here build strings from it.
std::expected<std::string_view, Error> read_text(Cursor& cursor)
{
    if (cursor.remaining() < 2) return std::unexpected(ends_early());
    const std::uint16_t length = TRY(cursor.u16());
    // Checked before the bytes are taken, so an overlong length is reported as such even when the
    // payload is also too short to hold it.
    if (length > MAX_TEXT_BYTES) return std::unexpected(Error::invalid_data("text too long"));
    const auto bytes = TRY(cursor.bytes(length));
    if (!is_utf8(bytes)) return std::unexpected(Error::invalid_data("text not UTF-8"));
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Room for all the arguments is reserved before the first is read, so the caller must bound the
// count first, as decode_spawn does. One bad text fails the whole list.
std::expected<std::vector<std::string>, Error> decode_arguments(Cursor& cursor, std::size_t count)
{
    std::vector<std::string> arguments;
    arguments.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        arguments.emplace_back(TRY(read_text(cursor)));
    return arguments;
}

std::expected<std::vector<std::uint8_t>, Error> encode_request(const Request& request)
{
    FrameWriter w;
    TRY(std::visit(Overload {
                       [&](const Request::Spawn& r) -> std::expected<void, Error> {
                           if (r.arguments.size() > MAX_ARGUMENTS)
                               return std::unexpected(Error::invalid_input("too many arguments"));
                           // The fixed part is four bytes: program, flag and a two-byte count. For
                           // a program whose byte is 1, no local access and the single argument
                           // "ab", the payload is 01 00 00 01 00 02 61 62.
                           w.u8(wire_byte(r.program));
                           w.u8(r.allow_local ? 1 : 0);
                           w.u16(static_cast<std::uint16_t>(r.arguments.size()));
                           for (const auto& a : r.arguments)
                               TRY(w.text(a));
                           return {};
                       },
                       [&](const Request::Kill& r) -> std::expected<void, Error> {
                           w.u32(r.helper);
                           return {};
                       },
                       [&](const Request::Wait& r) -> std::expected<void, Error> {
                           w.u32(r.helper);
                           return {};
                       },
                       [&](const Request::ReadSource& r) { return w.text(r.path); },
                       [&](const Request::OpenWeb& r) { return w.text(r.address); },
                       [&](const Request::LocalTime&) -> std::expected<void, Error> { return {}; },
                       [&](const Request::CookieKey&) -> std::expected<void, Error> { return {}; },
                       [&](const Request::Healthy&) -> std::expected<void, Error> { return {}; },
                       [&](const Request::UpdateState&) -> std::expected<void, Error> { return {}; },
                       [&](const Request::Busy& r) -> std::expected<void, Error> {
                           w.u32(r.helper);
                           return {};
                       },
                   },
        request.value));
    return std::move(w).finish(static_cast<std::uint8_t>(request.kind()));
}

namespace {

std::expected<Request::Spawn, Error> decode_spawn(std::span<const std::uint8_t> payload)
{
    // The checks go in this order so that the first breach names the error.
    if (!payload.empty() && !program_from_wire(payload[0]))
        return std::unexpected(Error::invalid_data("no such program"));
    if (payload.size() >= 2 && payload[1] > 1)
        return std::unexpected(Error::invalid_data("a flag that is not one"));
    if (payload.size() < 4) return std::unexpected(ends_early());
    Cursor c(payload);
    Request::Spawn spawn;
    // The optional holds a value here: the payload has at least four bytes and its first one
    // passed the program check above.
    spawn.program = *program_from_wire(TRY(c.u8()));
    spawn.allow_local = TRY(c.u8()) == 1;
    const std::uint16_t count = TRY(c.u16());
    if (count > MAX_ARGUMENTS) return std::unexpected(Error::invalid_data("too many arguments"));
    spawn.arguments = TRY(decode_arguments(c, count));
    TRY(c.finish());
    return spawn;
}

// Accepts exactly four bytes. Whether a helper with this id exists is not decided here but where
// the request is answered.
std::expected<std::uint32_t, Error> decode_helper_id(std::span<const std::uint8_t> payload)
{
    Cursor c(payload);
    const std::uint32_t id = TRY(c.u32());
    TRY(c.finish());
    return id;
}

std::expected<std::string, Error> decode_one_text(std::span<const std::uint8_t> payload)
{
    Cursor c(payload);
    std::string text(TRY(read_text(c)));
    TRY(c.finish());
    return text;
}

// A fresh cursor can finish only when there is nothing to read, so a single stray byte fails a
// request that has no fields.
std::expected<void, Error> decode_empty(std::span<const std::uint8_t> payload)
{
    return Cursor(payload).finish();
}

} // namespace

std::expected<Request, Error> decode_request(std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    // This bound is what keeps the unreachable end of the function unreachable. A new kind needs
    // both a higher bound and its own case; raising the bound alone would let a received byte lead
    // to undefined behaviour.
    if (kind < 1 || kind > 10) return std::unexpected(Error::invalid_data("no such request"));
    switch (static_cast<Request::Kind>(kind)) {
    case Request::Kind::Spawn:
        return Request { TRY(decode_spawn(payload)) };
    case Request::Kind::Kill:
        return Request { Request::Kill { TRY(decode_helper_id(payload)) } };
    case Request::Kind::Wait:
        return Request { Request::Wait { TRY(decode_helper_id(payload)) } };
    case Request::Kind::ReadSource:
        return Request { Request::ReadSource { TRY(decode_one_text(payload)) } };
    case Request::Kind::OpenWeb:
        return Request { Request::OpenWeb { TRY(decode_one_text(payload)) } };
    case Request::Kind::LocalTime:
        TRY(decode_empty(payload));
        return Request { Request::LocalTime {} };
    case Request::Kind::CookieKey:
        TRY(decode_empty(payload));
        return Request { Request::CookieKey {} };
    case Request::Kind::Healthy:
        TRY(decode_empty(payload));
        return Request { Request::Healthy {} };
    case Request::Kind::UpdateState:
        TRY(decode_empty(payload));
        return Request { Request::UpdateState {} };
    case Request::Kind::Busy:
        return Request { Request::Busy { TRY(decode_helper_id(payload)) } };
    }
    std::unreachable();
}

namespace {

// Both limits are themselves allowed. The encoder and the decoder share this test, so an offset
// that one side may send is one the other accepts.
[[nodiscard]] bool offset_in_range(std::int32_t offset)
{
    return offset >= -MAX_UTC_OFFSET_SECONDS && offset <= MAX_UTC_OFFSET_SECONDS;
}

} // namespace

std::expected<std::vector<std::uint8_t>, Error> encode_reply(const Reply& reply)
{
    FrameWriter w;
    TRY(std::visit(Overload {
                       [&](const Reply::Spawned& r) {
                           w.u32(r.helper);
                           return w.text(r.report);
                       },
                       [&](const Reply::Done&) -> std::expected<void, Error> { return {}; },
                       [&](const Reply::Exited& r) {
                           w.u8(r.exit.success ? 1 : 0);
                           return w.text(r.exit.description);
                       },
                       [&](const Reply::Source& r) -> std::expected<void, Error> {
                           if (r.bytes.size() > MAX_SOURCE_BYTES)
                               return std::unexpected(Error::invalid_input("source too large"));
                           w.raw(r.bytes);
                           return {};
                       },
                       [&](const Reply::Refused& r) { return w.text(r.reason); },
                       [&](const Reply::Time& r) -> std::expected<void, Error> {
                           if (!offset_in_range(r.offset_seconds))
                               return std::unexpected(Error::invalid_input("an offset no zone has"));
                           w.u64(r.seconds);
                           // A negative offset travels as its two's complement: -3600 is sent as
                           // FF FF F1 F0, and decode_reply casts it back to -3600.
                           w.u32(static_cast<std::uint32_t>(r.offset_seconds));
                           return {};
                       },
                       [&](const Reply::Key& r) -> std::expected<void, Error> {
                           // The finished frame now holds a copy of the key, which the caller has
                           // to wipe once it is written, as send_reply does.
                           w.raw(r.bytes);
                           return {};
                       },
                       [&](const Reply::Busy& r) -> std::expected<void, Error> {
                           w.u64(r.nanoseconds);
                           return {};
                       },
                       [&](const Reply::Later&) -> std::expected<void, Error> { return {}; },
                   },
        reply.value));
    return std::move(w).finish(static_cast<std::uint8_t>(reply.kind()));
}

// Makes the same header encode_reply would for a source of this size, so the bytes can follow from
// their own buffer. The limit is checked before the size is narrowed to 32 bits.
std::expected<std::array<std::uint8_t, HEADER_BYTES>, Error> source_header(std::size_t size_bytes)
{
    if (size_bytes > MAX_SOURCE_BYTES) return std::unexpected(Error::invalid_input("source too large"));
    return brimtal_base::frame_header::write(
        static_cast<std::uint8_t>(Reply::Kind::Source), static_cast<std::uint32_t>(size_bytes));
}

std::expected<Reply, Error> decode_reply(std::uint8_t kind, std::vector<std::uint8_t>&& taken)
{
    // Released on every path, a source's excepted; a key's bytes are wiped
    // first.
    std::vector<std::uint8_t> payload = std::move(taken);
    // Declared after the payload and so destroyed before it, which means the wipe runs while the
    // buffer still exists, on error returns too. explicit_bzero is used because a plain memset of
    // memory about to be freed may be optimized away.
    struct Wiped {
        std::vector<std::uint8_t>& bytes;
        bool key;
        ~Wiped()
        {
            if (key && !bytes.empty()) ::explicit_bzero(bytes.data(), bytes.size());
        }
    } const wiped { payload, kind == static_cast<std::uint8_t>(Reply::Kind::Key) };
    if (kind < 11 || kind > 19) return std::unexpected(Error::invalid_data("no such reply"));
    Cursor c(payload);
    switch (static_cast<Reply::Kind>(kind)) {
    case Reply::Kind::Spawned: {
        if (payload.size() < 4) return std::unexpected(ends_early());
        Reply::Spawned r;
        r.helper = TRY(c.u32());
        r.report = TRY(read_text(c));
        TRY(c.finish());
        return Reply { std::move(r) };
    }
    case Reply::Kind::Done:
        TRY(c.finish());
        return Reply { Reply::Done {} };
    case Reply::Kind::Exited: {
        if (payload.empty()) return std::unexpected(ends_early());
        Reply::Exited r;
        r.exit.success = TRY(c.u8()) == 1; // any other value is a failure
        r.exit.description = TRY(read_text(c));
        TRY(c.finish());
        return Reply { std::move(r) };
    }
    case Reply::Kind::Source:
        // Moves the buffer instead of copying it. Every byte belongs to the source, so there is
        // nothing to parse and no leftover to check for.
        return Reply { Reply::Source { std::move(payload) } };
    case Reply::Kind::Refused: {
        Reply::Refused r { std::string(TRY(read_text(c))) };
        TRY(c.finish());
        return Reply { std::move(r) };
    }
    case Reply::Kind::Time: {
        // Eight bytes of seconds and four of offset; anything shorter fails before a field is
        // read, anything longer at the finish below.
        if (payload.size() < 12) return std::unexpected(ends_early());
        Reply::Time r;
        r.seconds = TRY(c.u64());
        r.offset_seconds = static_cast<std::int32_t>(TRY(c.u32()));
        if (!offset_in_range(r.offset_seconds))
            return std::unexpected(Error::invalid_data("an offset no zone has"));
        TRY(c.finish());
        return Reply { r };
    }
    case Reply::Kind::Key: {
        if (payload.size() < COOKIE_KEY_BYTES) return std::unexpected(ends_early());
        Reply::Key r;
        const auto bytes = TRY(c.bytes(COOKIE_KEY_BYTES));
        // The reply needs its own copy, because the payload these bytes lie in is wiped on return.
        std::copy(bytes.begin(), bytes.end(), r.bytes.begin());
        TRY(c.finish());
        return Reply { r };
    }
    case Reply::Kind::Busy: {
        if (payload.size() < 8) return std::unexpected(ends_early());
        Reply::Busy r { TRY(c.u64()) };
        TRY(c.finish());
        return Reply { r };
    }
    // The frame itself is empty: the answer comes later as a frame of its own, on the pipe whose
    // read end was sent beside this one.
    case Reply::Kind::Later:
        TRY(c.finish());
        return Reply { Reply::Later {} };
    }
    std::unreachable();
}

} // namespace confine::broker::wire
