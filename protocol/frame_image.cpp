#include "protocol/frame_image.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace protocol::frame {

namespace {

// A changes group's skip and length are u16 fields.
constexpr std::size_t MAX_SKIP_DOTS = 65'535;
constexpr std::size_t MAX_GROUP_DOTS = 65'535;
// A run's count is one byte and never 0.
constexpr std::size_t MAX_RUN_DOTS = 255;
// The runs form costs at least 942 pairs (1,884 bytes) plus the palette
// part, so it cannot beat a shorter changes form: below this the encoder
// does not measure it.
constexpr std::size_t RUNS_MEASURED_FROM_BYTES = 1'885;
constexpr std::size_t HELD_ID_BYTES = 4;
constexpr std::size_t GROUP_HEADER_BYTES = 4;
constexpr std::size_t RUN_PAIR_BYTES = 2;

// --- Word-at-a-time scans over the dots ---------------------------------

constexpr std::size_t WORD_BYTES = 8;
constexpr std::uint64_t LOW_SEVEN_BITS = 0x7F7F'7F7F'7F7F'7F7Full;
constexpr std::uint64_t EVERY_BYTE_ONE = 0x0101'0101'0101'0101ull;

std::uint64_t load_word(const std::uint8_t* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, WORD_BYTES);
    return word;
}

// Memory position (0 to 7) of the first non-zero byte of a non-zero word.
std::size_t first_nonzero_byte(std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(word)) / 8;
    else
        return static_cast<std::size_t>(std::countl_zero(word)) / 8;
}

// Sets the top bit of exactly those bytes of `word` that are zero.
std::uint64_t zero_bytes(std::uint64_t word)
{
    return ~(((word & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | word | LOW_SEVEN_BITS);
}

// The first i in [from, to) where a[i] != b[i], or `to`.
std::size_t equal_until(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t to)
{
    std::size_t i = from;
    for (; i + WORD_BYTES <= to; i += WORD_BYTES) {
        std::uint64_t differ = load_word(a + i) ^ load_word(b + i);
        if (differ != 0)
            return i + first_nonzero_byte(differ);
    }
    for (; i < to; ++i) {
        if (a[i] != b[i])
            return i;
    }
    return to;
}

// The first i in [from, to) where a[i] == b[i], or `to`.
std::size_t different_until(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t to)
{
    std::size_t i = from;
    for (; i + WORD_BYTES <= to; i += WORD_BYTES) {
        std::uint64_t same = zero_bytes(load_word(a + i) ^ load_word(b + i));
        if (same != 0)
            return i + first_nonzero_byte(same);
    }
    for (; i < to; ++i) {
        if (a[i] == b[i])
            return i;
    }
    return to;
}

// The first i in [from, to) where a[i] != value, or `to`.
std::size_t value_until(const std::uint8_t* a, std::uint8_t value, std::size_t from, std::size_t to)
{
    const std::uint64_t pattern = EVERY_BYTE_ONE * value;
    std::size_t i = from;
    for (; i + WORD_BYTES <= to; i += WORD_BYTES) {
        std::uint64_t differ = load_word(a + i) ^ pattern;
        if (differ != 0)
            return i + first_nonzero_byte(differ);
    }
    for (; i < to; ++i) {
        if (a[i] != value)
            return i;
    }
    return to;
}

// The largest dot; a fixed trip count over bytes, which the compiler
// vectorises.
std::uint8_t largest_dot(std::span<const std::uint8_t, DOTS> dots)
{
    std::uint8_t largest = 0;
    for (std::uint8_t dot : dots)
        largest = std::max(largest, dot);
    return largest;
}

// --- Writing --------------------------------------------------------------

// Appends to the caller's buffer; `fits` is asked before every append.
struct Writer {
    std::uint8_t* data;
    std::size_t size_bytes;
    std::size_t capacity_bytes;

    [[nodiscard]] bool fits(std::size_t bytes) const { return capacity_bytes - size_bytes >= bytes; }
    void u8(std::uint8_t value) { data[size_bytes++] = value; }
    void u16_be(std::size_t value)
    {
        u8(static_cast<std::uint8_t>(value >> 8));
        u8(static_cast<std::uint8_t>(value));
    }
    void u32_be(std::uint32_t value)
    {
        u8(static_cast<std::uint8_t>(value >> 24));
        u8(static_cast<std::uint8_t>(value >> 16));
        u8(static_cast<std::uint8_t>(value >> 8));
        u8(static_cast<std::uint8_t>(value));
    }
    void bytes(const std::uint8_t* from, std::size_t count)
    {
        std::memcpy(data + size_bytes, from, count);
        size_bytes += count;
    }
};

// Palette size, colours, screen colour; the form byte follows.
std::size_t write_palette_part(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::span<const Rgb> palette,
                               std::uint8_t screen)
{
    Writer w { out.data(), 0, out.size() };
    w.u8(static_cast<std::uint8_t>(palette.size()));
    for (const Rgb& colour : palette)
        w.bytes(colour.data(), colour.size());
    w.u8(screen);
    return w.size_bytes;
}

// Writes the changes form after the form byte; the frame's length, or none
// when it would pass MAX_FRAME_BYTES (the raw form or the runs form would be
// chosen then in any case).
std::optional<std::size_t> write_changes(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::size_t body_at,
                                         const std::uint8_t* dots, const Held& previous)
{
    const std::uint8_t* held = previous.dots.data();
    Writer w { out.data(), body_at, out.size() };
    w.u32_be(previous.id);
    std::size_t position = 0;
    while (position < DOTS) {
        std::size_t group_at = equal_until(dots, held, position, std::min(position + MAX_SKIP_DOTS, DOTS));
        std::size_t group_end = different_until(dots, held, group_at, std::min(group_at + MAX_GROUP_DOTS, DOTS));
        std::size_t length = group_end - group_at;
        if (!w.fits(GROUP_HEADER_BYTES + length))
            return std::nullopt;
        w.u16_be(group_at - position);
        w.u16_be(length);
        w.bytes(dots + group_at, length);
        position = group_end;
    }
    return w.size_bytes;
}

// The end of the run that starts at `position`, at most 255 dots long.
std::size_t run_end(const std::uint8_t* dots, std::size_t position)
{
    return value_until(dots, dots[position], position + 1, std::min(position + MAX_RUN_DOTS, DOTS));
}

// The length of the runs form, or none when it would pass `limit_bytes`.
std::optional<std::size_t> measure_runs(std::size_t body_at, const std::uint8_t* dots, std::size_t limit_bytes)
{
    std::size_t size_bytes = body_at;
    for (std::size_t position = 0; position < DOTS; position = run_end(dots, position)) {
        size_bytes += RUN_PAIR_BYTES;
        if (size_bytes > limit_bytes)
            return std::nullopt;
    }
    return size_bytes;
}

// Writes the runs form after the form byte; the frame's length, or none
// when it would pass MAX_FRAME_BYTES.
std::optional<std::size_t> write_runs(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::size_t body_at,
                                      const std::uint8_t* dots)
{
    Writer w { out.data(), body_at, out.size() };
    std::size_t position = 0;
    while (position < DOTS) {
        std::size_t end = run_end(dots, position);
        if (!w.fits(RUN_PAIR_BYTES))
            return std::nullopt;
        w.u8(dots[position]);
        w.u8(static_cast<std::uint8_t>(end - position));
        position = end;
    }
    return w.size_bytes;
}

std::size_t write_raw(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::size_t body_at, const std::uint8_t* dots)
{
    std::memcpy(out.data() + body_at, dots, DOTS);
    return body_at + DOTS;
}

Encoded finish(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::size_t form_at, Form form,
               std::size_t size_bytes, bool runs_measured)
{
    out[form_at] = static_cast<std::uint8_t>(form);
    return Encoded { form, std::span<const std::uint8_t>(out.data(), size_bytes), runs_measured };
}

// --- Reading --------------------------------------------------------------

std::uint32_t read_u32_be(const std::uint8_t* p)
{
    return (std::uint32_t { p[0] } << 24) | (std::uint32_t { p[1] } << 16) | (std::uint32_t { p[2] } << 8)
        | std::uint32_t { p[3] };
}

std::size_t read_u16_be(const std::uint8_t* p) { return (std::size_t { p[0] } << 8) | std::size_t { p[1] }; }

std::expected<void, FrameError> decode_raw(std::span<const std::uint8_t> body, std::span<std::uint8_t, DOTS> dots)
{
    if (body.size() != DOTS)
        return std::unexpected(FrameError::NotFilled);
    std::memcpy(dots.data(), body.data(), DOTS);
    return {};
}

std::expected<void, FrameError> decode_runs(std::span<const std::uint8_t> body,
                                            std::span<std::uint8_t, DOTS> dots)
{
    if (body.empty() || body.size() % RUN_PAIR_BYTES != 0)
        return std::unexpected(FrameError::NotFilled);
    std::size_t position = 0;
    for (std::size_t at = 0; at < body.size(); at += RUN_PAIR_BYTES) {
        std::uint8_t value = body[at];
        std::size_t count = body[at + 1];
        if (count == 0)
            return std::unexpected(FrameError::EmptyRun);
        if (count > DOTS - position)
            return std::unexpected(FrameError::NotFilled);
        std::memset(dots.data() + position, value, count);
        position += count;
    }
    if (position != DOTS)
        return std::unexpected(FrameError::NotFilled);
    return {};
}

bool is_held(const std::optional<Held>& held, std::uint32_t id)
{
    return held.has_value() && held->dots.size() == DOTS && held->id == id;
}

bool overlap(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    auto a_begin = reinterpret_cast<std::uintptr_t>(a.data());
    auto b_begin = reinterpret_cast<std::uintptr_t>(b.data());
    return a_begin < b_begin + b.size() && b_begin < a_begin + a.size();
}

std::expected<void, FrameError> decode_changes(std::span<const std::uint8_t> body,
                                               const std::optional<Held>& held,
                                               std::span<std::uint8_t, DOTS> dots)
{
    if (body.size() < HELD_ID_BYTES)
        return std::unexpected(FrameError::NotFilled);
    if (!is_held(held, read_u32_be(body.data())))
        return std::unexpected(FrameError::NotHeld);
    BRIMTAL_ASSERT(!overlap(held->dots, dots));
    std::memcpy(dots.data(), held->dots.data(), DOTS);

    std::size_t at = HELD_ID_BYTES;
    std::size_t position = 0;
    while (position < DOTS) {
        if (body.size() - at < GROUP_HEADER_BYTES)
            return std::unexpected(FrameError::NotFilled);
        std::size_t skip = read_u16_be(body.data() + at);
        std::size_t length = read_u16_be(body.data() + at + 2);
        at += GROUP_HEADER_BYTES;
        if (skip == 0 && length == 0)
            return std::unexpected(FrameError::EmptyRun);
        if (body.size() - at < length || skip + length > DOTS - position)
            return std::unexpected(FrameError::NotFilled);
        std::memcpy(dots.data() + position + skip, body.data() + at, length);
        at += length;
        position += skip + length;
    }
    if (at != body.size())
        return std::unexpected(FrameError::NotFilled);
    return {};
}

} // namespace

std::string_view display(FrameError error)
{
    switch (error) {
    case FrameError::BadPalette:
        return "palette of no colours or more than 32";
    case FrameError::IndexOutsidePalette:
        return "an index outside the palette";
    case FrameError::UnknownForm:
        return "an unknown form";
    case FrameError::NotFilled:
        return "dots that do not fill the page";
    case FrameError::EmptyRun:
        return "an empty run or group";
    case FrameError::NotHeld:
        return "changes against a frame not held";
    }
    std::unreachable();
}

std::string_view display(EncodeError error)
{
    switch (error) {
    case EncodeError::BadPalette:
        return "palette of no colours or more than 32";
    case EncodeError::ScreenOutsidePalette:
        return "screen colour outside the palette";
    case EncodeError::NotFilled:
        return "dots that do not fill the page";
    }
    std::unreachable();
}

std::expected<Encoded, EncodeError> encode(std::span<const Rgb> palette, std::uint8_t screen,
                                           std::span<const std::uint8_t> dots, std::optional<Held> previous,
                                           std::span<std::uint8_t, MAX_FRAME_BYTES> out)
{
    if (palette.empty() || palette.size() > MAX_COLOURS)
        return std::unexpected(EncodeError::BadPalette);
    if (screen >= palette.size())
        return std::unexpected(EncodeError::ScreenOutsidePalette);
    if (dots.size() != DOTS)
        return std::unexpected(EncodeError::NotFilled);

    const std::size_t form_at = write_palette_part(out, palette, screen);
    const std::size_t body_at = form_at + 1;

    if (!previous.has_value() || previous->dots.size() != DOTS) {
        if (auto runs = write_runs(out, body_at, dots.data()))
            return finish(out, form_at, Form::Runs, *runs, false);
        return finish(out, form_at, Form::Raw, write_raw(out, body_at, dots.data()), false);
    }

    std::optional<std::size_t> changes = write_changes(out, body_at, dots.data(), *previous);
    if (changes.has_value() && *changes < RUNS_MEASURED_FROM_BYTES)
        return finish(out, form_at, Form::Changes, *changes, false);
    // Runs win a tie. A changes form past the limit is out of the race: runs
    // then only have to fit, else the raw form is sent.
    if (measure_runs(body_at, dots.data(), changes.value_or(MAX_FRAME_BYTES)).has_value())
        return finish(out, form_at, Form::Runs, MUST(write_runs(out, body_at, dots.data())), true);
    if (changes.has_value())
        return finish(out, form_at, Form::Changes, *changes, true);
    return finish(out, form_at, Form::Raw, write_raw(out, body_at, dots.data()), true);
}

std::expected<Decoded, FrameError> decode(std::span<const std::uint8_t> frame, std::optional<Held> held,
                                          std::span<std::uint8_t, DOTS> dots)
{
    if (frame.empty())
        return std::unexpected(FrameError::NotFilled);
    Decoded decoded;
    const std::size_t colours = frame[0];
    if (colours == 0 || colours > MAX_COLOURS)
        return std::unexpected(FrameError::BadPalette);
    frame = frame.subspan(1);
    if (frame.size() < 3 * colours)
        return std::unexpected(FrameError::NotFilled);
    decoded.palette.size = static_cast<std::uint8_t>(colours);
    for (std::size_t i = 0; i < colours; ++i)
        decoded.palette.colours[i] = { frame[3 * i], frame[3 * i + 1], frame[3 * i + 2] };
    frame = frame.subspan(3 * colours);
    if (frame.size() < 2)
        return std::unexpected(FrameError::NotFilled);
    decoded.screen = frame[0];
    if (decoded.screen >= colours)
        return std::unexpected(FrameError::IndexOutsidePalette);
    const std::uint8_t form = frame[1];
    const std::span<const std::uint8_t> body = frame.subspan(2);

    switch (form) {
    case static_cast<std::uint8_t>(Form::Raw):
        TRY(decode_raw(body, dots));
        break;
    case static_cast<std::uint8_t>(Form::Runs):
        TRY(decode_runs(body, dots));
        break;
    case static_cast<std::uint8_t>(Form::Changes):
        TRY(decode_changes(body, held, dots));
        break;
    default:
        return std::unexpected(FrameError::UnknownForm);
    }
    decoded.form = static_cast<Form>(form);

    // Held dots count too: a shorter palette must cover the dots kept.
    if (largest_dot(dots) >= colours)
        return std::unexpected(FrameError::IndexOutsidePalette);
    return decoded;
}

} // namespace protocol::frame
