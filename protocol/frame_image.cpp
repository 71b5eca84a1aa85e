#include "protocol/frame_image.hpp"

#include "brimtal_base/big_endian.hpp"
#include "brimtal_base/try.hpp"
#include "protocol/frame/scan.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace protocol::frame {

namespace {

namespace big_endian = brimtal_base::big_endian;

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

// The largest dot; a fixed trip count over bytes, which the compiler
// vectorises. Coverage instrumentation (the fuzz build's) would trace each
// of its comparisons, a loop with nothing to cover, and take most of a
// fuzzed frame's time. Three more things of that build would keep it from
// being vectorised: the address checks of its loads, which the span's
// fixed size already bounds; the undefined-behaviour checks of its pointer
// steps, which stay inside that span; and the fuzzing mode's keeping of
// every branch as a branch, which hides the reduction. The sanitizer
// build's g++ compiles it the same way, optimised: unoptimised and checked
// it took a quarter of a fuzzed frame's time there.
#if defined(__clang__)
__attribute__((no_sanitize("coverage", "address", "undefined", "fuzzer-no-link")))
#elif defined(__GNUC__)
__attribute__((no_sanitize("address", "undefined"), optimize("O2")))
#endif
std::uint8_t largest_dot(std::span<const std::uint8_t, DOTS> dots)
{
    // Plain indexing: a sanitizer-free function cannot inline the
    // instrumented std::max or span iterators.
    const std::uint8_t* dot = dots.data();
    std::uint8_t largest = 0;
    for (std::size_t i = 0; i < DOTS; ++i)
        largest = dot[i] > largest ? dot[i] : largest;
    return largest;
}

// --- Writing --------------------------------------------------------------

// Appends to the caller's buffer; `fits` is asked wherever the length
// depends on the dots.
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
std::size_t write_palette_part(
    std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::span<const Rgb> palette, std::uint8_t screen)
{
    Writer w { out.data(), 0, out.size() };
    w.u8(static_cast<std::uint8_t>(palette.size()));
    for (const Rgb& colour : palette)
        w.bytes(colour.data(), colour.size());
    w.u8(screen);
    return w.size_bytes;
}

// At least how long the changes form would be: every differing dot travels,
// and each stretch of differing dots opens a group.
std::size_t changes_at_least(std::size_t body_at, const scan::Bitmap& differ)
{
    std::size_t differing_dots = 0;
    std::size_t stretches = 0;
    std::uint64_t carry = 0; // the last dot of the word before differs
    for (std::uint64_t word : differ) {
        if (word == 0) {
            carry = 0;
            continue;
        }
        differing_dots += scan::count_bits(word);
        stretches += scan::count_bits(word & ~((word << 1) | carry));
        carry = word >> 63;
    }
    return body_at + HELD_ID_BYTES + differing_dots + GROUP_HEADER_BYTES * stretches;
}

// Writes the changes form after the form byte; the frame's length, or none
// when it would pass MAX_FRAME_BYTES (the raw form or the runs form would be
// chosen then in any case).
std::optional<std::size_t> write_changes(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::size_t body_at,
    std::span<const std::uint8_t, DOTS> dots, std::uint32_t held_id, const scan::Bitmap& differ)
{
    Writer w { out.data(), body_at, out.size() };
    w.u32_be(held_id);
    std::size_t position = 0;
    while (position < DOTS) {
        std::size_t group_at = scan::next_set(differ, position, std::min(position + MAX_SKIP_DOTS, DOTS));
        std::size_t group_end = scan::next_clear(differ, group_at, std::min(group_at + MAX_GROUP_DOTS, DOTS));
        std::size_t length = group_end - group_at;
        if (!w.fits(GROUP_HEADER_BYTES + length)) return std::nullopt;
        w.u16_be(group_at - position);
        w.u16_be(length);
        w.bytes(dots.data() + group_at, length);
        position = group_end;
    }
    return w.size_bytes;
}

std::size_t pairs_for_run(std::size_t run_dots)
{
    return (run_dots + MAX_RUN_DOTS - 1) / MAX_RUN_DOTS;
}

// The length of the runs form, or none when it would pass `limit_bytes`.
// Runs that end inside one word are shorter than 64 dots, one pair each.
std::optional<std::size_t> measure_runs(
    std::size_t body_at, const scan::Bitmap& ends, std::size_t limit_bytes)
{
    std::size_t size_bytes = body_at;
    std::size_t open_dots = 0; // dots of the run still open where the word starts
    for (std::uint64_t word : ends) {
        if (word == 0) {
            open_dots += scan::WORD_DOTS;
            continue;
        }
        auto first_end = static_cast<std::size_t>(std::countr_zero(word));
        std::size_t ends_in_word = scan::count_bits(word);
        size_bytes += RUN_PAIR_BYTES * (pairs_for_run(open_dots + first_end + 1) + ends_in_word - 1);
        if (size_bytes > limit_bytes) return std::nullopt;
        open_dots = static_cast<std::size_t>(std::countl_zero(word));
    }
    return size_bytes;
}

// Writes the runs form after the form byte; the caller has measured that
// it fits. The frame's length.
std::size_t write_runs(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::size_t body_at,
    std::span<const std::uint8_t, DOTS> dots, const scan::Bitmap& ends)
{
    Writer w { out.data(), body_at, out.size() };
    std::size_t start = 0;
    for (std::size_t i = 0; i < scan::WORDS; ++i) {
        for (std::uint64_t word = ends[i]; word != 0; word &= word - 1) {
            std::size_t end = i * scan::WORD_DOTS + static_cast<std::size_t>(std::countr_zero(word)) + 1;
            const std::uint8_t value = dots[start];
            for (; end - start > MAX_RUN_DOTS; start += MAX_RUN_DOTS) {
                BRIMTAL_ASSERT(w.fits(RUN_PAIR_BYTES));
                w.u8(value);
                w.u8(MAX_RUN_DOTS);
            }
            BRIMTAL_ASSERT(w.fits(RUN_PAIR_BYTES));
            w.u8(value);
            w.u8(static_cast<std::uint8_t>(end - start));
            start = end;
        }
    }
    return w.size_bytes;
}

std::size_t write_raw(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::size_t body_at,
    std::span<const std::uint8_t, DOTS> dots)
{
    std::memcpy(out.data() + body_at, dots.data(), DOTS);
    return body_at + DOTS;
}

Encoded finish(std::span<std::uint8_t, MAX_FRAME_BYTES> out, std::size_t form_at, Form form,
    std::size_t size_bytes, bool runs_measured)
{
    out[form_at] = static_cast<std::uint8_t>(form);
    return Encoded { form, std::span<const std::uint8_t>(out.data(), size_bytes), runs_measured };
}

// --- Reading --------------------------------------------------------------

std::expected<void, FrameError> decode_raw(
    std::span<const std::uint8_t> body, std::span<std::uint8_t, DOTS> dots)
{
    if (body.size() != DOTS) return std::unexpected(FrameError::NotFilled);
    std::memcpy(dots.data(), body.data(), DOTS);
    return {};
}

// Fills `count` dots from `position`. Where the page has room, whole blocks
// of 16 are stored, running over into dots that later runs fill again.
void fill_run(std::span<std::uint8_t, DOTS> dots, std::size_t position, std::uint8_t value, std::size_t count)
{
    constexpr std::size_t BLOCK = 16;
    if (DOTS - position < MAX_RUN_DOTS + BLOCK) {
        std::memset(dots.data() + position, value, count);
        return;
    }
    std::array<std::uint8_t, BLOCK> block;
    block.fill(value);
    for (std::size_t k = 0; k < count; k += BLOCK)
        std::memcpy(dots.data() + position + k, block.data(), BLOCK);
}

std::expected<void, FrameError> decode_runs(
    std::span<const std::uint8_t> body, std::span<std::uint8_t, DOTS> dots)
{
    if (body.empty() || body.size() % RUN_PAIR_BYTES != 0) return std::unexpected(FrameError::NotFilled);
    std::size_t position = 0;
    for (std::size_t at = 0; at < body.size(); at += RUN_PAIR_BYTES) {
        std::uint8_t value = body[at];
        std::size_t count = body[at + 1];
        if (count == 0) return std::unexpected(FrameError::EmptyRun);
        if (count > DOTS - position) return std::unexpected(FrameError::NotFilled);
        fill_run(dots, position, value, count);
        position += count;
    }
    if (position != DOTS) return std::unexpected(FrameError::NotFilled);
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

std::expected<void, FrameError> decode_changes(
    std::span<const std::uint8_t> body, const std::optional<Held>& held, std::span<std::uint8_t, DOTS> dots)
{
    if (body.size() < HELD_ID_BYTES) return std::unexpected(FrameError::NotFilled);
    if (!is_held(held, big_endian::read_u32(body.data()))) return std::unexpected(FrameError::NotHeld);
    BRIMTAL_ASSERT(!overlap(held->dots, dots));
    std::memcpy(dots.data(), held->dots.data(), DOTS);

    std::size_t at = HELD_ID_BYTES;
    std::size_t position = 0;
    while (position < DOTS) {
        if (body.size() - at < GROUP_HEADER_BYTES) return std::unexpected(FrameError::NotFilled);
        std::size_t skip = big_endian::read_u16(body.data() + at);
        std::size_t length = big_endian::read_u16(body.data() + at + 2);
        at += GROUP_HEADER_BYTES;
        if (skip == 0 && length == 0) return std::unexpected(FrameError::EmptyRun);
        if (body.size() - at < length || skip + length > DOTS - position)
            return std::unexpected(FrameError::NotFilled);
        std::memcpy(dots.data() + position + skip, body.data() + at, length);
        at += length;
        position += skip + length;
    }
    if (at != body.size()) return std::unexpected(FrameError::NotFilled);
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
    if (palette.empty() || palette.size() > MAX_COLOURS) return std::unexpected(EncodeError::BadPalette);
    if (screen >= palette.size()) return std::unexpected(EncodeError::ScreenOutsidePalette);
    if (dots.size() != DOTS) return std::unexpected(EncodeError::NotFilled);

    const std::size_t form_at = write_palette_part(out, palette, screen);
    const std::size_t body_at = form_at + 1;
    const std::span<const std::uint8_t, DOTS> page(dots.data(), DOTS);
    // One bitmap on the stack serves both walks in turn.
    scan::Bitmap bits;

    if (!previous.has_value() || previous->dots.size() != DOTS) {
        scan::run_ends(page, bits);
        if (measure_runs(body_at, bits, MAX_FRAME_BYTES).has_value())
            return finish(out, form_at, Form::Runs, write_runs(out, body_at, page, bits), false);
        return finish(out, form_at, Form::Raw, write_raw(out, body_at, page), false);
    }

    scan::differences(page, std::span<const std::uint8_t, DOTS>(previous->dots.data(), DOTS), bits);
    std::optional<std::size_t> changes;
    if (changes_at_least(body_at, bits) <= MAX_FRAME_BYTES)
        changes = write_changes(out, body_at, page, previous->id, bits);
    if (changes.has_value() && *changes < RUNS_MEASURED_FROM_BYTES)
        return finish(out, form_at, Form::Changes, *changes, false);
    // Runs win a tie. A changes form past the limit is out of the race: runs
    // then only have to fit, else the raw form is sent.
    scan::run_ends(page, bits);
    if (measure_runs(body_at, bits, changes.value_or(MAX_FRAME_BYTES)).has_value())
        return finish(out, form_at, Form::Runs, write_runs(out, body_at, page, bits), true);
    if (changes.has_value()) return finish(out, form_at, Form::Changes, *changes, true);
    return finish(out, form_at, Form::Raw, write_raw(out, body_at, page), true);
}

std::expected<Decoded, FrameError> decode(
    std::span<const std::uint8_t> frame, std::optional<Held> held, std::span<std::uint8_t, DOTS> dots)
{
    if (frame.empty()) return std::unexpected(FrameError::NotFilled);
    Decoded decoded;
    const std::size_t colours = frame[0];
    if (colours == 0 || colours > MAX_COLOURS) return std::unexpected(FrameError::BadPalette);
    frame = frame.subspan(1);
    if (frame.size() < 3 * colours) return std::unexpected(FrameError::NotFilled);
    decoded.palette.size = static_cast<std::uint8_t>(colours);
    for (std::size_t i = 0; i < colours; ++i)
        decoded.palette.colours[i] = { frame[3 * i], frame[3 * i + 1], frame[3 * i + 2] };
    frame = frame.subspan(3 * colours);
    if (frame.size() < 2) return std::unexpected(FrameError::NotFilled);
    decoded.screen = frame[0];
    if (decoded.screen >= colours) return std::unexpected(FrameError::IndexOutsidePalette);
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
    if (largest_dot(dots) >= colours) return std::unexpected(FrameError::IndexOutsidePalette);
    return decoded;
}

} // namespace protocol::frame
