// The channel give-up and the decoder watch on the channels' lifecycle
// alone, with a recording Telling: no core is built.
#include "core/tests/recording_telling.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/decoder_watch.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brimtal::trusted_core {
namespace {

using namespace std::chrono_literals;

// What befalls one channel's helpers, and when, for the give-up's table.
enum class Befalls : std::uint8_t { DecoderFault, FetcherEnd, StoppedReading, StartFailed };
struct Happening {
    Befalls what;
    std::chrono::milliseconds at; // since the first
};

struct GiveUpCase {
    const char* what;
    std::vector<Happening> happenings;
    std::vector<std::string> told;
    bool given_up;
    bool fetcher_given_up;
    std::size_t replacements; // counted after the last happening
};

const std::string DECODER_FAULTS
    = "report channel 5 0: the decoder for channel 5 stopped 3 times within 10 seconds; "
      "the channel is given up until it is reloaded";
const std::string DECODER_FAULTS_NOTICE
    = "tab notice 5: This channel's decoder stopped 3 times within 10 seconds; reload the tab to try again";
const std::string FETCHER_ENDS
    = "report channel 5 0: the fetcher for channel 5 stopped 3 times within 180 seconds; "
      "the channel is given up until it is reloaded";
const std::string FETCHER_ENDS_NOTICE
    = "tab notice 5: This channel's fetcher stopped 3 times within 180 seconds; reload the tab to try again";
const std::string REPLACED = "report - 0: the decoder for channel 5 stopped reading and is replaced";
const std::string READING_TOO_OFTEN
    = "report channel 5 0: the decoder for channel 5 stopped reading too often and "
      "the channel is given up until it is reloaded";
const std::string READING_NOTICE
    = "tab notice 5: This channel's decoder stopped reading too often; reload the tab to try again";
const std::string START_FAILED = "report channel 5 0: cannot start the decoder";

// The channel give-up on the lifecycle alone: each happening counts
// against its own limit within its own window, the give-up tells the line
// and the tabs' notice once, and drops the counts of ends (not the
// replacements); a decoder that could not start gives up but keeps them.
TEST(ChannelGiveUp, EachHelperEndCountsAgainstItsLimitWithinItsWindow)
{
    using enum Befalls;
    const std::vector<GiveUpCase> cases {
        { "decoder faults below the limit", { { DecoderFault, 0ms }, { DecoderFault, 1s } }, {}, false, false,
            0 },
        { "decoder faults at the limit",
            { { DecoderFault, 0ms }, { DecoderFault, 1s }, { DecoderFault, 9'999ms } },
            { DECODER_FAULTS, DECODER_FAULTS_NOTICE }, true, false, 0 },
        { "decoder faults spread over more than the window",
            { { DecoderFault, 0ms }, { DecoderFault, 5s }, { DecoderFault, 10s } }, {}, false, false, 0 },
        { "fetcher ends at the limit", { { FetcherEnd, 0ms }, { FetcherEnd, 60s }, { FetcherEnd, 179s } },
            { FETCHER_ENDS, FETCHER_ENDS_NOTICE }, true, true, 0 },
        { "fetcher ends and decoder faults count apart",
            { { FetcherEnd, 0ms }, { DecoderFault, 1s }, { FetcherEnd, 2s }, { DecoderFault, 3s } }, {},
            false, false, 0 },
        { "stopped reading five times: replaced each time",
            { { StoppedReading, 0ms }, { StoppedReading, 1s }, { StoppedReading, 2s }, { StoppedReading, 3s },
                { StoppedReading, 4s } },
            { REPLACED, REPLACED, REPLACED, REPLACED, REPLACED }, false, false, 5 },
        { "stopped reading a sixth time: given up",
            { { StoppedReading, 0ms }, { StoppedReading, 1s }, { StoppedReading, 2s }, { StoppedReading, 3s },
                { StoppedReading, 4s }, { StoppedReading, 59s } },
            { REPLACED, REPLACED, REPLACED, REPLACED, REPLACED, READING_TOO_OFTEN, READING_NOTICE }, true,
            false, 6 },
        { "already given up: the faults count again from none",
            { { DecoderFault, 0ms }, { DecoderFault, 1s }, { DecoderFault, 2s }, { DecoderFault, 3s },
                { DecoderFault, 4s } },
            { DECODER_FAULTS, DECODER_FAULTS_NOTICE }, true, false, 0 },
        { "a failed start gives up and keeps the counts",
            { { DecoderFault, 0ms }, { DecoderFault, 1s }, { StartFailed, 2s }, { DecoderFault, 3s } },
            { START_FAILED, DECODER_FAULTS, DECODER_FAULTS_NOTICE }, true, false, 0 },
    };
    for (const GiveUpCase& c : cases) {
        ChannelLifecycle channels;
        RecordingTelling telling;
        const Instant start {};
        for (const Happening& happening : c.happenings) {
            const Instant at = start + happening.at;
            switch (happening.what) {
            case DecoderFault:
                ASSERT_TRUE(count_helper_end(channels, telling, HelperKind::Decoder, 5, at)) << c.what;
                break;
            case FetcherEnd:
                ASSERT_TRUE(count_helper_end(channels, telling, HelperKind::Fetcher, 5, at)) << c.what;
                break;
            case StoppedReading:
                ASSERT_TRUE(watch_decoder(channels, telling, 5, at)) << c.what;
                break;
            case StartFailed:
                channel_start_failed(channels, telling, 5, "cannot start the decoder");
                break;
            }
        }
        EXPECT_EQ(telling.told, c.told) << c.what;
        EXPECT_EQ(channels.is_given_up(5), c.given_up) << c.what;
        EXPECT_EQ(channels.is_fetcher_given_up(5), c.fetcher_given_up) << c.what;
        EXPECT_EQ(channels.replacement_count(5), c.replacements) << c.what;
        EXPECT_FALSE(channels.is_given_up(6)) << c.what;
        EXPECT_EQ(channels.decoder_count() + channels.fetcher_count(), 0u) << c.what;
    }
}

// A give-up whose notice cannot be sent still holds, and the run learns why;
// the answer says whether the end gave the channel up.
TEST(ChannelGiveUp, AGiveUpHoldsWhenItsNoticeCannotBeSent)
{
    ChannelLifecycle channels;
    RecordingTelling telling;
    const Instant start {};
    EXPECT_EQ(count_helper_end(channels, telling, HelperKind::Decoder, 5, start), false);
    EXPECT_EQ(count_helper_end(channels, telling, HelperKind::Decoder, 5, start), false);
    telling.failing = "cannot write to the interface";
    const auto ended = count_helper_end(channels, telling, HelperKind::Decoder, 5, start);
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error(), "cannot write to the interface");
    EXPECT_TRUE(channels.is_given_up(5));
    telling.failing.reset();
    EXPECT_EQ(count_helper_end(channels, telling, HelperKind::Fetcher, 6, start), false);
    EXPECT_EQ(telling.told, (std::vector<std::string> { DECODER_FAULTS, DECODER_FAULTS_NOTICE }));
}

// The lines a decoder's channel given up by the watch tells.
std::vector<std::string> spun(std::uint32_t channel)
{
    return { fmt::format(
                 "report channel {} 0: the decoder for channel {} kept a processor busy for 10 seconds "
                 "while its input came at the broadcast's pace; it is ended and the channel is given up "
                 "until it is reloaded",
                 channel, channel),
        fmt::format(
            "tab notice {}: This channel's decoder kept a processor busy for 10 seconds; reload the tab to "
            "try again",
            channel) };
}

// Busy times in ms at looks one second apart, from 0 by `step` each look.
std::vector<int> busy_by(int step, int looks)
{
    std::vector<int> out;
    for (int look = 0; look < looks; ++look)
        out.push_back(look * step);
    return out;
}

struct BusyWatchCase {
    const char* what;
    // Each decoder's busy time in all at each look, in ms; -1 where the
    // launcher cannot tell.
    std::map<std::uint32_t, std::vector<int>> looks;
    // The look before which channel 1's input came faster than paced.
    std::optional<std::size_t> restart_before;
    // The look that gave each channel up.
    std::map<std::uint32_t, std::size_t> given_up;
};

// The watch on the lifecycle's decoders, looking once a second: a decoder
// busy for nine tenths of a whole window is ended and its channel given up
// at once, with its tabs' notice, and never looked at again; one under the
// share, or starved of processor time, stays; faster input starts the
// window again; a look the launcher cannot give is skipped.
TEST(DecoderWatch, TheWatchGivesUpOnlyADecoderBusyThroughAWholeWindow)
{
    const std::vector<int> cannot_tell_first { -1, -1, -1, 3'000, 4'000, 5'000, 6'000, 7'000, 8'000, 9'000,
        10'000, 11'000, 12'000, 13'000 };
    const std::vector<BusyWatchCase> cases {
        { "under the limit: busy half the time", { { 1, busy_by(500, 14) } }, std::nullopt, {} },
        { "starved: a little time on a processor", { { 1, busy_by(12, 14) } }, std::nullopt, {} },
        { "busy the whole window, then gone", { { 1, busy_by(1'000, 14) } }, std::nullopt, { { 1, 10 } } },
        { "busy nine tenths of the window", { { 1, busy_by(900, 14) } }, std::nullopt, { { 1, 10 } } },
        { "a little under nine tenths", { { 1, busy_by(899, 14) } }, std::nullopt, {} },
        { "faster input starts the window again", { { 1, busy_by(1'000, 16) } }, 5, { { 1, 15 } } },
        { "looks the launcher cannot give are skipped", { { 1, cannot_tell_first } }, std::nullopt,
            { { 1, 13 } } },
        { "only the spinning one of two", { { 1, busy_by(500, 14) }, { 2, busy_by(1'000, 14) } },
            std::nullopt, { { 2, 10 } } },
    };
    for (const BusyWatchCase& c : cases) {
        ChannelLifecycle channels;
        RecordingTelling telling;
        std::size_t looks = 0;
        for (const auto& [channel, busy] : c.looks) {
            DecoderHelper decoder;
            decoder.id = channel; // tells the reading below whose decoder it is
            channels.add_decoder(channel, std::move(decoder));
            looks = busy.size();
        }
        std::size_t look = 0;
        const BusyReading busy_of
            = [&](const DecoderHelper& decoder) -> std::optional<std::chrono::nanoseconds> {
            const int busy = c.looks.at(static_cast<std::uint32_t>(decoder.id)).at(look);
            if (busy < 0) return std::nullopt;
            return std::chrono::milliseconds(busy);
        };
        std::map<std::uint32_t, std::size_t> given_up;
        std::vector<std::string> told;
        for (; look < looks; ++look) {
            if (c.restart_before == look) restart_busy_watch(channels, 1);
            const auto ended
                = check_busy_decoders(channels, telling, Instant {} + std::chrono::seconds(look), busy_of);
            ASSERT_TRUE(ended) << c.what;
            for (const std::uint32_t channel : *ended) {
                given_up.emplace(channel, look);
                std::ranges::copy(spun(channel), std::back_inserter(told));
            }
        }
        EXPECT_EQ(given_up, c.given_up) << c.what;
        EXPECT_EQ(telling.told, told) << c.what;
        for (const auto& [channel, busy] : c.looks) {
            EXPECT_EQ(channels.is_given_up(channel), c.given_up.contains(channel)) << c.what;
            EXPECT_EQ(channels.has_decoder(channel), !c.given_up.contains(channel)) << c.what;
        }
    }
}

// Giving up a channel whose decoder is gone already tells nothing; one
// whose tabs cannot be told is given up all the same.
TEST(DecoderWatch, GivingUpABusyDecoderNeedsItStillThere)
{
    ChannelLifecycle channels;
    RecordingTelling telling;
    EXPECT_EQ(give_up_busy_decoder(channels, telling, 4), false);
    EXPECT_TRUE(telling.told.empty());
    EXPECT_FALSE(channels.is_given_up(4));
    channels.add_decoder(4, DecoderHelper {});
    telling.failing = "cannot write to the interface";
    EXPECT_FALSE(give_up_busy_decoder(channels, telling, 4));
    EXPECT_TRUE(channels.is_given_up(4));
    EXPECT_FALSE(channels.has_decoder(4));
    EXPECT_EQ(telling.told, spun(4));
}

} // namespace
} // namespace brimtal::trusted_core
