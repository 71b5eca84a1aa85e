// The whole browser with a secret store that keeps its user waiting: a
// session bus of the test's own with a stand-in store on it whose one item
// is locked, and whose unlock prompt is answered late or never. The browser
// asks the store only when a cookie file is there to open, its window and
// first page never wait for the store, an ending signal ends everything
// while the prompt is open, and the kept cookies are opened when the store
// answers.
#include "brimtal_base/testing/spawn.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/calendar.hpp"
#include "core/cookies/channel.hpp"
#include "core/cookies/file.hpp"
#include "core/cookies/store.hpp"
#include "core/tests/browser_run_fixture.hpp"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace browser_run_test {

namespace {

// How long an ending signal may take to end every process while the
// store's prompt is open.
constexpr std::chrono::milliseconds ENDING_LIMIT = brimtal_base::testing::SANITIZED ? 6s : 2s;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Starts a program with exactly this environment, its standard output to
// `out` (the null device when empty).
pid_t start_process(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const fs::path& out = {})
{
    return brimtal_base::testing::spawn_process(
        arguments, environment, { .out = out.empty() ? fs::path("/dev/null") : out, .err = {} });
}

// Waits until `ready` holds, at most WAIT.
bool wait_until(const std::function<bool()>& ready)
{
    const auto until = run::Clock::now() + WAIT;
    while (!ready()) {
        if (run::Clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A session bus of the test's own (no service starts on it by itself) with
// the stand-in secret store on it, both ended with the object. Every call
// the store took is in its log.
class SecretStore {
public:
    SecretStore(const fs::path& root, const std::vector<std::string>& how)
        : m_socket(root / "bus")
        , m_log(root / "secret-store.log")
    {
        fs::remove(m_socket);
        fs::remove(m_log);
        const fs::path config = root / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << m_socket.native()
                              << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        m_daemon = start_process(
            { brimtal_base::testing::program_path("dbus-daemon"), "--nofork", "--config-file=" + config.native() },
            { "PATH=/usr/bin:/bin" });
        if (m_daemon < 0 || !wait_until([&] { return fs::exists(m_socket); })) return;
        const fs::path said = root / "secret-store.out";
        std::vector<std::string> arguments { BRIMTAL_SECRET_SERVICE_PEER, how.at(0), m_log.native() };
        arguments.insert(arguments.end(), how.begin() + 1, how.end());
        m_store = start_process(arguments, { "DBUS_SESSION_BUS_ADDRESS=" + address() }, said);
        m_ready = m_store > 0 && wait_until([&] { return slurp(said).starts_with("ready\n"); });
    }
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;
    ~SecretStore()
    {
        for (const pid_t pid : { m_store, m_daemon })
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
    }

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] std::string address() const { return "unix:path=" + m_socket.native(); }
    // The methods the store was called with, a line each.
    [[nodiscard]] std::string calls() const { return slurp(m_log); }

private:
    fs::path m_socket;
    fs::path m_log;
    pid_t m_daemon = -1;
    pid_t m_store = -1;
    bool m_ready = false;
};

using Key = std::array<std::uint8_t, brimtal::cookies::file::KEY_BYTES>;

Key the_key()
{
    Key key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(0x41 + i);
    return key;
}

std::string hex_of(const Key& key)
{
    std::string out;
    for (const std::uint8_t b : key)
        out += fmt::format("{:02x}", b);
    return out;
}

// A cookie file of two cookies of one channel, sealed with the key, in the
// settings folder; its bytes.
std::string kept_cookies(const fs::path& folder, const Key& key)
{
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    brimtal::cookies::Store store;
    const auto channel = *brimtal::cookies::Channel::of("https://h.example/tv/");
    const auto now = static_cast<brimtal::cookies::Time>(brimtal::calendar::utc_now());
    for (const char* set : { "a=1; Max-Age=99999999", "b=2; Max-Age=99999999" })
        EXPECT_TRUE(store.store(
            brimtal::cookies::Jars::Kept, channel, { channel.host, channel.path, channel.secure }, set, now));
    EXPECT_TRUE(brimtal::cookies::file::save(folder, key, store, now));
    return slurp(folder / brimtal::cookies::file::FILE_NAME);
}

// A locked keyring whose unlock prompt nobody answers holds nothing back.
// Without a cookie file the store is never asked; with one it is, and
// waits on its prompt. Either way page 100 shows, SIGTERM to the launcher
// ends every process at once, and the cookie file is as it was.
TEST_F(BrowserRun, ALockedKeyringWhosePromptNobodyAnswersHoldsNothingBack)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    const fs::path recording = page_file();
    for (const bool with_file : { false, true }) {
        SCOPED_TRACE(with_file ? "with a cookie file" : "without a cookie file");
        fs::remove_all(settings_folder());
        const std::string before = with_file ? kept_cookies(settings_folder(), the_key()) : std::string();
        SecretStore store(root, { "never" });
        ASSERT_TRUE(store.ready());
        auto [browser, screen, window] = open_recording(recording,
            with_file ? "keyring-prompt-file" : "keyring-prompt", { "DBUS_SESSION_BUS_ADDRESS=" + store.address() });
        ASSERT_NE(window, 0u) << browser->all_text();
        if (with_file) {
            // The store is asked, and its prompt is open.
            ASSERT_TRUE(wait_until([&] { return contains(store.calls(), "Prompt\n"); })) << store.calls();
        }
        // The store's library (and the dozen it brings) is loaded only
        // when it is asked.
        EXPECT_EQ(contains(slurp(fs::path("/proc") / std::to_string(browser->pid()) / "maps"), "libsecret"), with_file);
        std::printf("the launcher %s a cookie file: resident %s, at most %s\n", with_file ? "with" : "without",
            run::status_field(browser->pid(), "VmRSS").c_str(), run::status_field(browser->pid(), "VmHWM").c_str());
        std::fflush(stdout);
        const std::vector<pid_t> seen = browser->descendants();
        ASSERT_EQ(::kill(browser->pid(), SIGTERM), 0);
        const auto status = browser->wait_exit(ENDING_LIMIT);
        ASSERT_TRUE(status.has_value()) << "the browser did not end while the prompt was open\n"
                                        << browser->all_text();
        EXPECT_EQ(*status, 128 + SIGTERM) << browser->all_text();
        for (const pid_t pid : seen)
            EXPECT_FALSE(run::is_running(pid)) << "left running: " << pid << " " << run::command_of(pid);
        EXPECT_EQ(store.calls().empty(), !with_file) << store.calls();
        if (with_file) {
            EXPECT_EQ(slurp(settings_folder() / brimtal::cookies::file::FILE_NAME), before);
        } else {
            EXPECT_FALSE(fs::exists(settings_folder() / brimtal::cookies::file::FILE_NAME));
        }
        EXPECT_FALSE(contains(browser->all_text(), "CRITICAL")) << browser->all_text();
    }
}

// A keyring unlocked a while after its prompt showed: the first page does
// not wait for it, and once the store answers the kept cookies are in the
// jar.
TEST_F(BrowserRun, AKeyringThatAnswersLateOpensTheKeptCookiesThen)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    const std::string before = kept_cookies(settings_folder(), the_key());
    SecretStore store(root, { "late", "1500", hex_of(the_key()) });
    ASSERT_TRUE(store.ready());
    auto [browser, screen, window]
        = open_recording(page_file(), "keyring-late", { "DBUS_SESSION_BUS_ADDRESS=" + store.address() });
    ASSERT_NE(window, 0u) << browser->all_text();
    const auto opened = browser->wait_for(
        [](std::string_view l) { return l == "brimtal: the kept cookies are open: 2 cookies of 1 channel"; }, WAIT);
    ASSERT_TRUE(opened.has_value()) << browser->all_text() << store.calls();
    EXPECT_TRUE(contains(store.calls(), "unlocked\nGetSecrets\n")) << store.calls();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen->close(window));
    expect_clean_end(*browser, seen);
    // Nothing changed: the file is not written again.
    EXPECT_EQ(slurp(settings_folder() / brimtal::cookies::file::FILE_NAME), before);
}

} // namespace

} // namespace browser_run_test
