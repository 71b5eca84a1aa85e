/*
 * Encodes and decodes both directions of the sound channel. The variant's index selects a row of
 * KINDS when writing, and the frame's kind byte selects the parser when reading, where a kind of
 * the opposite direction is refused as unexpected. The nested audio command is left to the audio
 * codec, behind the source number that goes first. Values are checked before the frame is sent, so
 * a refused message leaves the sink as it was.
 */
#include "protocol/sound.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/heap_blocks.hpp"
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/try.hpp"
#include "protocol/frame.hpp"
#include "protocol/interface/channel_ids.hpp"
#include "protocol/kinds.hpp"
#include "protocol/wire.hpp"

namespace protocol::sound {

namespace {

// The kind table holds the messages to the sound helper in ToSound's order,
// then the messages from it in FromSound's.
static_assert(kinds_unique(KINDS));
static_assert(KINDS.size() == std::variant_size_v<ToSound> + std::variant_size_v<FromSound>);
// ToSound has three alternatives, so Active must be row 3 and NoOutput row 4. A row put in the
// wrong place fails here instead of sending a wrong kind byte.
static_assert(KINDS[std::variant_size_v<ToSound>].kind == Kind::Active);
static_assert(KINDS[std::variant_size_v<ToSound> + 1].kind == Kind::NoOutput);

// Being constexpr lets the result serve as a case label for the raw kind bytes below.
constexpr std::uint8_t kind_byte(Kind kind)
{
    return static_cast<std::uint8_t>(kind);
}

std::expected<void, ProtocolError> send(io::ByteSink& sink, Kind kind, const wire::Payload& payload)
{
    return frame::write_frame(sink, kind_byte(kind), payload.bytes);
}

std::expected<Sound, ProtocolError> read_sound_switch(wire::Cursor& cursor)
{
    const bool enabled = TRY(cursor.flag("sound"));
    const std::uint8_t volume = TRY(cursor.choice(MAX_VOLUME, "volume"));
    TRY(cursor.finish());
    return Sound { enabled, volume };
}

} // namespace

std::expected<void, ProtocolError> write_to_sound(io::ByteSink& sink, const ToSound& message)
{
    wire::Payload payload;
    switch (KINDS[message.index()].kind) {
    case Kind::Audio: {
        const auto& audio = std::get<Audio>(message);
        payload.put_u32(audio.source);
        // Control::Allowed lets Reset and Mute through on this channel. A refused command returns
        // here, before anything is sent.
        TRY(audio::write_audio(payload, audio.command, audio::Control::Allowed));
        return send(sink, Kind::Audio, payload);
    }
    case Kind::Sound: {
        const auto& sound = std::get<Sound>(message);
        if (sound.volume > MAX_VOLUME) return std::unexpected(ProtocolError::invalid("volume"));
        payload.put_u8(sound.enabled ? 1 : 0);
        payload.put_u8(sound.volume);
        return send(sink, Kind::Sound, payload);
    }
    case Kind::Quit: return send(sink, Kind::Quit, payload);
    // ToSound's index runs from 0 to 2, so these two rows cannot come up. Naming them without a
    // default lets the compiler warn about a kind added later.
    case Kind::Active:
    case Kind::NoOutput: break;
    }
    std::unreachable();
}

std::expected<std::optional<FromSound>, ProtocolError> read_from_sound(io::ByteSource& source)
{
    auto message = TRY(frame::read_frame(source));
    if (!message) return std::nullopt;
    wire::Cursor cursor(message->payload);
    switch (message->kind) {
    case kind_byte(Kind::Active): return FromSound { Active { TRY(interface::read_channel_ids(cursor)) } };
    case kind_byte(Kind::NoOutput):
        TRY(cursor.finish());
        return FromSound { NoOutput {} };
    default: return std::unexpected(ProtocolError::unexpected_kind(message->kind));
    }
}

// Only Active has a list on the heap; the static_assert makes a new alternative in FromSound
// declare its own cost.
std::uint64_t held_bytes(const FromSound& message)
{
    constexpr brimtal_base::Overloaded holds {
        brimtal_base::heap_blocks::HoldsNothing<NoOutput> {},
        [](const Active& m) { return brimtal_base::heap_blocks::list_bytes(m.sources); },
    };
    static_assert(brimtal_base::every_kind::HandlesEveryKind<decltype(holds), FromSound>);
    return std::visit(holds, message);
}

std::expected<std::optional<ToSound>, ProtocolError> read_to_sound(io::ByteSource& source)
{
    auto message = TRY(frame::read_frame(source));
    if (!message) return std::nullopt;
    wire::Cursor cursor(message->payload);
    switch (message->kind) {
    case kind_byte(Kind::Audio): {
        const std::uint32_t source_number = TRY(cursor.u32());
        // No finish call is needed after this, because read_audio itself refuses bytes left over
        // after the command.
        auto command = TRY(audio::read_audio(cursor, audio::Control::Allowed));
        return ToSound { Audio { source_number, std::move(command) } };
    }
    case kind_byte(Kind::Sound): return ToSound { TRY(read_sound_switch(cursor)) };
    case kind_byte(Kind::Quit):
        TRY(cursor.finish());
        return ToSound { Quit {} };
    default: return std::unexpected(ProtocolError::unexpected_kind(message->kind));
    }
}

// An empty list is valid and says that nothing is sounding. No count is written, so the payload's
// length tells it: 64 sources take 256 bytes.
std::expected<void, ProtocolError> write_from_sound(io::ByteSink& sink, std::span<const std::uint32_t> sources)
{
    if (sources.size() > MAX_ACTIVE_SOURCES) return std::unexpected(ProtocolError::invalid("too many channels"));
    wire::Payload payload;
    for (const std::uint32_t id : sources) payload.put_u32(id);
    return send(sink, Kind::Active, payload);
}

std::expected<void, ProtocolError> write_no_output(io::ByteSink& sink)
{
    return send(sink, Kind::NoOutput, {});
}

} // namespace protocol::sound
