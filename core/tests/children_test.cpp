#include "brimtal_base/testing/testdata.hpp"
#include "confine/tests/link_fixture.hpp"
#include "core/trusted_core/children.hpp"
#include "core/trusted_core/readers.hpp"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace children_test {

namespace {

using namespace std::chrono_literals;
using namespace brimtal::trusted_core;
using confine::broker::wire::Reply;
using confine::broker::wire::Request;
using confine::testing::Answer;
using confine::testing::OwnedFd;

// A broker that starts the stand-in child program for every spawn, in the
// behaviour the test sets, and keeps a table of its children.
struct TestBroker {
    std::mutex mutex;
    std::map<std::uint32_t, pid_t> table;
    std::uint32_t next_id = 1;
    std::string mode = "decoder";
    std::vector<std::string> environment;
    bool hand_output = true;
    std::optional<Request::Spawn> last_spawn;

    Answer operator()(const Request& request)
    {
        std::lock_guard lock(mutex);
        if (auto* spawn = std::get_if<Request::Spawn>(&request.value)) return start(*spawn);
        if (auto* kill = std::get_if<Request::Kill>(&request.value)) {
            if (!table.contains(kill->helper)) return { Reply { Reply::Refused { "no such helper" } }, {} };
            ::kill(table[kill->helper], SIGKILL);
            return { Reply { Reply::Done {} }, {} };
        }
        if (auto* wait = std::get_if<Request::Wait>(&request.value)) {
            if (!table.contains(wait->helper)) return { Reply { Reply::Refused { "no such helper" } }, {} };
            int status = 0;
            ::waitpid(table[wait->helper], &status, 0);
            table.erase(wait->helper);
            return { Reply { Reply::Exited { { WIFEXITED(status) && WEXITSTATUS(status) == 0, "ended" } } },
                {} };
        }
        return { Reply { Reply::Refused { "not served here" } }, {} };
    }

    Answer start(const Request::Spawn& spawn)
    {
        last_spawn = spawn;
        std::vector<std::string> args { BRIMTAL_FAKE_CHILD, mode };
        args.insert(args.end(), spawn.arguments.begin(), spawn.arguments.end());
        auto child = confine::testing::spawn_piped(args, environment);
        if (child.pid < 0) return { Reply { Reply::Refused { "spawn failed" } }, {} };
        const std::uint32_t id = next_id++;
        table[id] = child.pid;
        std::vector<OwnedFd> fds;
        fds.push_back(std::move(child.input));
        if (hand_output) fds.push_back(std::move(child.output));
        return { Reply { Reply::Spawned { id, "test confinement" } }, std::move(fds) };
    }

    std::size_t children()
    {
        std::lock_guard lock(mutex);
        return table.size();
    }

    // The process of the child started last.
    pid_t last_child()
    {
        std::lock_guard lock(mutex);
        return table.empty() ? -1 : table.rbegin()->second;
    }
};

class Children : public testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        auto pair = confine::testing::socket_pair();
        server.emplace(std::move(pair.b), [this](const Request& r) { return test_broker(r); });
        broker = *Broker::from_descriptor(pair.a.get());
    }
    void TearDown() override
    {
        broker.reset();
        events.sender.reset();
    }

    // The next event, unboxed, with the ticket it came with (if budgeted).
    std::pair<CoreEvent, std::optional<brimtal::budget::Ticket>> next(std::chrono::milliseconds limit = 5s)
    {
        auto item = events.receiver->receive(std::chrono::steady_clock::now() + limit);
        if (!item) return { CoreEvent { event::SoundEnded { "(no event)" } }, std::nullopt };
        if (auto* budgeted = std::get_if<event::Budgeted>(&item->value))
            return { std::move(*budgeted->event), std::move(budgeted->ticket) };
        return { std::move(*item), std::nullopt };
    }
    bool nothing_more(std::chrono::milliseconds limit = 200ms)
    {
        return !events.receiver->receive(std::chrono::steady_clock::now() + limit).has_value();
    }

    TestBroker test_broker;
    std::optional<confine::testing::ScriptedServer> server;
    std::shared_ptr<Broker> broker;
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
};

TEST_F(Children, DecoderMessagesArriveBudgetedAndStamped)
{
    auto decoder = start_decoder(*broker, 3, 9, 256, *events.sender);
    ASSERT_TRUE(decoder) << decoder.error();
    EXPECT_EQ(test_broker.last_spawn->arguments, (std::vector<std::string> { "--store-pages", "256" }));
    EXPECT_FALSE(test_broker.last_spawn->allow_local);
    EXPECT_FALSE(decoder->started);

    auto [first, ticket] = next();
    auto* started = std::get_if<event::Decoder>(&first.value);
    ASSERT_TRUE(started);
    EXPECT_TRUE(std::holds_alternative<protocol::decoder::from::Started>(started->message));
    EXPECT_EQ(started->channel, 3u);
    EXPECT_EQ(started->id, 9u);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->bytes(), brimtal::budget::message_cost(0)); // holds nothing beyond its event
    auto [second, ticket2] = next();
    ASSERT_TRUE(std::holds_alternative<event::Decoder>(second.value));
    EXPECT_EQ(ticket2->bytes(), brimtal::budget::message_cost(0)); // a short title, inside its string

    stop_decoder(std::move(*decoder));
    EXPECT_EQ(test_broker.children(), 0u);
    auto [end, none] = next();
    auto* ended = std::get_if<event::DecoderEnded>(&end.value);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->channel, 3u);
    EXPECT_EQ(ended->id, 9u);
    EXPECT_FALSE(none);
}

TEST_F(Children, SilentAndBrokenOutputsEndOnce)
{
    test_broker.mode = "silent";
    auto silent = start_decoder(*broker, 1, 1, 256, *events.sender);
    ASSERT_TRUE(silent);
    auto [end, t] = next();
    ASSERT_TRUE(std::holds_alternative<event::DecoderEnded>(end.value));
    EXPECT_FALSE(std::get<event::DecoderEnded>(end.value).reason);
    EXPECT_TRUE(nothing_more());
    reap_decoder(std::move(*silent));

    test_broker.mode = "half";
    auto half = start_decoder(*broker, 2, 5, 256, *events.sender);
    ASSERT_TRUE(half);
    auto [broken, t2] = next();
    ASSERT_TRUE(std::holds_alternative<event::DecoderEnded>(broken.value));
    const auto& reason = std::get<event::DecoderEnded>(broken.value).reason;
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("pipe input or output failed"), std::string::npos) << *reason;
    EXPECT_TRUE(nothing_more());
    reap_decoder(std::move(*half));
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Children, StartFailures)
{
    test_broker.hand_output = false;
    auto decoder = start_decoder(*broker, 1, 1, 256, *events.sender);
    ASSERT_FALSE(decoder);
    // The broker client itself refuses a helper without both pipes, and
    // ends the helper the broker started: nothing is left in its table.
    EXPECT_EQ(decoder.error(), "cannot start the decoder: a helper without its two pipes");
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Children, StopDecoderWithBrokenInputStillEndsIt)
{
    test_broker.mode = "close-input-and-sleep";
    auto decoder = start_decoder(*broker, 1, 1, 256, *events.sender);
    ASSERT_TRUE(decoder);
    // The child's input is broken once its descriptor 0 is gone.
    const std::string input = "/proc/" + std::to_string(test_broker.last_child()) + "/fd/0";
    struct stat seen { };
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (::lstat(input.c_str(), &seen) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_NE(::lstat(input.c_str(), &seen), 0) << "the child never closed its input";
    const auto before = std::chrono::steady_clock::now();
    stop_decoder(std::move(*decoder));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Children, FetcherArgumentsAndMessages)
{
    test_broker.mode = "fetcher";
    const FetcherArguments plain = fetcher_arguments({}, {}, std::nullopt);
    auto fetcher = start_fetcher(*broker, "https://example.com/", plain, 7, 42, *events.sender);
    ASSERT_TRUE(fetcher) << fetcher.error();
    EXPECT_EQ(test_broker.last_spawn->arguments, (std::vector<std::string> { "https://example.com/" }));
    EXPECT_FALSE(test_broker.last_spawn->allow_local);
    EXPECT_TRUE(fetcher->outbox);
    auto [message, ticket] = next();
    auto* got = std::get_if<event::Fetcher>(&message.value);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->channel, 7u);
    EXPECT_EQ(got->id, 42u);
    EXPECT_TRUE(ticket);
    auto [end, t] = next();
    ASSERT_TRUE(std::holds_alternative<event::FetcherEnded>(end.value));
    EXPECT_FALSE(std::get<event::FetcherEnded>(end.value).reason);
    reap_fetcher(std::move(*fetcher));

    const std::vector<std::string> core_allowed { "192.168.1.2" };
    const std::vector<std::string> settings_allowed { "fd00::1" };
    const FetcherArguments full = fetcher_arguments(core_allowed, settings_allowed, "http://proxy.lan:3128/");
    auto second = start_fetcher(*broker, "https://example.com/", full, 7, 43, *events.sender);
    ASSERT_TRUE(second);
    EXPECT_EQ(test_broker.last_spawn->arguments,
        (std::vector<std::string> { "https://example.com/", "--allow-local", "192.168.1.2", "--allow-local",
            "fd00::1", "--proxy", "http://proxy.lan:3128/" }));
    EXPECT_TRUE(test_broker.last_spawn->allow_local);
    stop_fetcher(std::move(*second));
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Children, FetcherThatClosesItsOutputAndLingersIsKilled)
{
    test_broker.mode = "close-and-sleep";
    auto fetcher = start_fetcher(*broker, "https://example.com/", {}, 1, 1, *events.sender);
    ASSERT_TRUE(fetcher);
    auto [end, t] = next();
    ASSERT_TRUE(std::holds_alternative<event::FetcherEnded>(end.value));
    const auto before = std::chrono::steady_clock::now();
    reap_fetcher(std::move(*fetcher));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Children, KeyboardAndSoundReaders)
{
    auto keyboard_pipe = confine::testing::pipe_pair();
    auto sound_pipe = confine::testing::pipe_pair();
    read_keyboard(keyboard_pipe.a.release(), 77, *events.sender);
    {
        protocol::io::FdSink sink(keyboard_pipe.b.get());
        ASSERT_TRUE(
            protocol::keyboard::write_from_keyboard(sink, protocol::keyboard::from::Key { true, "OK" }));
        ASSERT_TRUE(sink.flush());
        keyboard_pipe.b.reset();
    }
    auto [key, t] = next();
    ASSERT_TRUE(std::holds_alternative<event::Keyboard>(key.value));
    EXPECT_EQ(std::get<event::Keyboard>(key.value).id, 77u);
    auto [key_end, t2] = next();
    ASSERT_TRUE(std::holds_alternative<event::KeyboardEnded>(key_end.value));
    EXPECT_EQ(std::get<event::KeyboardEnded>(key_end.value).id, 77u);

    read_sound(sound_pipe.a.release(), *events.sender);
    {
        protocol::io::FdSink sink(sound_pipe.b.get());
        const std::uint32_t sources[] = { 4, 5 };
        ASSERT_TRUE(protocol::sound::write_from_sound(sink, sources));
        ASSERT_TRUE(sink.flush());
        sound_pipe.b.reset();
    }
    auto [sound, t3] = next();
    ASSERT_TRUE(std::holds_alternative<event::Sound>(sound.value));
    EXPECT_EQ(std::get<protocol::sound::Active>(std::get<event::Sound>(sound.value).message).sources,
        (std::vector<std::uint32_t> { 4, 5 }));
    auto [sound_end, t4] = next();
    EXPECT_TRUE(std::holds_alternative<event::SoundEnded>(sound_end.value));
}

TEST_F(Children, InterfaceReaderTakesTheOutput)
{
    test_broker.mode = "interface";
    const std::vector<std::string> none;
    auto interface = start_helper(*broker, Program::Interface, none, false);
    ASSERT_TRUE(interface) << interface.error();
    ASSERT_TRUE(start_interface_reader(*interface, *events.sender));
    EXPECT_FALSE(interface->stdout_fd.is_open()); // the reader thread owns it now
    auto [message, ticket] = next();
    auto* focus = std::get_if<event::Interface>(&message.value);
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->message,
        protocol::interface::to_core::ToCore { protocol::interface::to_core::ToCore::Focus { true } });
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->bytes(), brimtal::budget::message_cost(0)); // holds nothing beyond its event
    auto [end, t] = next();
    ASSERT_TRUE(std::holds_alternative<event::InterfaceEnded>(end.value));
    EXPECT_FALSE(std::get<event::InterfaceEnded>(end.value).reason);

    // Its output is gone now: a second reader cannot start.
    EXPECT_EQ(start_interface_reader(*interface, *events.sender).error(), "the interface has no output");
    stop_helper(*interface);
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Children, UpdaterReaderEndsCleanlyInsideAFrameAndRefusesLongOnes)
{
    using update::wire::FromUpdater;
    const auto checked = update::wire::encode_from_updater(
        FromUpdater { FromUpdater::Checked { update::version::Version { 1, 3, 0 }, 7 } });
    struct Case {
        std::vector<std::uint8_t> tail; // after one whole Checked message
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases {
        { {}, std::nullopt },
        { { 11, 0, 0 }, std::nullopt },                 // ends inside a header
        { { 11, 0, 0, 0, 9, 0, 0 }, std::nullopt },     // ends inside a payload
        { { 11, 0, 0, 2, 1 }, "a message too long" },   // announces 513 bytes
        { { 12, 0, 0, 0, 1, 18 }, "a version too long" }, // a broken field
    };
    for (const Case& c : cases) {
        auto pipe = confine::testing::pipe_pair();
        read_updater(pipe.a.release(), *events.sender);
        std::vector<std::uint8_t> bytes = checked;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        ASSERT_EQ(::write(pipe.b.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        pipe.b.reset();
        auto [message, ticket] = next();
        auto* updater = std::get_if<event::Updater>(&message.value);
        ASSERT_TRUE(updater);
        EXPECT_EQ(std::get<FromUpdater::Checked>(updater->message.value).newest,
            (update::version::Version { 1, 3, 0 }));
        EXPECT_EQ(ticket->bytes(), brimtal::budget::message_cost(0)); // holds nothing beyond its event
        auto [end, t] = next();
        ASSERT_TRUE(std::holds_alternative<event::UpdaterEnded>(end.value));
        EXPECT_EQ(std::get<event::UpdaterEnded>(end.value).reason, c.reason);
    }
}

class Bookmarks : public Children {
protected:
    // A limit that a reader of 20,000 entries meets even sanitized on a
    // loaded machine (4.4 s there); the test of the limit sets its own.
    BookmarkReading read(std::vector<std::uint8_t> file, std::chrono::milliseconds limit = 30s)
    {
        auto started = read_foreign_bookmarks(*broker, std::move(file), *events.sender, limit);
        EXPECT_TRUE(started) << started.error();
        EXPECT_EQ(test_broker.last_spawn->arguments, (std::vector<std::string> { "--bookmarks" }));
        auto [item, t] = next(10s);
        auto* read = std::get_if<event::BookmarksRead>(&item.value);
        if (!read) return std::unexpected(std::string("(no result)"));
        return std::move(read->reading);
    }
    // One file per test process: ctest runs the cases side by side.
    std::string record_path = testing::TempDir() + "/bookmark-record-" + std::to_string(::getpid());

    std::string recorded()
    {
        std::ifstream in(record_path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(Bookmarks, FileGoesInChunksOf64KiB)
{
    test_broker.mode = "record";
    test_broker.environment = { "FAKE_RECORD=" + record_path };
    for (const auto& [size, expected] : { std::pair<std::size_t, std::string> { 65'536, "65536\nend\n" },
             std::pair<std::size_t, std::string> { 65'537, "65536\n1\nend\n" },
             std::pair<std::size_t, std::string> { 0, "end\n" } }) {
        auto reading = read(std::vector<std::uint8_t>(size, 'x'));
        ASSERT_FALSE(reading);
        EXPECT_EQ(reading.error(), "it is not a bookmark file the reader can read");
        EXPECT_EQ(recorded(), expected);
    }
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Bookmarks, EntryLimitAndEnd)
{
    test_broker.mode = "bookmarks";
    test_broker.environment = { "FAKE_ENTRIES=20000" };
    auto full = read({ 1, 2, 3 });
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->entries.size(), 20'000u);
    EXPECT_EQ(full->count, 20'000u);

    test_broker.environment = { "FAKE_ENTRIES=20001" };
    EXPECT_EQ(read({ 1 }).error(), "the bookmark reader said what it may not");

    test_broker.mode = "bookmarks-no-end";
    test_broker.environment = { "FAKE_ENTRIES=3" };
    EXPECT_EQ(read({ 1 }).error(), "it is not a bookmark file the reader can read");

    test_broker.mode = "decoder"; // says it started: not a bookmark message
    EXPECT_EQ(read({ 1 }).error(), "the bookmark reader said what it may not");
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Bookmarks, SilentReaderTakesTooLongAndIsKilled)
{
    test_broker.mode = "sleep";
    auto reading = read({ 1, 2, 3 }, 300ms);
    EXPECT_EQ(reading.error(), "the bookmark reader took too long");
    EXPECT_EQ(test_broker.children(), 0u);
}

TEST_F(Bookmarks, RecordingIsRelayedByteForByte)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts");
    const std::string recording = BRIMTAL_TESTDATA_DIR "/ts/tsduck-test108-rai-it.ts";
    std::ifstream file(recording, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << recording;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    ASSERT_EQ(bytes.size(), 3'760'000u);
    test_broker.mode = "record";
    test_broker.environment = { "FAKE_RECORD=" + record_path };
    auto reading = read(bytes);
    ASSERT_FALSE(reading);
    EXPECT_EQ(reading.error(), "it is not a bookmark file the reader can read");
    std::string expected;
    for (int i = 0; i < 57; ++i)
        expected += "65536\n";
    expected += "24448\nend\n";
    EXPECT_EQ(recorded(), expected);
    std::ifstream relayed(record_path + ".bin", std::ios::binary);
    const std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(relayed)), {});
    EXPECT_TRUE(got == bytes);
}

} // namespace

namespace {

std::vector<std::uint8_t> page_image_message()
{
    protocol::io::MemorySink sink;
    const std::array<protocol::frame::Rgb, 1> palette { { { 0, 0, 0 } } };
    const std::vector<std::uint8_t> dots(protocol::frame::DOTS, 0);
    EXPECT_TRUE(protocol::decoder::frame::write_frame_to_core(sink, 0x100, palette, 0, dots));
    return sink.bytes;
}

TEST(ChildReaders, BlockWhenTheBudgetIsSpentAndWakeOnRelease)
{
    std::signal(SIGPIPE, SIG_IGN);
    auto events = channel::make<CoreEvent>();
    auto pipe = confine::testing::pipe_pair();
    read_decoder(pipe.a.release(), 1, 1, *events.sender);
    const std::vector<std::uint8_t> message = page_image_message();
    const std::size_t fit = brimtal::budget::LIMIT_BYTES / message.size(); // 69 page images
    std::thread writer([fd = pipe.b.release(), &message, fit] {
        for (std::size_t i = 0; i < fit + 3; ++i)
            if (::write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size())) break;
        ::close(fd);
    });
    std::vector<brimtal::budget::Ticket> held;
    auto receive = [&](std::chrono::milliseconds limit) {
        auto item = events.receiver->receive(std::chrono::steady_clock::now() + limit);
        if (!item) return false;
        if (auto* budgeted = std::get_if<event::Budgeted>(&item->value))
            held.push_back(std::move(budgeted->ticket));
        return true;
    };
    while (held.size() < fit && receive(10s)) { }
    ASSERT_EQ(held.size(), fit);
    EXPECT_FALSE(receive(300ms)); // the reader is blocked
    held.erase(held.begin());     // the main loop handled one
    EXPECT_TRUE(receive(5s));
    EXPECT_EQ(held.size(), fit);
    EXPECT_FALSE(receive(300ms));
    held.clear();
    writer.join();
}

TEST(ChildReaders, EndSilentlyOnceTheMainLoopIsGone)
{
    std::signal(SIGPIPE, SIG_IGN);
    auto events = channel::make<CoreEvent>();
    auto pipe = confine::testing::pipe_pair();
    read_decoder(pipe.a.release(), 1, 1, *events.sender);
    events.receiver.reset();
    const std::array<std::uint8_t, 5> started { 'N', 0, 0, 0, 0 };
    ASSERT_EQ(::write(pipe.b.get(), started.data(), started.size()), 5);
    // The reader closes its end once it has nowhere to send: writes then fail.
    bool closed = false;
    for (int i = 0; i < 500 && !closed; ++i) {
        closed = ::write(pipe.b.get(), started.data(), started.size()) < 0 && errno == EPIPE;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(closed);
}

} // namespace

} // namespace children_test
