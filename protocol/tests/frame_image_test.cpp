/*
 * Tests encode and decode, which turn a page of 240,000 palette indices into bytes and back. A
 * frame holds the palette size, the colours, the screen colour and a form byte, then one of three
 * bodies: raw dots (0), runs (1), or changes against an earlier frame named by its id (2). The
 * encoding tests check the chosen form and its exact size, partly against a plain reference
 * encoder, and the decoding tests feed in frames built by hand. RoundTrip then plays sender and
 * receiver over sequences of pages, where both must hold the same id and dots.
 */
#include "brimtal_base/try.hpp"
#include "protocol/frame_image.hpp"
#include "protocol/tests/page_rasters.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace frame_image_test {

namespace {

using namespace protocol::frame;
using Bytes = std::vector<std::uint8_t>;

const std::vector<Rgb> TWO_COLOURS = { { 0, 0, 0 }, { 255, 255, 255 } };
// The three-byte colours come to 2 x 3 = 6, so the body of a two-colour frame starts at byte 9 and
// its form is byte 8.
constexpr std::size_t TWO_COLOUR_HEAD_BYTES = 1 + 6 + 1 + 1; // size, colours, screen, form

// The caller's buffers: one for the encoded frame, one for decoded dots.
struct Buffers {
    // The parentheses matter: with braces the number would become the single element of the vector
    // instead of its size.
    Bytes frame = Bytes(MAX_FRAME_BYTES);
    Bytes dots = Bytes(DOTS);

    // A span of fixed extent needs a vector of exactly that size; with a vector of another size
    // the behaviour is undefined.
    std::span<std::uint8_t, MAX_FRAME_BYTES> out() { return std::span<std::uint8_t, MAX_FRAME_BYTES>(frame); }
    std::span<std::uint8_t, DOTS> dot_buffer() { return std::span<std::uint8_t, DOTS>(dots); }
};

// std::span has no operator==, so the bytes go into a vector that EXPECT_EQ can compare and print.
Bytes copy(std::span<const std::uint8_t> bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// Every group of a changes body (after the held id) as (skip, length).
std::vector<std::pair<std::size_t, std::size_t>> groups_of(std::span<const std::uint8_t> body)
{
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    // Starts behind the four bytes of the id and goes on only while a whole four-byte group header
    // is left. Each step also jumps over the replaced dots, which follow their header directly.
    for (std::size_t at = 4; at + 4 <= body.size();) {
        // Both numbers are 16 bits, high byte first: 255, 255, 0, 0 is a skip of 65,535 with no
        // dots replaced.
        std::size_t skip = (std::size_t { body[at] } << 8) | body[at + 1];
        std::size_t length = (std::size_t { body[at + 2] } << 8) | body[at + 3];
        groups.emplace_back(skip, length);
        at += 4 + length;
    }
    return groups;
}

// The head of a frame: palette size, grey colours, screen colour, form.
Bytes frame_head(std::size_t colours, std::uint8_t screen, std::uint8_t form)
{
    // The size is cast to a byte and not checked, so a test can also ask for heads that decode
    // must refuse. Up to 32 colours the greys are distinct, the last being 31 x 8 = 248.
    Bytes bytes { static_cast<std::uint8_t>(colours) };
    for (std::size_t i = 0; i < colours; ++i)
        bytes.insert(bytes.end(), 3, static_cast<std::uint8_t>(i * 8));
    bytes.push_back(screen);
    bytes.push_back(form);
    return bytes;
}

// High byte first, and only the low 16 bits of the value are written.
void append_u16(Bytes& bytes, std::size_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// The upper half goes first, so the id 7 becomes 0, 0, 0, 7.
void append_u32(Bytes& bytes, std::uint32_t value)
{
    append_u16(bytes, value >> 16);
    append_u16(bytes, value & 0xFFFF);
}

// A runs body of the given counts, all of dot value 1.
Bytes runs_frame(const std::vector<std::size_t>& counts)
{
    Bytes bytes = frame_head(2, 0, 1);
    for (std::size_t count : counts) {
        // Each pair is the dot value and then its count. The count is one byte, so it must not
        // pass 255; a 0 is written as it is, which the empty run test needs.
        bytes.push_back(1);
        bytes.push_back(static_cast<std::uint8_t>(count));
    }
    return bytes;
}

// Counts of 255 that add up to `dots`, the last one shorter.
std::vector<std::size_t> counts_to(std::size_t dots)
{
    // For a full page 240,000 / 255 gives 941 whole counts and 45 dots remain, so 942 counts in
    // all.
    std::vector<std::size_t> counts(dots / 255, 255);
    if (dots % 255 != 0) counts.push_back(dots % 255);
    return counts;
}

// A changes frame against id 7 of skip-only groups up to `dots`.
Bytes skips_frame(std::size_t colours, std::size_t dots)
{
    Bytes bytes = frame_head(colours, 0, 2);
    append_u32(bytes, 7);
    for (std::size_t position = 0; position < dots;) {
        // A skip is at most 65,535, the largest 16-bit number. A full page therefore takes three
        // such groups and one of 240,000 - 196,605 = 43,395.
        std::size_t skip = std::min<std::size_t>(65'535, dots - position);
        append_u16(bytes, skip);
        append_u16(bytes, 0);
        position += skip;
    }
    return bytes;
}

// --- Encoding ---------------------------------------------------------------

TEST(FrameEncode, RefusesAMalformedImage)
{
    Buffers buffers;
    const Bytes page(DOTS, 0);
    const std::vector<Rgb> none;
    const std::vector<Rgb> thirty_three(33);
    const Bytes short_page(DOTS - 1, 0);
    const Bytes long_page(DOTS + 1, 0);
    struct Case {
        const char* name;
        std::span<const Rgb> palette;
        std::uint8_t screen;
        std::span<const std::uint8_t> dots;
        EncodeError error;
    };
    // Each row breaks one rule and keeps the others, so the expected error does not depend on the
    // order of the checks. With two colours the valid indices are 0 and 1, which makes screen
    // colour 2 the first one outside.
    const Case cases[] = {
        { "no colours", none, 0, page, EncodeError::BadPalette },
        { "33 colours", thirty_three, 0, page, EncodeError::BadPalette },
        { "screen colour = n", TWO_COLOURS, 2, page, EncodeError::ScreenOutsidePalette },
        { "239,999 dots", TWO_COLOURS, 0, short_page, EncodeError::NotFilled },
        { "240,001 dots", TWO_COLOURS, 0, long_page, EncodeError::NotFilled },
    };
    for (const Case& c : cases) {
        auto encoded = encode(c.palette, c.screen, c.dots, std::nullopt, buffers.out());
        ASSERT_FALSE(encoded.has_value()) << c.name;
        EXPECT_EQ(encoded.error(), c.error) << c.name;
    }
    EXPECT_EQ(display(EncodeError::ScreenOutsidePalette), "screen colour outside the palette");
    std::vector<Rgb> full(32);
    // The upper limits themselves are accepted: 32 colours, and 31 as the last index.
    EXPECT_TRUE(encode(full, 31, page, std::nullopt, buffers.out()).has_value());
}

TEST(FrameEncode, AnIdenticalFrameIsFourSkipsAndDecodesToTheHeldDots)
{
    Buffers buffers;
    const page_rasters::Painter painter({});
    const page_rasters::Dots held = painter.paint(page_rasters::synthetic_page(1), true);
    const Held previous { 0xDEADBEEF, held };
    auto encoded = MUST(encode(page_rasters::LEVEL1_PALETTE, 4, held, previous, buffers.out()));

    EXPECT_EQ(encoded.form, Form::Changes);
    // The changes frame is 47 bytes long, far below the 1,885 from which the runs form is worked
    // out as well.
    EXPECT_FALSE(encoded.runs_measured);
    const std::size_t head_bytes = 1 + 3 * 8 + 1 + 1;
    // 27 bytes of head for eight colours, the four-byte id and four groups of four bytes: 47 in
    // all.
    ASSERT_EQ(encoded.bytes.size(), head_bytes + 4 + 4 * 4);
    EXPECT_EQ(encoded.bytes[head_bytes - 2], 4); // screen colour
    EXPECT_EQ(copy(encoded.bytes.subspan(head_bytes, 4)), (Bytes { 0xDE, 0xAD, 0xBE, 0xEF }));
    using Group = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(groups_of(encoded.bytes.subspan(head_bytes)),
        (std::vector<Group> { { 65'535, 0 }, { 65'535, 0 }, { 65'535, 0 }, { 43'395, 0 } }));

    // The frame carries no dots at all, so the decoder has to take the whole page from the held
    // frame with the same id.
    auto decoded = MUST(decode(encoded.bytes, previous, buffers.dot_buffer()));
    EXPECT_EQ(decoded.form, Form::Changes);
    EXPECT_EQ(decoded.screen, 4);
    EXPECT_EQ(decoded.palette.size, 8);
    EXPECT_TRUE(std::ranges::equal(decoded.palette.view(), page_rasters::LEVEL1_PALETTE));
    EXPECT_EQ(buffers.dots, held);
}

TEST(FrameEncode, OneColourWithoutAPreviousFrameIs942Runs)
{
    Buffers buffers;
    const Bytes page(DOTS, 1);
    auto encoded = MUST(encode(TWO_COLOURS, 0, page, std::nullopt, buffers.out()));

    EXPECT_EQ(encoded.form, Form::Runs);
    // The head is two colours, black, white, screen colour 0 and form 1. Pairs of value 1 follow:
    // 941 x 255 + 45 = 240,000 dots.
    Bytes expected = { 2, 0, 0, 0, 255, 255, 255, 0, 1 };
    for (int i = 0; i < 941; ++i)
        expected.insert(expected.end(), { 1, 255 });
    expected.insert(expected.end(), { 1, 45 });
    EXPECT_EQ(copy(encoded.bytes), expected);

    MUST(decode(encoded.bytes, std::nullopt, buffers.dot_buffer()));
    EXPECT_EQ(buffers.dots, page);
}

TEST(FrameEncode, AlternatingDotsAreSentRaw)
{
    Buffers buffers;
    Bytes page(DOTS);
    for (std::size_t i = 0; i < DOTS; ++i)
        page[i] = static_cast<std::uint8_t>(i % 2);
    // Runs would take 480,000 bytes; against every other dot changed,
    // changes would take 600,000.
    Bytes half_changed(DOTS);
    // One dot in four differs, which makes 60,000 groups of a four-byte header and one dot. These
    // 300,000 bytes are already past the longest frame allowed, so the changes form is out here
    // too.
    for (std::size_t i = 0; i < DOTS; ++i)
        half_changed[i] = static_cast<std::uint8_t>(i % 4 == 0 ? 1 - page[i] : page[i]);

    const std::optional<Held> previous_frames[] = { std::nullopt, Held { 3, half_changed } };
    for (const auto& previous : previous_frames) {
        auto encoded = MUST(encode(TWO_COLOURS, 1, page, previous, buffers.out()));
        EXPECT_EQ(encoded.form, Form::Raw);
        ASSERT_EQ(encoded.bytes.size(), TWO_COLOUR_HEAD_BYTES + DOTS);
        EXPECT_EQ(encoded.bytes[TWO_COLOUR_HEAD_BYTES - 1], 0);
        EXPECT_EQ(copy(encoded.bytes.subspan(TWO_COLOUR_HEAD_BYTES)), page);
        // Decoded with nothing held even when the encoder had a previous frame: a raw frame does
        // not refer to one.
        MUST(decode(encoded.bytes, std::nullopt, buffers.dot_buffer()));
        EXPECT_EQ(buffers.dots, page);
    }
}

TEST(FrameEncode, OnlyAFormPastTheLongestRawFrameIsReplacedByRaw)
{
    // Against the inverse every dot changes: four groups carrying all the
    // dots, 20 bytes longer than raw but within 240,099 bytes, so kept.
    Buffers buffers;
    Bytes page(DOTS);
    Bytes inverse(DOTS);
    for (std::size_t i = 0; i < DOTS; ++i) {
        page[i] = static_cast<std::uint8_t>(i % 2);
        inverse[i] = static_cast<std::uint8_t>(1 - page[i]);
    }
    // The limit is that of a raw frame with 32 colours, 99 + 240,000 bytes, and not the size this
    // page would have raw, 240,009. The changes frame has 240,029 and lies between the two.
    auto encoded = MUST(encode(TWO_COLOURS, 1, page, Held { 3, inverse }, buffers.out()));
    EXPECT_EQ(encoded.form, Form::Changes);
    EXPECT_EQ(encoded.bytes.size(), TWO_COLOUR_HEAD_BYTES + 4 + 4 * 4 + DOTS);
    MUST(decode(encoded.bytes, Held { 3, inverse }, buffers.dot_buffer()));
    EXPECT_EQ(buffers.dots, page);
}

TEST(FrameEncode, APreviousFrameOfAnotherSizeIsIgnored)
{
    Buffers buffers;
    const Bytes page(DOTS, 1);
    const Bytes short_previous(DOTS - 1, 1);
    // The dots that are there all equal the new page, so a comparison would find almost nothing
    // changed. The encoder passes over a previous frame of the wrong size without an error and
    // works as if there were none.
    auto encoded = MUST(encode(TWO_COLOURS, 0, page, Held { 0, short_previous }, buffers.out()));
    EXPECT_EQ(encoded.form, Form::Runs);
    EXPECT_EQ(encoded.bytes.size(), TWO_COLOUR_HEAD_BYTES + 942 * 2);
}

TEST(FrameEncode, RunsAreMeasuredOnlyFrom1885BytesOfChanges)
{
    Buffers buffers;
    const Bytes previous(DOTS, 0);
    // One group replacing the first `changed` dots, then four skips:
    // head 9 + id 4 + group 4 + changed + 4 x 4.
    for (auto [changed, frame_bytes, measured] :
        { std::tuple { 1'851u, 1'884u, false }, std::tuple { 1'852u, 1'885u, true } }) {
        Bytes page(DOTS, 0);
        std::fill_n(page.begin(), changed, 1);
        auto encoded = MUST(encode(TWO_COLOURS, 0, page, Held { 9, previous }, buffers.out()));
        // The runs form (9 + 942 x 2 = 1,893 bytes) cannot win either way.
        EXPECT_EQ(encoded.form, Form::Changes);
        // 9 + 4 + 4 + 1,851 + 16 = 1,884, and one more changed dot gives 1,885.
        EXPECT_EQ(encoded.bytes.size(), frame_bytes);
        // The runs of a page take at least 942 pairs, 1,884 bytes before any head. A whole changes
        // frame of up to 1,884 bytes is therefore shorter than any runs frame, and measuring the
        // runs could not alter the choice.
        EXPECT_EQ(encoded.runs_measured, measured) << changed;
        MUST(decode(encoded.bytes, Held { 9, previous }, buffers.dot_buffer()));
        EXPECT_EQ(buffers.dots, page);
    }
}

TEST(FrameEncode, TheShorterOfChangesAndRunsIsKeptRunsOnATie)
{
    Buffers buffers;
    const Bytes previous(DOTS, 0);
    // k blocks of 254 unchanged dots and one changed dot, then unchanged
    // dots to the end. Changes: id, k groups of 5 bytes, skips of the rest.
    // Runs: two pairs per block, pairs of 255 for the rest.
    for (std::size_t blocks : { 623u, 624u, 625u }) {
        Bytes page(DOTS, 0);
        // The last dot of each block of 255 is the changed one.
        for (std::size_t b = 0; b < blocks; ++b)
            page[b * 255 + 254] = 1;
        const std::size_t rest = DOTS - 255 * blocks;
        // Adding 65,534 before the division rounds up, so a rest that does not fill a skip still
        // counts as one group.
        const std::size_t changes_bytes
            = TWO_COLOUR_HEAD_BYTES + 4 + 5 * blocks + 4 * ((rest + 65'534) / 65'535);
        const std::size_t runs_bytes = TWO_COLOUR_HEAD_BYTES + 4 * blocks + 2 * ((rest + 254) / 255);

        auto encoded = MUST(encode(TWO_COLOURS, 0, page, Held { 1, previous }, buffers.out()));
        EXPECT_TRUE(encoded.runs_measured);
        // The three block counts lie around the crossing point. 623 blocks give 3,136 bytes of
        // changes against 3,139 of runs, 624 give 3,141 for both, and 625 give 3,146 against
        // 3,143. Only the first may be sent as changes.
        EXPECT_EQ(encoded.form, changes_bytes < runs_bytes ? Form::Changes : Form::Runs) << blocks;
        EXPECT_EQ(encoded.bytes.size(), std::min(changes_bytes, runs_bytes)) << blocks;
        MUST(decode(encoded.bytes, Held { 1, previous }, buffers.dot_buffer()));
        EXPECT_EQ(buffers.dots, page);
    }
}

TEST(FrameEncode, ChangesPastTheRawSizeGiveWayToRuns)
{
    Buffers buffers;
    const page_rasters::Dots previous = page_rasters::noise(5);
    const Bytes page(DOTS, 3);
    std::vector<Rgb> palette(32);
    auto encoded = MUST(encode(palette, 0, page, Held { 2, previous }, buffers.out()));
    EXPECT_EQ(encoded.form, Form::Runs);
    // Size byte, 32 x 3 colour bytes, screen and form, then 942 pairs: 1,983 bytes. The page has a
    // single colour, so its runs stay short whatever the previous frame held.
    EXPECT_EQ(encoded.bytes.size(), 1 + 96 + 2 + 942 * 2);
}

// The encoder as plainly as it can be written, dot by dot, to hold the
// word-at-a-time one to.
Bytes reference_encode(
    std::span<const Rgb> palette, std::uint8_t screen, const Bytes& dots, const std::optional<Held>& previous)
{
    Bytes head { static_cast<std::uint8_t>(palette.size()) };
    for (const Rgb& colour : palette)
        head.insert(head.end(), colour.begin(), colour.end());
    head.push_back(screen);

    Bytes runs = head;
    runs.push_back(1);
    for (std::size_t i = 0; i < DOTS;) {
        std::size_t n = 1;
        // A run ends at 255 dots because its count is one byte; a longer stretch goes on in the
        // next pair with the same value.
        while (n < 255 && i + n < DOTS && dots[i + n] == dots[i])
            ++n;
        runs.insert(runs.end(), { dots[i], static_cast<std::uint8_t>(n) });
        i += n;
    }
    Bytes chosen = runs;
    if (previous.has_value() && previous->dots.size() == DOTS) {
        Bytes changes = head;
        changes.push_back(2);
        append_u32(changes, previous->id);
        // Each round moves on: a skip that stops short of 65,535 has met a changed dot or the end
        // of the page, so skip and length are never both 0. A skip that reaches 65,535 may still
        // be followed by changed dots in the same group.
        for (std::size_t i = 0; i < DOTS;) {
            std::size_t skip = 0;
            while (skip < 65'535 && i + skip < DOTS && dots[i + skip] == previous->dots[i + skip])
                ++skip;
            std::size_t length = 0;
            while (length < 65'535 && i + skip + length < DOTS
                && dots[i + skip + length] != previous->dots[i + skip + length])
                ++length;
            append_u16(changes, skip);
            append_u16(changes, length);
            changes.insert(changes.end(), dots.begin() + static_cast<std::ptrdiff_t>(i + skip),
                dots.begin() + static_cast<std::ptrdiff_t>(i + skip + length));
            i += skip + length;
        }
        // The strict comparison gives a tie to the runs. The first test states the limit below
        // which the runs are not measured; it does not alter the outcome, since a runs frame is
        // longer than that in any case.
        if (changes.size() < 1'885 || changes.size() < runs.size()) chosen = changes;
    }
    // Reached only when the better of the two forms is still too long. Raw always fits, as
    // MAX_FRAME_BYTES has room for the largest head and the full page.
    if (chosen.size() > MAX_FRAME_BYTES) {
        chosen = head;
        chosen.push_back(0);
        chosen.insert(chosen.end(), dots.begin(), dots.end());
    }
    return chosen;
}

TEST(FrameEncode, MatchesThePlainEncoderOnEdgesAndRandomFrames)
{
    // The seed differs from run to run and is printed with each failure, so a failing frame can be
    // made again by setting it here.
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    const std::vector<Rgb> palette(32);

    // Stretches placed on the limits: a changed stretch right after a full
    // skip, one of 65,535 and one of 65,536 dots, runs of 254 to 256 and 510
    // dots, a change in the last dot, one in the last word only.
    std::vector<std::pair<Bytes, Bytes>> frames; // (previous, next)
    // Builds a page of zeros with ones in the given (start, length) stretches. Against the page of
    // zeros these are exactly the changed dots.
    auto edit = [](std::vector<std::pair<std::size_t, std::size_t>> stretches) {
        Bytes dots(DOTS, 0);
        for (auto [at, length] : stretches)
            std::fill_n(dots.begin() + static_cast<std::ptrdiff_t>(at), length, 1);
        return dots;
    };
    const Bytes zeros(DOTS, 0);
    // A stretch of 65,535 dots just fits one group, while 65,536 need a second group with skip 0
    // and length 1. The stretch of 63 dots ends one short of the page, which leaves a single
    // unchanged dot to skip at the end.
    for (const auto& stretches : std::vector<std::vector<std::pair<std::size_t, std::size_t>>> {
             { { 65'535, 10 } },
             { { 65'534, 1 }, { 65'536, 1 } },
             { { 0, 65'535 } },
             { { 100, 65'536 } },
             { { 1000, 254 }, { 2000, 255 }, { 3000, 256 }, { 4000, 510 } },
             { { DOTS - 1, 1 } },
             { { DOTS - 64, 63 } },
             { { 131'070, 65'535 }, { 196'605, 1 } },
         })
        frames.emplace_back(zeros, edit(stretches));

    // Pictures: raw against nothing and against another picture.
    frames.emplace_back(page_rasters::noise(1), page_rasters::noise(2));

    // Random pages of long runs, each with sparse changes or a new page.
    for (int n = 0; n < 40; ++n) {
        Bytes previous(DOTS);
        std::uint8_t value = 0;
        const unsigned run_rate = 1 + random() % 600;
        for (auto& dot : previous) {
            // A new value is drawn for one dot in run_rate on average, so a rate of 1 gives noise
            // and 600 gives long runs. The values stay below 16, inside the palette of 32.
            if (random() % run_rate == 0) value = static_cast<std::uint8_t>(random() % 16);
            dot = value;
        }
        Bytes next = previous;
        // At a rate of 1 each dot is drawn again, which makes a new page; at 5,000 about 48 dots
        // are.
        const unsigned change_rate = 1 + random() % 5000;
        for (std::size_t i = 0; i < DOTS; ++i) {
            if (random() % change_rate == 0) next[i] = static_cast<std::uint8_t>(random() % 16);
        }
        frames.emplace_back(previous, next);
    }

    Buffers buffers;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const auto& [previous, next] = frames[f];
        // Each page is encoded twice, alone and against its previous page, so that the choice
        // between forms is compared both with and without changes in play.
        for (const std::optional<Held>& held :
            { std::optional<Held> {}, std::optional<Held> { Held { 5, previous } } }) {
            auto encoded = MUST(encode(palette, 3, next, held, buffers.out()));
            ASSERT_EQ(copy(encoded.bytes), reference_encode(palette, 3, next, held))
                << "seed " << seed << ", frame " << f << (held ? " against the previous" : " alone");
            // Equal bytes show only that the two encoders agree. Decoding shows that the frame
            // also gives back the page.
            MUST(decode(encoded.bytes, held, buffers.dot_buffer()));
            ASSERT_EQ(buffers.dots, next) << "seed " << seed << ", frame " << f;
        }
    }
}

// --- Decoding ---------------------------------------------------------------

TEST(FrameDecode, DisplaysEachError)
{
    // The texts are compared in full, so a reworded message has to be changed here as well.
    EXPECT_EQ(display(FrameError::BadPalette), "palette of no colours or more than 32");
    EXPECT_EQ(display(FrameError::IndexOutsidePalette), "an index outside the palette");
    EXPECT_EQ(display(FrameError::UnknownForm), "an unknown form");
    EXPECT_EQ(display(FrameError::NotFilled), "dots that do not fill the page");
    EXPECT_EQ(display(FrameError::EmptyRun), "an empty run or group");
    EXPECT_EQ(display(FrameError::NotHeld), "changes against a frame not held");
}

TEST(FrameDecode, RefusesBrokenFrames)
{
    const Bytes held_dots(DOTS, 1);
    Bytes held_five = held_dots;
    // A held dot that is valid under one palette can lie outside a smaller one. This one is never
    // replaced by the frame, so the decoder must also check the dots it keeps.
    held_five[123'456] = 5;
    const Bytes short_held(DOTS - 1, 1);
    const Held held { 7, held_dots };

    auto with = [](Bytes bytes, std::initializer_list<std::uint8_t> more) {
        bytes.insert(bytes.end(), more);
        return bytes;
    };
    auto raw = [](std::size_t colours, std::size_t dots, std::uint8_t value) {
        Bytes bytes = frame_head(colours, 0, 0);
        bytes.insert(bytes.end(), dots, value);
        return bytes;
    };
    auto changes = [](std::uint32_t id) {
        Bytes bytes = frame_head(2, 0, 2);
        append_u32(bytes, id);
        return bytes;
    };
    // Complete and valid against a held frame of id 7. The rows that use it therefore fail for
    // what they alter, the held frame or one extra byte at the end.
    Bytes after_full_skips = skips_frame(2, DOTS);
    Bytes group_too_long = changes(7);
    append_u16(group_too_long, 239'999);
    append_u16(group_too_long, 2);
    group_too_long.insert(group_too_long.end(), { 1, 1 });
    // The group announces three dots and only two bytes follow.
    Bytes group_cut_short = changes(7);
    append_u16(group_cut_short, 0);
    append_u16(group_cut_short, 3);
    group_cut_short.insert(group_cut_short.end(), { 1, 1 });

    // The runs stop one dot before the end and the last one covers two, so it crosses the end. In
    // run_after_full the page is already full when one more run begins.
    std::vector<std::size_t> run_past = counts_to(239'999);
    run_past.push_back(2);
    std::vector<std::size_t> run_after_full = counts_to(DOTS);
    run_after_full.push_back(1);
    std::vector<std::size_t> zero_run = { 255, 0 };
    Bytes run_of_two = runs_frame(counts_to(DOTS));
    // Byte 0 of pair 500 is its dot value, so a single run in the middle gets index 2 under a
    // palette of two.
    run_of_two[TWO_COLOUR_HEAD_BYTES + 2 * 500] = 2;

    struct Case {
        const char* name;
        Bytes frame;
        std::optional<Held> held;
        FrameError error;
    };
    // Some rows break more than one rule and so fix the order of the checks. A palette size of 33
    // is refused before the missing colours are noticed, and a screen colour of 2 before the
    // missing dots. A run of count 0 is an empty run, although the page is not full either.
    const Case cases[] = {
        { "empty frame", {}, std::nullopt, FrameError::NotFilled },
        { "palette size 0", { 0 }, std::nullopt, FrameError::BadPalette },
        { "palette size 33", { 33, 0, 0, 0 }, std::nullopt, FrameError::BadPalette },
        { "palette cut short", { 2, 0, 0, 0, 0, 0 }, std::nullopt, FrameError::NotFilled },
        { "no form byte", { 1, 0, 0, 0, 0 }, std::nullopt, FrameError::NotFilled },
        { "screen colour = n", { 2, 0, 0, 0, 0, 0, 0, 2, 0 }, std::nullopt, FrameError::IndexOutsidePalette },
        { "form 3", frame_head(2, 1, 3), std::nullopt, FrameError::UnknownForm },
        { "form 255 with a body", with(frame_head(2, 1, 255), { 1, 2 }), std::nullopt,
            FrameError::UnknownForm },
        { "raw 239,999 dots", raw(2, DOTS - 1, 0), std::nullopt, FrameError::NotFilled },
        { "raw 240,001 dots", raw(2, DOTS + 1, 0), std::nullopt, FrameError::NotFilled },
        { "raw dot = n", raw(2, DOTS, 2), std::nullopt, FrameError::IndexOutsidePalette },
        { "runs without pairs", frame_head(2, 0, 1), std::nullopt, FrameError::NotFilled },
        { "runs with half a pair", with(runs_frame(counts_to(DOTS)), { 1 }), std::nullopt,
            FrameError::NotFilled },
        { "runs to 239,999", runs_frame(counts_to(DOTS - 1)), std::nullopt, FrameError::NotFilled },
        { "runs to 240,001", runs_frame(counts_to(DOTS + 1)), std::nullopt, FrameError::NotFilled },
        { "run passing the end", runs_frame(run_past), std::nullopt, FrameError::NotFilled },
        { "run after the end", runs_frame(run_after_full), std::nullopt, FrameError::NotFilled },
        { "run of count 0", runs_frame(zero_run), std::nullopt, FrameError::EmptyRun },
        { "run value = n", run_of_two, std::nullopt, FrameError::IndexOutsidePalette },
        { "changes without id", with(frame_head(2, 0, 2), { 0, 0, 7 }), held, FrameError::NotFilled },
        { "changes, nothing held", after_full_skips, std::nullopt, FrameError::NotHeld },
        { "changes, id one higher", after_full_skips, Held { 6, held_dots }, FrameError::NotHeld },
        { "changes, held of 239,999", after_full_skips, Held { 7, short_held }, FrameError::NotHeld },
        { "changes, group 0/0", with(changes(7), { 0, 0, 0, 0 }), held, FrameError::EmptyRun },
        { "changes, no groups", changes(7), held, FrameError::NotFilled },
        { "changes, group header cut", with(changes(7), { 0, 1, 0 }), held, FrameError::NotFilled },
        { "changes to 239,000", skips_frame(2, 239'000), held, FrameError::NotFilled },
        { "changes, one byte more", with(after_full_skips, { 0 }), held, FrameError::NotFilled },
        { "changes, group past the end", group_too_long, held, FrameError::NotFilled },
        { "changes, group cut short", group_cut_short, held, FrameError::NotFilled },
        { "changes keep a dot of 5 under 4 colours", skips_frame(4, DOTS), Held { 7, held_five },
            FrameError::IndexOutsidePalette },
    };
    Buffers buffers;
    for (const Case& c : cases) {
        auto decoded = decode(c.frame, c.held, buffers.dot_buffer());
        // Stops at the first frame that is accepted, because the next line calls error(), which
        // needs a failed result.
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error(), c.error) << c.name << ": " << display(decoded.error());
    }
}

TEST(FrameDecode, AcceptsTheBoundaryFrames)
{
    Buffers buffers;
    const Bytes held_dots(DOTS, 3);
    // 941 runs of 255 and one of 45.
    std::vector<std::size_t> counts(941, 255);
    counts.push_back(45);
    auto runs = MUST(decode(runs_frame(counts), std::nullopt, buffers.dot_buffer()));
    EXPECT_EQ(runs.form, Form::Runs);
    EXPECT_EQ(buffers.dots, Bytes(DOTS, 1));

    // Skips of 65,535 three times and 43,395 once reproduce the held frame,
    // under a palette that covers its dots exactly.
    auto changes = MUST(decode(skips_frame(4, DOTS), Held { 7, held_dots }, buffers.dot_buffer()));
    EXPECT_EQ(changes.form, Form::Changes);
    EXPECT_EQ(buffers.dots, held_dots);

    // A group that replaces without skipping, ending on the last dot.
    Bytes frame = frame_head(4, 2, 2);
    append_u32(frame, 7);
    append_u16(frame, 65'535);
    append_u16(frame, 0);
    append_u16(frame, 65'535);
    append_u16(frame, 0);
    append_u16(frame, 65'535);
    append_u16(frame, 0);
    // 3 x 65,535 + 43,393 = 239,998, so two dots are left. The next group has skip 0 and length 2
    // and is valid, since only a group with both at 0 counts as empty.
    append_u16(frame, 43'393);
    append_u16(frame, 0);
    append_u16(frame, 0);
    append_u16(frame, 2);
    frame.insert(frame.end(), { 0, 2 });
    auto last_two = MUST(decode(frame, Held { 7, held_dots }, buffers.dot_buffer()));
    EXPECT_EQ(last_two.screen, 2);
    Bytes expected = held_dots;
    expected[DOTS - 2] = 0;
    expected[DOTS - 1] = 2;
    EXPECT_EQ(buffers.dots, expected);
}

// --- Round trips over page rasters -----------------------------------------

// Encodes a sequence of images the way the core does (each against the
// previous one, ids counting up) and decodes it the way the interface does
// (against its own held frame); every image must come back bit for bit.
class RoundTrip {
public:
    void send(std::span<const Rgb> palette, std::uint8_t screen, const page_rasters::Dots& dots)
    {
        std::optional<Held> previous;
        // On the first call nothing is held, so the encoder has no previous frame to refer to. The
        // id and the dots are those of the last frame sent, and both are replaced only after
        // encoding.
        if (!m_core_held.empty()) previous = Held { m_id, m_core_held };
        auto encoded = MUST(encode(palette, screen, dots, previous, m_buffers.out()));
        m_forms_seen[static_cast<std::size_t>(encoded.form)] = true;
        m_core_held = dots;
        // Counting up before the encoding would name an id the receiver does not have yet. The
        // first call leaves 0, the second makes it 1, and so on.
        if (m_sent++ > 0) ++m_id; // the first frame of a page key has id 0

        std::optional<Held> held;
        if (!m_interface_held.empty()) held = Held { m_interface_id, m_interface_held };
        auto decoded = decode(encoded.bytes, held, m_buffers.dot_buffer());
        // A failed ASSERT leaves only send, so the calling test goes on, with the receiver still
        // holding the older frame.
        ASSERT_TRUE(decoded.has_value()) << display(decoded.error());
        ASSERT_EQ(decoded->form, encoded.form);
        ASSERT_TRUE(std::ranges::equal(decoded->palette.view(), palette));
        ASSERT_EQ(decoded->screen, screen);
        ASSERT_TRUE(m_buffers.dots == dots) << "frame " << m_id << " differs after decoding";
        // The decoded dots become the held frame without a copy. In exchange the buffer gets the
        // old held vector, which is empty after the first call, so it must be brought back to DOTS
        // before the next dot_buffer().
        std::swap(m_interface_held, m_buffers.dots);
        m_buffers.dots.resize(DOTS);
        m_interface_id = m_id;
    }

    bool saw(Form form) const { return m_forms_seen[static_cast<std::size_t>(form)]; }

private:
    Buffers m_buffers;
    // Sender and receiver keep their own dots and id, so a page that is decoded wrongly cannot be
    // hidden by sharing one copy.
    page_rasters::Dots m_core_held;
    page_rasters::Dots m_interface_held;
    std::uint32_t m_id = 0;
    std::uint32_t m_interface_id = 0;
    std::size_t m_sent = 0;
    // Indexed by the number of the form, 0 to 2, the same number that stands in the frame.
    std::array<bool, 3> m_forms_seen {};
};

std::map<std::uint32_t, page_rasters::Glyph> font()
{
    return page_rasters::load_glyphs(BRIMTAL_SOURCE_DIR "/fonts/bedstead/bedstead-glyphs.tsv");
}

TEST(FrameRoundTrip, SyntheticPagesAsRawRunsAndChanges)
{
    const page_rasters::Painter painter(font());
    // One trip runs through all four seeds, so the first page of a seed is encoded against the
    // last page of the seed before it, and ids go on counting.
    RoundTrip trip;
    std::vector<Rgb> palette32(32);
    for (std::size_t i = 0; i < palette32.size(); ++i)
        palette32[i] = { static_cast<std::uint8_t>(i * 8), 0, 0 };

    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        page_rasters::Page page = page_rasters::synthetic_page(seed);
        trip.send(page_rasters::LEVEL1_PALETTE, 0, painter.paint(page, true));
        trip.send(page_rasters::LEVEL1_PALETTE, 0, painter.paint(page, false)); // flashing phase
        trip.send(page_rasters::LEVEL1_PALETTE, 0, painter.paint(page, false)); // unchanged
        // A hex escape takes in all hex digits that follow it. The T and the space end these two;
        // a text starting with a digit or a letter from A to F would become part of the escape.
        page_rasters::set_row(page, 0, " P100 \x03TELETEXT 1\x07 12:34:57");    // the clock ticks
        trip.send(page_rasters::LEVEL1_PALETTE, 0, painter.paint(page, true));
        trip.send(palette32, 31, page_rasters::noise(seed)); // a picture page
        // Returns from the picture to a page with a smaller palette and another screen colour, so
        // the held dots of the picture must not come through.
        trip.send(page_rasters::LEVEL1_PALETTE, 1, painter.paint(page, true));
    }
    EXPECT_TRUE(trip.saw(Form::Raw));
    EXPECT_TRUE(trip.saw(Form::Runs));
    EXPECT_TRUE(trip.saw(Form::Changes));
}

TEST(FrameRoundTrip, RealPagesAsRunsAndChanges)
{
    const std::filesystem::path folder
        = std::filesystem::path(BRIMTAL_TESTDATA_DIR) / "tti" / "teefax-mirror";
    // Has to come before the folder is opened, since directory_iterator throws for a folder that
    // does not exist.
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".tti") files.push_back(entry.path());
    }
    // The order of a directory listing is unspecified; sorting makes the sample below the same on
    // each machine.
    std::ranges::sort(files);
    // Also protects the loop below: with fewer than 40 files its step would be 0 and it would not
    // end.
    ASSERT_GE(files.size(), 40u);

    const page_rasters::Painter painter(font());
    RoundTrip trip;
    // Takes at least 40 files spread over the folder. With 1,000 files the step is 25 and 40 are
    // taken; with 79 the step is 1 and all are.
    for (std::size_t i = 0; i < files.size(); i += files.size() / 40) {
        const page_rasters::Page page = page_rasters::tti_page(files[i].string());
        trip.send(page_rasters::LEVEL1_PALETTE, 0, painter.paint(page, true));
        trip.send(page_rasters::LEVEL1_PALETTE, 0, painter.paint(page, false));
    }
    EXPECT_TRUE(trip.saw(Form::Runs));
    EXPECT_TRUE(trip.saw(Form::Changes));

    // Each page on its own, with nothing held: the same dots as raw frames.
    Buffers buffers;
    const page_rasters::Dots dots = painter.paint(page_rasters::tti_page(files.front().string()), true);
    // The head holds eight greys instead of the page's own palette. Only the number of colours
    // matters here, as the dots are indices and the colours are not compared.
    Bytes raw = frame_head(8, 0, 0);
    raw.insert(raw.end(), dots.begin(), dots.end());
    MUST(decode(raw, std::nullopt, buffers.dot_buffer()));
    EXPECT_EQ(buffers.dots, dots);
}

} // namespace

} // namespace frame_image_test
