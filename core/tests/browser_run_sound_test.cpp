// A recording's sound in the whole browser, as the desktop's sound server
// plays it, and a machine without an audio output told once.
#include "brimtal_audio/tests/record_writer.hpp"
#include "core/testing/browser_run.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "decoder/tests/stream_pages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace browser_run_test {

namespace {

using namespace std::chrono_literals;

// The sound of a recording, as the desktop's sound server plays it: a
// PulseAudio server of the test's own with a null sink, the browser started
// through its launcher (so the sound helper runs confined) on a recording
// of two pages whose looped sound plays while page 150 is shown. The sink's
// monitor must carry the sound's decoding, and fall silent once the tab
// that plays it is closed. The sound comes in IMA ADPCM blocks and in Opus
// blocks; the references are independent decodings of the same blocks.
struct SoundCase {
    const char* name;
    brimtal_audio::record::Codec codec;
    std::uint16_t block_size;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::int16_t> reference; // the decoding, at 48 kHz
};

std::vector<std::uint8_t> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::vector<std::int16_t> s16le(std::span<const std::uint8_t> bytes)
{
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at, bool big)
{
    return big ? (std::uint32_t { b[at] } << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]
               : b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t { b[at + 3] } << 24);
}

// The 256-byte blocks of the IMA ADPCM WAVE file (one second of a tone and
// noise) and their independent decoding.
SoundCase ima_case()
{
    SoundCase c { "ima-adpcm", brimtal_audio::record::Codec::ImaAdpcm, 256, {}, {} };
    const auto wave = file_bytes(brimtal_base::testing::testdata_path("ima/ima-256.wav"));
    for (std::size_t at = 12; at + 8 <= wave.size();) {
        const std::uint32_t size = u32_at(wave, at + 4, false);
        if (std::string_view(reinterpret_cast<const char*>(&wave[at]), 4) == "data") {
            for (std::size_t b = at + 8; b + 256 <= at + 8 + size && b + 256 <= wave.size(); b += 256)
                c.blocks.emplace_back(wave.begin() + static_cast<std::ptrdiff_t>(b),
                    wave.begin() + static_cast<std::ptrdiff_t>(b + 256));
            break;
        }
        at += 8 + size + (size & 1);
    }
    c.reference = s16le(file_bytes(brimtal_base::testing::testdata_path("ima/ima-256.s16le")));
    c.reference.resize(c.blocks.size() * 505);
    return c;
}

// The first second of a CELT stream of 160-byte packets and libopus's
// decoding of it.
SoundCase opus_case()
{
    SoundCase c { "opus", brimtal_audio::record::Codec::Opus, 160, {}, {} };
    const auto bits = file_bytes(brimtal_base::testing::testdata_path("opus/celt-fb-64k-cbr.bit"));
    for (std::size_t at = 0; at + 8 <= bits.size() && c.blocks.size() < 50;) {
        const std::uint32_t length = u32_at(bits, at, true);
        c.blocks.emplace_back(bits.begin() + static_cast<std::ptrdiff_t>(at + 8),
            bits.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 8 + length;
    }
    c.reference = s16le(file_bytes(brimtal_base::testing::testdata_path("opus/celt-fb-64k-cbr.dec")));
    c.reference.resize(c.blocks.size() * 960);
    return c;
}

// A bare T42 recording: pages 100 and 150, then the sound's records (its
// definition, its blocks, and its looped start bound to page 150).
std::vector<std::uint8_t> sound_recording(const SoundCase& c)
{
    namespace record = brimtal_audio::record;
    std::vector<std::uint8_t> bytes = decoder::testing::t42_bytes(
        { decoder::testing::TestPage { .page = 0x100, .rows = { "SOUND TEST" } },
            decoder::testing::TestPage { .page = 0x150, .rows = { "THIS PAGE PLAYS A SOUND" } },
            decoder::testing::TestPage { .page = 0x199, .rows = { "END" } } });
    std::uint8_t number = 0;
    const auto add = [&](const record::Record& r) {
        for (const auto& packet : record_writer::packets(r, number++))
            bytes.insert(bytes.end(), packet.begin(), packet.end());
    };
    const auto count = static_cast<std::uint16_t>(c.blocks.size());
    add(record::Definition { .handle = 1,
        .generation = 1,
        .stamp = 1,
        .codec = c.codec,
        .rate_hz = 48'000,
        .block_size = c.block_size,
        .total_samples = static_cast<std::uint32_t>(c.reference.size()),
        .block_count = count });
    const std::size_t per_record = (brimtal_audio::record::frame::MAX_BODY_BYTES - 5) / c.block_size;
    std::vector<std::vector<std::uint8_t>> bodies;
    for (std::size_t first = 0; first < c.blocks.size(); first += per_record) {
        std::vector<std::uint8_t>& data = bodies.emplace_back();
        for (std::size_t b = first; b < std::min(c.blocks.size(), first + per_record); ++b)
            data.insert(data.end(), c.blocks[b].begin(), c.blocks[b].end());
        add(record::Blocks {
            .handle = 1, .generation = 1, .first = static_cast<std::uint16_t>(first), .data = data });
    }
    add(record::Control { .channel = 0,
        .sequence = 1,
        .operation = record::Operation::Start,
        .handle = 1,
        .generation = 1,
        .gain = 100,
        .fade_ms = 0,
        .flags = record::FLAG_LOOPED,
        .duck = 0,
        .page = 0x150 });
    return bytes;
}

// How well a stretch of the recording matches the looped reference at its
// best offset: the normalized correlation (1 for the same samples at any
// gain).
double best_correlation(std::span<const std::int16_t> part, std::span<const std::int16_t> reference)
{
    const std::size_t n = reference.size();
    const auto correlation_at = [&](std::size_t offset, std::size_t length) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double x = part[i];
            const double y = reference[(offset + i) % n];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    // The offset found on a short stretch, the match judged on all of it.
    const std::size_t probe = std::min<std::size_t>(part.size(), 2'400);
    std::size_t best = 0;
    double best_value = -2;
    for (std::size_t offset = 0; offset < n; ++offset) {
        const double value = correlation_at(offset, probe);
        if (value > best_value) {
            best_value = value;
            best = offset;
        }
    }
    return correlation_at(best, part.size());
}

int peak_of(std::span<const std::int16_t> samples)
{
    int peak = 0;
    for (const std::int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

class SoundRun : public BrowserRun, public testing::WithParamInterface<SoundCase (*)()> { };

TEST_P(SoundRun, ARecordingsSoundPlaysThroughTheSoundServerUntilItsTabCloses)
{
    SKIP_WITHOUT_TESTDATA(
        "ima/ima-256.wav", "ima/ima-256.s16le", "opus/celt-fb-64k-cbr.bit", "opus/celt-fb-64k-cbr.dec");
    const SoundCase sound = GetParam()();
    ASSERT_FALSE(sound.blocks.empty());
    const std::string name = std::string("sound-") + sound.name;
    SKIP_WITHOUT_PROGRAMS("pulseaudio", "pactl", "parec");
    std::string why_not;
    auto server = run::SoundServer::start(environment(), pictures / (name + "-server.log"), why_not);
    if (!server) SKIP_FOR_MISSING("no sound server: " << why_not);

    const fs::path recording = root / "sound.t42";
    {
        const auto bytes = sound_recording(sound);
        std::ofstream(recording, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto browser = start({ recording.native() }, name, BRIMTAL_PROGRAM, { "BRIMTAL_AUDIO_TRACE=1" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    expect_confined(*browser, "brimtal-sound: confined: ");
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-interface: at ") && contains(l, " of page 199 ");
        },
        WAIT))
        << "the recording was not read to its end\n"
        << browser->all_text();
    EXPECT_FALSE(contains(browser->all_text(), "no sound")) << browser->all_text();

    // A second tab (the start page's, channel 2), then back to the
    // recording's, whose page 150 plays once it is typed: nothing sounds
    // before. Each tab is shown, and the window at rest, before the next key.
    const auto shows_tab = [&](const std::string& key, std::string_view page) {
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), *window, { key }));
        const auto shown = browser->wait_for(
            [&](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, page); },
            WAIT, from);
        ASSERT_TRUE(shown) << key << " did not show" << page << "\n" << browser->all_text();
        EXPECT_TRUE(run::shoot_at_rest(*browser, screen, *window, shown->number, WAIT)) << key;
    };
    shows_tab("ctrl+t", " of page 100 of channel 2");
    shows_tab("ctrl+1", " of page 199 of channel 1");
    ASSERT_TRUE(server->record(pictures / (name + "-playing.raw")));
    std::size_t from = browser->lines().size();
    EXPECT_EQ(count_lines(*browser, ": Start {"), 0U) << "a sound started before its page showed";
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "1", "5", "0" }));
    for (const char* command : { ": Define {", ": Start {" })
        ASSERT_TRUE(browser->wait_for(
            [&](std::string_view l) {
                return l.starts_with("brimtal-sound: channel ") && contains(l, command);
            },
            WAIT, from))
            << "the sound helper never had" << command << "\n"
            << browser->all_text();
    // Stretches of a quarter second each, the first 50 ms after the sound
    // starts sounding (its onset): a slow machine may let the output run
    // dry for a moment, which breaks one stretch, not all. The recording
    // goes on until it holds four of them (or the wait runs out).
    constexpr std::size_t STRETCH = 12'000;
    constexpr std::size_t SKIPPED = 2'400;
    const auto onset_in = [](std::span<const std::int16_t> samples) {
        return std::ranges::find_if(samples, [](std::int16_t s) { return std::abs(s) > 300; })
            - samples.begin();
    };
    (void)server->wait_recorded(
        [&](std::span<const std::int16_t> samples) {
            return samples.size() >= static_cast<std::size_t>(onset_in(samples)) + SKIPPED + 4 * STRETCH;
        },
        WAIT);
    const auto sink_inputs = server->pactl({ "list", "short", "sink-inputs" });
    const std::vector<std::int16_t> playing = server->stop_recording();
    shoot_at_rest(*browser, screen, *window, name, from);
    ASSERT_TRUE(sink_inputs.has_value());
    EXPECT_FALSE(sink_inputs->empty()) << "the sound helper has no stream on the server";

    // The recording holds the sound, from where it starts sounding.
    const auto onset = playing.begin() + onset_in(playing);
    ASSERT_NE(onset, playing.end()) << "the sink's monitor stayed silent over " << playing.size()
                                    << " samples";
    std::size_t at = static_cast<std::size_t>(onset - playing.begin()) + SKIPPED;
    ASSERT_GE(playing.size(), at + STRETCH) << "less than a quarter second of sound was recorded";
    double match = 0;
    for (int tries = 0; tries < 4 && match <= 0.95 && at + STRETCH <= playing.size(); ++tries, at += STRETCH)
        match = std::max(match, best_correlation(std::span(playing).subspan(at, STRETCH), sound.reference));
    EXPECT_GT(match, 0.95) << "the sink's monitor does not carry the sound's decoding";

    // Closing the tab stops it.
    from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), *window, { "ctrl+w" }));
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) {
            return l.starts_with("brimtal-sound: channel ")
                && (contains(l, ": Reset") || contains(l, ": Stop {"));
        },
        WAIT, from))
        << "the sound helper was never told to stop\n"
        << browser->all_text();
    // Recorded from then on: the first half second lets the sound already
    // on its way out drain; the 0.8 s after it must be silent.
    constexpr std::size_t DRAINED = run::SoundServer::RATE_HZ / 2;
    constexpr std::size_t SILENT = run::SoundServer::RATE_HZ * 8 / 10;
    ASSERT_TRUE(server->record(pictures / (name + "-closed.raw")));
    (void)server->wait_recorded(
        [&](std::span<const std::int16_t> samples) { return samples.size() >= DRAINED + SILENT; }, WAIT);
    const std::vector<std::int16_t> recorded = server->stop_recording();
    const std::span<const std::int16_t> closed
        = std::span(recorded).subspan(std::min(recorded.size(), DRAINED));
    ASSERT_GT(closed.size(), 4'800U) << "the sink's monitor was not recorded";
    EXPECT_LE(peak_of(closed), 16) << "the sound goes on after its tab closed";

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SoundRun, testing::Values(&ima_case, &opus_case),
    [](const testing::TestParamInfo<SoundCase (*)()>& info) {
        return info.index == 0 ? std::string("ImaAdpcm") : std::string("Opus");
    });

// Without an audio output the sound helper ends at once: the window says
// so once, beside the line on standard error.
TEST_F(BrowserRun, WithoutAnAudioOutputTheWindowSaysSoOnce)
{
    auto browser = start({}, "no-sound", BRIMTAL_PROGRAM, { "SDL_AUDIODRIVER=none" });
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l == "brimtal: no sound: the sound helper ended"; }, WAIT))
        << browser->all_text();
    const auto notice = wait_notice(*browser, "No sound: the audio output cannot be used");
    EXPECT_TRUE(notice) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "no-sound", after(notice, 0));
    EXPECT_EQ(count_lines(*browser, "notice \"No sound: the audio output cannot be used\""), 1U);
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
    // Nor later in the run.
    EXPECT_EQ(count_lines(*browser, "notice \"No sound: the audio output cannot be used\""), 1U);
}

} // namespace

} // namespace browser_run_test
