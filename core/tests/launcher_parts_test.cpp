// The launcher's parts without the launcher: the core's arguments, the
// web opener's rate and its bounded waits, and the cookie key's requests,
// each served on the launcher's threads as the broker would ask for them.
#include "brimtal_base/descriptor.hpp"
#include "core/launcher/error_relay.hpp"
#include "core/launcher/run.hpp"
#include "core/launcher/services.hpp"
#include "core/launcher/threads.hpp"
#include "core/tests/launcher_support.hpp"
#include "web_opener/web_opener.hpp"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace launcher_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LauncherParts, CoreArguments)
{
    const std::vector<const char*> two { "brimtal", "A", "B" };
    EXPECT_EQ(brimtal::launcher::core_arguments(two), (std::vector<std::string> { "--core", "A", "B" }));
    const std::vector<const char*> none { "brimtal" };
    EXPECT_EQ(brimtal::launcher::core_arguments(none), (std::vector<std::string> { "--core" }));
}

TEST(LauncherParts, WebPagesAtMostOnceEveryTwoSeconds)
{
    using Clock = brimtal::launcher::OpenWeb::Clock;
    Clock::time_point now {};
    std::vector<std::string> opened;
    brimtal::launcher::OpenWeb open_web;
    open_web.now = [&] { return now; };
    open_web.open = [&](std::string_view address, confine::broker::server::WebAnswer answer) {
        if (!web_opener::acceptable(address)) return answer(std::unexpected(web_opener::OpenError {}.display()));
        opened.emplace_back(address);
        answer({});
    };
    const auto open = [&](std::string_view address) {
        std::optional<std::expected<void, std::string>> answered;
        open_web(address, { {}, [&](std::expected<void, std::string> a) { answered = std::move(a); } });
        return answered.value();
    };
    EXPECT_TRUE(open("https://a.example/"));
    now += 1500ms;
    EXPECT_EQ(open("https://b.example/").error(), "web pages are opened at most once every two seconds");
    now += 500ms; // two seconds after the first
    EXPECT_TRUE(open("https://c.example/"));
    now += 2s;
    EXPECT_EQ(open("ftp://x").error(), "not an https or http address");
    now += 1s; // the refused address still counted as an opening
    EXPECT_EQ(open("https://d.example/").error(), "web pages are opened at most once every two seconds");
    EXPECT_EQ(opened, (std::vector<std::string> { "https://a.example/", "https://c.example/" }));
}

// The answers a service gave, as they come from its threads.
struct Answers {
    std::mutex lock;
    std::condition_variable came;
    std::vector<std::optional<std::string>> given; // none: success, else the reason

    // An answer whose later answers can always be waited for, or never.
    template <typename Value>
    confine::broker::server::Answer<Value> answer(bool can_wait = true)
    {
        return { [can_wait]() -> std::expected<void, std::string> {
                    if (can_wait) return {};
                    return std::unexpected(std::string("the launcher cannot wait for the answer: Too many open files"));
                },
            [this](std::expected<Value, std::string> value) {
                const std::lock_guard held(lock);
                given.push_back(value ? std::nullopt : std::optional(value.error()));
                came.notify_all();
            } };
    }
    // The answers once there are `count`, or as they are after 20 s.
    std::vector<std::optional<std::string>> wait_for(std::size_t count)
    {
        std::unique_lock held(lock);
        came.wait_for(held, 20s, [&] { return given.size() >= count; });
        return given;
    }
};

// Opener programs of the test's own in a folder removed with it; each
// started opener that writes itself down in `started` is killed with it.
struct Openers {
    fs::path folder = fs::path(testing::TempDir()) / ("openers-" + std::to_string(::getpid()));
    fs::path started = folder / "started";
    Openers() { fs::create_directories(folder); }
    ~Openers()
    {
        for (const pid_t pid : pids())
            ::kill(pid, SIGKILL);
        fs::remove_all(folder);
    }
    Openers(const Openers&) = delete;
    Openers& operator=(const Openers&) = delete;

    std::string make(const char* name, const std::string& script) const
    {
        const fs::path program = folder / name;
        std::ofstream(program) << "#!/bin/sh\n" << script;
        fs::permissions(program, fs::perms::owner_all);
        return program.native();
    }
    std::vector<pid_t> pids() const
    {
        std::vector<pid_t> out;
        std::ifstream in(started);
        for (pid_t pid = 0; in >> pid;)
            out.push_back(pid);
        return out;
    }
};

// An opening the launcher cannot serve (no descriptor for its later
// answer, none for the opener's own output or for its wait) is refused
// before the opener starts.
TEST(LauncherParts, AnOpeningThatCannotBeServedStartsNothing)
{
    const Openers openers;
    const std::string program = openers.make("opener", "echo $$ >> " + openers.started.native() + "\n");
    brimtal::launcher::threads::Owner threads;
    const auto waits = brimtal::launcher::opener_waits();
    const auto open = brimtal::launcher::system_opener(threads, waits, -1, program.c_str());
    Answers answers;
    open("https://a.example/", answers.answer<void>(false));
    // Every descriptor taken: the output file and the wait's pipe cannot be made.
    {
        rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
        rlimit few = before;
        few.rlim_cur = 256;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
        std::vector<brimtal_base::descriptor::Descriptor> taken;
        for (int fd = 0; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.emplace_back(fd);
        open("https://b.example/", answers.answer<void>());
        taken.clear();
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    }
    const auto refused = answers.wait_for(2);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "the launcher cannot wait for the answer: Too many open files");
    EXPECT_EQ(refused[1], "the web browser could not be opened: Too many open files");
    // One served afterwards starts its opener; the refused never did.
    open("https://c.example/", answers.answer<void>());
    const auto all = answers.wait_for(3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], std::nullopt);
    EXPECT_EQ(openers.pids().size(), 1u);
}

// At most four openers are waited for. An opening that finds four waits
// under way gives up the oldest, which answers that the address was handed
// to the web browser, and passes on what its opener wrote, cleaned; the
// opener itself runs on, untouched. What an opener writes passes on up to
// its file's size.
TEST(LauncherParts, AtMostFourOpenersAreWaitedFor)
{
    const Openers openers;
    const std::string lasting = openers.make("lasting",
        "echo $$ >> " + openers.started.native() + "\nprintf '\\033]0;owned\\007opening %s\\n' \"$1\" >&2\nexec sleep 600\n");
    const std::string flooding = openers.make("flooding", "head -c 70000 /dev/zero | tr '\\0' x >&2\n");
    const fs::path said = openers.folder / "said";
    const brimtal_base::descriptor::Descriptor errors(::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(errors.is_open());
    brimtal::launcher::threads::Owner threads;
    const auto waits = brimtal::launcher::opener_waits();
    const auto open = brimtal::launcher::system_opener(threads, waits, errors.get(), lasting.c_str());
    Answers answers;
    for (int i = 1; i <= static_cast<int>(brimtal::launcher::MAX_OPENER_WAITS); ++i)
        open(fmt::format("https://{}.example/", i), answers.answer<void>());
    // Each has started its opener before its place is given up.
    for (int i = 0; i < 400 && openers.pids().size() < brimtal::launcher::MAX_OPENER_WAITS; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(answers.wait_for(0).empty());
    open("https://5.example/", answers.answer<void>());
    const auto handed = answers.wait_for(1);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], std::nullopt);
    EXPECT_EQ(slurp(said), "]0;ownedopening https://1.example/\n");
    for (int i = 0; i < 400 && openers.pids().size() < 5; ++i)
        std::this_thread::sleep_for(50ms);
    const auto running = openers.pids();
    ASSERT_EQ(running.size(), 5u);
    for (const pid_t pid : running)
        EXPECT_EQ(::kill(pid, 0), 0) << pid;
    for (const pid_t pid : running)
        ::kill(pid, SIGKILL);
    EXPECT_EQ(answers.wait_for(5).size(), 5u);

    // A flood: its first OUTPUT_BYTES, in lines no longer than the relay's.
    ASSERT_EQ(::ftruncate(errors.get(), 0), 0);
    ASSERT_EQ(::lseek(errors.get(), 0, SEEK_SET), 0);
    brimtal::launcher::system_opener(threads, waits, errors.get(), flooding.c_str())(
        "https://6.example/", answers.answer<void>());
    ASSERT_EQ(answers.wait_for(6).size(), 6u);
    const std::string line(brimtal::launcher::error_relay::MAX_LINE_BYTES, 'x');
    std::string four;
    for (int i = 0; i < 4; ++i)
        four += line + "\n";
    static_assert(4 * brimtal::launcher::error_relay::MAX_LINE_BYTES == web_opener::OUTPUT_BYTES);
    EXPECT_EQ(slurp(said), four);
}

// A request for the cookie key that cannot have a descriptor for its later
// answer is refused before the secret store is asked: the next request is
// served as the first.
TEST(LauncherParts, AKeyRequestThatCannotBeServedAsksNothing)
{
    brimtal::launcher::threads::Owner threads;
    const auto asking = brimtal::launcher::key_asking();
    const auto service = brimtal::launcher::key_service(threads, asking);
    Answers answers;
    service(answers.answer<std::vector<std::uint8_t>>(false));
    ASSERT_EQ(answers.wait_for(1).size(), 1u);
    EXPECT_EQ(answers.wait_for(1)[0], "the launcher cannot wait for the answer: Too many open files");
    // Without a session bus here, the store answers at once.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::optional<std::string> kept = bus ? std::optional<std::string>(bus) : std::nullopt;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> kept_runtime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    ::unsetenv("XDG_RUNTIME_DIR");
    service(answers.answer<std::vector<std::uint8_t>>());
    const auto given = answers.wait_for(2);
    if (kept) ::setenv("DBUS_SESSION_BUS_ADDRESS", kept->c_str(), 1);
    if (kept_runtime) ::setenv("XDG_RUNTIME_DIR", kept_runtime->c_str(), 1);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[1], "no secret store: there is no session bus");
}

} // namespace

} // namespace launcher_test
