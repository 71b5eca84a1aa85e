// brimtal-sound as a process against a scripted core: what it plays, what it
// reports, its traces, and how it ends.
#include "brimtal_audio_mix/mixer.hpp"
#include "child.hpp"
#include "support.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace process_test {

namespace {

using namespace sound::testing;
using Bytes = std::vector<std::uint8_t>;

// One byte of message kind, the payload length as four bytes with the highest first, then four
// bytes for each sounding source: kind 4, length 4, source 5.
const Bytes ACTIVE_5 { 4, 0, 0, 0, 4, 0, 0, 0, 5 };
const Bytes ACTIVE_NONE { 4, 0, 0, 0, 0 };

// The peak of 12,000 stays well inside the 16-bit limit of 32,767, and the first sample is 0.
std::vector<std::int16_t> tone(std::size_t length, double frequency_hz, std::uint32_t rate_hz)
{
    std::vector<std::int16_t> pcm(length);
    for (std::size_t i = 0; i < length; ++i) {
        pcm[i] = static_cast<std::int16_t>(
            12'000 * std::sin(2 * 3.141592653589793 * frequency_hz * i / rate_hz));
    }
    return pcm;
}

// The mix the player hears: the helper's frames, each FRAME_SAMPLES long,
// only while a voice plays.
TEST(Process, SendsTheMixToThePlayerSampleForSampleWhileItPlays)
{
    const auto pcm = tone(4'000, 440, 16'000); // 250 ms
    Child child({});
    child.send_audio(5, define(3, 4'000, 16'000));
    // The sound goes over in two blocks, 2,500 samples and then 1,500 that start at index 2,500;
    // the comparison below fails if they are joined wrongly.
    child.send_audio(5, samples(3, { pcm.begin(), pcm.begin() + 2'500 }));
    child.send_audio(5, samples(3, { pcm.begin() + 2'500, pcm.end() }, 2'500));
    // Nothing plays yet: no frame.
    EXPECT_TRUE(child.heard().empty());
    child.send_audio(5, start(3, 1));
    EXPECT_EQ(child.read_frame(), ACTIVE_5);
    EXPECT_EQ(child.read_frame(), ACTIVE_NONE); // played to its end

    brimtal_audio_mix::mixer::Mixer reference(protocol::sound_frames::RATE_HZ);
    reference.define_with({ 3, 1 }, 16'000, pcm);
    reference.start(1, { .sound = { 3, 1 } });
    std::vector<std::int16_t> expected;
    // Rendering one sample at a time finds the exact point where the mixer goes inactive; a larger
    // block could run past it into silence.
    while (reference.active()) {
        std::int16_t sample = 0;
        reference.render(std::span(&sample, 1));
        expected.push_back(sample);
    }
    // Whole frames, the last with the sound's end and silence after it,
    // and none more.
    const std::size_t frame = protocol::sound_frames::FRAME_SAMPLES;
    // Rounds up to whole frames: one sample more than a frame gives two frames, and an exact
    // multiple stays as it is.
    const std::size_t whole = (expected.size() + frame - 1) / frame * frame;
    // Waits for all of the sound before Quit, so that the count below doesn't depend on how soon
    // the helper stops.
    EXPECT_TRUE(child.wait_heard(whole));
    child.send(protocol::sound::Quit {});
    EXPECT_EQ(child.wait_exit(), 0);
    const std::vector<std::int16_t> heard = child.heard_to_end();
    EXPECT_EQ(child.error_text(), "brimtal-sound: confined: not confined\n");
    EXPECT_EQ(heard.size(), whole);
    ASSERT_GE(heard.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(heard[i], expected[i]) << "sample " << i;
    for (std::size_t i = expected.size(); i < heard.size(); ++i)
        ASSERT_EQ(heard[i], 0) << "sample " << i;
}

// Sound switched off while a source's sound waits unplayed: when the core
// then starts it, the player hears nothing of it, not even the first few
// milliseconds of a fade down from full.
TEST(Process, ASoundStartedAfterSoundWentOffIsNotHeard)
{
    const auto pcm = tone(4'000, 440, 16'000);
    Child child({});
    child.send_audio(5, define(3, 4'000, 16'000));
    child.send_audio(5, samples(3, pcm));
    child.send(protocol::sound::Sound { .enabled = false });
    child.send_audio(5, start(3, 1));
    // Switching sound off doesn't stop playback: the source is still reported as sounding and runs
    // to its end.
    EXPECT_EQ(child.read_frame(), ACTIVE_5);
    EXPECT_EQ(child.read_frame(), ACTIVE_NONE); // played to its end, unheard
    // 4,000 samples at 16 kHz last 250 ms, which is 12,000 samples at 48 kHz: silence still goes
    // to the player for the full length.
    EXPECT_TRUE(child.wait_heard(12'000));
    child.send(protocol::sound::Quit {});
    EXPECT_EQ(child.wait_exit(), 0);
    const auto heard = child.heard_to_end();
    ASSERT_GE(heard.size(), 12'000U) << "heard " << heard.size() << " samples";
    const auto loud = std::ranges::find_if(heard, [](std::int16_t s) { return s != 0; });
    EXPECT_EQ(loud, heard.end()) << "sound at sample " << (loud - heard.begin());
}

TEST(Process, TracesCommandsButNotSamples)
{
    std::vector<std::string> environment;
    environment.push_back("BRIMTAL_AUDIO_TRACE=");
    Child child(environment);
    // These commands carry generation 7, so they are built in place; the shared helpers fix
    // generation 1. Only 100 of the 32,000 announced samples follow, and the start is still
    // reported as sounding.
    child.send_audio(5, protocol::audio::Define { { 3, 7 }, 16'000, 32'000 });
    child.send_audio(5, protocol::audio::Samples { { 3, 7 }, 0, std::vector<std::int16_t>(100, 1) });
    child.send_audio(5,
        protocol::audio::Start {
            .channel = 0, .sound = { 3, 7 }, .gain = 100, .fade_ms = 5, .duck_percent = 100, .flags = 0 });
    EXPECT_EQ(child.read_frame(), ACTIVE_5);
    child.send(protocol::sound::Quit {});
    EXPECT_EQ(child.wait_exit(), 0);
    const std::string text = child.error_text();
    // Takes the text up to and including the first line break, so the confinement line must come
    // before any trace line. With no line break, npos + 1 wraps to 0 and the empty result fails
    // the comparison.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "brimtal-sound: confined: not confined\n");
    EXPECT_NE(
        text.find(
            "brimtal-sound: channel 5: Define { sound: Sound { handle: 3, generation: 7 }, rate_hz: 16000, "
            "samples: 32000 }\n"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            "brimtal-sound: channel 5: Start { channel: 0, sound: Sound { handle: 3, generation: 7 }, gain: "
            "100, fade_ms: 5, looped: false, duck_percent: 100, after_current: false }\n"),
        std::string::npos);
    // The search is case-sensitive: the lower-case samples field of the Define line doesn't match,
    // but the trace of a sample block would.
    EXPECT_EQ(text.find("Samples"), std::string::npos);
}

TEST(Process, TracingReportsPeaksWhileSounding)
{
    std::vector<std::string> environment;
    environment.push_back("BRIMTAL_AUDIO_TRACE=1");
    Child child(environment);
    child.send_audio(5, define(1, 4'800));
    // 4,800 samples at 48 kHz are 100 ms, exactly 100 cycles of 1,000 Hz, so the loop joins
    // without a jump that could disturb the peak.
    child.send_audio(5, samples(1, tone(4'800, 1'000, 48'000)));
    child.send_audio(5, start(1, 0, true));
    EXPECT_EQ(child.read_frame(), ACTIVE_5);
    // A reporting period with the tone sounding ends in a peak line.
    child.error_until("brimtal-sound: audio peak ");
    child.send(protocol::sound::Quit {});
    EXPECT_EQ(child.wait_exit(), 0);
    const std::string text = child.error_text();
    const auto at = text.find("brimtal-sound: audio peak ");
    ASSERT_NE(at, std::string::npos) << text;
    // 26 is the length of the searched text, so the number starts right after it; stoi stops at
    // the first character that isn't a digit.
    const int peak = std::stoi(text.substr(at + 26));
    EXPECT_GT(peak, 11'000);
    EXPECT_LE(peak, 12'500);
}

TEST(Process, QuitWhileSoundPlaysAndControlCommandsAccepted)
{
    Child child({});
    // The mute comes before the start, and source 8 is still reported as sounding.
    child.send_audio(8, wire::Mute { true });
    child.send_audio(8, define(1, 1'000));
    // No samples are ever sent for this sound, yet its looped start counts as sounding.
    child.send_audio(8, start(1, 0, true));
    EXPECT_EQ(child.read_frame(), (Bytes { 4, 0, 0, 0, 4, 0, 0, 0, 8 }));
    child.send_audio(9, wire::Reset {});
    child.send(protocol::sound::Sound { false, 40 });
    child.send(protocol::sound::Quit {});
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_text(), "brimtal-sound: confined: not confined\n");
}

TEST(Process, ResetOfTheOnlySoundingSourceReportsNone)
{
    Child child({});
    child.send_audio(5, define(1, 1'000));
    child.send_audio(5, start(1, 0, true));
    EXPECT_EQ(child.read_frame(), ACTIVE_5);
    // The sound loops, so only this Reset can bring about the empty report.
    child.send_audio(5, wire::Reset {});
    EXPECT_EQ(child.read_frame(), ACTIVE_NONE);
    // Input that ends between messages is a normal end, with status 0 and no Quit.
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
}

TEST(Process, MoreThan64SourcesReportTheLowest64AndGoOn)
{
    Child child({});
    // The ids run down from 100 to 31, so the lowest start last: keeping the first 64 to start
    // would report 37 to 100 and fail.
    for (std::uint32_t id = 100; id > 30; --id) {
        child.send_audio(id, define(1, 48'000));
        child.send_audio(id, start(1, 0, true));
    }
    // Wake-ups collapse, so reports may come in steps; the last one names
    // the 64 lowest of the 70 sounding sources.
    Bytes expected { 4, 0, 0, 1, 0 };
    // Ids 31 to 94 in rising order, four bytes each, make 256 bytes, which the header above gives
    // as 0, 0, 1, 0.
    for (std::uint32_t id = 31; id < 95; ++id) {
        expected.insert(expected.end(), { 0, 0, 0, static_cast<std::uint8_t>(id) });
    }
    Bytes last;
    // Allows one report for each of the 70 starts and stops at the first that matches, since
    // another read could wait for a report that never comes.
    for (int reports = 0; reports < 70 && last != expected; ++reports)
        last = child.read_frame();
    EXPECT_EQ(last, expected);
    child.send(protocol::sound::Quit {});
    EXPECT_EQ(child.wait_exit(), 0);
}

struct BadInput {
    const char* name;
    Bytes bytes;
    int status;
    const char* error; // after the confinement line
};

TEST(Process, BadInputEndsWithItsMessage)
{
    // In the first case kind 2 has a payload of 2 bytes: a switch of 2, which is no flag value,
    // before a volume of 50. Input that ends inside the five-byte header counts as a normal end,
    // with status 0 and no message.
    const BadInput cases[] = {
        { "sound switch not a flag", { 2, 0, 0, 0, 2, 2, 50 }, 1,
            "brimtal-sound: bad message from the trusted core: invalid value: sound\n" },
        { "sound payload short", { 2, 0, 0, 0, 1, 1 }, 1,
            "brimtal-sound: bad message from the trusted core: invalid value: payload ends early\n" },
        { "volume above 100", { 2, 0, 0, 0, 2, 1, 101 }, 1,
            "brimtal-sound: bad message from the trusted core: invalid value: volume\n" },
        { "sound payload long", { 2, 0, 0, 0, 3, 1, 100, 0 }, 1,
            "brimtal-sound: bad message from the trusted core: invalid value: payload longer than its "
            "fields\n" },
        { "quit with a payload", { 3, 0, 0, 0, 1, 0 }, 1,
            "brimtal-sound: bad message from the trusted core: invalid value: payload longer than its "
            "fields\n" },
        { "audio without a source", { 1, 0, 0, 0, 3, 0, 0, 0 }, 1,
            "brimtal-sound: bad message from the trusted core: invalid value: payload ends early\n" },
        { "unknown kind", { 7, 0, 0, 0, 0 }, 1,
            "brimtal-sound: bad message from the trusted core: message kind 7 is not accepted here\n" },
        { "active is not for the helper", { 4, 0, 0, 0, 0 }, 1,
            "brimtal-sound: bad message from the trusted core: message kind 4 is not accepted here\n" },
        { "end inside a header", { 2, 0, 0 }, 0, "" },
        { "no input at all", {}, 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child child({});
        child.write_bytes(c.bytes);
        // Closing the input ends the streams that hold no bad message, where the helper would
        // otherwise wait for more.
        child.close_input();
        EXPECT_EQ(child.wait_exit(), c.status);
        EXPECT_EQ(child.error_text(), std::string("brimtal-sound: confined: not confined\n") + c.error);
    }
}

TEST(Process, InputEndingInsideAPayloadIsAnInputError)
{
    Child child({});
    // The header announces 2 bytes and only 1 follows: unlike an end inside the header, this is an
    // error.
    child.write_bytes({ 2, 0, 0, 0, 2, 1 });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 1);
    const std::string text = child.error_text();
    const std::string expected
        = "brimtal-sound: confined: not confined\n"
          "brimtal-sound: bad message from the trusted core: pipe input or output failed: ";
    EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
}

// The player could not open the output for a sound: the helper tells the
// core so, once each time the player says it, and goes on; the next sound
// still reaches the player.
TEST(Process, AnOutputThatCouldNotOpenIsToldToTheCoreAndTheHelperGoesOn)
{
    const Bytes NO_OUTPUT { 5, 0, 0, 0, 0 };
    const auto pcm = tone(1'600, 440, 16'000);
    Child child({});
    child.say_output_unusable();
    EXPECT_EQ(child.read_frame(), NO_OUTPUT);
    child.send_audio(5, define(3, 1'600, 16'000));
    child.send_audio(5, samples(3, pcm));
    child.send_audio(5, start(3, 1));
    EXPECT_EQ(child.read_frame(), ACTIVE_5);
    EXPECT_EQ(child.read_frame(), ACTIVE_NONE);
    // 1,600 samples at 16 kHz become 4,800 at 48 kHz, three for each one sent.
    EXPECT_TRUE(child.wait_heard(1'600 * 3));
    child.say_output_unusable();
    EXPECT_EQ(child.read_frame(), NO_OUTPUT);
    child.send(protocol::sound::Quit {});
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_text(), "brimtal-sound: confined: not confined\n");
}

// Without a player that can play, or without a player at all, the helper
// ends at once, saying so.
TEST(Process, NoOutputEndsTheHelper)
{
    {
        Child child({}, false);
        EXPECT_EQ(child.wait_exit(), 1);
        EXPECT_EQ(child.error_text(),
            "brimtal-sound: confined: not confined\n"
            "brimtal-sound: no sound: the player cannot use the audio output\n");
    }
    {
        brimtal_base::testing::ChildProcess alone(BRIMTAL_SOUND_EXE, {}, "the sound helper");
        EXPECT_EQ(alone.wait_exit(), 1);
        EXPECT_EQ(alone.error_text(),
            "brimtal-sound: confined: not confined\n"
            "brimtal-sound: no sound: no player was given to this program\n");
    }
}

TEST(Process, ConfinementReportFromItsParent)
{
    // The list is parted by a bare comma here and by a comma and a space in the report, which also
    // names the parent as its origin.
    Child child({ "BRIMTAL_CONFINEMENT=no new privileges,landlock" });
    child.close_input();
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.error_text(), "brimtal-sound: confined: no new privileges, landlock, by its parent\n");
}

} // namespace

} // namespace process_test
