/*
 * Checks `parse` against frames built by record_writer and fragment_builder: what is written must
 * come back equal, and each refusal must carry the expected `RecordError`. Well-formed records go
 * through `record_writer::frame`, while hand-made or cut bodies go through `parse_as`, which
 * frames raw bytes so that the body rules are reached. The tables put values on both sides of a
 * limit, and some cases break two rules at once to pin down which one the parser reports first.
 * The tests share no mutable state, so their order does not matter.
 */
#include "brimtal_audio/record/record.hpp"

#include "record_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace brimtal_audio::record {
namespace record_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Size, total and count are taken as given and not reconciled, so a case can state a count that
// disagrees with its samples. With 1000-byte blocks of 500 samples, 1001 samples need 3 blocks.
Definition pcm(std::uint16_t block_size, std::uint32_t total_samples, std::uint16_t block_count)
{
    return { .handle = 3,
        .generation = 0x1234,
        .stamp = 0xA0B0C0D0,
        .codec = Codec::Pcm,
        .rate_hz = 22050,
        .block_size = block_size,
        .total_samples = total_samples,
        .block_count = block_count };
}

// Each field is within its limits, so when a test changes one field of the written body, a refusal
// can only come from that field.
Control start_control()
{
    return { .channel = 0,
        .sequence = 1,
        .operation = Operation::Start,
        .handle = 1,
        .generation = 0,
        .gain = 100,
        .fade_ms = 0,
        .flags = 0,
        .duck = 0,
        .page = std::nullopt };
}

// The frame is a temporary that is gone on return. A Blocks record views its frame, so the data of
// one parsed here must not be read; the Blocks test keeps its frame in a local instead.
std::expected<Record, RecordError> parse_as(std::uint8_t kind, const Bytes& body)
{
    return parse(fragment_builder::frame(kind, body));
}

TEST(RecordParse, EachKindComesBackAsWritten)
{
    // An Opus block covers 960 samples at 48 kHz, so 144'000 samples make 150 blocks.
    Definition opus { .handle = 255,
        .generation = 65535,
        .stamp = 7,
        .codec = Codec::Opus,
        .rate_hz = 48000,
        .block_size = 160,
        .total_samples = 144'000,
        .block_count = 150 };
    const Bytes data { 1, 2, 3, 4, 5, 6, 7 };
    // Many values sit at the end of their range, such as handle 255, sequence 65535, fade 10'000
    // and page 0x899, so a field written or read too narrow makes the records unequal. The second
    // IMA definition, with no samples and no blocks, is a live sound.
    const Record records[] = {
        pcm(1000, 1001, 3),
        opus,
        Definition { .codec = Codec::ImaAdpcm, .rate_hz = 8000, .block_size = 256, .total_samples = 506, .block_count = 2 },
        Definition { .codec = Codec::ImaAdpcm, .rate_hz = 48000, .block_size = 512, .total_samples = 0, .block_count = 0 },
        Blocks { .handle = 9, .generation = 2, .first = 40, .data = data },
        start_control(),
        Control { .channel = 3,
            .sequence = 65535,
            .operation = Operation::Gain,
            .handle = 0,
            .generation = 0,
            .gain = 0,
            .fade_ms = 10'000,
            .flags = 7,
            .duck = 6,
            .page = 0x899 },
    };
    for (const Record& r : records) {
        const Bytes frame = record_writer::frame(r); // a Blocks record views it
        const auto parsed = parse(frame);
        // Must end the test on a refusal, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << r.index();
        EXPECT_EQ(*parsed, r);
    }
    // The rate travels as an index and comes back in hertz.
    const auto d = std::get<Definition>(*parse(record_writer::frame(pcm(2, 1, 1))));
    EXPECT_EQ(d.rate_hz, 22050u);
    EXPECT_FALSE(d.live());
}

// The double faults fix the order of the checks: rate index, block size, the rate Opus allows,
// block count. A rate index outside the table wins over a 999-byte PCM block, but Opus at 44100 Hz
// with 200-byte blocks is refused for its block size, since that rate is in the table and only the
// codec rules it out.
TEST(RecordParse, DefinitionRules)
{
    struct Case {
        const char* name;
        Definition definition;
        std::optional<RecordError> error;
    };
    // Takes the definition by value, so the shared `opus` and `ima` bases stay as they are for the
    // next case.
    auto with = [](Definition d, auto change) {
        change(d);
        return d;
    };
    const Definition opus { .codec = Codec::Opus, .rate_hz = 48000, .block_size = 100, .total_samples = 960, .block_count = 1 };
    // A 256-byte IMA block has a 4-byte header that holds the first sample, then two samples a
    // byte: 1 + 252 * 2 = 505. A 512-byte block holds 1017, so 1018 samples need 2 blocks.
    const Definition ima { .codec = Codec::ImaAdpcm, .rate_hz = 16000, .block_size = 256, .total_samples = 505, .block_count = 1 };
    // Rate 1 is not in the table, so the writer emits index 8. The huge sound would need over
    // eight million blocks, which no 16-bit count can state. With an unknown codec the size and
    // count rules do not apply: 77 blocks of 7 bytes for 5 samples pass.
    const Case cases[] = {
        { "PCM 1000", pcm(1000, 500, 1), std::nullopt },
        { "PCM 2", pcm(2, 3, 3), std::nullopt },
        { "PCM 999", pcm(999, 500, 2), RecordError::invalid("block size") },
        { "PCM 1001", pcm(1001, 500, 1), RecordError::invalid("block size") },
        { "PCM 0", pcm(0, 0, 0), RecordError::invalid("block size") },
        { "IMA 256", ima, std::nullopt },
        { "IMA 512", with(ima, [](Definition& d) { d.block_size = 512; d.total_samples = 1018; d.block_count = 2; }), std::nullopt },
        { "IMA 300", with(ima, [](Definition& d) { d.block_size = 300; }), RecordError::invalid("block size") },
        { "Opus 160", with(opus, [](Definition& d) { d.block_size = 160; }), std::nullopt },
        { "Opus 0", with(opus, [](Definition& d) { d.block_size = 0; }), RecordError::invalid("block size") },
        { "Opus 161", with(opus, [](Definition& d) { d.block_size = 161; }), RecordError::invalid("block size") },
        { "Opus 44100", with(opus, [](Definition& d) { d.rate_hz = 44100; }), RecordError::invalid("sample rate") },
        { "Opus 44100 block size first", with(opus, [](Definition& d) { d.rate_hz = 44100; d.block_size = 200; }),
            RecordError::invalid("block size") },
        { "rate index 8", with(pcm(2, 1, 1), [](Definition& d) { d.rate_hz = 1; }), RecordError::invalid("sample rate") },
        { "rate before block size", with(pcm(999, 1, 1), [](Definition& d) { d.rate_hz = 1; }),
            RecordError::invalid("sample rate") },
        { "block count low", pcm(1000, 1001, 2), RecordError::invalid("block count") },
        { "block count high", pcm(1000, 1000, 3), RecordError::invalid("block count") },
        { "block size before count", pcm(1001, 1, 9), RecordError::invalid("block size") },
        { "live", pcm(1000, 0, 0), std::nullopt },
        { "live with blocks", pcm(1000, 0, 1), RecordError::invalid("block count") },
        { "huge sound", with(ima, [](Definition& d) { d.total_samples = 0xFFFF'FFFF; d.block_count = 0xFFFF; }),
            RecordError::invalid("block count") },
        { "unknown codec", with(pcm(7, 5, 77), [](Definition& d) { d.codec = Codec::Unknown; }), std::nullopt },
    };
    for (const Case& c : cases) {
        const auto parsed = parse(record_writer::frame(c.definition));
        if (c.error) {
            // error() is undefined on a result that holds a record, so a wrong success has to stop
            // the test here; the other branch can go on to the next case.
            ASSERT_FALSE(parsed) << c.name;
            EXPECT_EQ(parsed.error(), *c.error) << c.name << ": " << parsed.error().field.text();
        } else {
            EXPECT_TRUE(parsed) << c.name << ": " << (parsed ? "" : parsed.error().field.text());
        }
    }
}

TEST(RecordParse, DefinitionExtensions)
{
    const Bytes fixed = record_writer::body(pcm(2, 1, 1));
    // An extension is a type byte, a length byte and that many bytes, appended to the 17 fixed
    // bytes.
    auto with = [&](const Bytes& tail) {
        Bytes b = fixed;
        b.insert(b.end(), tail.begin(), tail.end());
        return parse_as(1, b);
    };
    // Type 1 may hold 64 bytes and type 2 only 16. The arrays are two bytes longer than their
    // payload, for type and length, so the long ones are complete and fail for their length, not
    // for ending early.
    Bytes long_1 { 1, 64 };
    long_1.resize(66, 0xAA);
    Bytes too_long_1 { 1, 65 };
    too_long_1.resize(67, 0xAA);
    Bytes too_long_2 { 2, 17 };
    too_long_2.resize(19, 0xBB);

    // Later extensions of a type replace earlier ones; other types are skipped.
    const auto kept = with({ 1, 2, 0x10, 0x11, 9, 3, 0, 0, 0, 1, 1, 0x20, 2, 0, 2, 2, 0x30, 0x31 });
    ASSERT_TRUE(kept);
    // The frame is already gone at this point, so a Definition has to hold its extension bytes
    // itself, where a Blocks record only views its data.
    const auto& d = std::get<Definition>(*kept);
    ASSERT_TRUE(d.extension_1 && d.extension_2);
    EXPECT_EQ(Bytes(d.extension_1->view().begin(), d.extension_1->view().end()), Bytes { 0x20 });
    EXPECT_EQ(Bytes(d.extension_2->view().begin(), d.extension_2->view().end()), (Bytes { 0x30, 0x31 }));
    EXPECT_TRUE(with(long_1));
    EXPECT_FALSE(std::get<Definition>(*with({})).extension_1);

    EXPECT_EQ(with({ 1 }).error(), RecordError::ends_early()); // a body of 18 bytes
    // The empty extension of type 3 is passed over; the lone 7 after it lacks a length byte.
    EXPECT_EQ(with({ 3, 0, 7 }).error(), RecordError::ends_early());
    EXPECT_EQ(with({ 1, 5, 0, 0 }).error(), RecordError::ends_early());
    EXPECT_EQ(with(too_long_1).error(), RecordError::invalid("extension too long"));
    EXPECT_EQ(with(too_long_2).error(), RecordError::invalid("extension too long"));
    // Every fixed field cut short.
    for (std::size_t n = 0; n < DEFINITION_FIXED_BYTES; ++n)
        EXPECT_EQ(parse_as(1, Bytes(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(n))).error(),
            RecordError::ends_early())
            << n;
}

TEST(RecordParse, BlocksNeedAtLeastOneByte)
{
    // Handle, generation and first block number fill five bytes. With all five present the
    // complaint is about missing data; with four the body itself is cut.
    EXPECT_EQ(parse_as(2, { 1, 0, 2, 0, 3 }).error(), RecordError::invalid("no blocks"));
    EXPECT_EQ(parse_as(2, { 1, 0, 2, 0 }).error(), RecordError::ends_early());
    const Bytes frame = fragment_builder::frame(2, { 1, 0, 2, 0, 3, 0x77 });
    const auto one = parse(frame);
    ASSERT_TRUE(one);
    const auto& b = std::get<Blocks>(*one);
    EXPECT_EQ(b.handle, 1);
    EXPECT_EQ(b.generation, 2);
    EXPECT_EQ(b.first, 3);
    ASSERT_EQ(b.data.size(), 1u);
    EXPECT_EQ(b.data[0], 0x77);
}

TEST(RecordParse, ControlRules)
{
    const Bytes good = record_writer::body(start_control());
    ASSERT_EQ(good.size(), CONTROL_BYTES);
    struct Case {
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
        std::optional<RecordError> error;
    };
    // Offsets into the 14-byte body: channel 0, operation 3, gain 7, fade 8, flags 10, duck 11,
    // page 12. 0x2710 is 10'000, the longest fade. A page lies from 0x100 to 0x899 with its last
    // two hex digits 0 to 9, so 0x1A0 and 0x8FF fail, and 0xFFFF means no page.
    const Case cases[] = {
        { 0, { 3 }, std::nullopt },
        { 0, { 4 }, RecordError::invalid("channel") },
        { 3, { 0 }, RecordError::invalid("operation") },
        { 3, { 2 }, std::nullopt },
        { 3, { 3 }, std::nullopt },
        { 3, { 4 }, RecordError::invalid("operation") },
        { 7, { 101 }, RecordError::invalid("gain") },
        { 8, { 0x27, 0x10 }, std::nullopt },
        { 8, { 0x27, 0x11 }, RecordError::invalid("fade") },
        { 10, { 7 }, std::nullopt },
        { 10, { 8 }, RecordError::invalid("flags") },
        { 11, { 6 }, std::nullopt },
        { 11, { 7 }, RecordError::invalid("duck") },
        { 12, { 0x00, 0x9A }, RecordError::invalid("page") },
        { 12, { 0x01, 0xA0 }, RecordError::invalid("page") },
        { 12, { 0x08, 0xFF }, RecordError::invalid("page") },
        { 12, { 0x09, 0x00 }, RecordError::invalid("page") },
        { 12, { 0x01, 0x00 }, std::nullopt },
        { 12, { 0x08, 0x99 }, std::nullopt },
        { 12, { 0xFF, 0xFF }, std::nullopt },
    };
    for (const Case& c : cases) {
        Bytes b = good;
        // Overwrites in place, so the body keeps its length and cannot be refused for its size.
        std::ranges::copy(c.bytes, b.begin() + static_cast<std::ptrdiff_t>(c.offset));
        const auto parsed = parse_as(3, b);
        if (c.error) {
            ASSERT_FALSE(parsed) << c.offset;
            EXPECT_EQ(parsed.error(), *c.error) << c.offset << ": " << parsed.error().field.text();
        } else {
            EXPECT_TRUE(parsed) << c.offset << ": " << (parsed ? "" : parsed.error().field.text());
        }
    }
    Bytes page = good;
    page[12] = 0x01;
    page[13] = 0x00;
    EXPECT_EQ(std::get<Control>(*parse_as(3, page)).page, std::optional<std::uint16_t>(0x100));
    EXPECT_EQ(std::get<Control>(*parse_as(3, good)).page, std::nullopt);

    Bytes longer = good;
    longer.push_back(0);
    EXPECT_EQ(parse_as(3, longer).error(), RecordError::longer_than_fields());
    EXPECT_EQ(parse_as(3, Bytes(good.begin(), good.end() - 1)).error(), RecordError::ends_early());
    // A bad field is named even when the body is cut short after it.
    Bytes bad_then_short(good.begin(), good.begin() + 5);
    bad_then_short[0] = 9;
    EXPECT_EQ(parse_as(3, bad_then_short).error(), RecordError::invalid("channel"));
}

TEST(RecordParse, FrameAndKindRefusals)
{
    // The kind is refused with its number whatever the body holds, even when it is empty.
    EXPECT_EQ(parse_as(4, { 1, 2, 3 }).error(), RecordError::record_kind(4));
    EXPECT_EQ(parse_as(0, {}).error(), RecordError::record_kind(0));
    EXPECT_EQ(parse(fragment_builder::frame(3, record_writer::body(start_control()), 1)).error(),
        RecordError::version(1));
    auto damaged = record_writer::frame(start_control());
    // Flipped after the CRC-32 was appended, so the stored checksum no longer matches the bytes.
    damaged[5] ^= 0x40;
    EXPECT_EQ(parse(damaged).error(), RecordError::checksum());
    // Header and CRC-32 alone take 8 bytes, so two bytes cannot be a frame.
    EXPECT_EQ(parse(Bytes { 2, 3 }).error(), RecordError::ends_early());
}

} // namespace

} // namespace record_test
} // namespace brimtal_audio::record
