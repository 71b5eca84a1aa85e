/*
 * Drives the keeping of cookies through a core that runs on a scripted secret store and a clock
 * the tests move by hand, and checks the sealed file, the log lines and the notice that result.
 * The usual path is make_core, open_cookie_jar, then set_cookie to change the jar,
 * schedule_cookie_keeping to set a due time, and tick to write once g_now reaches it; stop ends
 * the run and writes a change still waiting. The script and any file from an earlier run have to
 * be in place before open_cookie_jar, because that call may already read the file and ask for the
 * key.
 */
#include "core/cookies/file.hpp"
#include "core/tests/cookies_support.hpp"
#include "core/trusted_core/cookie_keeping.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>

namespace cookie_keeping_test {

namespace {

using namespace cookies_testing;
using brimtal::console::Level;
using brimtal::cookies::Mode;
using update::testing::read_file;
using update::testing::write_file;

using Lines = std::vector<std::pair<Level, std::string>>;

brimtal::settings::Settings with_mode(Mode mode)
{
    // Everything but the cookie mode stays at its default.
    brimtal::settings::Settings settings;
    settings.cookies = mode;
    return settings;
}

// The inner text of a sealed cookie file under the key, or nothing.
std::optional<std::string> opened(const std::filesystem::path& file, const Key& key)
{
    return brimtal::cookies::file::open(key, read_file(file));
}

// A sealed file holding one cookie, under the key.
std::string sealed_file(const Key& key)
{
    brimtal::cookies::Store store;
    const auto channel = *brimtal::cookies::Channel::of("https://old.example/tv/");
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a string. Max-Age=9999999 is about 115 days, so the cookie cannot
    // run out during a test.
    EXPECT_TRUE(store.store(brimtal::cookies::Jars::Kept, channel, { channel.host, channel.path, true },
        "old=1; Max-Age=9999999", now_seconds()));
    return *brimtal::cookies::file::seal(key, store.export_text(now_seconds()));
}

// With the second argument of make_core set, the secret store is never asked, and even a
// long-lived cookie sets no due time. That is why stop has nothing to write and no file appears.
TEST_F(CookiesTest, WithoutTheKeychainCookiesStayInMemory)
{
    make_core(with_mode(Mode::Keep), true);
    open_cookie_jar(*core);
    EXPECT_EQ(script.key_requests, 0);
    EXPECT_EQ(core->cookie_keeping.cookie_notice, "Cookies are kept for this run only: started with --no-keychain");
    EXPECT_EQ(log_lines(), (Lines { { Level::Information, "cookies are kept for this run only: started with --no-keychain" } }));
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999");
    schedule_cookie_keeping(*core, g_now);
    EXPECT_FALSE(core->cookie_keeping.cookies_due);
    stop();
    EXPECT_FALSE(std::filesystem::exists(cookie_file()));
}

// The refusal has to be remembered. The first scheduling asks for the key and is refused; the
// second cookie and the second scheduling must neither ask again nor log again, so both counts
// stay at one.
TEST_F(CookiesTest, ARefusedKeyIsSaidOnceAndCookiesStayInMemory)
{
    // An empty key makes the scripted store refuse. The refusal then shows in the notice and, as a
    // warning, in the log.
    script.key = std::nullopt;
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    // No file to open: the key is asked for once a cookie is to be kept.
    EXPECT_EQ(script.key_requests, 0);
    EXPECT_FALSE(core->cookie_keeping.cookie_notice);
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999");
    schedule_cookie_keeping(*core, g_now);
    set_cookie("https://h.example/tv/", "b=1; Max-Age=9999");
    schedule_cookie_keeping(*core, g_now);
    EXPECT_EQ(script.key_requests, 1);
    EXPECT_EQ(core->cookie_keeping.cookie_notice, "Cookies are kept for this run only: the secret store is locked");
    EXPECT_EQ(log_lines(), (Lines { { Level::Warning, "cookies are kept for this run only: the secret store is locked" } }));
    EXPECT_FALSE(core->cookie_keeping.cookie_key);
    EXPECT_FALSE(core->cookie_keeping.cookies_due);
    stop();
    EXPECT_FALSE(std::filesystem::exists(cookie_file()));
}

// Close removes the file at the start and again at the end, Block leaves it alone, and neither
// asks for the key. Keep asks once, opens the file and, with no change made to the jar, leaves its
// bytes as they were.
TEST_F(CookiesTest, TheModeDecidesWhatHappensToTheFileAtStartAndEnd)
{
    struct Case {
        Mode mode;
        bool file_before;
        bool after_start;
        bool after_end;
    };
    for (const Case& c : {
             Case { Mode::Close, true, false, false },
             Case { Mode::Close, false, false, false }, // a missing file is no error
             Case { Mode::Block, true, true, true },
             Case { Mode::Keep, true, true, true },
         }) {
        // The sealed bytes are held so that the file can be compared whole: a rewrite with the
        // same cookies but other bytes would be noticed too.
        const std::string before = sealed_file(key_of(7));
        if (c.file_before) write_file(cookie_file(), before);
        make_core(with_mode(c.mode));
        open_cookie_jar(*core);
        EXPECT_EQ(std::filesystem::exists(cookie_file()), c.after_start) << static_cast<int>(c.mode);
        EXPECT_EQ(script.key_requests, c.mode == Mode::Keep ? 1 : 0);
        if (c.file_before && c.after_start) {
            EXPECT_EQ(read_file(cookie_file()), before); // nothing changed: not rewritten
        }
        // A file that came back meanwhile goes again at the end in mode close.
        if (c.mode == Mode::Close) write_file(cookie_file(), before);
        // Keep alone has something to say here; the removals of mode Close are expected to leave
        // the log empty.
        const Lines opened_lines { { Level::Information, "the kept cookies are open: 1 cookie of 1 channel" } };
        EXPECT_EQ(log_lines(), c.mode == Mode::Keep ? opened_lines : Lines {}) << static_cast<int>(c.mode);
        stop();
        EXPECT_EQ(std::filesystem::exists(cookie_file()), c.after_end) << static_cast<int>(c.mode);
        // Block and Keep leave their file behind, which would break the next case. Removing a file
        // that is not there is no error, so this also fits the Close cases.
        std::filesystem::remove(cookie_file());
        // The count runs on across cores, so each case has to start from zero for the check above
        // to hold.
        script.key_requests = 0;
    }
}

// Two runs share one folder and one key. In the first, b and c are set after the last scheduling,
// yet all three names must be in the file: what is written is the jar as it stands at the write,
// not as it stood when the write was scheduled.
TEST_F(CookiesTest, CookiesComeBackAfterARestartWithTheSameKey)
{
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    EXPECT_EQ(script.key_requests, 0);
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999999");
    schedule_cookie_keeping(*core, g_now);
    set_cookie("https://h.example/tv/", "b=2; Max-Age=9999999");
    set_cookie("http://other.example:8080/x/", "c=3; Max-Age=9999999");
    stop();
    EXPECT_EQ(kept_names(cookie_file(), key_of(7)), (std::vector<std::string> { "a", "b", "c" }));

    // A second core over the same folder plays the restart; its jar can have got its cookies from
    // the file alone.
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    const auto listed = core->cookies.listed();
    ASSERT_EQ(listed.size(), 2u);
    // A channel's key keeps scheme, port and path. The expected order is that of the plain text,
    // where the colon after "http" comes before the "s" of "https".
    EXPECT_EQ(listed[0].key, "http://other.example:8080/x/");
    EXPECT_EQ(listed[0].cookies, 1u);
    EXPECT_EQ(listed[1].key, "https://h.example/tv/");
    EXPECT_EQ(listed[1].cookies, 2u);
    // Loading must not count as a change, or every start would lead to a rewrite of a file nobody
    // touched.
    EXPECT_FALSE(core->cookies.changed);
    EXPECT_FALSE(core->cookie_keeping.cookie_notice);
}

// The file is sealed with key 9 while the scripted store hands out key 7. Unlike a refused key or
// a read error, this does not end the keeping: it is logged as an error, no notice is set, and the
// next write replaces the file.
TEST_F(CookiesTest, AFileOfAnotherKeyIsReplacedAtTheFirstKeeping)
{
    write_file(cookie_file(), sealed_file(key_of(9)));
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    EXPECT_EQ(log_lines(),
        (Lines { { Level::Error,
            "the kept cookies could not be opened with the key the secret store holds; they are replaced" } }));
    EXPECT_TRUE(core->cookies.listed().empty());
    EXPECT_FALSE(core->cookie_keeping.cookie_notice);
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999999");
    schedule_cookie_keeping(*core, g_now);
    // A write falls due one second after the scheduling, so this step reaches it exactly.
    g_now += 1s;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(kept_names(cookie_file(), key_of(7)), (std::vector<std::string> { "a" }));
    // The old key must no longer open the file, which shows that it was replaced and not left
    // beside the new content.
    EXPECT_FALSE(opened(cookie_file(), key_of(9)));
    EXPECT_EQ(log_lines().size(), 1u); // said once
}

// The first change fixes the due time and later ones do not push it back. The changes fall at 0,
// 90, 180 and so on up to 810 ms, all before first + 1s, so every tick in the loop must leave the
// file absent.
TEST_F(CookiesTest, TenChangesWithinASecondAreWrittenOnce)
{
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    const Instant first = g_now;
    for (int i = 0; i < 10; ++i) {
        set_cookie("https://h.example/tv/", fmt::format("c{}=1; Max-Age=9999999", i));
        schedule_cookie_keeping(*core, g_now);
        ASSERT_TRUE(core->tick());
        EXPECT_FALSE(std::filesystem::exists(cookie_file())) << i;
        g_now += 90ms;
    }
    // Had each scheduling moved the due time, it would now stand at 810 ms + 1 s. The next
    // deadline has to agree with it, so that a loop sleeping until that deadline wakes in time for
    // the write.
    EXPECT_EQ(core->cookie_keeping.cookies_due, first + 1s);
    EXPECT_EQ(core->next_deadline(), first + 1s);
    g_now = first + 1s;
    ASSERT_TRUE(core->tick());
    ASSERT_TRUE(std::filesystem::exists(cookie_file()));
    // A successful write clears both the due time and the change mark; the checks further down
    // rest on that.
    EXPECT_FALSE(core->cookie_keeping.cookies_due);
    EXPECT_FALSE(core->cookies.changed);
    const auto names = kept_names(cookie_file(), key_of(7));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 10u);

    // Nothing changed since: nothing more is written, at a timer or at the end.
    std::filesystem::remove(cookie_file());
    // With the file just removed, any further write would show by bringing it back.
    g_now += 5s;
    ASSERT_TRUE(core->tick());
    schedule_cookie_keeping(*core, g_now);
    EXPECT_FALSE(core->cookie_keeping.cookies_due);
    stop();
    EXPECT_FALSE(std::filesystem::exists(cookie_file()));
}

// After a failed write the due time is cleared but the jar stays marked as changed. The tick ten
// seconds later must therefore not try again, while the next scheduled change writes the whole
// jar, the cookie that failed before included.
TEST_F(CookiesTest, AFailedWriteIsTriedAgainOnlyAfterTheNextChange)
{
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999999");
    schedule_cookie_keeping(*core, g_now);
    std::filesystem::create_directory(cookie_file()); // the rename over it fails
    g_now += 1s;
    // The capture spans both ticks, so that a second attempt would show in what is printed if the
    // assertion on the log fails.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(core->tick());
    g_now += 10s;
    ASSERT_TRUE(core->tick());
    const std::string err = testing::internal::GetCapturedStderr();
    // The text stops after the colon because the system's own reason follows, which is why it is
    // compared as a prefix.
    const std::string line = fmt::format("the cookies could not be kept in {}: ", folder.path().native());
    const Lines lines = log_lines();
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_EQ(lines[0].first, Level::Error);
    EXPECT_TRUE(lines[0].second.starts_with(line)) << lines[0].second;
    // The same error also goes to stderr, there with the program's name in front.
    EXPECT_NE(err.find("brimtal: " + line), std::string::npos) << err;
    // Still changed means the cookie is known to be unsaved; no due time means a lasting fault is
    // not retried and logged over and over.
    EXPECT_TRUE(core->cookies.changed);
    EXPECT_FALSE(core->cookie_keeping.cookies_due);

    // This takes away the empty folder that stood in the file's place, so the next write can
    // succeed.
    std::filesystem::remove(cookie_file());
    set_cookie("https://h.example/tv/", "b=2; Max-Age=9999999");
    schedule_cookie_keeping(*core, g_now);
    g_now += 1s;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(kept_names(cookie_file(), key_of(7)), (std::vector<std::string> { "a", "b" }));
    const Lines after = log_lines();
    ASSERT_EQ(after.size(), 2u);
    // The first success after a failure is logged, so that the earlier error does not stand as the
    // last word.
    EXPECT_EQ(after[1], (std::pair { Level::Information, std::string("the cookies are saved again") }));
}

// A read error keeps the key from this run: a file that could not be read
// is never overwritten by the cookies of a run that did not see it.
TEST_F(CookiesTest, AnUnreadableFileIsLeftAsItIs)
{
    // One byte more than the limit of 33554503 that the error message names.
    constexpr std::uintmax_t too_large = 33'554'504;
    {
        // The inner block closes the stream before the file is resized; resizing then grows it
        // without writing that many bytes.
        std::ofstream out(cookie_file(), std::ios::binary);
    }
    std::filesystem::resize_file(cookie_file(), too_large);
    // The size alone would not show a rewrite of equal length, so the time of the last write is
    // compared as well.
    const auto written_at = std::filesystem::last_write_time(cookie_file());
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    const std::string line = "the kept cookies could not be read: the cookie file is larger than 33554503 bytes";
    EXPECT_EQ(log_lines(), (Lines { { Level::Error, line } }));
    EXPECT_EQ(core->cookie_keeping.cookie_notice, "Cookies are kept for this run only: " + line);
    // The key stays unset although the script would have given one. Without it no due time is set
    // and no write can follow.
    EXPECT_FALSE(core->cookie_keeping.cookie_key);

    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999999");
    schedule_cookie_keeping(*core, g_now);
    EXPECT_FALSE(core->cookie_keeping.cookies_due);
    // Called directly, past the scheduling, to show that the write itself also holds back without
    // a key.
    keep_cookies(*core);
    stop();
    EXPECT_EQ(std::filesystem::file_size(cookie_file()), too_large);
    EXPECT_EQ(std::filesystem::last_write_time(cookie_file()), written_at);
}

// A secret store that answers late (a keyring waiting for its user to
// unlock it) holds nothing back: cookies set meanwhile live in memory, the
// file is neither read nor written, and once the key comes the kept
// cookies join them, this run's own winning over a kept one of the same
// name, and the whole jar is kept.
TEST_F(CookiesTest, AKeyThatComesLateOpensTheFileThen)
{
    // Both kept cookies belong to the channel that later sets a=new, so the name "a" exists in the
    // file and in the run at once.
    brimtal::cookies::Store kept;
    for (const char* set : { "old=1; Max-Age=9999999", "a=kept; Max-Age=9999999" }) {
        const auto channel = *brimtal::cookies::Channel::of("https://old.example/tv/");
        ASSERT_TRUE(kept.store(brimtal::cookies::Jars::Kept, channel, { channel.host, channel.path, true }, set,
            now_seconds()));
    }
    const std::string before = *brimtal::cookies::file::seal(key_of(7), kept.export_text(now_seconds()));
    write_file(cookie_file(), before);
    // The store now holds its reply until answer_later. It has to be set before the jar is opened,
    // since a file that exists makes opening ask for the key.
    script.later = true;
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    EXPECT_EQ(script.key_requests, 1);
    EXPECT_FALSE(core->cookie_keeping.cookie_key);
    set_cookie("https://old.example/tv/", "a=new; Max-Age=9999999");
    set_cookie("https://h.example/tv/", "b=1; Max-Age=9999999");
    schedule_cookie_keeping(*core, g_now);
    // Well past the usual one second delay: a write that did not wait for the key would have
    // happened by this tick.
    g_now += 5s;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(script.key_requests, 1); // asked once
    EXPECT_EQ(read_file(cookie_file()), before);

    answer_later(Reply { Reply::Key { key_of(7) } });
    ASSERT_TRUE(core->cookie_keeping.cookie_key);
    // The three are old, a and b: the two cookies named "a" count once, and this run's b is
    // counted with those from the file.
    EXPECT_EQ(log_lines(), (Lines { { Level::Information, "the kept cookies are open: 3 cookies of 2 channels" } }));
    const auto channel = *brimtal::cookies::Channel::of("https://old.example/tv/");
    // kept_names gives names without values, so the request header is used to see which value of
    // "a" won.
    const std::string header = core->cookies.header_for(brimtal::cookies::Jars::Kept, channel,
        { channel.host, "/tv/", true }, brimtal_web::cookie::Site::Same, now_seconds());
    EXPECT_NE(header.find("old=1"), std::string::npos) << header;
    EXPECT_NE(header.find("a=new"), std::string::npos) << header;
    EXPECT_EQ(header.find("a=kept"), std::string::npos) << header;
    // The arrival of the key sets a due time by itself, with no further scheduling, because the
    // joined jar differs from the file.
    ASSERT_TRUE(core->cookie_keeping.cookies_due);
    g_now = *core->cookie_keeping.cookies_due;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(kept_names(cookie_file(), key_of(7)), (std::vector<std::string> { "a", "b", "old" }));
}

// A key that comes after the run ended finds nothing to do: without it
// nothing was written.
TEST_F(CookiesTest, AKeyThatNeverComesLeavesTheFileAsItWas)
{
    const std::string before = sealed_file(key_of(7));
    write_file(cookie_file(), before);
    // The reply is never given, so stop comes with the request still open. The cookie set in this
    // run is lost with it, and the file must keep its exact bytes.
    script.later = true;
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    set_cookie("https://h.example/tv/", "b=1; Max-Age=9999999");
    schedule_cookie_keeping(*core, g_now);
    stop();
    EXPECT_EQ(read_file(cookie_file()), before);
}

// Where the cookie file stands decides what a deletion of kept cookies
// does to it: nothing while it is absent or open (the keeping writes the
// jar over it), a deletion that waits for a key still to come (once, however
// often it is made), or words saying why it cannot be made. Deleting every
// cookie removes the file in each case.
TEST_F(CookiesTest, WhereTheFileStandsDecidesWhatADeletionOfKeptCookiesDoes)
{
    using brimtal::trusted_core::CookieFile;
    // How the key fares in a case. The first three are set through the script; NoKeychain is
    // passed to make_core instead.
    enum class Key : std::uint8_t { Now, Later, Refused, NoKeychain };
    struct Case {
        const char* name;
        Mode mode;
        bool file;
        bool unreadable; // a folder in the file's place
        Key key;
        CookieFile stands;
        // The expected beginning of the answer; empty means that the answer must be empty too.
        std::string words;
    };
    const std::string cannot = "; the kept ones could not be deleted: ";
    const Case cases[] = {
        { "no file", Mode::Keep, false, false, Key::Now, CookieFile::Absent, "" },
        { "opened", Mode::Keep, true, false, Key::Now, CookieFile::Open, "" },
        { "awaited", Mode::Keep, true, false, Key::Later, CookieFile::Waiting,
            "; the kept ones are deleted once the secret store answers" },
        { "refused", Mode::Keep, true, false, Key::Refused, CookieFile::Closed, cannot + "the secret store is locked" },
        { "without the keychain", Mode::Keep, true, false, Key::NoKeychain, CookieFile::Closed,
            cannot + "started with --no-keychain" },
        { "unreadable", Mode::Keep, true, true, Key::Now, CookieFile::Closed,
            cannot + "the kept cookies could not be read: " },
        { "blocked", Mode::Block, true, false, Key::Now, CookieFile::Closed, cannot + "cookies are not kept in this run" },
    };
    // Names the channel whose cookie sealed_file puts into the file.
    const brimtal::cookies::Deletion deletion { .kind = brimtal::cookies::Deletion::Kind::Channel,
        .text = "https://old.example/tv/" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a file or a folder here, and remove_all deals with either,
        // or with nothing at all.
        std::filesystem::remove_all(cookie_file());
        if (c.unreadable) {
            std::filesystem::create_directory(cookie_file());
        } else if (c.file) {
            write_file(cookie_file(), sealed_file(key_of(7)));
        }
        // Both script fields are set anew for each case, so a late or refused key does not carry
        // over into the next one.
        script.later = c.key == Key::Later;
        script.key = c.key == Key::Refused ? std::nullopt : std::optional(key_of(7));
        make_core(with_mode(c.mode), c.key == Key::NoKeychain);
        open_cookie_jar(*core);
        // The qualified cookie_file reports where the file stands; the unqualified one used
        // elsewhere here gives its path.
        EXPECT_EQ(brimtal::trusted_core::cookie_file(core->cookie_keeping, core->settings_folder), c.stands);
        // The second round must give the same words as the first and must not queue the deletion
        // again.
        for (int twice = 0; twice < 2; ++twice) {
            const std::string words
                = brimtal::trusted_core::kept_cookies_deleted(core->cookie_keeping, core->settings_folder, deletion);
            EXPECT_TRUE(words.starts_with(c.words)) << words;
            // Every string starts with the empty one, so the check above proves nothing for the
            // cases without words; comparing emptiness closes that gap.
            EXPECT_EQ(words.empty(), c.words.empty()) << words;
        }
        // Even after two calls a waiting deletion is listed once, and in the other states nothing
        // is queued.
        EXPECT_EQ(core->cookie_keeping.kept_deletions,
            c.stands == CookieFile::Waiting ? std::vector { deletion } : std::vector<brimtal::cookies::Deletion> {});
        EXPECT_EQ(brimtal::trusted_core::kept_deletions_words(core->cookie_keeping).has_value(),
            c.stands == CookieFile::Waiting);

        if (c.unreadable) std::filesystem::remove(cookie_file());
        core->cookies.delete_all();
        EXPECT_TRUE(brimtal::trusted_core::all_kept_cookies_deleted(
            core->cookies, core->cookie_keeping, *core, core->settings_folder));
        EXPECT_FALSE(std::filesystem::exists(cookie_file()));
        // With the file gone, a deletion that was waiting for the key has nothing left to act on
        // and is dropped.
        EXPECT_TRUE(core->cookie_keeping.kept_deletions.empty());
        // Just the case "opened" still stands Open although its file is gone. The other six end as
        // Absent, those that were Closed or Waiting before included.
        EXPECT_EQ(brimtal::trusted_core::cookie_file(core->cookie_keeping, core->settings_folder),
            c.key == Key::Now && !c.unreadable && c.mode == Mode::Keep && c.file ? CookieFile::Open
                                                                                 : CookieFile::Absent);
        stop();
        if (c.key == Key::Later) {
            // The request still waiting ends with the launcher's end of it.
            script.later_end = {};
            // The request outlives the run: its end still arrives as an event after stop. The
            // limit of 20 seconds is real time, not the test clock.
            const auto ended = events.receiver->receive(std::chrono::steady_clock::now() + 20s);
            ASSERT_TRUE(ended && std::holds_alternative<brimtal::trusted_core::event::CookieKey>(ended->value));
        }
    }
}

// Cookies cleared by time while the key waits: those of the file created
// in that time go when the key comes, those set since stay.
TEST_F(CookiesTest, CookiesClearedByTimeWhileTheKeyWaitsLeaveTheFileWhenItComes)
{
    brimtal::cookies::Store kept;
    const auto old_channel = *brimtal::cookies::Channel::of("https://old.example/tv/");
    // One reading of the clock serves all the times below. The deletion covers now - 50 to now +
    // 1, so it takes "newer", created at now - 10, and spares "older", created at now - 100.
    const brimtal::cookies::Time now = now_seconds();
    ASSERT_TRUE(kept.store(brimtal::cookies::Jars::Kept, old_channel, { old_channel.host, old_channel.path, true },
        "older=1; Max-Age=9999999", now - 100));
    ASSERT_TRUE(kept.store(brimtal::cookies::Jars::Kept, old_channel, { old_channel.host, old_channel.path, true },
        "newer=1; Max-Age=9999999", now - 10));
    write_file(cookie_file(), *brimtal::cookies::file::seal(key_of(7), kept.export_text(now)));
    script.later = true;
    make_core(with_mode(Mode::Keep));
    open_cookie_jar(*core);
    EXPECT_EQ(brimtal::trusted_core::kept_cookies_deleted(core->cookie_keeping, core->settings_folder,
                  { .kind = brimtal::cookies::Deletion::Kind::Created, .from = now - 50, .to = now + 1 }),
        "; the kept ones are deleted once the secret store answers");
    EXPECT_EQ(brimtal::trusted_core::kept_deletions_words(core->cookie_keeping),
        "The kept cookies you cleared are deleted once the secret store answers");
    // Its creation time may well fall inside the cleared range, but it was set after the clearing.
    // The queued deletion must act on the cookies from the file and not on the joined jar.
    set_cookie("https://h.example/tv/", "run=1; Max-Age=9999999");
    answer_later(Reply { Reply::Key { key_of(7) } });
    // Once the deletion has been carried out, there is nothing more to announce.
    EXPECT_FALSE(brimtal::trusted_core::kept_deletions_words(core->cookie_keeping));
    // The file still holds "newer" at this point; the write that falls due here is what removes it
    // from the disk.
    ASSERT_TRUE(core->cookie_keeping.cookies_due);
    g_now = *core->cookie_keeping.cookies_due;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(kept_names(cookie_file(), key_of(7)), (std::vector<std::string> { "older", "run" }));
}

} // namespace

} // namespace cookie_keeping_test
