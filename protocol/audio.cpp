/*
 * Turns audio commands into bytes and back, each as an op byte followed by that command's fields.
 * Reading goes through read_audio, which lets read_body pick the fields by op byte and then
 * requires the payload to end there. Writing goes through write_audio, which appends the bytes
 * with put_body and reads them back with read_audio, so one set of checks decides both directions.
 * Nothing is remembered between calls, so a command is judged on its own bytes and the caller's
 * Control value.
 */
#include "protocol/audio.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace protocol::audio {

static_assert(std::endian::native == std::endian::little,
    "samples travel little-endian and are copied as one block");

namespace {

// Op byte, handle, generation, first: the bytes before a Samples block.
constexpr std::size_t SAMPLES_HEAD_BYTES = 1 + 3 + 4;
// Op byte, handle, generation: the bytes before a StreamSamples block.
constexpr std::size_t STREAM_SAMPLES_HEAD_BYTES = 1 + 3;

using error::invalid;

// Takes three bytes, the 3 in both head sizes above. Neither number is checked against sounds
// defined earlier.
std::expected<Sound, ProtocolError> read_sound(wire::Cursor& cursor)
{
    const std::uint8_t handle = TRY(cursor.u8());
    const std::uint16_t generation = TRY(cursor.u16());
    return Sound { handle, generation };
}

// A block of samples filling the rest of the payload, whose whole command
// (op byte included) is `head_bytes` plus the sample bytes.
std::expected<std::vector<std::int16_t>, ProtocolError> read_pcm(wire::Cursor& cursor, std::size_t head_bytes)
{
    // The block carries no length of its own, so the samples have to be the last field of a
    // command.
    const auto rest = cursor.take_rest();
    const std::size_t whole = head_bytes + rest.size();
    // Both heads are even (8 and 4 bytes), so an odd total means half a sample. After a Samples
    // head, 6 bytes make 14 and give 3 samples, while 7 make 15 and are refused; otherwise the
    // copy below would put 7 bytes into room for 6.
    if (whole % 2 != 0 || rest.empty() || rest.size() > 2 * MAX_BLOCK_SAMPLES) return std::unexpected(invalid("samples"));
    std::vector<std::int16_t> pcm(rest.size() / 2);
    // Copying bytes works wherever the block starts in the payload, even at an address not aligned
    // for 16-bit values.
    std::memcpy(pcm.data(), rest.data(), rest.size());
    return pcm;
}

// The limit handed over is the highest channel number, one less than the count.
std::expected<std::uint8_t, ProtocolError> read_channel(wire::Cursor& cursor)
{
    return cursor.choice(CHANNELS - 1, "audio channel");
}

std::expected<std::uint8_t, ProtocolError> read_gain(wire::Cursor& cursor)
{
    return cursor.choice(MAX_GAIN, "gain");
}

// Both limits are themselves allowed.
std::expected<std::uint16_t, ProtocolError> read_fade(wire::Cursor& cursor)
{
    const std::uint16_t fade_ms = TRY(cursor.u16());
    if (fade_ms < MIN_FADE_MS || fade_ms > MAX_FADE_MS) return std::unexpected(invalid("fade"));
    return fade_ms;
}

// Each case must take its fields in the order put_body writes them. The first field that fails
// ends the read with its error, and bytes left over are for read_audio to refuse.
std::expected<Audio, ProtocolError> read_body(wire::Cursor& cursor, Control control)
{
    const std::uint8_t op = TRY(cursor.u8());
    switch (op) {
    case static_cast<std::uint8_t>(Op::Define): {
        const Sound sound = TRY(read_sound(cursor));
        const std::uint32_t rate_hz = TRY(read_rate(cursor));
        const std::uint32_t samples = TRY(cursor.u32());
        if (samples == 0 || samples > MAX_SOUND_SAMPLES) return std::unexpected(invalid("sound length"));
        return Define { sound, rate_hz, samples };
    }
    case static_cast<std::uint8_t>(Op::Samples): {
        const Sound sound = TRY(read_sound(cursor));
        const std::uint32_t first = TRY(cursor.u32());
        auto pcm = TRY(read_pcm(cursor, SAMPLES_HEAD_BYTES));
        // The sum is made in 64 bits because 32 would wrap: first 4,294,967,295 plus 2 samples
        // would become 1 and pass. The limit is the general maximum, as the length given by the
        // sound's Define is not known here.
        if (std::uint64_t { first } + pcm.size() > MAX_SOUND_SAMPLES)
            return std::unexpected(invalid("samples beyond the sound"));
        return Samples { sound, first, std::move(pcm) };
    }
    case static_cast<std::uint8_t>(Op::Forget): return Forget { TRY(read_sound(cursor)) };
    case static_cast<std::uint8_t>(Op::Start): {
        Start start;
        start.channel = TRY(read_channel(cursor));
        start.sound = TRY(read_sound(cursor));
        start.gain = TRY(read_gain(cursor));
        start.fade_ms = TRY(read_fade(cursor));
        start.duck_percent = TRY(cursor.u8());
        if (!is_duck(start.duck_percent)) return std::unexpected(invalid("duck"));
        // A limit of 3 leaves only the two lowest bits usable.
        start.flags = TRY(cursor.choice(3, "audio flags"));
        return start;
    }
    case static_cast<std::uint8_t>(Op::Stop): {
        Stop stop;
        stop.channel = TRY(read_channel(cursor));
        stop.fade_ms = TRY(read_fade(cursor));
        return stop;
    }
    case static_cast<std::uint8_t>(Op::Gain): {
        Gain gain;
        gain.channel = TRY(read_channel(cursor));
        gain.gain = TRY(read_gain(cursor));
        gain.fade_ms = TRY(read_fade(cursor));
        return gain;
    }
    case static_cast<std::uint8_t>(Op::Reset):
        // Gives the same error as an unknown op byte.
        if (control == Control::Refused) return std::unexpected(invalid("audio operation"));
        return Reset {};
    case static_cast<std::uint8_t>(Op::Stream): {
        const Sound sound = TRY(read_sound(cursor));
        const std::uint32_t rate_hz = TRY(read_rate(cursor));
        return Stream { sound, rate_hz };
    }
    case static_cast<std::uint8_t>(Op::StreamSamples): {
        const Sound sound = TRY(read_sound(cursor));
        auto pcm = TRY(read_pcm(cursor, STREAM_SAMPLES_HEAD_BYTES));
        return StreamSamples { sound, std::move(pcm) };
    }
    case static_cast<std::uint8_t>(Op::Mute):
        // Tested before the flag byte is read, so a refused Mute gives this error whatever follows
        // it.
        if (control == Control::Refused) return std::unexpected(invalid("audio operation"));
        return Mute { TRY(cursor.flag("mute")) };
    default: return std::unexpected(invalid("audio operation"));
    }
}

void put_sound(wire::Payload& payload, Sound sound)
{
    payload.put_u8(sound.handle);
    payload.put_u16(sound.generation);
}

// Writes two bytes a sample and no count; read_pcm works the count out from what is left of the
// payload.
void put_pcm(wire::Payload& payload, std::span<const std::int16_t> pcm)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    payload.put_bytes(std::span(bytes, pcm.size_bytes()));
}

// Checks no values; write_audio does that afterwards by reading the bytes back. A new command type
// needs its own branch here, since without one the code still compiles and writes the op byte
// alone, which is right only for Reset.
void put_body(wire::Payload& payload, const Audio& command)
{
    payload.put_u8(static_cast<std::uint8_t>(op_of(command)));
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Define>) {
                put_sound(payload, c.sound);
                payload.put_u32(c.rate_hz);
                payload.put_u32(c.samples);
            } else if constexpr (std::is_same_v<T, Samples>) {
                put_sound(payload, c.sound);
                payload.put_u32(c.first);
                put_pcm(payload, c.pcm);
            } else if constexpr (std::is_same_v<T, Forget>) {
                put_sound(payload, c.sound);
            } else if constexpr (std::is_same_v<T, Start>) {
                payload.put_u8(c.channel);
                put_sound(payload, c.sound);
                payload.put_u8(c.gain);
                payload.put_u16(c.fade_ms);
                payload.put_u8(c.duck_percent);
                payload.put_u8(c.flags);
            } else if constexpr (std::is_same_v<T, Stop>) {
                payload.put_u8(c.channel);
                payload.put_u16(c.fade_ms);
            } else if constexpr (std::is_same_v<T, Gain>) {
                payload.put_u8(c.channel);
                payload.put_u8(c.gain);
                payload.put_u16(c.fade_ms);
            } else if constexpr (std::is_same_v<T, Stream>) {
                put_sound(payload, c.sound);
                payload.put_u32(c.rate_hz);
            } else if constexpr (std::is_same_v<T, StreamSamples>) {
                put_sound(payload, c.sound);
                put_pcm(payload, c.pcm);
            } else if constexpr (std::is_same_v<T, Reset>) {
            } else if constexpr (std::is_same_v<T, Mute>) {
                payload.put_u8(c.mute ? 1 : 0);
            }
        },
        command);
}

} // namespace

Op op_of(const Audio& command)
{
    // Indexed by the variant's position, so the entries must follow the order of Audio's
    // alternatives, which differs from the order of the cases in read_body.
    constexpr Op ops[] = { Op::Define, Op::Samples, Op::Forget, Op::Start, Op::Stop, Op::Gain, Op::Stream,
        Op::StreamSamples, Op::Reset, Op::Mute };
    // Compares the counts only; two entries swapped would still compile and send commands under
    // each other's op byte.
    static_assert(std::size(ops) == std::variant_size_v<Audio>);
    return ops[command.index()];
}

bool is_rate(std::uint32_t rate_hz)
{
    return std::ranges::find(RATES_HZ, rate_hz) != std::end(RATES_HZ);
}

bool is_duck(std::uint8_t percent)
{
    return std::ranges::find(DUCK_PERCENTS, percent) != std::end(DUCK_PERCENTS);
}

std::expected<std::uint32_t, ProtocolError> read_rate(wire::Cursor& cursor)
{
    const std::uint32_t rate_hz = TRY(cursor.u32());
    if (!is_rate(rate_hz)) return std::unexpected(invalid("sample rate"));
    return rate_hz;
}

std::expected<Audio, ProtocolError> read_audio(wire::Cursor& cursor, Control control)
{
    auto command = TRY(read_body(cursor, control));
    // A command with bytes after its last field is refused whole.
    TRY(cursor.finish());
    return command;
}

// Appends the command, or leaves the payload at its former length and returns the reader's error.
// With 10 bytes already there, a Gain above MAX_GAIN adds 5, is refused on reading back, and the
// payload returns to 10.
std::expected<void, ProtocolError> write_audio(wire::Payload& payload, const Audio& command, Control control)
{
    const std::size_t start = payload.bytes.size();
    put_body(payload, command);
    // Made only after put_body, because appending may move the bytes, and begun at start so that
    // earlier content is not read as part of this command.
    wire::Cursor back(std::span(payload.bytes).subspan(start));
    if (auto read = read_audio(back, control); !read) {
        payload.bytes.resize(start);
        return std::unexpected(read.error());
    }
    return {};
}

} // namespace protocol::audio
