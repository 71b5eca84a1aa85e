/*
 * Checks the audio command codec by itself first and then inside the sound channel's frames. The
 * codec tests compare exact bytes, probe the limits of the fields and see that control commands
 * pass only where they are allowed. The channel tests send messages through a writer and a reader
 * and compare what comes out, and feed bad frames to the readers from memory. Refusals are
 * compared by their exact error, so a changed error text or a changed order of checks can fail a
 * test even where the input is still refused.
 */
#include "brimtal_base/testing/testdata.hpp"
#include "protocol/audio.hpp"
#include "protocol/sound.hpp"

#include "channel_test_util.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace protocol {
namespace audio_test {
namespace {

using audio::Audio;
using audio::Control;
using error::ProtocolError;

// A failed write is recorded but does not stop the test, so the caller then compares whatever
// bytes are there.
std::vector<std::uint8_t> encoded(const Audio& command, Control control = Control::Allowed)
{
    wire::Payload payload;
    EXPECT_TRUE(audio::write_audio(payload, command, control));
    return payload.bytes;
}

std::expected<Audio, ProtocolError> read(std::span<const std::uint8_t> bytes, Control control = Control::Allowed)
{
    wire::Cursor cursor(bytes);
    return audio::read_audio(cursor, control);
}

// Steps of 7919 wrap round in 16 bits and give both signs: -16000, -8081, -162, and at index 7
// 39433 becomes -26103. As 7919 is odd, no value recurs within 65,536 samples, so a lost or
// swapped sample shows.
std::vector<std::int16_t> ramp(std::size_t n)
{
    std::vector<std::int16_t> pcm(n);
    for (std::size_t i = 0; i < n; ++i) pcm[i] = static_cast<std::int16_t>(i * 7919 - 16000);
    return pcm;
}

// Pins the byte order, which a round trip alone would not: numbers go high byte first, so 48000 is
// 0, 0, 0xBB, 0x80, while samples go low byte first, so -2 is 0xFE, 0xFF. A sound's two parts take
// one and two bytes.
TEST(Audio, CanonicalBytesOfEveryOperation)
{
    const audio::Sound sound { 0x12, 0x3456 };
    struct Case {
        Audio command;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        { audio::Define { sound, 48000, 5 }, { 1, 0x12, 0x34, 0x56, 0, 0, 0xBB, 0x80, 0, 0, 0, 5 } },
        { audio::Samples { sound, 2, { 1, -2 } }, { 2, 0x12, 0x34, 0x56, 0, 0, 0, 2, 0x01, 0x00, 0xFE, 0xFF } },
        { audio::Forget { sound }, { 3, 0x12, 0x34, 0x56 } },
        { audio::Start { 3, sound, 100, 5, 63, 3 }, { 4, 3, 0x12, 0x34, 0x56, 100, 0, 5, 63, 3 } },
        { audio::Stop { 2, 10000 }, { 5, 2, 0x27, 0x10 } },
        { audio::Gain { 1, 0, 300 }, { 6, 1, 0, 0x01, 0x2C } },
        { audio::Stream { sound, 8000 }, { 8, 0x12, 0x34, 0x56, 0, 0, 0x1F, 0x40 } },
        { audio::StreamSamples { sound, { 0x1234 } }, { 9, 0x12, 0x34, 0x56, 0x34, 0x12 } },
        { audio::Reset {}, { 7 } },
        { audio::Mute { true }, { 10, 1 } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.command), c.bytes) << c.command.index();
        // The same bytes must also read back to the command, so writer and reader cannot drift
        // apart together.
        EXPECT_EQ(read(c.bytes).value(), c.command) << c.command.index();
    }
}

// Most limits are tried on both sides, the last accepted value beside the first refused one.
TEST(Audio, RefusalsNameTheField)
{
    const audio::Sound s { 1, 1 };
    struct Case {
        Audio command;
        const char* word; // nullptr: accepted
    };
    // Position plus count may reach 5,760,000 and no further: 5,759,999 with one sample fits, with
    // two it does not. Position 4,294,967,295 with one sample would wrap to 0 in a 32-bit sum and
    // seem to fit. Duck is no plain range, since 3 and 100 pass while 50 between them is refused.
    const Case cases[] = {
        { audio::Define { s, 44100, 5'760'000 }, nullptr },
        { audio::Define { s, 44000, 10 }, "sample rate" },
        { audio::Define { s, 48000, 0 }, "sound length" },
        { audio::Define { s, 48000, 5'760'001 }, "sound length" },
        { audio::Samples { s, 5'759'999, ramp(1) }, nullptr },
        { audio::Samples { s, 5'759'999, ramp(2) }, "samples beyond the sound" },
        { audio::Samples { s, 4'294'967'295u, ramp(1) }, "samples beyond the sound" },
        { audio::Samples { s, 0, ramp(32'768) }, nullptr },
        { audio::Samples { s, 0, ramp(32'769) }, "samples" },
        { audio::Samples { s, 0, {} }, "samples" },
        { audio::StreamSamples { s, ramp(32'768) }, nullptr },
        { audio::StreamSamples { s, ramp(32'769) }, "samples" },
        { audio::Stream { s, 22050 }, nullptr },
        { audio::Stream { s, 22000 }, "sample rate" },
        { audio::Start { 4, s, 50, 100, 100, 0 }, "audio channel" },
        { audio::Start { 0, s, 101, 100, 100, 0 }, "gain" },
        { audio::Start { 0, s, 50, 4, 100, 0 }, "fade" },
        { audio::Start { 0, s, 50, 10'001, 100, 0 }, "fade" },
        { audio::Start { 0, s, 50, 5, 100, 0 }, nullptr },
        { audio::Start { 0, s, 50, 10'000, 3, 0 }, nullptr },
        { audio::Start { 0, s, 50, 100, 50, 0 }, "duck" },
        { audio::Start { 0, s, 50, 100, 100, 4 }, "audio flags" },
        { audio::Stop { 4, 100 }, "audio channel" },
        { audio::Stop { 0, 4 }, "fade" },
        { audio::Gain { 0, 101, 100 }, "gain" },
        { audio::Gain { 4, 0, 100 }, "audio channel" },
    };
    for (const auto& c : cases) {
        wire::Payload payload;
        // A byte already in the payload shows that a refused command neither adds to it nor clears
        // what was there before.
        payload.put_u8(0xAA);
        // None of the cases is a Reset or a Mute, so Control::Refused must make no difference to
        // them.
        const auto written = audio::write_audio(payload, c.command, Control::Refused);
        if (!c.word) {
            // The message after << is evaluated only when the check fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(written) << c.command.index() << ": " << written.error().display();
            continue;
        }
        // ASSERT rather than EXPECT, because the next line reads error(), which exists only after
        // a refusal.
        ASSERT_FALSE(written) << c.command.index() << " " << c.word;
        EXPECT_EQ(written.error().display(), std::string("invalid value: ") + c.word);
        EXPECT_EQ(payload.bytes, std::vector<std::uint8_t> { 0xAA }) << "a refused command leaves nothing";
    }
}

// Where control commands are refused, Reset (7) and Mute (10) give the same error as an operation
// byte that does not exist, for reading and for writing alike.
TEST(Audio, ControlCommandsOnlyWhereAllowed)
{
    const std::vector<std::uint8_t> reset { 7 };
    EXPECT_EQ(read(reset, Control::Refused).error(), ProtocolError::invalid("audio operation"));
    EXPECT_TRUE(read(reset, Control::Allowed));
    const std::vector<std::uint8_t> reset_and_byte { 7, 0 };
    EXPECT_EQ(read(reset_and_byte).error(), ProtocolError::invalid("payload longer than its fields"));
    const std::vector<std::uint8_t> mute1 { 10, 1 }, mute2 { 10, 2 };
    EXPECT_EQ(read(mute1).value(), Audio { audio::Mute { true } });
    EXPECT_EQ(read(mute2).error(), ProtocolError::invalid("mute"));
    EXPECT_EQ(read(mute1, Control::Refused).error(), ProtocolError::invalid("audio operation"));
    // 0 and 11 lie just outside the operations 1 to 10, and 255 is the largest byte.
    for (std::uint8_t op : { 0, 11, 255 }) {
        const std::vector<std::uint8_t> bytes { op };
        EXPECT_EQ(read(bytes).error(), ProtocolError::invalid("audio operation")) << int(op);
    }
    EXPECT_EQ(read({}).error(), ProtocolError::invalid("payload ends early"));
    wire::Payload payload;
    EXPECT_EQ(audio::write_audio(payload, audio::Reset {}, Control::Refused).error(),
        ProtocolError::invalid("audio operation"));
    EXPECT_TRUE(payload.bytes.empty());
}

TEST(Audio, OddSampleBytesAndCutFields)
{
    // Samples with three bytes of samples: the whole command is odd.
    std::vector<std::uint8_t> odd { 2, 1, 0, 1, 0, 0, 0, 0, 1, 2, 3 };
    // The operation, the sound and the position take 8 of the 11 bytes. The 3 left make one sample
    // and a half, which is refused as a whole rather than cut down to one sample.
    EXPECT_EQ(read(odd).error(), ProtocolError::invalid("samples"));
    // Only three of the sample rate's four bytes are there.
    std::vector<std::uint8_t> cut_define { 1, 1, 0, 1, 0, 0, 0xBB };
    EXPECT_EQ(read(cut_define).error(), ProtocolError::invalid("payload ends early"));
}

// The first message carries the largest sample block: 4 bytes of source, 1 of operation, 3 of
// sound, 4 of position and 65,536 of samples make a payload of 65,548 bytes.
TEST(SoundChannel, EveryMessageRoundTripsThroughAPipe)
{
    const std::vector<sound::ToSound> to_sound {
        sound::Audio { 7, audio::Samples { { 1, 2 }, 100, ramp(32'768) } },
        sound::Audio { 0xFFFFFFFF, audio::Reset {} },
        sound::Audio { 1, audio::Mute { false } },
        sound::Sound { false, 0 },
        sound::Sound { true, 100 },
        sound::Quit {},
    };
    channel_test::through_pipe(
        [&](io::ByteSink& sink) {
            // ASSERT leaves only this lambda on a failure, not the whole test.
            for (const auto& m : to_sound) ASSERT_TRUE(sound::write_to_sound(sink, m));
        },
        [&](io::ByteSource& source) {
            for (const auto& m : to_sound) EXPECT_EQ(sound::read_to_sound(source).value(), m);
            // After the last message the reader must report the end of input, which also shows
            // that no bytes were left over between frames.
            EXPECT_EQ(sound::read_to_sound(source).value(), std::nullopt);
        });

    std::vector<std::uint32_t> ids(64);
    // Fills the list to its limit of 64 with distinct ids that use all four bytes; the last one is
    // 0x3F3F3F3F.
    for (std::uint32_t i = 0; i < 64; ++i) ids[i] = i * 0x01010101u;
    channel_test::through_pipe(
        [&](io::ByteSink& sink) {
            ASSERT_TRUE(sound::write_from_sound(sink, ids));
            ASSERT_TRUE(sound::write_no_output(sink));
            // An empty list must come back as an Active without sources, distinct from NoOutput
            // and from the end of input.
            ASSERT_TRUE(sound::write_from_sound(sink, {}));
        },
        [&](io::ByteSource& source) {
            EXPECT_EQ(sound::read_from_sound(source).value(), sound::FromSound { sound::Active { ids } });
            EXPECT_EQ(sound::read_from_sound(source).value(), sound::FromSound { sound::NoOutput {} });
            EXPECT_EQ(sound::read_from_sound(source).value(), sound::FromSound { sound::Active {} });
            EXPECT_EQ(sound::read_from_sound(source).value(), std::nullopt);
        });
}

TEST(SoundChannel, Refusals)
{
    // One sink serves both refused writes, so its emptiness at the end shows that neither let a
    // byte out.
    io::MemorySink sink;
    EXPECT_EQ(sound::write_to_sound(sink, sound::Sound { true, 101 }).error(), ProtocolError::invalid("volume"));
    std::vector<std::uint32_t> ids(65);
    EXPECT_EQ(sound::write_from_sound(sink, ids).error(), ProtocolError::invalid("too many channels"));
    EXPECT_TRUE(sink.bytes.empty());

    struct Case {
        std::uint8_t kind;
        std::vector<std::uint8_t> payload;
        ProtocolError error;
    };
    // Kinds 4 and 5 exist but belong to the other direction, so this reader must refuse them. In
    // the audio rows, three bytes are too few for the source number, while { 0, 0, 0, 1, 11 } is
    // source 1 with an unknown operation.
    const Case to_sound[] = {
        { 2, { 1, 101 }, ProtocolError::invalid("volume") },
        { 2, { 2, 50 }, ProtocolError::invalid("sound") },
        { 2, {}, ProtocolError::invalid("payload ends early") },
        { 2, { 1 }, ProtocolError::invalid("payload ends early") },
        { 2, { 1, 50, 0 }, ProtocolError::invalid("payload longer than its fields") },
        { 3, { 0 }, ProtocolError::invalid("payload longer than its fields") },
        { 1, { 0, 0, 0 }, ProtocolError::invalid("payload ends early") },
        { 1, { 0, 0, 0, 1, 11 }, ProtocolError::invalid("audio operation") },
        { 4, {}, ProtocolError::unexpected_kind(4) },
        { 5, {}, ProtocolError::unexpected_kind(5) },
    };
    for (const auto& c : to_sound) {
        // The frame is built from a raw kind and payload, since the channel's own writers would
        // refuse to produce most of these.
        const auto bytes = channel_test::framed(c.kind, c.payload);
        io::MemorySource source(bytes);
        EXPECT_EQ(sound::read_to_sound(source).error(), c.error) << c.error.display();
    }
    // 260 bytes are 65 whole ids, one more than allowed; 6 bytes are one id and half of another.
    // Kind 1 belongs to the other direction and kind 6 to neither.
    const Case from_sound[] = {
        { 4, std::vector<std::uint8_t>(65 * 4), ProtocolError::invalid("too many channels") },
        { 4, std::vector<std::uint8_t>(6), ProtocolError::invalid("payload ends early") },
        { 5, { 0 }, ProtocolError::invalid("payload longer than its fields") },
        { 1, {}, ProtocolError::unexpected_kind(1) },
        { 6, {}, ProtocolError::unexpected_kind(6) },
    };
    for (const auto& c : from_sound) {
        const auto bytes = channel_test::framed(c.kind, c.payload);
        io::MemorySource source(bytes);
        EXPECT_EQ(sound::read_from_sound(source).error(), c.error) << c.error.display();
    }
}

TEST(SoundChannel, RealAdpcmSamplesReadBackSampleForSample)
{
    SKIP_WITHOUT_TESTDATA("ima/ima-256.s16le");
    const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/ima/ima-256.s16le";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path;
    const std::vector<char> raw { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    // Two bytes make one sample; an odd last byte would be left out.
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    // Makes sure that the recording needs more than one block, as the splitting below would
    // otherwise go untested.
    ASSERT_GT(samples.size(), audio::MAX_BLOCK_SAMPLES);

    const audio::Sound sound { 3, 9 };
    std::vector<std::int16_t> back;
    channel_test::through_pipe(
        [&](io::ByteSink& sink) {
            ASSERT_TRUE(sound::write_to_sound(sink,
                sound::Audio { 1, audio::Define { sound, 48000, static_cast<std::uint32_t>(samples.size()) } }));
            for (std::size_t first = 0; first < samples.size(); first += audio::MAX_BLOCK_SAMPLES) {
                // The last block takes what is left: with blocks of 32,768, a recording of 70,000
                // samples goes out as 32,768, 32,768 and 4,464.
                const std::size_t n = std::min(audio::MAX_BLOCK_SAMPLES, samples.size() - first);
                std::vector<std::int16_t> block(samples.begin() + first, samples.begin() + first + n);
                ASSERT_TRUE(sound::write_to_sound(sink,
                    sound::Audio { 1, audio::Samples { sound, static_cast<std::uint32_t>(first), std::move(block) } }));
            }
        },
        [&](io::ByteSource& source) {
            // The Define is taken off first, so that the loop meets nothing but Samples; std::get
            // would throw on another command.
            const auto define = sound::read_to_sound(source).value();
            ASSERT_TRUE(define);
            while (true) {
                // The outer result tells of an error and the inner optional of the end of input,
                // so the two are tested one after the other.
                auto message = sound::read_to_sound(source);
                ASSERT_TRUE(message);
                if (!*message) break;
                const auto& command = std::get<sound::Audio>(**message).command;
                const auto& block = std::get<audio::Samples>(command);
                // A block's position must equal the number of samples gathered so far, so a lost,
                // repeated or swapped block is noticed where it happens and not only in the final
                // comparison.
                EXPECT_EQ(block.first, back.size());
                back.insert(back.end(), block.pcm.begin(), block.pcm.end());
            }
        });
    EXPECT_EQ(back, samples);
}

} // namespace

} // namespace audio_test
} // namespace protocol
