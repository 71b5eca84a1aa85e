// The whole browser with a secret store that keeps its user waiting: a
// session bus of the test's own with a stand-in store on it whose one item
// is locked, and whose unlock prompt is answered late or never. The browser
// asks the store only when a cookie file is there to open, its window and
// first page never wait for the store, an ending signal ends everything
// while the prompt is open, and the kept cookies are opened when the store
// answers. Cookies deleted meanwhile stay deleted: every cookie at once
// with the cookie file, a site's or a channel's own from the file when the
// key comes, whatever the mode then, and the cookies tab says what waits
// for the key; a run that ends first says what it did not keep. A
// stand-in fetcher sets a channel's cookie, and deletes one first.
#include "brimtal_base/testing/spawn.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/calendar.hpp"
#include "core/cookies/channel.hpp"
#include "core/cookies/file.hpp"
#include "core/cookies/store.hpp"
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/secret_store_stand_in.hpp"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace browser_run_test {

namespace {

using secret_store_stand_in::SecretStore;
using secret_store_stand_in::slurp;
using secret_store_stand_in::wait_until;

// How long an ending signal may take to end every process while the
// store's prompt is open.
constexpr std::chrono::milliseconds ENDING_LIMIT = brimtal_base::testing::SANITIZED ? 6s : 2s;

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

// The names of the cookies a sealed file holds under the key, sorted, with
// the channel of each ("https://h.example/tv/ fresh"); nothing when the
// key does not open it.
std::optional<std::vector<std::string>> kept_names(const fs::path& file, const Key& key)
{
    const auto inner = brimtal::cookies::file::open(key, slurp(file));
    if (!inner) return std::nullopt;
    brimtal::cookies::Store store;
    EXPECT_EQ(store.import_text(*inner, static_cast<brimtal::cookies::Time>(brimtal::calendar::utc_now())).count(), 0u);
    std::vector<std::string> names;
    const auto& jar = store.jars[0];
    if (jar)
        for (const auto& slot : jar->slots) {
            if (slot.state == brimtal_web::cookie::SlotState::Free) continue;
            const std::string channel(jar->bytes.data() + slot.offset, slot.channel_length);
            names.push_back(store.channels.at(channel).key + " "
                + std::string(jar->bytes.data() + slot.offset + slot.channel_length, slot.name_length));
        }
    std::ranges::sort(names);
    return names;
}

// The channel the stand-in fetcher sets its cookie for.
constexpr std::string_view COOKIE_CHANNEL = "https://h.example/tv/";

// Waits until the window's cookies tab is given these words (the
// interface's trace of what the core sends it), from line `from` on.
std::optional<run::Line> wait_cookies_words(run::Browser& browser, std::string_view words, std::size_t from = 0)
{
    const std::string wanted = fmt::format(" ms: cookies \"{}\", ", words);
    return browser.wait_for(
        [&](std::string_view l) { return l.starts_with("brimtal-interface: at ") && contains(l, wanted); }, WAIT,
        from);
}

// Waits until the window's cookies tab lists the stand-in fetcher's
// channel alone, with its one cookie, under these words, from line `from` on.
std::optional<run::Line> wait_channel_listed(run::Browser& browser, std::string_view words, std::size_t from = 0)
{
    const std::string wanted
        = fmt::format(" ms: cookies \"{}\", 1 cookies in 2 rows: \"https://h.example\" 1, \"/tv/\" 1", words);
    return browser.wait_for([&](std::string_view l) { return contains(l, wanted); }, WAIT, from);
}

// The cookies tab of the developer console, opened by its keys and a
// click on its tab: where its controls are in the window.
struct CookiesTab {
    int top = 0;   // of the tab's body: the line of "Delete all…"
    int right = 0; // the body's right edge
    int tab_y = 0; // a line through the console's tabs
    int line = 0;  // the line of what waits for the secret store, when the tab shows it

    // The centre of the "Delete all…" button, of the confirmation's
    // "Delete all", and of the delete mark of the row (from 0) with the
    // confirmation closed.
    [[nodiscard]] std::pair<int, int> delete_all() const { return { right - 75, top + 14 }; }
    [[nodiscard]] std::pair<int, int> confirm() const { return { right - 233, top + 36 + line + 14 }; }
    [[nodiscard]] std::pair<int, int> delete_row(int row) const
    {
        return { right - 16, top + 36 + line + 26 * row + 13 };
    }
};

// What the interface's trace adds to the cookies tab's line when the tab
// says what waits for the secret store.
constexpr std::string_view WAITING_TRACE = "; waiting: \"";

constexpr std::uint32_t ACCENT = 0x1A3CFF;
constexpr int CONSOLE_TAB_WIDTH = 126;
constexpr int COOKIES_TAB = 5;

bool click_at(const std::string& display, unsigned long window, std::pair<int, int> at)
{
    return run::click(display, window, at.first, at.second);
}

// The window's picture once `shown` holds of it, or the last one taken
// when WAIT has passed first.
std::optional<run::Shot> picture_when(
    run::Screen& screen, unsigned long window, const std::function<bool(const run::Shot&)>& shown)
{
    const auto until = run::Clock::now() + WAIT;
    while (true) {
        auto shot = screen.shoot(window);
        if (!shot || shown(*shot) || run::Clock::now() >= until) return shot;
        std::this_thread::sleep_for(50ms);
    }
}

// Opens the console by its keys and chooses its cookies tab, once the core
// has sent the tab's rows: where the tab's controls are.
std::optional<CookiesTab> open_cookies_tab(
    run::Browser& browser, run::Screen& screen, const std::string& display, unsigned long window)
{
    const std::size_t from = browser.lines().size();
    if (!run::type_keys(display, window, { "ctrl+shift+i" })) return std::nullopt;
    // The row of the console's tabs, with the first one chosen.
    const auto tabs_row = [](const run::Shot& shot) {
        for (int y = shot.height - 1; y > shot.height / 2; --y)
            if (shot.at(60, y) == ACCENT && shot.at(150, y) == 0x0C0C10) return y;
        return -1;
    };
    auto shot = picture_when(screen, window, [&](const run::Shot& s) { return tabs_row(s) >= 0; });
    if (!shot || tabs_row(*shot) < 0) return std::nullopt;
    CookiesTab tab;
    tab.tab_y = tabs_row(*shot);
    const int tab_x = 18 + COOKIES_TAB * CONSOLE_TAB_WIDTH + 60;
    if (!run::click(display, window, tab_x, tab.tab_y)) return std::nullopt;
    const auto given
        = browser.wait_for([](std::string_view l) { return contains(l, " ms: cookies \""); }, WAIT, from);
    if (!given) return std::nullopt;
    // A line 28 px high under the top line, and 8 px below it.
    if (contains(given->text, WAITING_TRACE)) tab.line = 36;
    // The chosen tab's box ends 6 px above the body.
    shot = picture_when(screen, window, [&](const run::Shot& s) { return s.at(tab_x, tab.tab_y) == ACCENT; });
    if (!shot || shot->at(tab_x, tab.tab_y) != ACCENT) return std::nullopt;
    int bottom = tab.tab_y;
    while (bottom + 1 < shot->height && shot->at(tab_x, bottom + 1) == ACCENT)
        ++bottom;
    tab.top = bottom + 1 + 6;
    tab.right = shot->width - 18;
    return tab;
}

// Deletes every cookie through the tab: "Delete all…", then the
// confirmation's "Delete all" once it is drawn; the line of the words the
// tab is then given.
std::optional<run::Line> delete_every_cookie(run::Browser& browser, run::Screen& screen, const std::string& display,
    unsigned long window, const CookiesTab& tab, std::string_view words)
{
    const std::size_t from = browser.lines().size();
    if (!click_at(display, window, tab.delete_all())) return std::nullopt;
    const auto [x, y] = tab.confirm();
    const auto confirming
        = picture_when(screen, window, [&](const run::Shot& s) { return s.at(x - 60, y - 10) == ACCENT; });
    if (!confirming || confirming->at(x - 60, y - 10) != ACCENT) {
        ADD_FAILURE() << "no confirmation drawn";
        return std::nullopt;
    }
    if (!click_at(display, window, tab.confirm())) return std::nullopt;
    return wait_cookies_words(browser, words, from);
}

// Waits until the window's cookies tab is given its rows (" N cookies in
// M rows: ...") with these words of what waits for the secret store, from
// line `from` on.
std::optional<run::Line> wait_waiting_words(
    run::Browser& browser, std::string_view rows, std::string_view waiting, std::size_t from = 0)
{
    const std::string wanted = fmt::format("{}{}{}\"", rows, WAITING_TRACE, waiting);
    return browser.wait_for(
        [&](std::string_view l) { return contains(l, " ms: cookies \"") && l.ends_with(wanted); }, WAIT,
        from);
}

// Shows the cookies tab again (its rows are sent as it shows): the first
// console tab, then the cookies tab.
bool show_cookies_tab_again(const std::string& display, unsigned long window, const CookiesTab& tab)
{
    return run::click(display, window, 18 + 60, tab.tab_y)
        && run::click(display, window, 18 + COOKIES_TAB * CONSOLE_TAB_WIDTH + 60, tab.tab_y);
}

// The settings' cookie mode buttons are 96 px wide; the chosen one is in
// the accent colour. Where the chosen one's row of that width first shows
// (its left edge, a line through it), from the top: "Keep" while the mode
// is keep, the cookies' row coming before the updates' one.
std::optional<std::pair<int, int>> chosen_mode_button(const run::Shot& shot)
{
    // Its edges are smoothed: a run of 94 to 98 px.
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0, start = -1; x <= shot.width; ++x) {
            const bool accent = x < shot.width && shot.at(x, y) == ACCENT;
            if (accent && start < 0) start = x;
            if (accent || start < 0) continue;
            if (x - start >= 94 && x - start <= 98) return std::pair { start, y + 8 };
            start = -1;
        }
    return std::nullopt;
}

// Opens the settings by their keys, chooses the cookie mode block and
// closes them again, once the block button shows chosen.
bool choose_mode_block(run::Screen& screen, const std::string& display, unsigned long window)
{
    if (!run::type_keys(display, window, { "ctrl+comma" })) return false;
    const auto keep
        = picture_when(screen, window, [](const run::Shot& s) { return chosen_mode_button(s).has_value(); });
    const auto at = keep ? chosen_mode_button(*keep) : std::nullopt;
    if (!at) {
        ADD_FAILURE() << "no chosen cookie mode drawn";
        return false;
    }
    // "Block" is two buttons (104 px apart) to the right of "Keep".
    const int block_x = at->first + 2 * 104;
    if (!run::click(display, window, block_x + 48, at->second)) return false;
    const auto chosen = picture_when(
        screen, window, [&](const run::Shot& s) { return s.at(block_x + 4, at->second) == ACCENT; });
    if (!chosen || chosen->at(block_x + 4, at->second) != ACCENT) {
        ADD_FAILURE() << "the mode block never showed chosen";
        return false;
    }
    return run::type_keys(display, window, { "ctrl+comma" });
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

// How many times the bytes lie in the process's writable memory (its
// heap, stacks and data). Reading another process's memory takes the right
// to trace it. A sanitizer build's shadow of the whole address space, terabytes
// reserved, is passed over.
std::optional<std::size_t> copies_in_memory(pid_t pid, std::span<const std::uint8_t> bytes)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const int memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) return std::nullopt;
    std::size_t copies = 0;
    std::ifstream maps(proc + "/maps");
    std::vector<char> chunk(1 << 20);
    for (std::string line; std::getline(maps, line);) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[5] {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3 || permissions[1] != 'w'
            || end - start > (1UL << 32))
            continue;
        // Chunks overlap by the bytes' length less one, so that no copy is
        // cut in two and none is counted twice.
        for (unsigned long at = start; at < end;) {
            const std::size_t wanted = std::min<unsigned long>(chunk.size(), end - at);
            const ssize_t got = ::pread(memory, chunk.data(), wanted, static_cast<off_t>(at));
            if (got < static_cast<ssize_t>(bytes.size())) break;
            const char* from = chunk.data();
            const char* const last = chunk.data() + got;
            while (const void* found = ::memmem(from, static_cast<std::size_t>(last - from), bytes.data(), bytes.size())) {
                ++copies;
                from = static_cast<const char*>(found) + 1;
            }
            if (at + static_cast<unsigned long>(got) >= end) break;
            at += static_cast<unsigned long>(got) - (bytes.size() - 1);
        }
    }
    ::close(memory);
    return copies;
}

// Every copy of the key the core made on its way in (the reply as it came,
// the event that carried it, the temporaries between) is wiped: once the
// kept cookies are open, the core's memory holds the key once, where it
// keeps it to seal the cookies, and the key the store gave was a new one.
TEST_F(BrowserRun, TheCoreHoldsTheKeyOnce)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    SKIP_UNLESS_ROOT("reading the core's memory takes root's right to trace it");
    keychain = true;
    Key key {};
    std::random_device random;
    for (std::uint8_t& byte : key)
        byte = static_cast<std::uint8_t>(random());
    (void)kept_cookies(settings_folder(), key);
    SecretStore store(root, { "late", "300", hex_of(key) });
    ASSERT_TRUE(store.ready());
    auto [browser, screen, window]
        = open_recording(page_file(), "keyring-key-once", { "DBUS_SESSION_BUS_ADDRESS=" + store.address() });
    ASSERT_NE(window, 0u) << browser->all_text();
    ASSERT_TRUE(browser->wait_for(
        [](std::string_view l) { return l == "brimtal: the kept cookies are open: 2 cookies of 1 channel"; }, WAIT))
        << browser->all_text() << store.calls();
    const auto core = process_named(*browser, " --core");
    ASSERT_TRUE(core.has_value());
    const auto copies = copies_in_memory(*core, key);
    ASSERT_TRUE(copies.has_value()) << "the core's memory cannot be read: " << std::strerror(errno);
    EXPECT_EQ(*copies, 1u);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen->close(window));
    expect_clean_end(*browser, seen);
}

// Every cookie deleted while the keyring has not answered: the cookie file,
// which cannot be opened without the key, is removed at once, and nothing
// of it comes back.
TEST_F(BrowserRun, DeletingEveryCookieWhileTheKeyringNeverAnswersRemovesTheKeptFile)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    (void)kept_cookies(settings_folder(), the_key());
    SecretStore store(root, { "never" });
    ASSERT_TRUE(store.ready());
    auto [browser, screen, window]
        = open_recording(page_file(), "keyring-never-delete-all", { "DBUS_SESSION_BUS_ADDRESS=" + store.address() });
    ASSERT_NE(window, 0u) << browser->all_text();
    ASSERT_TRUE(wait_until([&] { return contains(store.calls(), "Prompt\n"); })) << store.calls();

    const auto tab = open_cookies_tab(*browser, *screen, display->name(), window);
    ASSERT_TRUE(tab) << browser->all_text();
    const auto deleted = delete_every_cookie(*browser, *screen, display->name(), window, *tab, "Every cookie deleted");
    ASSERT_TRUE(deleted) << browser->all_text();
    EXPECT_FALSE(fs::exists(settings_folder() / brimtal::cookies::file::FILE_NAME)) << "not removed at once";
    shoot_at_rest(*browser, *screen, window, "keyring-never-delete-all", deleted->number + 1);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+q" }));
    expect_clean_end(*browser, seen);
    EXPECT_FALSE(fs::exists(settings_folder() / brimtal::cookies::file::FILE_NAME));
    EXPECT_FALSE(fs::exists(settings_folder() / brimtal::cookies::file::TEMPORARY_NAME));
}

// Every cookie deleted while the keyring waits for its user, then a cookie
// set by a channel, then the keyring unlocked: the cookie set since is
// sealed into a new file under the key, alone, and the next start lists it
// alone.
TEST_F(BrowserRun, ACookieSetAfterDeletingEveryCookieIsKeptAloneWhenTheKeyComesLate)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    (void)kept_cookies(settings_folder(), the_key());
    const fs::path file = settings_folder() / brimtal::cookies::file::FILE_NAME;
    SecretStore store(root, { "signal", hex_of(the_key()) });
    ASSERT_TRUE(store.ready());
    const std::vector<std::string> bus { "DBUS_SESSION_BUS_ADDRESS=" + store.address() };
    const fs::path recording = page_file();
    {
        auto [browser, screen, window]
            = open_asking_store(store, recording, std::nullopt, "keyring-late-delete-all");
        ASSERT_NE(window, 0u) << browser->all_text() << store.calls();

        const auto tab = open_cookies_tab(*browser, *screen, display->name(), window);
        ASSERT_TRUE(tab) << browser->all_text();
        ASSERT_TRUE(
            delete_every_cookie(*browser, *screen, display->name(), window, *tab, "Every cookie deleted"))
            << browser->all_text();
        EXPECT_FALSE(fs::exists(file)) << "not removed at once";

        // The tab goes to a channel, whose fetcher sets a cookie.
        std::size_t from = browser->lines().size();
        ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+l" }));
        ASSERT_TRUE(run::type_text(display->name(), window, std::string(COOKIE_CHANNEL)));
        ASSERT_TRUE(run::type_keys(display->name(), window, { "Return" }));
        ASSERT_TRUE(wait_cookie_set(*browser, from)) << browser->all_text();
        EXPECT_FALSE(fs::exists(file)) << "written without the key";

        // The user unlocks the keyring: the page, still with its words,
        // lists the cookie set since, alone, and it is kept.
        from = browser->lines().size();
        ASSERT_TRUE(store.unlock());
        const auto listed = wait_channel_listed(*browser, "Every cookie deleted", from);
        ASSERT_TRUE(listed) << browser->all_text() << store.calls();
        shoot_at_rest(*browser, *screen, window, "keyring-late-delete-all", listed->number + 1);
        ASSERT_TRUE(wait_until([&] { return fs::exists(file); })) << browser->all_text();
        EXPECT_EQ(kept_names(file, the_key()), (std::vector<std::string> { std::string(COOKIE_CHANNEL) + " fresh" }));

        const std::vector<pid_t> seen = browser->descendants();
        ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+q" }));
        expect_clean_end(*browser, seen);
    }

    // The next start, with the keyring open and no fetcher: that cookie alone.
    auto browser = start({ recording.native() }, "keyring-late-delete-all-again", BRIMTAL_PROGRAM, bus);
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window) << browser->all_text();
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) { return l == "brimtal: the kept cookies are open: 1 cookie of 1 channel"; }, WAIT))
        << browser->all_text();
    const auto tab = open_cookies_tab(*browser, screen, display->name(), *window);
    ASSERT_TRUE(tab) << browser->all_text();
    const auto listed = wait_channel_listed(*browser, "");
    ASSERT_TRUE(listed) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "keyring-late-delete-all-next-start", listed->number + 1);
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A site's cookies deleted while the keyring never answers: this run's go,
// the kept ones wait for the key, which the tab says, also when shown
// again; at the end the file is byte for byte as it was, and the log says
// the site's kept cookies could not be deleted.
TEST_F(BrowserRun, ASitesDeleteWhileTheKeyringNeverAnswersLeavesTheFileAndSaysSo)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    const std::string before = kept_cookies(settings_folder(), the_key());
    SecretStore store(root, { "never" });
    ASSERT_TRUE(store.ready());
    auto [browser, screen, window]
        = open_asking_store(store, page_file(), std::string(COOKIE_CHANNEL), "keyring-never-delete-site");
    ASSERT_NE(window, 0u) << browser->all_text() << store.calls();

    const auto tab = open_cookies_tab(*browser, *screen, display->name(), window);
    ASSERT_TRUE(tab) << browser->all_text();
    const auto listed = wait_channel_listed(*browser, "");
    ASSERT_TRUE(listed) << browser->all_text();
    // The channel's row, below its origin's, once it is drawn.
    shoot_at_rest(*browser, *screen, window, "keyring-never-delete-site-listed", listed->number + 1);
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(click_at(display->name(), window, tab->delete_row(1)));
    const auto deleted
        = wait_cookies_words(*browser, "1 cookies deleted; the kept ones are deleted once the secret store answers", from);
    ASSERT_TRUE(deleted) << browser->all_text();
    shoot_at_rest(*browser, *screen, window, "keyring-never-delete-site", deleted->number + 1);

    // Shown again, the tab still says what waits.
    from = browser->lines().size();
    ASSERT_TRUE(run::click(display->name(), window, 18 + 60, tab->tab_y));
    ASSERT_TRUE(run::click(display->name(), window, 18 + COOKIES_TAB * CONSOLE_TAB_WIDTH + 60, tab->tab_y));
    const auto again = wait_cookies_words(*browser,
        fmt::format("The kept cookies of {} are deleted once the secret store answers", COOKIE_CHANNEL), from);
    ASSERT_TRUE(again) << browser->all_text();
    shoot_at_rest(*browser, *screen, window, "keyring-never-delete-site-again", again->number + 1);
    EXPECT_EQ(slurp(settings_folder() / brimtal::cookies::file::FILE_NAME), before);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+q" }));
    expect_clean_end(*browser, seen);
    EXPECT_EQ(slurp(settings_folder() / brimtal::cookies::file::FILE_NAME), before);
    EXPECT_EQ(count_lines(*browser,
                  fmt::format("brimtal: the kept cookies of {} could not be deleted: the secret store did not answer",
                      COOKIE_CHANNEL)),
        1u)
        << browser->all_text();
}

// A channel that deletes a kept cookie of its own (a sign-out: Max-Age=0)
// while the keyring waits for its user: when the user unlocks it, the kept
// cookies join this run's without it, the file no longer holds it, and the
// next start lists it nowhere.
TEST_F(BrowserRun, AChannelsSignOutWhileTheKeyringWaitsHoldsWhenItAnswers)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    (void)kept_cookies(settings_folder(), the_key());
    const fs::path file = settings_folder() / brimtal::cookies::file::FILE_NAME;
    SecretStore store(root, { "signal", hex_of(the_key()) });
    ASSERT_TRUE(store.ready());
    const std::vector<std::string> bus { "DBUS_SESSION_BUS_ADDRESS=" + store.address() };
    const fs::path recording = page_file();
    {
        auto [browser, screen, window] = open_asking_store(
            store, recording, std::string(COOKIE_CHANNEL) + "sign-out", "keyring-sign-out");
        ASSERT_NE(window, 0u) << browser->all_text() << store.calls();

        // The kept "b" joins this run's "fresh"; the kept "a" is gone.
        const std::size_t from = browser->lines().size();
        ASSERT_TRUE(store.unlock());
        ASSERT_TRUE(browser->wait_for(
            [](std::string_view l) { return l.starts_with("brimtal: the kept cookies are open: "); }, WAIT,
            from))
            << browser->all_text() << store.calls();
        EXPECT_EQ(count_lines(*browser, "brimtal: the kept cookies are open: 2 cookies of 1 channel"), 1u)
            << browser->all_text();
        const std::vector<pid_t> seen = browser->descendants();
        ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+q" }));
        expect_clean_end(*browser, seen);
        const std::string channel(COOKIE_CHANNEL);
        EXPECT_EQ(
            kept_names(file, the_key()), (std::vector<std::string> { channel + " b", channel + " fresh" }));
    }

    // The next start, with the keyring open and no fetcher: "b" and "fresh".
    auto browser = start({ recording.native() }, "keyring-sign-out-again", BRIMTAL_PROGRAM, bus);
    run::Screen screen(display->name());
    ASSERT_TRUE(screen.is_open());
    const auto window = screen.wait_window(WAIT);
    ASSERT_TRUE(window) << browser->all_text();
    EXPECT_TRUE(browser->wait_for(
        [](std::string_view l) { return l == "brimtal: the kept cookies are open: 2 cookies of 1 channel"; },
        WAIT))
        << browser->all_text();
    const auto tab = open_cookies_tab(*browser, screen, display->name(), *window);
    ASSERT_TRUE(tab) << browser->all_text();
    const auto listed = browser->wait_for(
        [](std::string_view l) {
            return contains(l, " ms: cookies \"\", 2 cookies in 2 rows: \"https://h.example\" 2, \"/tv/\" 2");
        },
        WAIT);
    ASSERT_TRUE(listed) << browser->all_text();
    shoot_at_rest(*browser, screen, *window, "keyring-sign-out-next-start", listed->number + 1);
    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen.close(*window));
    expect_clean_end(*browser, seen);
}

// A site's cookies deleted while the keyring waits, then the cookie mode
// changed to block, then the keyring unlocked: the deletion holds in mode
// block too. The tab says the kept ones are deleted only once the file no
// longer holds them, and it stays so at the end.
TEST_F(BrowserRun, ADeletionWaitingWhenTheModeChangesToBlockLeavesTheFileWhenTheKeyringAnswers)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    (void)kept_cookies(settings_folder(), the_key());
    const fs::path file = settings_folder() / brimtal::cookies::file::FILE_NAME;
    SecretStore store(root, { "signal", hex_of(the_key()) });
    ASSERT_TRUE(store.ready());
    auto [browser, screen, window]
        = open_asking_store(store, page_file(), std::string(COOKIE_CHANNEL), "keyring-block-delete");
    ASSERT_NE(window, 0u) << browser->all_text() << store.calls();

    const auto tab = open_cookies_tab(*browser, *screen, display->name(), window);
    ASSERT_TRUE(tab) << browser->all_text();
    const auto listed = wait_channel_listed(*browser, "");
    ASSERT_TRUE(listed) << browser->all_text();
    shoot_at_rest(*browser, *screen, window, "keyring-block-delete-listed", listed->number + 1);
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(click_at(display->name(), window, tab->delete_row(1)));
    ASSERT_TRUE(wait_cookies_words(
        *browser, "1 cookies deleted; the kept ones are deleted once the secret store answers", from))
        << browser->all_text();
    ASSERT_TRUE(choose_mode_block(*screen, display->name(), window)) << browser->all_text();

    from = browser->lines().size();
    ASSERT_TRUE(store.unlock());
    const auto deleted = wait_cookies_words(
        *browser, fmt::format("The kept cookies of {} are deleted too", COOKIE_CHANNEL), from);
    ASSERT_TRUE(deleted) << browser->all_text() << store.calls();
    // Said once the file no longer holds them.
    EXPECT_EQ(kept_names(file, the_key()), std::vector<std::string> {});
    shoot_at_rest(*browser, *screen, window, "keyring-block-delete", deleted->number + 1);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+q" }));
    expect_clean_end(*browser, seen);
    EXPECT_EQ(kept_names(file, the_key()), std::vector<std::string> {});
}

// While the keyring waits for its user the cookies tab says, under its top
// line, that the kept cookies wait for the secret store and "Delete all"
// removes them now: in place of "No cookies are kept" while this run has
// no cookies, and above the list once a channel set one, which is kept
// only once the store answers.
TEST_F(BrowserRun, TheCookiesTabSaysWhatWaitsForTheKeyring)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    (void)kept_cookies(settings_folder(), the_key());
    SecretStore store(root, { "never" });
    ASSERT_TRUE(store.ready());
    auto [browser, screen, window]
        = open_asking_store(store, page_file(), std::nullopt, "keyring-waiting-words");
    ASSERT_NE(window, 0u) << browser->all_text() << store.calls();

    const std::string file_waits
        = "The kept cookies wait for the secret store, and Delete all removes them now";
    const auto tab = open_cookies_tab(*browser, *screen, display->name(), window);
    ASSERT_TRUE(tab) << browser->all_text();
    const auto empty = wait_waiting_words(*browser, " 0 cookies in 0 rows: ", file_waits);
    ASSERT_TRUE(empty) << browser->all_text();
    shoot_at_rest(*browser, *screen, window, "keyring-waiting-words-empty", empty->number + 1);

    // The tab goes to a channel, whose fetcher sets a cookie.
    std::size_t from = browser->lines().size();
    ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+l" }));
    ASSERT_TRUE(run::type_text(display->name(), window, std::string(COOKIE_CHANNEL)));
    ASSERT_TRUE(run::type_keys(display->name(), window, { "Return" }));
    ASSERT_TRUE(wait_cookie_set(*browser, from)) << browser->all_text();
    from = browser->lines().size();
    ASSERT_TRUE(show_cookies_tab_again(display->name(), window, *tab));
    const auto listed
        = wait_waiting_words(*browser, " 1 cookies in 2 rows: \"https://h.example\" 1, \"/tv/\" 1",
            file_waits + "; this run's cookies are kept only once it answers", from);
    ASSERT_TRUE(listed) << browser->all_text();
    shoot_at_rest(*browser, *screen, window, "keyring-waiting-words-listed", listed->number + 1);

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(run::type_keys(display->name(), window, { "ctrl+q" }));
    expect_clean_end(*browser, seen);
}

// A run that ends while the keyring still waits for its user keeps none of
// its cookies, and says how many and why.
TEST_F(BrowserRun, ARunEndedBeforeTheKeyringAnswersSaysHowManyCookiesWereNotKept)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    keychain = true;
    const std::string before = kept_cookies(settings_folder(), the_key());
    SecretStore store(root, { "never" });
    ASSERT_TRUE(store.ready());
    auto [browser, screen, window]
        = open_asking_store(store, page_file(), std::string(COOKIE_CHANNEL), "keyring-never-not-kept");
    ASSERT_NE(window, 0u) << browser->all_text() << store.calls();

    const std::vector<pid_t> seen = browser->descendants();
    ASSERT_TRUE(screen->close(window));
    expect_clean_end(*browser, seen);
    EXPECT_EQ(
        count_lines(*browser, "brimtal: 1 cookie of this run was not kept: the secret store did not answer"),
        1u)
        << browser->all_text();
    EXPECT_EQ(slurp(settings_folder() / brimtal::cookies::file::FILE_NAME), before);
}

} // namespace

} // namespace browser_run_test
