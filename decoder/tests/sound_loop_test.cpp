// The sound path in the main loop: sound records of the stream become the
// core's Audio messages ahead of everything else a turn writes, the sound
// page binds plays, and a live sound's silence sets the loop's deadline.

#include "brimtal_audio/tests/record_writer.hpp"
#include "decoder/process/loop.hpp"
#include "decoder_child.hpp"
#include "stream_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sound_loop_test {

namespace {

using decoder::engine::Engine;
using decoder::process::Loop;
using decoder::testing::TestPage;
namespace audio = protocol::audio;
namespace from = protocol::decoder::from;
namespace record = brimtal_audio::record;
namespace to = protocol::decoder::to;
using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<protocol::decoder::FromDecoder>;

// A stream of T42 packets: the records' data-line packets, in order.
struct SoundStream {
    Bytes bytes;
    std::uint8_t number = 0;

    void add(const record::Record& r)
    {
        for (const auto& p : record_writer::packets(r, number++)) bytes.insert(bytes.end(), p.begin(), p.end());
    }
};

Bytes pcm_bytes(std::size_t samples)
{
    Bytes pcm;
    for (std::size_t i = 0; i < samples; ++i) {
        pcm.push_back(static_cast<std::uint8_t>(i));
        pcm.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    return pcm;
}

record::Control start(std::uint8_t channel, std::uint8_t handle, std::optional<std::uint16_t> page)
{
    return { .channel = channel, .sequence = 1, .operation = record::Operation::Start, .handle = handle,
        .generation = 0, .gain = 90, .fade_ms = 0, .flags = 0, .duck = 0, .page = page };
}

// A stored PCM sound of 1000 samples in two blocks, started at once on
// channel 0, and started on channel 1 once page 151 is the sound page; with
// page 150 between the records.
Bytes stream_with_sounds()
{
    SoundStream s;
    const Bytes pcm = pcm_bytes(1000);
    s.add(record::Definition { .handle = 3, .generation = 0, .stamp = 1, .codec = record::Codec::Pcm,
        .rate_hz = 8000, .block_size = 1000, .total_samples = 1000, .block_count = 2 });
    s.add(record::Blocks { .handle = 3, .generation = 0, .first = 0, .data = std::span(pcm).first(1000) });
    const Bytes page = decoder::testing::t42_bytes({ TestPage { .page = 0x150, .rows = { "SOUND PAGE" } },
        TestPage { .page = 0x151, .rows = { "NEXT" } } });
    s.bytes.insert(s.bytes.end(), page.begin(), page.end());
    s.add(record::Blocks { .handle = 3, .generation = 0, .first = 1, .data = std::span(pcm).subspan(1000) });
    s.add(start(0, 3, std::nullopt));
    s.add(start(1, 3, 0x151));
    return s.bytes;
}

// The Audio commands among the messages, in order, and where the first
// other message came.
struct Split {
    std::vector<audio::Audio> commands;
    std::size_t first_other = 0;
    bool audio_after_other = false;
};

Split split(const Messages& messages)
{
    Split s { {}, messages.size(), false };
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (const auto* a = std::get_if<from::Audio>(&messages[i])) {
            s.commands.push_back(a->command);
            if (s.first_other < i) s.audio_after_other = true;
        } else if (s.first_other == messages.size()) {
            s.first_other = i;
        }
    }
    return s;
}

template <class T> std::size_t count_of(const std::vector<audio::Audio>& commands)
{
    return static_cast<std::size_t>(std::ranges::count_if(commands, [](const auto& c) { return std::holds_alternative<T>(c); }));
}

TEST(SoundInTheDecoderProcess, SoundRecordsOfTheStreamBecomeAudioMessagesBeforeThePages)
{
    const auto run = decoder::testing::run_decoder({},
        decoder::testing::to_decoder_bytes({ to::Whole { .packets = true, .page_source = false, .file = stream_with_sounds() },
            to::SoundPage { 0x151 }, to::SoundPage { std::nullopt }, to::Quit {} }));
    ASSERT_EQ(run.status, 0) << run.err;
    const Messages messages = decoder::testing::from_decoder_messages(run.out);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(std::holds_alternative<from::Started>(messages.front()));

    // Define, the samples of both blocks, Start on channel 0; then the page
    // announcements; then Start on channel 1 at the sound page, and its stop
    // when the sound page goes.
    const Split s = split(Messages(messages.begin() + 1, messages.end()));
    ASSERT_GE(s.commands.size(), 5u);
    EXPECT_EQ(s.commands.front(), (audio::Audio { audio::Define { .sound = { 3, 0 }, .rate_hz = 8000, .samples = 1000 } }));
    std::size_t samples = 0;
    for (const auto& c : s.commands)
        if (const auto* piece = std::get_if<audio::Samples>(&c)) samples += piece->pcm.size();
    EXPECT_EQ(samples, 1000u);
    std::vector<std::uint8_t> channels;
    for (const auto& c : s.commands)
        if (const auto* started = std::get_if<audio::Start>(&c)) channels.push_back(started->channel);
    EXPECT_EQ(channels, (std::vector<std::uint8_t> { 0, 1 }));
    EXPECT_TRUE(std::holds_alternative<audio::Stop>(s.commands.back()));
    EXPECT_EQ(std::get<audio::Stop>(s.commands.back()).channel, 1);
    EXPECT_EQ(count_of<audio::Define>(s.commands), 1u);
    // The first turn's commands all came before its page announcements.
    ASSERT_LT(s.first_other + 1, messages.size());
    for (std::size_t i = 1; i < s.first_other + 1; ++i)
        EXPECT_TRUE(std::holds_alternative<from::Audio>(messages[i])) << i;
    EXPECT_TRUE(std::holds_alternative<from::PageAdded>(messages[s.first_other + 1]));
}

struct Fixture {
    protocol::io::MemorySink sink;
    Loop loop;

    Fixture()
        : loop { .engine = Engine::with_store(256), .out = sink }
    {
    }

    Messages apply(protocol::decoder::ToDecoder message)
    {
        const auto next = decoder::process::handle(loop, std::move(message), 0);
        EXPECT_TRUE(next) << next.error().display();
        auto messages = decoder::testing::from_decoder_messages(sink.bytes);
        sink.bytes.clear();
        return messages;
    }
};

TEST(SoundInTheMainLoop, ThePageBoundPlayStartsWithTheSoundPageAndTheOutboxEmpties)
{
    Fixture f;
    const Split first = split(f.apply(to::Whole { .packets = true, .page_source = false, .file = stream_with_sounds() }));
    EXPECT_FALSE(first.audio_after_other);
    EXPECT_TRUE(f.loop.engine.sound.outbox.empty());
    EXPECT_EQ(count_of<audio::Start>(first.commands), 1u);

    const Messages at_page = f.apply(to::SoundPage { 0x151 });
    ASSERT_EQ(at_page.size(), 1u);
    const auto& command = std::get<from::Audio>(at_page[0]).command;
    ASSERT_TRUE(std::holds_alternative<audio::Start>(command));
    EXPECT_EQ(std::get<audio::Start>(command).channel, 1);
    const Messages left = f.apply(to::SoundPage { std::nullopt });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(std::get<from::Audio>(left[0]).command, (audio::Audio { audio::Stop { .channel = 1, .fade_ms = 5 } }));
    EXPECT_TRUE(f.loop.engine.sound.outbox.empty());
}

TEST(SoundInTheMainLoop, ALiveSoundOnTheSinkSetsTheDeadlineInMicroseconds)
{
    Fixture f;
    EXPECT_EQ(decoder::process::deadline_us(f.loop, 0), std::nullopt);

    decoder::sound_path::tick(f.loop.engine.sound, 1500);
    SoundStream s;
    s.add(record::Definition { .handle = 4, .generation = 0, .codec = record::Codec::Pcm, .rate_hz = 8000, .block_size = 20 });
    const Bytes ten = pcm_bytes(10);
    s.add(record::Blocks { .handle = 4, .generation = 0, .first = 0, .data = ten });
    s.add(start(0, 4, std::nullopt));
    const Split sent = split(f.apply(to::Whole { .packets = true, .page_source = false, .file = s.bytes }));
    EXPECT_EQ(count_of<audio::Stream>(sent.commands), 1u);
    // Silent for two seconds after its last data, the live sound is stopped.
    EXPECT_EQ(decoder::process::deadline_us(f.loop, 1'500'000), 3'500'000u);

    decoder::sound_path::tick(f.loop.engine.sound, 3500);
    ASSERT_TRUE(decoder::process::on_timeout(f.loop, 3'500'000));
    const Split stopped = split(decoder::testing::from_decoder_messages(f.sink.bytes));
    ASSERT_EQ(stopped.commands.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<audio::Stop>(stopped.commands[0]));
    EXPECT_TRUE(std::holds_alternative<audio::Forget>(stopped.commands[1]));
    EXPECT_EQ(decoder::process::deadline_us(f.loop, 3'500'000), std::nullopt);
}

} // namespace

} // namespace sound_loop_test
