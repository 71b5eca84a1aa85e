/*
 * Drives the sweep, start_channel, on a core with a test broker and checks which helpers it
 * starts, stops, leaves asleep or gives up. The usual path is that make_core sets the tabs, a
 * sweep spawns helpers, a feed or a scripted end changes the state, and a later sweep acts on it.
 * Time is the shared g_now, moved by hand, so sleeping and the give-up windows need no waiting.
 * What a decoder received is read from its record files after hand_over_decoders, and what the
 * user is told from captured standard error and the console's lines.
 */
#include "brimtal_base/testing/testdata.hpp"
#include "core/session/every_tab.hpp"
#include "core/tests/channels_support.hpp"

#include <algorithm>
#include <filesystem>

namespace channel_lifecycle_test {

namespace {

using namespace channels_testing;
using brimtal::console::Level;
using brimtal::trusted_core::close_channel;
using brimtal::trusted_core::feed_decoder;
using brimtal::trusted_core::start_channel;
namespace to = protocol::decoder::to;
namespace event = brimtal::trusted_core::event;

const std::string NETWORK = "https://teletext.example/";

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

// `active` is an index into `tabs`, not a channel number. Left at 0, it makes the first tab the
// shown one, which the sweep counts as seen.
brimtal::session::windows::Window window_of(
    std::uint32_t number, std::vector<brimtal::session::tab::Tab> tabs, std::size_t active = 0)
{
    return { .tabs = std::move(tabs), .active = active, .number = number };
}

// What the sweep reads of each tab, in the order it walks them.
struct WantedChannel {
    std::optional<std::string> problem {};
    std::uint32_t channel = 0;
    std::optional<std::string> fetch_address {};

    friend bool operator==(const WantedChannel&, const WantedChannel&) = default;
};

TEST(WantedChannels, ActiveWindowFirstThenEachOtherWindowInOrder)
{
    std::vector tabs { tab_of(4, NETWORK), tab_of(2) };
    tabs[1].record.problem = "cannot read the file";
    std::vector others { window_of(2, { tab_of(9) }), window_of(3, { tab_of(1), tab_of(7, NETWORK) }) };
    std::vector<WantedChannel> wanted;
    for (const auto& tab : brimtal::session::TabWalk<const brimtal::session::tab::Tab>(tabs, others))
        wanted.push_back({ tab.record.problem, tab.record.number, tab.record.fetch_address });
    // The numbers do not ascend, so a walk sorted by channel would fail: 4 and 2 come from the
    // active window, 9 from the next, 1 and 7 from the last.
    const std::vector<WantedChannel> expected {
        { std::nullopt, 4, NETWORK },
        { "cannot read the file", 2, std::nullopt },
        { std::nullopt, 9, std::nullopt },
        { std::nullopt, 1, std::nullopt },
        { std::nullopt, 7, NETWORK },
    };
    EXPECT_EQ(wanted, expected);
}

TEST(WantedChannels, UnwantedListsDecodersThenFetchersAscending)
{
    const std::map<std::uint32_t, int> decoders { { 1, 0 }, { 3, 0 }, { 5, 0 }, { 8, 0 } };
    const std::map<std::uint32_t, int> fetchers { { 2, 0 }, { 5, 0 }, { 8, 0 } };
    const auto among = [](std::vector<std::uint32_t> wanted) {
        // The list is captured by copy because the returned predicate outlives the parameter it is
        // made from.
        return [wanted](std::uint32_t channel) { return std::ranges::find(wanted, channel) != wanted.end(); };
    };
    // With 3 and 2 wanted, the decoders leave 1, 5, 8 and the fetchers leave 5, 8. A channel with
    // both helpers unwanted is listed twice, once for each helper.
    EXPECT_EQ(brimtal::trusted_core::unwanted_helpers(decoders, fetchers, among({ 3, 2 })),
        (std::vector<std::uint32_t> { 1, 5, 8, 5, 8 }));
    EXPECT_TRUE(
        brimtal::trusted_core::unwanted_helpers(decoders, fetchers, among({ 1, 2, 3, 5, 8 })).empty());
}

TEST_F(ChannelsTest, SweepStartsADecoderPerTabAndAFetcherPerNetworkChannel)
{
    // Channel 1 is the shown tab and channel 3 the shown tab of the other window, so both get a
    // decoder without being marked as seen. Channels 2 and 4 are in the background, and 2 alone is
    // marked.
    make_core({ tab_of(1, NETWORK), tab_of(2), tab_of(4, NETWORK) }, { window_of(2, { tab_of(3) }) });
    // 899 seconds is still recent enough to get a decoder; the tests below find a channel asleep
    // at 901 seconds.
    core->sleep.seen(2, g_now - 899s); // shown a while ago
    // A background tab never shown waits for its decoder; its fetcher starts.
    ASSERT_TRUE(start_channel(*core));
    EXPECT_EQ(core->channels.decoder_count(), 3u);
    EXPECT_FALSE(core->channels.has_decoder(4));
    ASSERT_EQ(core->channels.fetcher_count(), 2u);
    EXPECT_TRUE(core->channels.has_fetcher(1));
    EXPECT_TRUE(core->channels.has_fetcher(4));

    // One counter numbers every helper, in the order started.
    EXPECT_EQ(core->channels.decoder(1)->id, 1u);
    // The ids show the sweep's order: it finishes one tab, decoder before fetcher, then goes to
    // the next, and takes the other window last. Channel 4 has no decoder, so its fetcher takes id
    // 4 and channel 3's decoder id 5.
    EXPECT_EQ(core->channels.fetcher(1)->id, 2u);
    EXPECT_EQ(core->channels.decoder(2)->id, 3u);
    EXPECT_EQ(core->channels.fetcher(4)->id, 4u);
    EXPECT_EQ(core->channels.decoder(3)->id, 5u);
    EXPECT_EQ(core->channels.last_helper_id(), 5u);

    const auto spawns = test_broker->spawns();
    // Five spawns are three decoders and two fetchers. They stand in the order of the ids, so
    // index 0 is channel 1's decoder and index 1 its fetcher.
    ASSERT_EQ(spawns.size(), 5u);
    EXPECT_EQ(spawns[0].arguments, (std::vector<std::string> { "--store-pages", "256" }));
    EXPECT_EQ(spawns[1].program, Program::Fetcher);
    EXPECT_EQ(spawns[1].arguments, (std::vector<std::string> { NETWORK }));

    using Line = std::pair<Level, std::string>;
    EXPECT_EQ(lines(1),
        (std::vector<Line> { { Level::Information, "decoder: confined: test confinement" },
            { Level::Information, "fetcher: confined: test confinement" } }));
    EXPECT_EQ(
        lines(3), (std::vector<Line> { { Level::Information, "decoder: confined: test confinement" } }));

    // Nothing else is missing: a second sweep starts nothing.
    ASSERT_TRUE(start_channel(*core));
    EXPECT_EQ(test_broker->spawns().size(), 5u);
}

TEST_F(ChannelsTest, FetcherTakesTheAllowedLocalAddressesAndTheProxy)
{
    make_core({ tab_of(1, NETWORK) });
    core->allowed_local = { "10.0.0.1" };
    // These are added to the core's own list and do not replace it.
    core->settings.allow_local = { brimtal::settings::Ipv4Address { { 192, 168, 1, 2 } },
        brimtal::settings::Ipv6Address { { 0xfd00, 0, 0, 0, 0, 0, 0, 1 } } };
    ASSERT_TRUE(start_channel(*core));
    const auto spawns = test_broker->spawns();
    ASSERT_EQ(spawns.size(), 2u);
    // The channel's address comes first, then one flag for each allowed address, the core's own
    // before those from the settings. The IPv6 address is written in its short form, with the run
    // of zero groups as "::".
    EXPECT_EQ(spawns[1].arguments,
        (std::vector<std::string> { NETWORK, "--allow-local", "10.0.0.1", "--allow-local", "192.168.1.2",
            "--allow-local", "fd00::1" }));
}

TEST_F(ChannelsTest, BackgroundChannelSleepsAndWakesWithTheKeptStream)
{
    make_core({ tab_of(1), tab_of(2, NETWORK) });
    // Without this the background tab would count as never shown and get no decoder, and there
    // would be nothing to put to sleep.
    core->sleep.seen(2, g_now);
    ASSERT_TRUE(start_channel(*core));
    ASSERT_TRUE(core->channels.has_decoder(2));
    feed_decoder(core->channels, core->sleep, 2, to::Data { bytes_of("first ") });

    // Not shown, not pushed, not sounding, complete, and seen long ago.
    g_now += 901s;
    ASSERT_TRUE(start_channel(*core));
    EXPECT_FALSE(core->channels.has_decoder(2));
    EXPECT_TRUE(core->channels.has_decoder(1));
    EXPECT_TRUE(core->channels.has_fetcher(2)); // the fetcher keeps receiving
    // Remembered so that the next sweep can be shown to spawn nothing, which the missing decoder
    // alone would not prove.
    const std::size_t spawned = test_broker->spawns().size();

    // Asleep, the stream is kept, and stays asleep at the next sweep.
    feed_decoder(core->channels, core->sleep, 2, to::Data { bytes_of("second") });
    ASSERT_TRUE(start_channel(*core));
    EXPECT_FALSE(core->channels.has_decoder(2));
    EXPECT_EQ(test_broker->spawns().size(), spawned);

    // Shown again: the new decoder first receives everything kept so far.
    core->session.active = 1;
    // `active` is an index, so 1 is the second tab, channel 2. Being shown is what wakes it in
    // this sweep.
    ASSERT_TRUE(start_channel(*core));
    ASSERT_TRUE(core->channels.has_decoder(2));
    feed_decoder(core->channels, core->sleep, 2, to::Data { bytes_of(" third") });
    hand_over_decoders();
    // The woken decoder was spawned last, so the last record is its own and not that of the
    // decoder that was put to sleep.
    const std::string record = test_broker->spawns().back().record;
    EXPECT_TRUE(record_says(record + ".bin", "first second third")) << read_text(record + ".bin");
    // The kept stream is replayed message by message and not joined: "first ", "second" and "
    // third" are six bytes each and give three lines. The third, fed after waking, must come
    // behind the replay.
    EXPECT_EQ(read_text(record + ".log"), "data 6\ndata 6\ndata 6\n");
}

TEST_F(ChannelsTest, ChannelsThatMustStayAwakeKeepTheirDecoder)
{
    // Each channel has its own reason to stay awake: 1 is shown, 2 is pushing, 3 is sounding, 4
    // has an incomplete stream, and 5 is the other window's active tab.
    make_core({ tab_of(1), tab_of(2), tab_of(3), tab_of(4) }, { window_of(2, { tab_of(5) }) });
    // Background channels have to be marked as seen, or the first sweep would give them no decoder
    // to keep.
    for (const std::uint32_t channel : { 2u, 3u, 4u })
        core->sleep.seen(channel, g_now);
    ASSERT_TRUE(start_channel(*core));
    core->sleep.set_pushing(2, true);
    const std::uint32_t sounding[] = { 3 };
    core->sleep.set_sounding(sounding);
    // A kept stream that overflowed can no longer be replayed.
    feed_decoder(core->channels, core->sleep, 4, to::Data { std::vector<std::uint8_t>(65'536) });
    // With the piece before the loop this makes 129 pieces of 65,536 bytes, 8,454,144 in all. The
    // assertion below makes sure that this was enough to overflow the kept stream.
    for (int i = 0; i < 128; ++i)
        feed_decoder(core->channels, core->sleep, 4, to::Data { std::vector<std::uint8_t>(65'536) });
    ASSERT_FALSE(core->sleep.has_everything(4));

    g_now += 901s;
    // A sleeping channel is woken by replaying its stream, so ending channel 4's decoder now would
    // lose the part that is no longer kept.
    ASSERT_TRUE(start_channel(*core));
    // The shown tab, the pushed, the sounding and the incomplete channel
    // stay; so does the active tab of the other window, which counts as seen.
    for (const std::uint32_t channel : { 1u, 2u, 3u, 4u, 5u })
        EXPECT_TRUE(core->channels.has_decoder(channel)) << channel;
}

TEST_F(ChannelsTest, RealRecordingFedWhileAsleepReachesTheWokenDecoderFirst)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-bitreversed.t42");
    const std::filesystem::path path
        = std::filesystem::path(BRIMTAL_TESTDATA_DIR) / "t42/vbit2-qtm-examples-10s-bitreversed.t42";
    const std::string file = read_text(path.string());
    // The file must need more than one piece, or the order of the replayed messages would not be
    // tested.
    ASSERT_GT(file.size(), 65'536u);

    make_core({ tab_of(1), tab_of(2, NETWORK) });
    ASSERT_TRUE(start_channel(*core));
    // Channel 2 was not marked as seen, so it has no decoder even after the first sweep. The jump
    // in time must not change that.
    g_now += 901s;
    ASSERT_TRUE(start_channel(*core));
    ASSERT_FALSE(core->channels.has_decoder(2));

    std::string expected_log;
    for (std::size_t at = 0; at < file.size(); at += 65'536) {
        // substr cuts the last piece at the end of the file. A file of 100,000 bytes would give
        // "data 65536" and then "data 34464".
        const std::string_view piece = std::string_view(file).substr(at, 65'536);
        feed_decoder(core->channels, core->sleep, 2, to::Data { bytes_of(piece) });
        expected_log += "data " + std::to_string(piece.size()) + "\n";
    }
    core->session.active = 1;
    ASSERT_TRUE(start_channel(*core));
    ASSERT_TRUE(core->channels.has_decoder(2));
    // Sent after waking, the end goes to the running decoder and has to arrive behind all the
    // replayed pieces.
    feed_decoder(core->channels, core->sleep, 2, to::End {});
    hand_over_decoders();
    const std::string record = test_broker->spawns().back().record;
    EXPECT_TRUE(record_says(record + ".log", expected_log + "end\n")) << read_text(record + ".log");
    // Compared inside EXPECT_TRUE so that a failure does not print the whole recording twice, as
    // EXPECT_EQ would.
    EXPECT_TRUE(read_text(record + ".bin") == file);
}

TEST_F(ChannelsTest, ClosingTheLastTabStopsBothHelpersAndForgetsTheChannel)
{
    make_core({ tab_of(1), tab_of(2, NETWORK) });
    core->sleep.seen(2, g_now);
    ASSERT_TRUE(start_channel(*core));
    feed_decoder(core->channels, core->sleep, 2, to::Data { bytes_of("kept") });
    core->console.add(2, 2, 0, "page 100 arrived: News");
    // Two decoders and channel 2's fetcher.
    ASSERT_EQ(test_broker->running(), 3u);

    core->session.tabs.pop_back();
    // Marks are set for both channels, so that the sweep can be seen to drop those of the channel
    // whose tab is gone and to keep that of channel 1.
    core->channels.give_up_decoder(2);
    (void)core->channels.count_replacement(2, g_now);
    core->channels.give_up_decoder(1);
    ASSERT_TRUE(start_channel(*core));
    EXPECT_FALSE(core->channels.has_decoder(2));
    EXPECT_FALSE(core->channels.has_fetcher(2));
    // The one helper left is channel 1's decoder: give_up_decoder sets the mark and does not
    // itself end a running decoder.
    EXPECT_EQ(test_broker->running(), 1u);
    // Everything kept under the channel's number goes with its last tab: the stream, the console
    // lines, the give-up mark and the counted replacement.
    EXPECT_EQ(core->sleep.stream(2), nullptr);
    EXPECT_EQ(core->console.channel(2), nullptr);
    EXPECT_EQ(core->channels.given_up_channels(), (std::set<std::uint32_t> { 1 }));
    EXPECT_TRUE(core->channels.no_replacements());
}

TEST_F(ChannelsTest, ClosingAChannelStopsOnlyItsDecoder)
{
    make_core({ tab_of(1, NETWORK) });
    ASSERT_TRUE(start_channel(*core));
    // Unlike the loss of the last tab above, closing the channel leaves its fetcher running.
    close_channel(*core, 1);
    EXPECT_FALSE(core->channels.has_decoder(1));
    EXPECT_TRUE(core->channels.has_fetcher(1));
    EXPECT_EQ(test_broker->running(), 1u);
}

TEST_F(ChannelsTest, FeedingKeepsTheStreamAndWritesToARunningDecoder)
{
    make_core({ tab_of(1) });
    ASSERT_TRUE(start_channel(*core));
    feed_decoder(core->channels, core->sleep, 1, to::Data { bytes_of("abc") });
    feed_decoder(core->channels, core->sleep, 1, to::Pages { { 0x100 } }); // written, not kept
    feed_decoder(core->channels, core->sleep, 1, to::End {});
    // Channel 7 has neither tab nor decoder, and feeding it still makes a kept stream.
    feed_decoder(core->channels, core->sleep, 7, to::Data { bytes_of("no decoder") }); // kept only
    hand_over_decoders();
    const std::string record = test_broker->spawns().back().record;
    EXPECT_TRUE(record_says(record + ".log", "data 3\npages 1\nend\n")) << read_text(record + ".log");
    ASSERT_NE(core->sleep.stream(1), nullptr);
    // Data and End are kept, Pages is not: three messages reached the decoder and two remain for a
    // replay.
    EXPECT_EQ(core->sleep.stream(1)->messages.size(), 2u);
    ASSERT_NE(core->sleep.stream(7), nullptr);
    EXPECT_EQ(core->sleep.stream(7)->messages.size(), 1u);
}

TEST_F(ChannelsTest, AProblemIsReportedEachTimeTheDecoderStartsAnyway)
{
    // The two tabs reach a problem by different ways: the first has it already, the second gets it
    // when the sweep tries to read its pending source.
    std::vector tabs { tab_of(1), tab_of(2) };
    tabs[0].record.problem = "The file could not be read.";
    tabs[1].record.pending_source_path = "/nowhere/file.t42";
    make_core(std::move(tabs));
    core->sleep.seen(2, g_now);
    // The reader is replaced by one that fails with the path in its text, so the test does not
    // depend on the file system.
    core->session.source_reader
        = [](std::string_view path) -> std::expected<brimtal::trusted_core::LocalSource, std::string> {
        return std::unexpected(std::string("No such file: ") + std::string(path));
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start_channel(*core));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brimtal: The file could not be read.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("brimtal: No such file: /nowhere/file.t42\n"), std::string::npos) << err;
    EXPECT_EQ(lines(),
        (std::vector<std::pair<Level, std::string>> { { Level::Warning, "The file could not be read." },
            { Level::Warning, "No such file: /nowhere/file.t42" } }));
    EXPECT_EQ(core->channels.decoder_count(), 2u);
    // The reader's error becomes the tab's own problem, beside being told on standard error and in
    // the console. Neither problem keeps a decoder from starting.
    EXPECT_EQ(core->session.tabs[1].record.problem, "No such file: /nowhere/file.t42");
}

TEST_F(ChannelsTest, WithoutABrokerTheSweepFails)
{
    // The last argument leaves the core without a broker.
    make_core({ tab_of(1) }, {}, false);
    const auto swept = start_channel(*core);
    // A missing broker fails the sweep itself. A broker that refuses one helper, as in the next
    // test, costs that channel and lets the sweep succeed.
    ASSERT_FALSE(swept);
    EXPECT_EQ(swept.error(), "no broker: this trusted core starts nothing");
}

TEST_F(ChannelsTest, ADecoderThatCannotStartIsItsChannelsProblemUntilReloaded)
{
    make_core({ tab_of(1), tab_of(2, NETWORK) });
    core->sleep.seen(2, g_now);
    test_broker->refuse(Program::Decoder, true);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(start_channel(*core));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "cannot start the decoder: the test refuses it";
    EXPECT_NE(err.find("brimtal: " + line + "\n"), std::string::npos) << err;
    EXPECT_EQ(lines(1), (std::vector<std::pair<Level, std::string>> { { Level::Error, line } }));
    // Both channels are given up in the same sweep, so the first refusal does not stop it from
    // reaching the second tab.
    EXPECT_EQ(core->channels.given_up_channels(), (std::set<std::uint32_t> { 1, 2 }));
    EXPECT_TRUE((core->channels.decoder_count() == 0));
    EXPECT_TRUE(core->channels.has_fetcher(2)); // the sweep went on

    // Not tried again while the channels are given up.
    test_broker->refuse(Program::Decoder, false);
    // The broker would accept a decoder again by now, so an unchanged count shows that the give-up
    // holds the sweep back and not the refusal.
    const std::size_t spawned = test_broker->spawns().size();
    ASSERT_TRUE(start_channel(*core));
    EXPECT_EQ(test_broker->spawns().size(), spawned);

    // A reload gives the tab a new channel number, which starts.
    core->session.tabs[0].record.number = 3;
    // No tab has number 1 any more, so this sweep also drops that channel's give-up. Channel 2
    // still has its tab and stays given up.
    ASSERT_TRUE(start_channel(*core));
    EXPECT_TRUE(core->channels.has_decoder(3));
    EXPECT_EQ(core->channels.given_up_channels(), (std::set<std::uint32_t> { 2 }));
}

TEST_F(ChannelsTest, AFetcherThatCannotStartIsItsChannelsProblemUntilReloaded)
{
    brimtal::session::tab::Tab tab = tab_of(1, NETWORK);
    tab.entries.push_back({ .address = *brimtal::address::parse(NETWORK) });
    make_core({ std::move(tab) });
    test_broker->refuse(Program::Fetcher, true);
    // Counts requests to the broker, refused ones included: the single one expected below was
    // refused.
    const auto fetcher_spawns = [&] {
        return std::ranges::count_if(
            test_broker->spawns(), [](const Spawn& spawn) { return spawn.program == Program::Fetcher; });
    };
    testing::internal::CaptureStderr();
    // Swept again and again, as the flush does while any decoder is missing:
    // the broker is asked once, and the user told once.
    for (int sweep = 0; sweep < 3; ++sweep)
        ASSERT_TRUE(start_channel(*core));
    const std::string line = "cannot start the fetcher: the test refuses it";
    const std::string err = testing::internal::GetCapturedStderr();
    const std::size_t first = err.find("brimtal: " + line + "\n");
    ASSERT_NE(first, std::string::npos) << err;
    // "brimtal: " is nine characters, so this search begins just behind the first telling and
    // finds any second one.
    EXPECT_EQ(err.find(line, first + 9 + line.size()), std::string::npos) << err;
    EXPECT_EQ(lines(1).back(), std::make_pair(Level::Error, line));
    EXPECT_EQ(std::ranges::count(lines(1), std::make_pair(Level::Error, line)), 1);
    EXPECT_EQ(fetcher_spawns(), 1);
    // Without a stream the channel is nothing: its decoder goes too, and its
    // tab says why.
    EXPECT_FALSE(core->channels.has_decoder(1));
    // A failed fetcher gives up both helpers, while a failed decoder, in the test before, left the
    // fetcher running.
    EXPECT_EQ(core->channels.given_up_channels(), (std::set<std::uint32_t> { 1 }));
    EXPECT_EQ(core->channels.given_up_fetcher_channels(), (std::set<std::uint32_t> { 1 }));
    EXPECT_EQ(core->session.tabs[0].record.problem,
        "This browser cannot open network channels here: its fetcher cannot be started");
    const auto messages = interface_messages();
    ASSERT_FALSE(messages.empty());
    // get_if gives null when the last message is of another kind, so the pointer is checked before
    // the notice is read.
    const auto* strip = std::get_if<ToInterface::Strip>(&messages.back().value);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->notice, "This browser cannot open network channels here: its fetcher cannot be started");

    // Nor at the periodic sweeps that follow.
    test_broker->refuse(Program::Fetcher, false);
    // The refusal is lifted, so a fetcher asked for in one of these sweeps would start and raise
    // the count.
    for (int minute = 1; minute <= 3; ++minute) {
        g_now += brimtal::trusted_core::SWEEP_PERIOD;
        ASSERT_TRUE(core->tick());
        ASSERT_TRUE(start_channel(*core));
    }
    EXPECT_FALSE(core->channels.has_fetcher(1));
    EXPECT_FALSE(core->channels.has_decoder(1));
    EXPECT_EQ(fetcher_spawns(), 1);

    // A reload gives the tab a new channel number, whose fetcher starts.
    core->session.tabs[0].record.number = 2;
    // The test changes the number in place of a real reload, so it also has to clear the old
    // channel's problem by hand.
    core->session.tabs[0].record.problem.reset();
    ASSERT_TRUE(start_channel(*core));
    EXPECT_TRUE(core->channels.has_fetcher(2));
    EXPECT_TRUE(core->channels.has_decoder(2));
    EXPECT_TRUE(core->channels.given_up_fetcher_channels().empty());
    EXPECT_TRUE(core->channels.given_up_channels().empty());
}

// A fetcher that ends at once, as one would on a hostile server's answer,
// beside a tab whose decoder sleeps: every flush sweeps then, and started
// it again at once without end. The third end within FETCHER_END_WINDOW
// gives the channel up, with its tab's notice; neither the flushes nor the
// periodic sweeps start it again. Alone, it is started again only by the
// periodic sweeps, and given up as well.
TEST_F(ChannelsTest, AFetcherThatKeepsEndingIsGivenUpUntilReloaded)
{
    using brimtal::trusted_core::FETCHER_END_LIMIT;
    using brimtal::trusted_core::SWEEP_PERIOD;
    const std::string notice = "This channel's fetcher stopped 3 times within 180 seconds; reload the tab to try again";
    for (const bool beside_a_sleeping_tab : { true, false }) {
        SCOPED_TRACE(beside_a_sleeping_tab ? "beside a sleeping tab" : "alone");
        // Both runs expect the same number of spawns, so nothing may carry over from the first.
        // The script is set after this and before the core starts its first fetcher.
        restart_world();
        test_broker->set_script(Program::Fetcher, "exit");
        std::vector<brimtal::session::tab::Tab> tabs { tab_of(1, NETWORK) };
        if (beside_a_sleeping_tab) tabs.push_back(tab_of(2));
        make_core(std::move(tabs));
        const auto fetcher_spawns = [&] {
            return static_cast<std::size_t>(std::ranges::count_if(
                test_broker->spawns(), [](const Spawn& spawn) { return spawn.program == Program::Fetcher; }));
        };
        testing::internal::CaptureStderr();
        ASSERT_TRUE(start_channel(*core));
        if (beside_a_sleeping_tab) {
            ASSERT_FALSE(core->channels.has_decoder(2)); // never seen: asleep
        }
        // The main loop: each event handled, then the outboxes flushed; the
        // periodic sweep when a minute has passed without an event.
        for (int turn = 0; turn < 20 && !core->channels.is_fetcher_given_up(1); ++turn) {
            // Reached when the tab is alone: no decoder is missing, so the flush does not sweep
            // and the fetcher stays away until the periodic sweep. The ends then fall at 0, 60 and
            // 120 seconds, still within the window of 180.
            if (!core->channels.has_fetcher(1)) {
                g_now += SWEEP_PERIOD;
                ASSERT_TRUE(core->tick());
                continue;
            }
            ASSERT_TRUE(handle_until<event::FetcherEnded>());
            // Beside the sleeping tab this flush sweeps and starts the next fetcher at once, with
            // g_now unchanged.
            ASSERT_TRUE(flush_outboxes(*core));
        }
        const std::string err = testing::internal::GetCapturedStderr();
        // The third end gives the channel up, so the fetcher was started three times and not a
        // fourth.
        EXPECT_EQ(fetcher_spawns(), FETCHER_END_LIMIT);
        EXPECT_TRUE(core->channels.is_fetcher_given_up(1));
        EXPECT_TRUE(core->channels.is_given_up(1));
        EXPECT_FALSE(core->channels.has_decoder(1));
        EXPECT_NE(err.find("brimtal: the fetcher for channel 1 stopped 3 times within 180 seconds; the channel is "
                           "given up until it is reloaded\n"),
            std::string::npos)
            << err;
        EXPECT_EQ(core->session.tabs[0].record.problem, notice);

        // Tries both ways that started the fetcher before, the flush and the periodic sweep, for
        // longer than it took to reach the limit.
        for (int minute = 1; minute <= 3; ++minute) {
            ASSERT_TRUE(flush_outboxes(*core));
            g_now += SWEEP_PERIOD;
            ASSERT_TRUE(core->tick());
        }
        EXPECT_EQ(fetcher_spawns(), FETCHER_END_LIMIT);
    }
}

// Ends spread wider apart than FETCHER_END_WINDOW never give a channel up.
TEST_F(ChannelsTest, FetcherEndsFarApartAreStartedAgain)
{
    test_broker->set_script(Program::Fetcher, "exit");
    make_core({ tab_of(1, NETWORK) });
    testing::internal::CaptureStderr();
    for (int end = 0; end < 4; ++end) {
        ASSERT_TRUE(start_channel(*core));
        ASSERT_TRUE(core->channels.has_fetcher(1));
        ASSERT_TRUE(handle_until<event::FetcherEnded>());
        // With a window of 180 seconds this is 91 seconds, so the ends fall at 0, 91, 182 and 273.
        // Any three in a row span 182 seconds and do not fit into one window.
        g_now += brimtal::trusted_core::FETCHER_END_WINDOW / 2 + 1s;
    }
    (void)testing::internal::GetCapturedStderr();
    EXPECT_FALSE(core->channels.is_fetcher_given_up(1));
    EXPECT_FALSE(core->session.tabs[0].record.problem);
    ASSERT_TRUE(start_channel(*core));
    EXPECT_TRUE(core->channels.has_fetcher(1));
}

// How a decoder ends, and what the core says about it.
struct DecoderEnd {
    const char* script;
    const char* line; // none: no line
    const char* console;
};

TEST_F(ChannelsTest, DecoderEnds)
{
    // The cases are an end before the decoder said it was confined, an orderly end that is told to
    // nobody, and a message the core does not accept.
    const DecoderEnd cases[] = {
        { "exit", "the decoder for channel 1 stopped before it said it was confined", nullptr },
        { "started;exit", nullptr, nullptr },
        { "started;bad", "the decoder for channel 1 stopped: message kind 122 is not accepted here",
            "decoder: stopped: message kind 122 is not accepted here" },
    };
    for (const DecoderEnd& c : cases) {
        SCOPED_TRACE(c.script);
        restart_world();
        test_broker->set_script(Program::Decoder, c.script);
        make_core({ tab_of(1) });
        ASSERT_TRUE(start_channel(*core));
        feed_decoder(core->channels, core->sleep, 1, to::Data { bytes_of("kept") });
        // Read before the end is handled, because the channel has no decoder to ask afterwards.
        const std::uint64_t id = core->channels.decoder(1)->id;

        testing::internal::CaptureStderr();
        ASSERT_TRUE(handle_until_decoder_ended(id));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(core->channels.has_decoder(1));
        std::vector<std::pair<Level, std::string>> expected;
        if (c.line) {
            EXPECT_EQ(err, fmt::format("brimtal: {}\n", c.line));
            expected.emplace_back(Level::Error, c.line);
        } else {
            EXPECT_EQ(err, "");
        }
        if (c.console) expected.emplace_back(Level::Error, c.console);
        // The confinement line is told at the start and so goes in front, in the "exit" case too.
        // The "bad" case then expects three lines: this one, the channel's and the decoder's.
        expected.emplace(expected.begin(), Level::Information, "decoder: confined: test confinement");
        EXPECT_EQ(lines(1), expected);

        // The next sweep starts a new decoder and gives it the kept stream.
        test_broker->set_script(Program::Decoder, "started");
        // The script now lets the new decoder stay, so that it can take the replay.
        ASSERT_TRUE(start_channel(*core));
        ASSERT_TRUE(core->channels.has_decoder(1));
        hand_over_decoders();
        const std::string record = test_broker->spawns().back().record;
        // "kept" was fed to the decoder that ended. It reaches the new one because the stream
        // belongs to the channel and outlives its decoder.
        EXPECT_TRUE(record_says(record + ".bin", "kept"));
    }
}

// Faults of one channel's decoder: the third within DECODER_END_WINDOW gives
// the channel up, with its tab's notice, until a reload gives the tab a new
// channel; faults spread wider apart do not.
TEST_F(ChannelsTest, ADecoderThatKeepsFailingIsGivenUpUntilReloaded)
{
    make_core({ tab_of(1) });
    // Each round needs a new sweep, since a fault removes the decoder, and reads the id afresh,
    // since a new decoder has a new one. The end is reported directly, without a helper that
    // really fails.
    const auto fail = [&] {
        ASSERT_TRUE(start_channel(*core));
        ASSERT_TRUE(core->channels.has_decoder(1));
        ASSERT_TRUE(brimtal::trusted_core::on_decoder_ended(
            *core, std::string("broken"), 1, core->channels.decoder(1)->id));
    };
    testing::internal::CaptureStderr();
    fail();
    g_now += 6s;
    fail();
    g_now += 6s;
    fail();
    // The faults so far fell at 0, 6 and 12 seconds. The first is out of the window of 10 by the
    // third, so two count.
    EXPECT_FALSE(core->channels.is_given_up(1));
    EXPECT_FALSE(core->session.tabs[0].record.problem);
    g_now += 1s;
    // At 13 seconds the faults at 6, 12 and 13 lie within 10 seconds, which makes three and gives
    // the channel up.
    fail();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(core->channels.is_given_up(1));
    EXPECT_NE(err.find("brimtal: the decoder for channel 1 stopped 3 times within 10 seconds; the channel is "
                       "given up until it is reloaded\n"),
        std::string::npos)
        << err;
    EXPECT_EQ(core->session.tabs[0].record.problem,
        "This channel's decoder stopped 3 times within 10 seconds; reload the tab to try again");
    ASSERT_TRUE(start_channel(*core));
    EXPECT_FALSE(core->channels.has_decoder(1));
}

TEST_F(ChannelsTest, TheEndOfAReplacedDecoderIsIgnored)
{
    make_core({ tab_of(1) });
    ASSERT_TRUE(start_channel(*core));
    const std::uint64_t id = core->channels.decoder(1)->id;
    testing::internal::CaptureStderr();
    // An end counts when channel and id both match the running decoder. Here the id is another's;
    // in the next call the id is right and the channel is not.
    ASSERT_TRUE(brimtal::trusted_core::on_decoder_ended(*core, std::string("gone"), 1, id + 1));
    ASSERT_TRUE(brimtal::trusted_core::on_decoder_ended(*core, std::string("gone"), 2, id));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(core->channels.has_decoder(1));
}

TEST_F(ChannelsTest, FetcherEnds)
{
    test_broker->set_script(Program::Fetcher, "exit");
    make_core({ tab_of(1, NETWORK) });
    ASSERT_TRUE(start_channel(*core));
    testing::internal::CaptureStderr();
    // A single end is told and removes the fetcher, but does not give the channel up, and the
    // decoder goes on.
    ASSERT_TRUE(handle_until<event::FetcherEnded>());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: the fetcher for channel 1 stopped\n");
    EXPECT_EQ(lines(),
        (std::vector<std::pair<Level, std::string>> {
            { Level::Error, "the fetcher for channel 1 stopped" } }));
    EXPECT_FALSE(core->channels.has_fetcher(1));
    EXPECT_TRUE(core->channels.has_decoder(1));

    // Started again at the next sweep; this one breaks the protocol.
    test_broker->set_script(Program::Fetcher, "bad");
    // The script is changed before this sweep because it applies to the fetcher spawned here.
    ASSERT_TRUE(start_channel(*core));
    ASSERT_TRUE(core->channels.has_fetcher(1));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(handle_until<event::FetcherEnded>());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "brimtal: the fetcher for channel 1 stopped: message kind 122 is not accepted here\n");

    // A stale end changes nothing.
    ASSERT_TRUE(start_channel(*core));
    // Ids are shared by all helpers and rise with each start, so id - 1 is the fetcher that ended
    // just before. Its late end must not remove the one now running, nor count as a third end
    // within the window.
    const std::uint64_t id = core->channels.fetcher(1)->id;
    ASSERT_TRUE(brimtal::trusted_core::on_fetcher_ended(*core, std::nullopt, 1, id - 1));
    EXPECT_TRUE(core->channels.has_fetcher(1));
}

} // namespace

} // namespace channel_lifecycle_test
