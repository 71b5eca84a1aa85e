// The trusted core's record at work: event handling, writes to the
// interface, the outbox flush with its watchdog, the timers, the loop, the
// sound helper link and the shutdown, against stand-in children.
#include "core/tests/core_run_fixture.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/run.hpp"

#include <fcntl.h>
#include <semaphore>

namespace core_run_test {

namespace {

using namespace core_run_testing;
using brimtal::trusted_core::event::Budgeted;

// Splits at newlines and keeps no empty last line for text that ends in one: "a\nb\n" gives "a"
// and "b", because the loop stops once `start` has reached the size 4. Empty text gives no lines,
// while an empty line in the middle is kept as an empty string.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Leaves before `end + 1` is taken: `npos + 1` wraps to 0, and the loop would start again
        // at the first line without end. The `substr` above is fine with `npos`, since it cuts an
        // overlong count at the end of the text.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

ToInterface sounding(std::vector<std::uint32_t> channels)
{
    return ToInterface { ToInterface::Sounding { std::move(channels) } };
}

// An option matches as a whole argument, not as a prefix, so "--allow-localX" and "--no-keychainx"
// come out as addresses. "--allow-local" takes whatever follows it, even something that looks like
// an option: the second one in the long case takes "--core". A repeated "--no-keychain" changes
// nothing.
TEST(CoreOptions, AreWholeArguments)
{
    struct Case {
        std::vector<std::string> arguments;
        Options options;
    };
    const Case cases[] = {
        { {}, {} },
        { { "--allow-local", "10.0.0.1", "a", "--allow-localX", "--no-keychain", "--input-trace",
              "--no-keychain", "--allow-local", "--core" },
            { .addresses = { "a", "--allow-localX" }, .allowed_local = { "10.0.0.1", "--core" },
                .no_keychain = true, .input_trace = true } },
        { { "--no-keychainx", "--input" }, { .addresses = { "--no-keychainx", "--input" } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_options(c.arguments), c.options);
    // With nothing after it, "--allow-local" has no value to take, and the whole parse fails
    // instead of giving the options read so far.
    const std::vector<std::string> last { "a", "--allow-local" };
    EXPECT_EQ(parse_options(last).error(), "--allow-local needs an address");
}

// The two ends differ in the kind of result: without a reason `handle` gives the value false,
// which stops the loop as a normal end, and with a reason it gives an error whose text carries
// that reason.
TEST_F(CoreTest, TheInterfaceEndingItsOutputEndsTheRunAndAProtocolErrorIsFatal)
{
    EXPECT_EQ(core->handle(CoreEvent { event::InterfaceEnded {} }), false);
    EXPECT_TRUE(core->interface_ended);
    EXPECT_EQ(core->handle(CoreEvent { event::InterfaceEnded { "message too long" } }).error(),
        "the interface broke the protocol and was closed: message too long");
}

// The new window becomes the current one, so `send_to_window` puts `WindowNumber` 2 in front of
// its first message. The second message finds `announced_window` already at 2 and goes out alone,
// and `send_to_interface` puts no window number before what it sends.
TEST_F(CoreTest, AWindowIsAnnouncedOnceBeforeItsFirstMessage)
{
    ASSERT_TRUE(core->session.open_tab("brimtal:home", false));
    ASSERT_TRUE(core->session.new_window(false));
    ASSERT_EQ(core->session.window, 2u);
    EXPECT_TRUE(core->send_to_window(sounding({ 1 })));
    EXPECT_TRUE(core->send_to_window(sounding({ 2 })));
    EXPECT_TRUE(core->send_to_interface(ToInterface { ToInterface::CloseWindow { 9 } }));
    // Taken after the last send, because `sent_so_far` replaces the interface outbox with one on
    // /dev/null. What follows can still check the core's own fields.
    const auto sent = sent_so_far();
    EXPECT_EQ(sent,
        (std::vector<ToInterface> { ToInterface { ToInterface::WindowNumber { 2 } }, sounding({ 1 }), sounding({ 2 }),
            ToInterface { ToInterface::CloseWindow { 9 } } }));
    EXPECT_EQ(core->announced_window, 2u);
}

// Two new windows beside the first make three. A report goes to them in the order 1, 2, 3 with a
// number before each, and the session's current window must be 2 again afterwards, or later
// messages would go to the wrong window.
TEST_F(CoreTest, EveryWindowIsToldWhichSourcesSoundAndTheCurrentWindowStays)
{
    ASSERT_TRUE(core->session.new_window(false));
    ASSERT_TRUE(core->session.new_window(false));
    ASSERT_TRUE(core->session.select_window(2));
    // Window 2 counts as announced already, yet its number is still expected in the output: the
    // report goes to window 1 first, which moves the announcement away from 2.
    core->announced_window = 2;
    EXPECT_EQ(core->handle(CoreEvent { event::Sound { protocol::sound::Active { { 4, 7 } } } }), true);
    EXPECT_EQ(core->session.window, 2u);
    // The windows hear of each report at the pace of the images.
    fake_time += page_updates::PACING;
    EXPECT_EQ(core->handle(CoreEvent { event::Sound { protocol::sound::Active {} } }), true);
    const auto sent = sent_so_far();
    const std::vector<ToInterface> expected {
        ToInterface { ToInterface::WindowNumber { 1 } },
        sounding({ 4, 7 }),
        ToInterface { ToInterface::WindowNumber { 2 } },
        sounding({ 4, 7 }),
        ToInterface { ToInterface::WindowNumber { 3 } },
        sounding({ 4, 7 }),
        ToInterface { ToInterface::WindowNumber { 1 } },
        sounding({}),
        ToInterface { ToInterface::WindowNumber { 2 } },
        sounding({}),
        ToInterface { ToInterface::WindowNumber { 3 } },
        sounding({}),
    };
    EXPECT_EQ(sent, expected);
}

// Both forms of the end, with and without a reason, must drop the helper and still let the run go
// on, so `handle` gives true. The helper is started anew for each case, which also shows that a
// start after an end works.
TEST_F(CoreTest, TheSoundHelperEndingIsReportedAndTheHelperEnded)
{
    struct Case {
        EndReason reason;
        std::string line;
    };
    const Case cases[] = {
        { "x", "brimtal: no sound: the sound helper ended: x" },
        { std::nullopt, "brimtal: no sound: the sound helper ended" },
    };
    for (const Case& c : cases) {
        broker_script.sound_part = "quiet";
        start_sound(*core);
        ASSERT_TRUE(core->sound);
        (void)broker_script.taken_log();
        testing::internal::CaptureStderr();
        EXPECT_EQ(core->handle(CoreEvent { event::SoundEnded { c.reason } }), true);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines_of(err), std::vector<std::string> { c.line });
        EXPECT_FALSE(core->sound);
        // "sound ended by itself" is the broker script's word for a child that did not exit with
        // status 0. "kill sound" is logged even so, but no signal is sent, because the script has
        // set the pid to -1 by then. The wait must follow, as it removes the helper from the
        // script's table.
        EXPECT_EQ(broker_script.taken_log(),
            (std::vector<std::string> { "sound ended by itself", "kill sound", "wait sound" }));
    }
    // Each end empties the sounding tabs and tells the window there is no sound.
    const auto sent = sent_so_far();
    // Two messages for each of the two cases, in order: the empty `Sounding` at 0 and 2, the strip
    // with the notice at 1 and 3.
    ASSERT_EQ(sent.size(), 4U);
    for (const std::size_t i : { 0U, 2U })
        EXPECT_EQ(sent[i], sounding({}));
    for (const std::size_t i : { 1U, 3U }) {
        const auto* strip = std::get_if<ToInterface::Strip>(&sent[i].value);
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->notice, NO_SOUND_NOTICE);
    }
}

// The sound helper says its sound found no output: the window is told there
// is no sound, and the helper stays for the next sound.
TEST_F(CoreTest, NoOutputForASoundIsToldAndTheHelperStays)
{
    broker_script.sound_part = "quiet";
    start_sound(*core);
    ASSERT_TRUE(core->sound);
    (void)broker_script.taken_log();
    testing::internal::CaptureStderr();
    EXPECT_EQ(core->handle(CoreEvent { event::Sound { protocol::sound::NoOutput {} } }), true);
    EXPECT_EQ(lines_of(testing::internal::GetCapturedStderr()),
        std::vector<std::string> {
            "brimtal: no sound: the audio output cannot be opened; it is tried again at the next sound" });
    EXPECT_TRUE(core->sound);
    // An empty log shows that the helper was neither killed nor started again, which the `sound`
    // field alone would not tell.
    EXPECT_TRUE(broker_script.taken_log().empty());
    const auto sent = sent_so_far();
    ASSERT_EQ(sent.size(), 1U);
    const auto* strip = std::get_if<ToInterface::Strip>(&sent[0].value);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->notice, NO_SOUND_NOTICE);
}

TEST_F(CoreTest, ACoreWithoutABrokerStartsNoSoundHelper)
{
    core->broker.reset();
    start_sound(*core);
    EXPECT_FALSE(core->sound);
    // The fixture's own pointer has kept the broker alive. It is put back before `TearDown` hands
    // the core to `finish`.
    core->broker = broker;
    EXPECT_TRUE(broker_script.taken_log().empty());
}

TEST_F(CoreTest, TheSoundHelperIsFirstToldTheSoundSettings)
{
    core->settings.sound = false;
    core->settings.volume = 35;
    start_sound(*core);
    ASSERT_TRUE(core->sound);
    EXPECT_EQ(core->sound->outbox->pending_bytes(), 7u); // one message: a header of 5 bytes and 2
    // One byte above the limit by itself, whatever the helper has read so far, so the next flush
    // finds the helper stopped without the test having to fill a real pipe.
    core->sound->outbox->write(std::vector<std::uint8_t>(brimtal::outbox::LIMIT_BYTES + 1));
    testing::internal::CaptureStderr();
    // The flush succeeds although a helper is lost: sound is optional, so its helper is dropped
    // with one line on stderr and the run goes on.
    EXPECT_TRUE(flush_outboxes(*core));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: no sound: the sound helper stopped reading\n");
    EXPECT_FALSE(core->sound);
    EXPECT_EQ(broker_script.taken_log(),
        (std::vector<std::string> { "spawn sound", "sound ended by itself", "kill sound", "wait sound" }));
    std::vector<SoundOutput> later { protocol::sound::Audio { 3, {} } };
    core->deliver_sound(later); // dropped without a word
    EXPECT_TRUE(flush_outboxes(*core));
}

// A message from a decoder counts only when both its channel and its id match the decoder in
// place. The one here has channel 4 and id 2.
TEST_F(CoreTest, MessagesOfAReplacedDecoderAreDropped)
{
    auto decoder = start_decoder(*broker, 4, 2, 256, *events.sender);
    ASSERT_TRUE(decoder) << decoder.error();
    core->channels.add_decoder(4, std::move(*decoder));
    const std::size_t before = core->channels.decoder(4)->outbox->pending_bytes();
    // Each pair is right in one half: channel 4 with the id 1 of an earlier decoder, then the id 2
    // with channel 5, which has no decoder. `handle` gives true for both, so a late message does
    // not end the run.
    for (const auto& [channel, id] : { std::pair<std::uint32_t, std::uint64_t> { 4, 1 }, { 5, 2 } }) {
        auto inner = std::make_unique<CoreEvent>(
            CoreEvent { event::Decoder { protocol::decoder::from::Started {}, channel, id } });
        EXPECT_EQ(core->handle(CoreEvent { Budgeted { std::move(inner), {} } }), true);
    }
    // The traces a message taken by mistake could leave: the decoder marked as started, bytes
    // queued for it, or a channel given up.
    EXPECT_FALSE(core->channels.decoder(4)->started);
    EXPECT_EQ(core->channels.decoder(4)->outbox->pending_bytes(), before);
    EXPECT_TRUE(core->channels.given_up_channels().empty());
}

// A decoder of the channel whose outbox holds more than its pipe may queue.
void add_stuck_decoder(Core& core, Broker& broker, const EventSender& events, std::uint32_t channel)
{
    if (core.channels.has_decoder(channel)) return; // still the stopped one
    // The id comes from `next_helper_id`, so that events still on their way from the decoder that
    // was stopped before do not match this one.
    auto decoder = start_decoder(broker, channel, next_helper_id(core.channels), channel, events);
    // A failed ASSERT returns from this helper alone; the test that called it runs on.
    ASSERT_TRUE(decoder) << decoder.error();
    decoder->outbox->write(std::vector<std::uint8_t>(brimtal::outbox::LIMIT_BYTES + 1));
    core.channels.add_decoder(channel, std::move(*decoder));
}

// The stops come at 0, 11, 22, 33, 44 and 55 s, all within one minute. The first five are answered
// with a replacement and the sixth gives the channel up. The flush succeeds each time, since one
// lost channel does not end the run.
TEST_F(CoreTest, ADecoderThatStopsReadingIsReplacedAndTheSixthTimeWithinAMinuteGivenUp)
{
    const Instant start = fake_time;
    std::vector<std::string> lines;
    for (int i = 0; i < 6; ++i) {
        fake_time = start + std::chrono::seconds(i * 11); // the sixth stop 55 s after the first
        add_stuck_decoder(*core, *broker, *events.sender, 7);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(flush_outboxes(*core));
        for (auto& line : lines_of(testing::internal::GetCapturedStderr()))
            lines.push_back(std::move(line));
        EXPECT_EQ(core->channels.is_given_up(7), i == 5);
    }
    const std::string replaced = "brimtal: the decoder for channel 7 stopped reading and is replaced";
    EXPECT_EQ(lines,
        (std::vector<std::string> { replaced, replaced, replaced, replaced, replaced,
            "brimtal: the decoder for channel 7 stopped reading too often and the channel is given up until "
            "it is reloaded" }));
}

// The stops come at 0, 1, 2, 3, 4 and 64 s. At the sixth even the latest earlier one is 60 s old,
// so none of them counts any more: the channel gets a replacement instead of being given up, and
// its count is 1, not 6.
TEST_F(CoreTest, AStopAMinuteAfterTheEarlierOnesStartsAFreshCount)
{
    const Instant start = fake_time;
    for (int i = 0; i < 6; ++i) {
        // Five stops in the first five seconds, the sixth a minute after the fifth.
        fake_time = start + std::chrono::seconds(i < 5 ? i : 64);
        add_stuck_decoder(*core, *broker, *events.sender, 8);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(flush_outboxes(*core));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "brimtal: the decoder for channel 8 stopped reading and is replaced\n");
    }
    EXPECT_FALSE(core->channels.is_given_up(8));
    EXPECT_EQ(core->channels.replacement_count(8), 1u);
}

TEST_F(CoreTest, AnInterfaceThatStopsReadingEndsTheRun)
{
    // Nobody reads the interface's pipe.
    core->interface_outbox->write(std::vector<std::uint8_t>(brimtal::outbox::LIMIT_BYTES + 1));
    // Unlike a stuck decoder or sound helper, a stuck interface makes the flush itself fail, which
    // ends the run. The failure lasts: a second flush fails too, with "stopped" in place of "has
    // stopped".
    EXPECT_EQ(flush_outboxes(*core).error(), "cannot write to the interface: the process has stopped reading");
    EXPECT_EQ(flush_outboxes(*core).error(), "cannot write to the interface: the process stopped reading");
}

// A failed start gives the channel up at once, without the count of replacements that applies to a
// decoder that stops reading. The reason is printed as it was passed, after the "brimtal: "
// prefix.
TEST_F(CoreTest, AChannelWhoseDecoderCannotStartIsGivenUpAndTheRunGoesOn)
{
    testing::internal::CaptureStderr();
    channel_start_failed(core->channels, *core, 3, "cannot start the decoder: no such program");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: cannot start the decoder: no such program\n");
    EXPECT_TRUE(core->channels.is_given_up(3));
}

// The first flush is a warm-up, so that memory taken once does not count. The results of the
// measured calls are kept in variables and checked after the second count, because the test macros
// may allocate themselves.
TEST_F(CoreTest, IdleTheCoreWakesOnlyForTheSweepAndAllocatesNothing)
{
    const Instant start = fake_time;
    EXPECT_EQ(core->next_deadline(), start + 60s);
    EXPECT_TRUE(flush_outboxes(*core)); // warm
    const std::size_t before = brimtal_base::testing::allocation_count();
    const Instant deadline = core->next_deadline();
    const auto flushed = flush_outboxes(*core);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    EXPECT_EQ(deadline, start + 60s);
    EXPECT_TRUE(flushed);

    // At 59 s the sweep is not due and the deadline stays at 60 s. At 61 s it runs, and the next
    // is set from the time of the tick, not from the missed deadline: 61 + 60 gives 121, not 120.
    fake_time = start + 59s;
    EXPECT_TRUE(core->tick());
    EXPECT_EQ(core->next_deadline(), start + 60s);
    fake_time = start + 61s;
    EXPECT_TRUE(core->tick());
    EXPECT_EQ(core->next_deadline(), start + 121s);
}

// Both the message and the ending event are queued before the loop starts, so the loop ends in its
// first round. A loop that left right at the event would skip the flush of that round. An end
// without a reason gives no error text.
TEST_F(CoreTest, TheLoopRunsTheTimersAndTheFlushAfterTheEndingEvent)
{
    ASSERT_TRUE(core->send_to_interface(sounding({ 5 })));
    ASSERT_TRUE(events.sender->send(CoreEvent { event::InterfaceEnded {} }));
    EXPECT_EQ(run_loop(*core, *events.receiver), std::nullopt);
    // The message reached the writer in the flush after the end.
    EXPECT_EQ(finished(), (std::vector<ToInterface> { sounding({ 5 }), ToInterface { ToInterface::End {} } }));
}

// The fake clock of the test below, which also tells, from the loop's own
// thread, once the sweep has set the time of the next one.
struct SweepWatch {
    // Null when the clock has nothing to watch for, either before the watch is set or after the
    // sweep was seen.
    const Core* core = nullptr;
    // The value `periodic_due` takes once the sweep has run.
    Instant next_sweep {};
    std::binary_semaphore swept { 0 };
};
// Global because the core's clock is a plain function pointer, which cannot carry a captured
// object. It must be set before that clock is installed, as the function reads through it without
// a check.
SweepWatch* sweep_watch = nullptr;

Instant clock_watching_the_sweep()
{
    // The sweep is noticed at the next reading of the clock after it. No lock is needed, because
    // the loop's thread both sets `periodic_due` and calls this function.
    if (sweep_watch->core && sweep_watch->core->periodic_due == sweep_watch->next_sweep) {
        // Cleared before the release so that it happens once: a binary semaphore must not be
        // released above 1, and the condition stays true on later readings.
        sweep_watch->core = nullptr;
        sweep_watch->swept.release();
    }
    return fake_time;
}

TEST_F(CoreTest, TheLoopRunsTheSweepWhenItsWaitTimesOut)
{
    const Instant start = fake_time;
    fake_time = start + 61s; // the sweep is due: the wait times out at once
    // The sweep runs at 61 s and sets the next one 60 s later, hence 121 s as the sign that it has
    // run.
    SweepWatch watch { &*core, start + 121s };
    sweep_watch = &watch;
    core->clock = &clock_watching_the_sweep;
    // The event comes after the sweep: an event waiting at the start would
    // be taken before the wait could time out.
    std::thread later([sender = *events.sender, &watch] {
        // An EXPECT rather than an ASSERT, so that the event is sent even when no sweep was seen
        // within 20 s. The loop then still ends, and the test fails instead of hanging.
        EXPECT_TRUE(watch.swept.try_acquire_for(20s)) << "the loop never swept";
        (void)sender.send(CoreEvent { event::InterfaceEnded { "bad kind" } });
    });
    EXPECT_EQ(run_loop(*core, *events.receiver), "the interface broke the protocol and was closed: bad kind");
    // The thread uses `watch`, a local of this test, and must be over before that goes out of
    // scope.
    later.join();
    EXPECT_EQ(core->periodic_due, start + 121s);
    // The core outlives this test body, as `TearDown` still finishes it, so it must not keep a
    // clock that reads through a pointer to `watch`.
    core->clock = &fake_now;
    sweep_watch = nullptr;
}

TEST_F(CoreTest, ShutdownWithNothingOpenOnlyTellsTheInterface)
{
    EXPECT_EQ(finished(), (std::vector<ToInterface> { ToInterface { ToInterface::End {} } }));
    EXPECT_TRUE(broker_script.taken_log().empty());
}

// The helpers are added with the higher channel first, 3 before 1 and 4 before 2, so the expected
// log shows that the shutdown goes by channel number and not by order of adding. Each helper is
// waited for before the next one is ended.
TEST_F(CoreTest, ShutdownEndsFetchersThenDecodersThenSoundThenTheInterface)
{
    for (const std::uint32_t channel : { 3u, 1u }) {
        auto fetcher = start_fetcher(*broker, "tti://f" + std::to_string(channel), {}, channel, channel, *events.sender);
        ASSERT_TRUE(fetcher) << fetcher.error();
        core->channels.add_fetcher(channel, std::move(*fetcher));
    }
    for (const std::uint32_t channel : { 4u, 2u }) {
        auto decoder = start_decoder(*broker, channel, channel, channel, *events.sender);
        ASSERT_TRUE(decoder) << decoder.error();
        core->channels.add_decoder(channel, std::move(*decoder));
    }
    start_sound(*core);
    ASSERT_TRUE(flush_outboxes(*core));
    (void)broker_script.taken_log();
    EXPECT_EQ(finished(), (std::vector<ToInterface> { ToInterface { ToInterface::End {} } }));
    // "sound quit by itself" stands for exit status 0: at shutdown the helper leaves in good
    // order, unlike in the tests that drop it. The interface has no line here, because the fixture
    // gives the core a bare pipe and no interface child.
    EXPECT_EQ(broker_script.taken_log(),
        (std::vector<std::string> { "kill fetcher tti://f1", "wait fetcher tti://f1", "kill fetcher tti://f3",
            "wait fetcher tti://f3", "kill decoder 2", "wait decoder 2", "kill decoder 4", "wait decoder 4",
            "sound quit by itself", "kill sound", "wait sound" }));
}

} // namespace

namespace {

// The interface told to end: it ends its output and is only waited for,
// or it does not and is killed once the limit has passed.
TEST_F(CoreTest, TheInterfaceIsKilledOnlyWhenItDoesNotEndInTime)
{
    for (const std::string part : { "close", "ignore" }) {
        broker_script.interface_part = part;
        // The broker script reads `interface_part` when it starts the child, so the part must be
        // set before this call.
        auto spawned = start_helper(*broker, Program::Interface, {}, false);
        ASSERT_TRUE(spawned) << spawned.error();
        ASSERT_TRUE(start_interface_reader(*spawned, *events.sender));
        auto outbox = brimtal::outbox::open(spawned->stdin_fd.release());
        ASSERT_TRUE(protocol::interface::to_interface::write_to_interface(
            *outbox, ToInterface { ToInterface::Remote {} }));
        ASSERT_TRUE(protocol::interface::to_interface::write_to_interface(
            *outbox, ToInterface { ToInterface::End {} }));
        ASSERT_TRUE(outbox->hand_over());
        outbox.reset();
        (void)broker_script.taken_log();
        // An interface that ends by itself gets a limit it cannot miss even
        // when a loaded machine runs it under the sanitizers.
        const auto limit = part == "close" ? std::chrono::milliseconds(20s) : 500ms;
        const auto started = std::chrono::steady_clock::now();
        // True for the killed interface too: the broker script answers a wait with a successful
        // exit, however the child ended. The log below is what tells the two cases apart.
        EXPECT_TRUE(end_interface(spawned->helper, *events.receiver, std::nullopt, false, limit));
        const auto took = std::chrono::steady_clock::now() - started;
        if (part == "close") {
            EXPECT_EQ(broker_script.taken_log(), std::vector<std::string> { "wait interface" });
        } else {
            EXPECT_EQ(broker_script.taken_log(), (std::vector<std::string> { "kill interface", "wait interface" }));
            // The kill must not come before the limit, even though the interface has already been
            // told to end.
            EXPECT_GE(took, 500ms);
        }
        EXPECT_LT(took, 30s);
    }
}

// An error the run already has is passed on unchanged. Without one, a failed exit becomes an error
// that carries the broker's description of it, and a successful exit gives a good outcome.
TEST(CoreEnd, TheInterfaceOutcome)
{
    const confine::broker::wire::Exit success { true, "exited with status 0" };
    const confine::broker::wire::Exit failed { false, "exited with status 2" };
    EXPECT_TRUE(interface_outcome(std::nullopt, success));
    EXPECT_EQ(interface_outcome(std::string("boom"), success).error(), "boom");
    EXPECT_EQ(interface_outcome(std::nullopt, failed).error(), "the interface ended abnormally (exited with status 2)");
}

// A sound helper that stops reading and then ends is told in the window
// once, when it is dropped; its end afterwards adds no second notice.
TEST_F(CoreTest, TheWindowIsToldOnceThatThereIsNoSound)
{
    start_sound(*core);
    ASSERT_TRUE(core->sound);
    core->sound->outbox->write(std::vector<std::uint8_t>(brimtal::outbox::LIMIT_BYTES + 1));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(flush_outboxes(*core));
    // The helper is already gone when its end is reported, as happens when the reader's event was
    // queued before the drop.
    EXPECT_EQ(core->handle(CoreEvent { event::SoundEnded { std::nullopt } }), true);
    (void)testing::internal::GetCapturedStderr();
    std::size_t notices = 0;
    // Just the strips with this notice are counted, since other messages, such as an empty
    // `Sounding`, may be sent along with them.
    for (const ToInterface& message : sent_so_far())
        if (const auto* strip = std::get_if<ToInterface::Strip>(&message.value))
            notices += strip->notice == NO_SOUND_NOTICE ? 1 : 0;
    EXPECT_EQ(notices, 1U);
}

} // namespace

} // namespace core_run_test
