#include "brimtal_base/testing/allocation_counter.hpp"
#include "confine/broker/client.hpp"
#include "confine/broker/server.hpp"
#include "confine/spawn.hpp"
#include "confine/tests/link_fixture.hpp"
#include "confine/time.hpp"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace broker_server_test {

namespace {

using namespace confine;
using broker::client::Broker;
using broker::client::Helper;
using broker::server::Core;
using broker::server::Services;
using broker::wire::Exit;
using broker::wire::Program;
using unix::descriptors::OwnedFd;

extern "C" char** environ;

// A process standing in for the core: a shell running `script`, reading
// `input` when one is given.
pid_t start_shell(const char* script, int input = -1)
{
    std::vector<const char*> argv { "/bin/sh", "-c", script, nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv.data()), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A core that ends by itself once its link is gone: its input ends when
// the test closes the core's end.
constexpr const char* CORE_THAT_ENDS_WITH_ITS_LINK = "read -r line; exit 0";

// A runner that records its arguments, one per line, then runs the script.
std::string recording_runner(const std::string& folder, const std::string& then)
{
    const std::string path = folder + "/runner.sh";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << folder << "/runner.$$\n" << then << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

struct Served {
    std::string folder = ::testing::TempDir() + "/broker-server-" + std::to_string(::getpid());
    Services services;
    std::optional<std::expected<Exit, error::Error>> exit;
    std::shared_ptr<Broker> broker;
    confine::testing::OwnedFd core_end; // the core's end, to end the link whoever holds the broker
    confine::testing::OwnedFd core_input; // what the stand-in core reads, closed with its end
    int launcher_end = -1;                // the launcher's end of the link, while it serves
    std::thread thread;
    int staging_calls = 0;

    Served()
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The programs the launcher starts, which it runs only when they are there.
        for (const Program program : { Program::Decoder, Program::Fetcher, Program::Interface,
                 Program::PhoneKeyboard, Program::SoundHelper, Program::Updater }) {
            const std::string path = folder + "/" + broker::wire::executable_name(program);
            std::ofstream(path) << "#!/bin/sh\n";
            ::chmod(path.c_str(), 0755);
        }
        services.read_source
            = [](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
            if (path == "/large") return std::vector<std::uint8_t>(broker::wire::MAX_SOURCE_BYTES + 1);
            if (path == "/fits") return std::vector<std::uint8_t>(7, 'x');
            return std::unexpected(std::string("not a channel this browser can open"));
        };
        services.open_web = [](std::string_view address, broker::server::WebAnswer answer) {
            if (address == "https://a.example/") return answer({});
            answer(std::unexpected(std::string("not an https or http address")));
        };
        services.environment = [](role::Role) { return broker::server::Environment { { "A", "1" } }; };
        services.cookie_key = [](broker::server::KeyAnswer answer) { answer(std::vector<std::uint8_t>(16, 1)); };
        services.healthy = []() -> std::expected<void, std::string> {
            return std::unexpected(std::string("no launcher started this browser"));
        };
        services.update_state = [] { return std::vector<std::uint8_t>(4'097, 's'); };
        services.staging = [this](std::span<const std::string> arguments)
            -> std::expected<broker::server::Staging, std::string> {
            ++staging_calls;
            if (arguments.empty()) return broker::server::Staging { folder, 8443 };
            return std::unexpected(std::string("R"));
        };
    }
    ~Served()
    {
        stop();
        std::filesystem::remove_all(folder);
    }

    void start(const char* core_script, std::string runner)
    {
        auto pair = confine::testing::socket_pair();
        auto input = confine::testing::pipe_pair();
        core_input = std::move(input.b);
        launcher_end = pair.b.get();
        Core core { role::Report { { "test" } }, start_shell(core_script, input.a.get()), std::move(pair.b) };
        broker = *Broker::from_descriptor(pair.a.get());
        core_end = std::move(pair.a);
        thread = std::thread([this, core = std::move(core), runner]() mutable {
            exit = broker::server::serve(std::move(core), folder, services, runner);
        });
    }
    // Closes the core's end of the link and lets the loop end.
    void stop()
    {
        if (core_end.is_open()) ::shutdown(core_end.get(), SHUT_RDWR);
        core_input.reset();
        if (thread.joinable()) thread.join();
    }
    // Sends the launcher a request as the core's client would, without
    // waiting for the answer, and waits until the launcher has read the
    // whole of it from the link (at most 20 s): it is then answering it.
    [[nodiscard]] bool send_without_waiting(const broker::wire::Request& request) const
    {
        const auto frame = broker::wire::encode_request(request);
        if (!frame || !unix::descriptors::write_all(core_end.get(), *frame)) return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            int unread = -1;
            if (::ioctl(launcher_end, FIONREAD, &unread) != 0) return false;
            if (unread == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST(BrokerServer, IdsKillWaitAndTheHelperLimit)
{
    Served served;
    served.start("exit 0", "/bin/true");
    Broker& broker = *served.broker;
    const std::vector<std::string> none;
    auto first = broker.spawn(Program::Decoder, none, false);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->helper.id, 1u);
    auto second = broker.spawn(Program::Decoder, none, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->helper.id, 2u);

    const Helper unknown { {}, served.broker, 77 };
    EXPECT_TRUE(unknown.kill());
    EXPECT_EQ(unknown.wait().error().display(), "no such helper");
    EXPECT_TRUE(first->helper.kill()); // the entry stays until waited for
    const auto waited = first->helper.wait();
    ASSERT_TRUE(waited) << waited.error().display();
    EXPECT_EQ(first->helper.wait().error().display(), "no such helper");

    // 511 more make 512 in the table; the next is refused until one is
    // waited for.
    std::vector<Helper> helpers { second->helper };
    for (int i = 0; i < 511; ++i) {
        auto spawned = broker.spawn(Program::Decoder, none, false);
        ASSERT_TRUE(spawned) << i << ": " << spawned.error().display();
        helpers.push_back(spawned->helper);
    }
    EXPECT_EQ(broker.spawn(Program::Decoder, none, false).error().display(), "too many helpers");
    ASSERT_TRUE(helpers.back().wait());
    auto again = broker.spawn(Program::Decoder, none, false);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->helper.id, 514u);
    served.stop();
    ASSERT_TRUE(served.exit && *served.exit);
    EXPECT_TRUE((*served.exit)->success);
}

// A program missing from the launcher's folder is refused as a start that
// failed, naming it: the runner is not started at all (which could only
// say so on standard error and end, as a crash would).
TEST(BrokerServer, AProgramThatIsNotThereIsRefusedWithoutARunner)
{
    Served served;
    served.start("exit 0", recording_runner(served.folder, "exit 0"));
    const std::string missing = served.folder + "/" + broker::wire::executable_name(Program::Fetcher);
    std::filesystem::remove(missing);
    const std::vector<std::string> none;
    const auto refused = served.broker->spawn(Program::Fetcher, none, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "cannot start the fetcher: " + missing + ": No such file or directory");
    for (const auto& entry : std::filesystem::directory_iterator(served.folder))
        EXPECT_FALSE(entry.path().filename().native().starts_with("runner.") && entry.path().extension() != ".sh")
            << "the runner ran: " << entry.path();
    // The others still start.
    auto decoder = served.broker->spawn(Program::Decoder, none, false);
    ASSERT_TRUE(decoder) << decoder.error().display();
    (void)decoder->helper.wait();
    served.stop();
}

TEST(BrokerServer, RolesByProgramAndTheUpdatersStaging)
{
    Served served;
    served.start("exit 0", recording_runner(served.folder, "exit 0"));
    const auto recorded = [&](const Helper& helper) {
        (void)helper.wait(); // the runner has written its arguments once it ended
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(served.folder)) {
            if (!entry.path().filename().native().starts_with("runner.") || entry.path().extension() == ".sh")
                continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            std::filesystem::remove(entry.path());
        }
        return lines;
    };
    // What the runner must have been given, as the spawner writes it.
    const auto expected = [&](spawn::Spawn spawn) {
        auto command = spawn::profile(spawn, "runner");
        std::vector<std::string> lines;
        for (const std::string& argument : command->arguments) {
            std::size_t start = 0;
            while (true) { // printf '%s\n' splits nothing, but getline does
                const auto end = argument.find('\n', start);
                lines.push_back(argument.substr(start, end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        return lines;
    };

    const std::vector<std::string> arguments { "--proxy", "socks5://h:1080" };
    auto keyboard = served.broker->spawn(Program::PhoneKeyboard, arguments, true);
    ASSERT_TRUE(keyboard) << keyboard.error().display();
    EXPECT_EQ(recorded(keyboard->helper),
        expected({ served.folder + "/brimtal-keyboard", arguments, { { "A", "1" } }, std::nullopt,
            role::Role { role::Kind::Network, 443 }, true }));

    const std::vector<std::string> none;
    auto updater = served.broker->spawn(Program::Updater, none, false);
    ASSERT_TRUE(updater) << updater.error().display();
    EXPECT_EQ(recorded(updater->helper),
        expected({ served.folder + "/brimtal-updater", none, { { "A", "1" } }, served.folder,
            role::Role { role::Kind::Updater, 8443 }, false }));

    const std::vector<std::string> refused_arguments { "--proxy" };
    EXPECT_EQ(served.broker->spawn(Program::Updater, refused_arguments, false).error().display(),
        "cannot start the updater: R");
    EXPECT_EQ(served.staging_calls, 2);
    EXPECT_TRUE(recorded(Helper { {}, served.broker, 3 }).empty()); // nothing started, no id taken
    auto next = served.broker->spawn(Program::Decoder, none, false);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->helper.id, 3u);
}

// The launcher says which descriptors a helper gets beside its standard
// three: the helper has them at 3, 4, ..., and the launcher keeps no copy
// once it started. A refusal starts nothing.
TEST(BrokerServer, TheLauncherSaysWhichDescriptorsAHelperGets)
{
    Served served;
    // The runner writes its pid to each descriptor it got beside its three.
    served.start("exit 0",
        recording_runner(served.folder, "for fd in 3 4; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $$ >&$fd; done; exit 0"));
    std::vector<Program> asked;
    std::vector<OwnedFd> ours; // the read ends of what the sound helper got
    served.services.descriptors_for
        = [&](Program program) -> std::expected<broker::server::Passed, std::string> {
        asked.push_back(program);
        if (program == Program::Fetcher) return std::unexpected(std::string("no way for it"));
        broker::server::Passed passed;
        if (program != Program::SoundHelper) return passed;
        for (int i = 0; i < 2; ++i) {
            auto pipe = confine::testing::pipe_pair();
            ours.push_back(std::move(pipe.a));
            passed.push_back(std::move(pipe.b));
        }
        return passed;
    };
    const std::vector<std::string> none;
    auto sound = served.broker->spawn(Program::SoundHelper, none, false);
    ASSERT_TRUE(sound) << sound.error().display();
    auto decoder = served.broker->spawn(Program::Decoder, none, false);
    ASSERT_TRUE(decoder) << decoder.error().display();
    EXPECT_EQ(served.broker->spawn(Program::Fetcher, none, false).error().display(),
        "cannot start the fetcher: no way for it");
    for (const Helper& helper : { sound->helper, decoder->helper })
        EXPECT_TRUE(helper.wait());
    EXPECT_EQ(asked, (std::vector<Program> { Program::SoundHelper, Program::Decoder, Program::Fetcher }));
    ASSERT_EQ(ours.size(), 2u);
    // Each read to its end (no copy of a write end stayed anywhere), both
    // written by the sound helper's start.
    std::vector<std::string> written;
    for (const OwnedFd& read_end : ours) {
        std::string got;
        char buffer[64];
        ssize_t n = 0;
        while ((n = ::read(read_end.get(), buffer, sizeof buffer)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        written.push_back(got);
    }
    ASSERT_TRUE(written[0].ends_with(' ')) << written[0];
    EXPECT_EQ(written[1], written[0]);
    const std::string pid = written[0].substr(0, written[0].size() - 1);
    std::ifstream arguments(served.folder + "/runner." + pid);
    const std::string recorded((std::istreambuf_iterator<char>(arguments)), {});
    EXPECT_NE(recorded.find("/brimtal-sound\n"), std::string::npos) << recorded;
    // Two runs recorded their arguments: the fetcher's start never ran.
    int runs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(served.folder))
        runs += entry.path().filename().native().starts_with("runner.") && entry.path().extension() != ".sh";
    EXPECT_EQ(runs, 2);
    served.stop();
}

TEST(BrokerServer, ServicesAndTheirLimits)
{
    Served served;
    served.start("exit 0", "/bin/true");
    Broker& broker = *served.broker;
    EXPECT_EQ(broker.cookie_key().error(), "the secret store holds a key of the wrong length");
    EXPECT_EQ(broker.update_state().error(), "the launcher's state is too long");
    EXPECT_EQ(broker.healthy().error(), "no launcher started this browser");
    EXPECT_EQ(broker.open_web("ftp://x").error(), "not an https or http address");
    EXPECT_TRUE(broker.open_web("https://a.example/"));
    EXPECT_EQ(broker.read_source(confine::testing::bytes_of("/large")).error(), "the channel is too large");
    EXPECT_EQ(broker.read_source(confine::testing::bytes_of("/fits"))->size(), 7u);
    EXPECT_EQ(broker.read_source(confine::testing::bytes_of("/none")).error(),
        "not a channel this browser can open");

    served.services.cookie_key = [](broker::server::KeyAnswer answer) { answer(std::vector<std::uint8_t>(32, 9)); };
    served.services.update_state = [] { return std::vector<std::uint8_t>(4'096, 's'); };
    EXPECT_EQ(broker.cookie_key()->at(31), 9);
    EXPECT_EQ(broker.update_state()->size(), 4'096u);
}

// A service that takes its time (a secret store waiting for its user, an
// opener waiting for the web browser) holds nothing back: the request is
// answered with a descriptor at once, other requests are served while it
// waits, and its answer comes on the descriptor when it has one. One that
// never answers ends the descriptor.
TEST(BrokerServer, AServiceThatTakesItsTimeHoldsNothingBack)
{
    Served served;
    std::mutex lock;
    std::vector<broker::server::KeyAnswer> keys;
    std::vector<broker::server::WebAnswer> openings;
    served.services.cookie_key = [&](broker::server::KeyAnswer answer) {
        const std::lock_guard held(lock);
        keys.push_back(std::move(answer));
    };
    served.services.open_web = [&](std::string_view, broker::server::WebAnswer answer) {
        const std::lock_guard held(lock);
        openings.push_back(std::move(answer));
    };
    served.start("exit 0", "/bin/true");
    Broker& broker = *served.broker;

    auto key = broker.ask_cookie_key();
    ASSERT_TRUE(key.has_value()) << key.error();
    ASSERT_TRUE(std::holds_alternative<broker::client::Later>(*key));
    auto opening = broker.ask_open_web("https://a.example/");
    ASSERT_TRUE(opening.has_value() && opening->has_value());
    auto dropped = broker.ask_open_web("https://b.example/");
    ASSERT_TRUE(dropped.has_value() && dropped->has_value());
    // Served meanwhile.
    EXPECT_EQ(broker.healthy().error(), "no launcher started this browser");

    std::thread([&] {
        const std::lock_guard held(lock);
        keys.at(0)(std::vector<std::uint8_t>(32, 5));
        openings.at(0)(std::unexpected(std::string("the web browser could not be opened: xdg-open exited with status 3")));
        openings.pop_back(); // never answered
    }).join();
    const auto came = broker::client::cookie_key_of(
        broker::client::read_later(std::get<broker::client::Later>(*key).fd.get()));
    ASSERT_TRUE(came.has_value()) << came.error();
    EXPECT_EQ(came->at(0), 5);
    EXPECT_EQ(broker::client::web_opened_of(broker::client::read_later((*opening)->fd.get())).error(),
        "the web browser could not be opened: xdg-open exited with status 3");
    EXPECT_EQ(broker::client::web_opened_of(broker::client::read_later((*dropped)->fd.get())).error(),
        "the launcher gave no answer");
}

// Bytes that show any one misplaced, lost or doubled: no run repeats.
std::vector<std::uint8_t> varied_bytes(std::size_t count)
{
    std::vector<std::uint8_t> out(count);
    std::uint32_t state = 2'463'534'242;
    for (auto& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    return out;
}

TEST(BrokerServer, ASourceReachesTheCoreAsItWasReadAndIsSentWithoutACopy)
{
    // An odd size, larger than a socket's buffer.
    const std::vector<std::uint8_t> recording = varied_bytes(3'000'001);
    Served served;
    served.services.read_source =
        [&](std::string_view) -> std::expected<std::vector<std::uint8_t>, std::string> { return recording; };
    served.start("exit 0", "/bin/true");
    EXPECT_EQ(served.broker->read_source(confine::testing::bytes_of("/recording")).value(), recording);

    // Sending allocates nothing: the bytes go from the reply's own buffer.
    auto [sender, receiver] = confine::testing::socket_pair();
    std::vector<std::uint8_t> received(broker::wire::HEADER_BYTES + recording.size() + 1);
    std::size_t filled = 0;
    std::thread reader([&, fd = receiver.get()] {
        while (filled < received.size()) {
            const ssize_t n = ::read(fd, received.data() + filled, received.size() - filled);
            if (n <= 0) return;
            filled += static_cast<std::size_t>(n);
        }
    });
    const broker::wire::Reply reply { broker::wire::Reply::Source { recording } };
    const auto before = brimtal_base::testing::allocation_count();
    const auto sent = broker::server::send_reply(sender.get(), reply);
    const auto after = brimtal_base::testing::allocation_count();
    sender.reset();
    reader.join();
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(after, before);
    received.resize(filled);
    EXPECT_EQ(received, broker::wire::encode_reply(reply).value());
}

TEST(BrokerServer, LocalTimeFollowsTheZone)
{
    const char* before = std::getenv("TZ");
    const std::string kept = before ? before : "";
    ::setenv("TZ", "<+14>-14", 1);
    const auto now = time::local_time();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->offset_seconds, 50'400);
    {
        Served served;
        served.start("exit 0", "/bin/true");
        EXPECT_EQ(served.broker->local_time()->offset_seconds, 50'400);
    }
    ::setenv("TZ", "UTC", 1);
    EXPECT_EQ(time::local_time()->offset_seconds, 0);
    if (before)
        ::setenv("TZ", kept.c_str(), 1);
    else
        ::unsetenv("TZ");
}

TEST(BrokerServer, BreachesEndTheLoop)
{
    struct Case {
        std::vector<std::uint8_t> frame;
        std::string printed;
    };
    const std::vector<Case> cases {
        { { 4, 0, 0x04, 0x00, 0x91 }, "" }, // announces 262,289 bytes
        { { 11, 0, 0, 0, 0 },
            "brimtal: the trusted core broke the broker's protocol and is ended: no such request\n" },
    };
    for (const Case& c : cases) {
        auto pair = confine::testing::socket_pair();
        Core core { {}, start_shell("exit 0"), std::move(pair.b) };
        Services services;
        ::testing::internal::CaptureStderr();
        std::thread serving(
            [&] { (void)broker::server::serve(std::move(core), "/", services, "/bin/true"); });
        ASSERT_TRUE(unix::descriptors::write_all(pair.a.get(), c.frame));
        EXPECT_TRUE(confine::testing::at_end(pair.a.get())); // the launcher closed the link
        serving.join();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    }
}

TEST(BrokerServer, AtTheEndHelpersAreKilledAndWaitedForBeforeTheCore)
{
    Served served;
    // Each helper notes its process id, then sleeps; the core ends once its link is gone.
    served.start("read -r line; exit 3",
        recording_runner(served.folder, "echo $$ > " + served.folder + "/pid.$$; exec sleep 60"));
    const std::vector<std::string> none;
    auto helper = served.broker->spawn(Program::Decoder, none, false);
    ASSERT_TRUE(helper);
    std::string pid_text;
    for (int i = 0; i < 200 && pid_text.empty(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(served.folder))
            if (entry.path().filename().native().starts_with("pid.")) std::ifstream(entry.path()) >> pid_text;
        if (pid_text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(pid_text.empty());
    const pid_t pid = std::stoi(pid_text);
    EXPECT_EQ(::kill(pid, 0), 0);
    served.stop();
    EXPECT_EQ(::kill(pid, 0), -1); // killed and reaped: no such process, not even a zombie
    EXPECT_EQ(errno, ESRCH);
    ASSERT_TRUE(served.exit && *served.exit);
    EXPECT_EQ(**served.exit, (Exit { false, "exited with status 3" }));
}

// The process id a helper started by recording_runner wrote, once it has.
pid_t recorded_pid(const std::string& folder)
{
    std::string pid_text;
    for (int i = 0; i < 200 && pid_text.empty(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().native().starts_with("pid.")) std::ifstream(entry.path()) >> pid_text;
        if (pid_text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid_text.empty() ? -1 : std::stoi(pid_text);
}

TEST(BrokerServer, AHelperThatDoesNotEndIsKilledAfterTheWaitLimit)
{
    Served served;
    served.start(CORE_THAT_ENDS_WITH_ITS_LINK,
        recording_runner(
            served.folder, "trap '' TERM; echo $$ > " + served.folder + "/pid.$$; exec sleep 60"));
    const std::vector<std::string> none;
    auto helper = served.broker->spawn(Program::Decoder, none, false);
    ASSERT_TRUE(helper);
    ASSERT_GT(recorded_pid(served.folder), 0);
    const auto waited = helper->helper.wait();
    ASSERT_TRUE(waited) << waited.error().display();
    EXPECT_EQ(*waited, (Exit { false, "killed by signal 9 (SIGKILL)" }));
}

TEST(BrokerServer, AWaitEndsWhenTheCoreIsGone)
{
    Served served;
    served.start(CORE_THAT_ENDS_WITH_ITS_LINK,
        recording_runner(served.folder, "echo $$ > " + served.folder + "/pid.$$; exec sleep 60"));
    const std::vector<std::string> none;
    auto helper = served.broker->spawn(Program::Decoder, none, false);
    ASSERT_TRUE(helper);
    const pid_t pid = recorded_pid(served.folder);
    ASSERT_GT(pid, 0);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(served.send_without_waiting(
        broker::wire::Request { broker::wire::Request::Wait { helper->helper.id } }));
    served.stop(); // the core's end closes while the launcher waits for the helper
    EXPECT_LT(std::chrono::steady_clock::now() - before, broker::server::HELPER_END_LIMIT);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    ASSERT_TRUE(served.exit && *served.exit);
    EXPECT_EQ(**served.exit, (Exit { true, "exited with status 0" }));
}

TEST(BrokerServer, ACoreThatOutlivesItsLinkIsKilled)
{
    Served served;
    served.start("trap '' TERM; exec sleep 60", "/bin/true");
    served.stop();
    ASSERT_TRUE(served.exit && *served.exit);
    EXPECT_EQ(**served.exit, (Exit { false, "killed by signal 9 (SIGKILL)" }));
}

TEST(BrokerServer, WaitWithin)
{
    const auto within = [](pid_t pid, std::chrono::milliseconds limit, int link = -1) {
        const auto waited = broker::server::wait_within(pid, limit, link);
        EXPECT_TRUE(waited.has_value());
        return waited ? *waited : std::optional<int>(-1);
    };
    const pid_t quick = start_shell("exit 4");
    EXPECT_EQ(within(quick, std::chrono::seconds(20)), std::optional<int>(4 << 8));
    const pid_t slow = start_shell("exec sleep 60");
    EXPECT_EQ(within(slow, std::chrono::milliseconds(50)), std::nullopt);
    // A link whose other end is gone ends the wait at once.
    auto pair = confine::testing::socket_pair();
    pair.a.reset();
    EXPECT_EQ(within(slow, std::chrono::seconds(20), pair.b.get()), std::nullopt);
    ::kill(slow, SIGKILL);
    EXPECT_EQ(within(slow, std::chrono::seconds(20)), std::optional<int>(SIGKILL));
}

// A process's stat line: its id, its name in parentheses (which may hold
// spaces and parentheses of its own), then its fields; the user and system
// times, in clock ticks, are the 12th and 13th after the name.
TEST(BrokerServer, TheBusyTimeIsTheUserAndSystemTimeOfTheStatLine)
{
    // The fields after the name of a line whose times are `user` and
    // `system`, and the end of the line as the kernel writes it.
    const auto after_name = [](std::string_view user, std::string_view system) {
        return std::string(" S 1 4321 4321 0 -1 4194560 1200 0 0 0 ") + std::string(user) + " "
            + std::string(system) + " 0 0 30 10 14 0 71748 3133440 362 18446744073709551615 0 0 0\n";
    };
    struct Case {
        const char* what;
        std::string line;
        std::uint64_t ticks_per_second;
        std::optional<std::uint64_t> nanoseconds;
    };
    const std::vector<Case> cases {
        { "a decoder's line", "4321 (brimtal-decoder)" + after_name("250", "30"), 100, 2'800'000'000 },
        { "nothing yet", "4321 (brimtal-decoder)" + after_name("0", "0"), 100, 0 },
        { "a name with spaces and parentheses", "4321 (a) 1 2 (b) ) c)" + after_name("7", "3"), 100,
            100'000'000 },
        { "a name that looks like fields", "4321 () 9 9 9 9 9 9 9 9 9 9 9 9)" + after_name("1", "0"), 100,
            10'000'000 },
        { "an ended process", "4321 (x) Z 1 4321 4321 0 -1 4194564 1200 0 0 0 900 100 0 0 30 10 1 0 71748 0 0\n",
            100, 10'000'000'000 },
        { "ticks of a thousandth", "4321 (x)" + after_name("1", "2"), 1'000, 3'000'000 },
        { "ticks that are no whole nanoseconds", "4321 (x)" + after_name("1", "0"), 300, 3'333'333 },
        { "the largest figure", "4321 (x)" + after_name("18446744073", "0"), 1, 18'446'744'073'000'000'000ULL },
        { "past 64 bits in nanoseconds", "4321 (x)" + after_name("18446744074", "0"), 1, std::nullopt },
        { "past 64 bits in ticks", "4321 (x)" + after_name("18446744073709551615", "1"), 100, std::nullopt },
        { "a negative time", "4321 (x)" + after_name("-1", "5"), 100, std::nullopt },
        { "a time that is no number", "4321 (x)" + after_name("12x", "5"), 100, std::nullopt },
        { "two spaces", "4321 (x)" + after_name("", "5"), 100, std::nullopt },
        { "cut before the times", "4321 (x) S 1 4321 4321 0 -1 4194560 1200 0 0 0", 100, std::nullopt },
        { "cut after the user time", "4321 (x) S 1 4321 4321 0 -1 4194560 1200 0 0 0 7", 100, std::nullopt },
        { "ends with the times", "4321 (x) S 1 4321 4321 0 -1 4194560 1200 0 0 0 7 3", 100, 100'000'000 },
        { "no name", "4321 x" + after_name("7", "3"), 100, std::nullopt },
        { "nothing", "", 100, std::nullopt },
        { "no ticks", "4321 (x)" + after_name("7", "3"), 0, std::nullopt },
        { "ticks finer than nanoseconds", "4321 (x)" + after_name("4611686018427387904", "0"),
            9'223'372'036'854'775'808ULL, 500'000'000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(broker::server::stat_processor_nanoseconds(c.line, c.ticks_per_second), c.nanoseconds)
            << c.what << ": " << c.line;
}

// A child that spins grows its busy time; one that waits for input does
// not; one that ended and was not yet waited for still answers.
TEST(BrokerServer, BusyTimeGrowsWhileAChildSpins)
{
    const pid_t spinning = start_shell("while :; do :; done");
    const pid_t waiting = start_shell("exec sleep 60");
    const auto busy_ms = [](pid_t pid) {
        const auto busy = broker::server::busy_nanoseconds(pid);
        EXPECT_TRUE(busy.has_value());
        return busy ? *busy / 1'000'000 : 0;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (busy_ms(spinning) < 100 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(busy_ms(spinning), 100u);
    EXPECT_LT(busy_ms(waiting), 100u);
    ::kill(spinning, SIGKILL);
    ::kill(waiting, SIGKILL);
    siginfo_t info {};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(spinning), &info, WEXITED | WNOWAIT), 0);
    EXPECT_GE(busy_ms(spinning), 100u);
    for (const pid_t pid : { spinning, waiting })
        ::waitpid(pid, nullptr, 0);
}

TEST(BrokerServer, ChildrenWriteToTheGivenErrorsAndEndWithTheThreadThatStartedThem)
{
    const std::string folder = ::testing::TempDir() + "/broker-children-" + std::to_string(::getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    // The runner stands in for the helper, which must still be a program.
    const std::string helper = folder + "/helper";
    std::ofstream(helper) << "#!/bin/sh\n";
    ::chmod(helper.c_str(), 0755);
    spawn::Spawn spawn { helper, {}, {}, std::nullopt, role::Role { role::Kind::Decoder }, false };
    spawn.errors = errors[1];
    const std::string runner = recording_runner(folder, "echo to the relay >&2; exec sleep 60");
    pid_t pid = -1;
    std::string said;
    std::thread starter([&] {
        auto started = spawn::spawn(spawn, runner);
        ASSERT_TRUE(started);
        pid = started->child.pid;
        ::close(errors[1]);
        char c = 0;
        while (::read(errors[0], &c, 1) == 1 && c != '\n')
            said += c;
    });
    starter.join(); // the thread that started it has ended, and so does the child
    ::close(errors[0]);
    EXPECT_EQ(said, "to the relay");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::filesystem::remove_all(folder);
}

TEST(BrokerServer, ExitDescriptions)
{
    EXPECT_EQ(broker::server::describe_exit(0), (Exit { true, "exited with status 0" }));
    EXPECT_EQ(broker::server::describe_exit(3 << 8), (Exit { false, "exited with status 3" }));
    EXPECT_EQ(broker::server::describe_exit(SIGKILL), (Exit { false, "killed by signal 9 (SIGKILL)" }));
    EXPECT_EQ(
        broker::server::describe_exit(SIGSEGV | 0x80), (Exit { false, "killed by signal 11 (SIGSEGV)" }));
}

} // namespace

} // namespace broker_server_test
