// The cookie keeping's rules on its own rooms, with no core built: a cookie
// store, the keeping, a settings folder and a launcher that answers the
// request for the key as each case says, while a recording Telling keeps
// what the rules told. Each case is a run of steps from the start; what was
// told, and what the keeping, the store and the file hold afterwards, are
// its row's.
#include "core/tests/cookies_support.hpp"
#include "core/tests/recording_telling.hpp"
#include "core/trusted_core/cookie_keeping.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace cookie_keeping_rules_test {

namespace {

using namespace std::chrono_literals;
using brimtal::cookies::Mode;
using brimtal::trusted_core::CookieFile;
using brimtal::trusted_core::CookieKeeping;
using brimtal::trusted_core::CookieKeyAnswer;
using brimtal::trusted_core::RecordingTelling;
using cookies_testing::key_of;
using cookies_testing::now_seconds;
namespace tc = brimtal::trusted_core;

// The cookie file before the first step.
enum class File : std::uint8_t {
    None,
    Sealed,     // one cookie, "old", of https://old.example/tv/, under the launcher's key
    OtherKey,   // the same, under another key
    Unreadable, // a folder in its place
    // One cookie, "old", of the plain channel http://old.example/tv/, under
    // the launcher's key: Secure (it came over https, from an older run or
    // another copy of the file), or not.
    SecureOfPlain,
    OfPlain,
};

// How the launcher answers the request for the key.
enum class Launcher : std::uint8_t {
    Gives,      // the key at once
    Refuses,    // "the secret store is locked" at once
    Later,      // nothing yet: the answer comes as an event (the step KeyCame or KeyRefused)
    NoKeychain, // the run started with --no-keychain: it is never asked
};

enum class Step : std::uint8_t {
    Open,       // the jar opened at start
    SetCookie,  // this run's cookie "run" of https://h.example/tv/ set, and the keeping scheduled
    DeleteKept, // the user deleted the kept cookies of https://old.example/tv/ (its words are told)
    KeyCame,    // the launcher's late answer: the key
    KeyRefused, // the launcher's late answer: "the secret store is locked"
    ToKeep,     // the cookie mode changed in the settings
    ToClose,
    ToBlock,
    Keep,       // the keeping's due time came
    WriteFails, // a folder takes the file's place: writing it fails
    WriteWorks, // the folder goes again
    Exit,       // the run ends
    // The channel https://old.example/tv/ deletes its cookie "old" (a
    // sign-out): by Max-Age=0, by an Expires in the past, or for another
    // path; then sets it anew; or deletes 181 cookies of its own.
    SignOut,
    SignOutExpires,
    SignOutElsewhere,
    SetsOldAgain,
    SignOutOfMany,
    // The plain channel http://old.example/tv/ deletes its cookie "old"
    // over a plain request.
    PlainSignOut,
    TemporaryBlocked, // a folder takes the place of the file's next version: the file reads, but cannot be
                      // written
    TemporaryFreed,   // that folder goes again
};

const std::string OLD_CHANNEL = "https://old.example/tv/";
const std::string PLAIN_CHANNEL = "http://old.example/tv/";
const std::string OPENED_ONE = "report - 2: the kept cookies are open: 1 cookie of 1 channel";
const std::string LOCKED = "the secret store is locked";
const std::string WAITS = "deleted: ; the kept ones are deleted once the secret store answers";
const std::string FILE_WAITS = "The kept cookies wait for the secret store, and Delete all removes them now";
const std::string RUN_WAITS = "This run's cookies are kept only once the secret store answers";
const std::string DELETED_TOO = "The kept cookies of https://old.example/tv/ are deleted too";

struct Case {
    const char* name;
    Mode mode = Mode::Keep; // the settings' mode at start
    File file_before = File::Sealed;
    Launcher launcher = Launcher::Gives;
    std::vector<Step> steps;
    // What the rules told, in order: the Telling's lines, and the words a
    // deletion gave the page ("deleted: ..."). "{folder}" stands for the
    // settings folder; a line ending in "..." is matched by its beginning.
    std::vector<std::string> told {};
    // Afterwards: where the file stands, the cookie notice, the times the
    // launcher was asked, whether a keeping is due, the deletions waiting
    // for the key, the cookies page's status (the page is shown; "..." as
    // in `told`), the kept cookies in the store, the file (see
    // `file_holds`), and what the page says waits for the secret store.
    CookieFile stands;
    std::optional<std::string> notice {};
    int asked = 1;
    bool due = false;
    std::size_t waiting = 0;
    std::string status {};
    std::vector<std::string> store {};
    std::string file_after;
    std::string awaited {};
};

const Case CASES[] = {
    { .name = "mode keep without a file asks for nothing at start",
        .file_before = File::None,
        .steps = { Step::Open },
        .stands = CookieFile::Absent,
        .asked = 0,
        .file_after = "none" },
    { .name = "the first cookie to keep asks for the key, then is written a second later",
        .file_before = File::None,
        .steps = { Step::Open, Step::SetCookie, Step::Keep },
        .stands = CookieFile::Open,
        .store = { "run" },
        .file_after = "run" },
    { .name = "a file opens under the key at start",
        .steps = { Step::Open },
        .told = { OPENED_ONE },
        .stands = CookieFile::Open,
        .store = { "old" },
        .file_after = "old" },
    { .name = "a file of another key is replaced",
        .file_before = File::OtherKey,
        .steps = { Step::Open },
        .told
        = { "report - 0: the kept cookies could not be opened with the key the secret store holds; they are "
            "replaced" },
        .stands = CookieFile::Open,
        .file_after = "another key" },
    { .name = "an unreadable file stays closed for the run",
        .file_before = File::Unreadable,
        .steps = { Step::Open, Step::SetCookie, Step::Keep },
        .told = { "report - 0: the kept cookies could not be read: ..." },
        .stands = CookieFile::Closed,
        .notice = "Cookies are kept for this run only: the kept cookies could not be read: ...",
        .store = { "run" },
        .file_after = "a folder" },
    { .name = "a refused key keeps the cookies in memory",
        .launcher = Launcher::Refuses,
        .steps = { Step::Open, Step::SetCookie, Step::Keep },
        .told = { "report - 1: cookies are kept for this run only: " + LOCKED },
        .stands = CookieFile::Closed,
        .notice = "Cookies are kept for this run only: " + LOCKED,
        .store = { "run" },
        .file_after = "old" },
    { .name = "without the keychain nothing is asked",
        .launcher = Launcher::NoKeychain,
        .steps = { Step::Open, Step::SetCookie },
        .told = { "report - 2: cookies are kept for this run only: started with --no-keychain" },
        .stands = CookieFile::Closed,
        .notice = "Cookies are kept for this run only: started with --no-keychain",
        .asked = 0,
        .store = { "run" },
        .file_after = "old" },
    { .name = "mode close removes the file at start",
        .mode = Mode::Close,
        .steps = { Step::Open },
        .stands = CookieFile::Absent,
        .asked = 0,
        .file_after = "none" },
    { .name = "mode block leaves the file unopened, at start and at the end",
        .mode = Mode::Block,
        .steps = { Step::Open, Step::Exit },
        .stands = CookieFile::Closed,
        .asked = 0,
        .file_after = "old" },
    { .name = "changed to keep: the key is asked for this run's cookies, which are due",
        .mode = Mode::Close,
        .file_before = File::None,
        .steps = { Step::Open, Step::SetCookie, Step::ToKeep },
        .stands = CookieFile::Open,
        .due = true,
        .store = { "run" },
        .file_after = "none" },
    { .name = "changed to keep: the file opens",
        .mode = Mode::Block,
        .steps = { Step::Open, Step::ToKeep },
        .told = { OPENED_ONE },
        .stands = CookieFile::Open,
        .store = { "old" },
        .file_after = "old" },
    { .name = "changed to close: the file goes and nothing is written at the end",
        .steps = { Step::Open, Step::ToClose, Step::SetCookie, Step::Exit },
        .told = { OPENED_ONE },
        .stands = CookieFile::Absent,
        .store = { "old", "run" },
        .file_after = "none" },
    { .name = "changed to block: the file stays as it was",
        .steps = { Step::Open, Step::ToBlock, Step::Keep },
        .told = { OPENED_ONE },
        .stands = CookieFile::Open,
        .store = { "old" },
        .file_after = "old" },
    { .name = "a key that comes late opens the file, and this run's cookies join it",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SetCookie, Step::KeyCame, Step::Keep },
        .told = { "report - 2: the kept cookies are open: 2 cookies of 2 channels" },
        .stands = CookieFile::Open,
        .store = { "old", "run" },
        .file_after = "old,run" },
    { .name = "a deletion waits for the key and leaves the file with it",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::DeleteKept, Step::KeyCame, Step::Keep },
        .told = { WAITS, "report - 2: the kept cookies are open: 0 cookies of 0 channels" },
        .stands = CookieFile::Open,
        .status = "The kept cookies of https://old.example/tv/ are deleted too",
        .file_after = "" },
    { .name = "a deletion waiting when the key is refused could not be made",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::DeleteKept, Step::KeyRefused },
        .told = { WAITS, "report - 1: cookies are kept for this run only: " + LOCKED,
            "report - 0: the kept cookies of https://old.example/tv/ could not be deleted: " + LOCKED },
        .stands = CookieFile::Closed,
        .notice = "Cookies are kept for this run only: " + LOCKED,
        .waiting = 1,
        .status = "The kept cookies of https://old.example/tv/ could not be deleted: " + LOCKED,
        .file_after = "old" },
    { .name = "a deletion still waiting at the end is told to have failed",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::DeleteKept, Step::Exit },
        .told = { WAITS,
            "report - 0: the kept cookies of https://old.example/tv/ could not be deleted: the secret store "
            "did not "
            "answer" },
        .stands = CookieFile::Waiting,
        .waiting = 1,
        .file_after = "old",
        .awaited = FILE_WAITS },
    { .name = "a deletion waiting when the mode changed to block still leaves the file when the key comes",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::DeleteKept, Step::ToBlock, Step::KeyCame },
        .told = { WAITS, "report - 2: the kept cookies are open: 0 cookies of 0 channels" },
        .stands = CookieFile::Open,
        .status = DELETED_TOO,
        .file_after = "" },
    { .name = "a deletion is not told done while the file cannot be written without it",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::DeleteKept, Step::ToBlock, Step::TemporaryBlocked, Step::KeyCame },
        .told = { WAITS, "report - 2: the kept cookies are open: 0 cookies of 0 channels",
            "report - 0: the kept cookies of https://old.example/tv/ could not be deleted: the cookie file "
            "could not "
            "be written: ..." },
        .stands = CookieFile::Open,
        .waiting = 1,
        .status
        = "The kept cookies of https://old.example/tv/ could not be deleted: the cookie file could not be "
          "written: ...",
        .file_after = "old" },
    { .name = "in mode keep, the next keeping that writes the file without it tells it done",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::DeleteKept, Step::TemporaryBlocked, Step::KeyCame, Step::TemporaryFreed,
            Step::Keep },
        .told = { WAITS, "report - 2: the kept cookies are open: 0 cookies of 0 channels",
            "report - 0: the kept cookies of https://old.example/tv/ could not be deleted: the cookie file "
            "could not "
            "be written: ..." },
        .stands = CookieFile::Open,
        .status = DELETED_TOO,
        .file_after = "" },
    { .name = "a channel's sign-out while the file waits leaves the file when the key comes",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SignOut, Step::KeyCame },
        .told = { "report - 2: the kept cookies are open: 0 cookies of 0 channels" },
        .stands = CookieFile::Open,
        .file_after = "" },
    { .name = "a sign-out by an Expires in the past does too",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SignOutExpires, Step::KeyCame },
        .told = { "report - 2: the kept cookies are open: 0 cookies of 0 channels" },
        .stands = CookieFile::Open,
        .file_after = "" },
    { .name = "a sign-out of another path leaves the kept cookie",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SignOutElsewhere, Step::KeyCame },
        .told = { OPENED_ONE },
        .stands = CookieFile::Open,
        .store = { "old" },
        .file_after = "old" },
    { .name = "a plain request's sign-out of a Secure cookie leaves the file's cookie, as the rules would",
        .file_before = File::SecureOfPlain,
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::PlainSignOut, Step::KeyCame },
        .told = { OPENED_ONE },
        .stands = CookieFile::Open,
        .store = { "old" },
        .file_after = "old" },
    { .name = "while one of a cookie that is not Secure leaves the file without it",
        .file_before = File::OfPlain,
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::PlainSignOut, Step::KeyCame },
        .told = { "report - 2: the kept cookies are open: 0 cookies of 0 channels" },
        .stands = CookieFile::Open,
        .file_after = "" },
    { .name = "a cookie set after the sign-out wins over it",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SignOut, Step::SetsOldAgain, Step::KeyCame, Step::Keep },
        .told = { OPENED_ONE },
        .stands = CookieFile::Open,
        .store = { "old" },
        .file_after = "old" },
    { .name = "a channel that signs out of more cookies than it can keep loses them all",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SignOutOfMany, Step::KeyCame },
        .told = { "report - 2: the kept cookies are open: 0 cookies of 0 channels" },
        .stands = CookieFile::Open,
        .status = DELETED_TOO,
        .file_after = "" },
    { .name = "a sign-out still waiting at the end is told",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SignOut, Step::Exit },
        .told
        = { "report - 0: 1 cookie deleted by its channel stays among the kept ones: the secret store did not "
            "answer" },
        .stands = CookieFile::Waiting,
        .waiting = 1,
        .file_after = "old",
        .awaited = FILE_WAITS },
    { .name = "a run that ends before the key comes says its cookies were not kept",
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SetCookie, Step::Exit },
        .told = { "report - 0: 1 cookie of this run was not kept: the secret store did not answer" },
        .stands = CookieFile::Waiting,
        .store = { "run" },
        .file_after = "old",
        .awaited = FILE_WAITS + "; this run's cookies are kept only once it answers" },
    { .name = "without a file too",
        .file_before = File::None,
        .launcher = Launcher::Later,
        .steps = { Step::Open, Step::SetCookie, Step::Exit },
        .told = { "report - 0: 1 cookie of this run was not kept: the secret store did not answer" },
        .stands = CookieFile::Absent,
        .store = { "run" },
        .file_after = "none",
        .awaited = RUN_WAITS },
    { .name = "a deletion while the file is closed says why it cannot be made",
        .launcher = Launcher::Refuses,
        .steps = { Step::Open, Step::DeleteKept },
        .told = { "report - 1: cookies are kept for this run only: " + LOCKED,
            "deleted: ; the kept ones could not be deleted: " + LOCKED },
        .stands = CookieFile::Closed,
        .notice = "Cookies are kept for this run only: " + LOCKED,
        .file_after = "old" },
    { .name = "a failed write is told once, and the next one that works says so",
        .file_before = File::None,
        .steps = { Step::Open, Step::SetCookie, Step::WriteFails, Step::Keep, Step::SetCookie, Step::Keep,
            Step::WriteWorks, Step::SetCookie, Step::Keep },
        .told = { "report - 0: the cookies could not be kept in {folder}: ...",
            "notice: The cookies could not be saved; they are kept and saved again at the next change",
            "report - 2: the cookies are saved again" },
        .stands = CookieFile::Open,
        .store = { "run" },
        .file_after = "run" },
};

std::string joined(const std::vector<std::string>& names)
{
    return fmt::format("{}", fmt::join(names, ","));
}

// What the settings folder's cookie file holds: "none", "a folder",
// "another key", or the names of its cookies under the launcher's key.
std::string file_holds(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / "cookies.bin";
    if (!std::filesystem::exists(file)) return "none";
    if (std::filesystem::is_directory(file)) return "a folder";
    const auto names = cookies_testing::kept_names(file, key_of(7));
    return names ? joined(*names) : "another key";
}

// A sealed file holding the cookie "old" of OLD_CHANNEL, under the key.
std::string sealed_file(const cookies_testing::Key& key)
{
    brimtal::cookies::Store store;
    const auto channel = *brimtal::cookies::Channel::of(OLD_CHANNEL);
    EXPECT_TRUE(store.store(brimtal::cookies::Jars::Kept, channel, { channel.host, channel.path, true },
        "old=1; Max-Age=9999999", now_seconds()));
    return *brimtal::cookies::file::seal(key, store.export_text(now_seconds()));
}

// A sealed file holding the cookie "old" of PLAIN_CHANNEL, Secure or not,
// as a secure request of its host stored it, under the key.
std::string sealed_file_of_plain(const cookies_testing::Key& key, bool secure)
{
    namespace cookie = brimtal_web::cookie;
    brimtal::cookies::Store store;
    const auto channel = *brimtal::cookies::Channel::of(PLAIN_CHANNEL);
    store.jars[0] = brimtal::cookies::new_jar();
    const std::string name = store.channel_name(channel);
    const cookie::PathRule rule { cookie::PathRule::Request {
        channel.path, std::string_view(channel.path) } };
    EXPECT_TRUE(
        store.jars[0]->set_cookie(secure ? "old=1; Secure; Max-Age=9999999" : "old=1; Max-Age=9999999", name,
            rule, cookie::Security::Secure, now_seconds(), cookie::Expires::Counts));
    return *brimtal::cookies::file::seal(key, store.export_text(now_seconds()));
}

// The text as the line expects it: "{folder}" stands for the folder, and
// a line ending in "..." for every text it begins.
bool said_as_expected(std::string_view said, std::string line, const std::string& folder)
{
    if (const auto at = line.find("{folder}"); at != std::string::npos) line.replace(at, 8, folder);
    if (line.ends_with("...")) return said.starts_with(line.substr(0, line.size() - 3));
    return said == line;
}

bool told_as_expected(
    const std::vector<std::string>& told, const std::vector<std::string>& expected, const std::string& folder)
{
    if (told.size() != expected.size()) return false;
    for (std::size_t i = 0; i < told.size(); ++i)
        if (!said_as_expected(told[i], expected[i], folder)) return false;
    return true;
}

// The keeping's rooms for one case, and its steps on them.
struct Rooms {
    update::testing::TempFolder settings_folder;
    std::optional<std::filesystem::path> folder = settings_folder.path();
    brimtal::cookies::Store store;
    CookieKeeping keeping;
    std::set<brimtal::trusted_core::KeptFile> failed_saves;
    RecordingTelling telling;
    tc::Instant now = tc::Instant {} + 1000h;
    int asked = 0;

    // The old channel's Set-Cookie, as its fetcher hands it on.
    // Over its https request, or the plain channel's over its plain one.
    void channel_sets(std::string_view set_cookie, const std::string& of = OLD_CHANNEL)
    {
        const auto channel = *brimtal::cookies::Channel::of(of);
        (void)tc::channel_sets_cookie(store, keeping, folder, brimtal::cookies::Jars::Kept, channel,
            { channel.host, channel.path, channel.secure }, set_cookie, now_seconds());
        tc::schedule_cookie_keeping(store, keeping, telling, folder, now);
    }

    void step(Step step, Mode mode)
    {
        const brimtal::cookies::Deletion old_channel { .kind = brimtal::cookies::Deletion::Kind::Channel,
            .text = OLD_CHANNEL };
        switch (step) {
        case Step::Open: {
            brimtal::settings::Settings settings;
            settings.cookies = mode;
            tc::open_cookie_jar(store, keeping, telling, settings, folder, now);
            return;
        }
        case Step::SetCookie: {
            const auto channel = *brimtal::cookies::Channel::of("https://h.example/tv/");
            (void)store.store(brimtal::cookies::Jars::Kept, channel, { channel.host, channel.path, true },
                "run=1; Max-Age=9999999", now_seconds());
            tc::schedule_cookie_keeping(store, keeping, telling, folder, now);
            return;
        }
        case Step::DeleteKept:
            (void)store.delete_kept(old_channel);
            telling.told.push_back("deleted: " + tc::kept_cookies_deleted(keeping, folder, old_channel));
            return;
        case Step::KeyCame:
            tc::cookie_key_came(store, keeping, telling, folder, key_of(7), now);
            return;
        case Step::KeyRefused:
            tc::cookie_key_came(store, keeping, telling, folder, std::unexpected(LOCKED), now);
            return;
        case Step::ToKeep:
        case Step::ToClose:
        case Step::ToBlock: {
            const Mode to = step == Step::ToKeep ? Mode::Keep : step == Step::ToClose ? Mode::Close : Mode::Block;
            tc::cookie_mode_changed(store, keeping, telling, to, folder, now);
            return;
        }
        case Step::Keep:
            now += tc::COOKIE_KEEPING_DELAY;
            tc::keep_cookies(store, keeping, failed_saves, telling, folder);
            return;
        case Step::WriteFails:
            std::filesystem::remove(settings_folder / "cookies.bin");
            std::filesystem::create_directory(settings_folder / "cookies.bin");
            return;
        case Step::WriteWorks:
            std::filesystem::remove(settings_folder / "cookies.bin");
            return;
        case Step::Exit:
            tc::cookies_at_exit(store, keeping, failed_saves, telling, folder);
            return;
        case Step::SignOut:
            channel_sets("old=; Max-Age=0");
            return;
        case Step::SignOutExpires:
            channel_sets("old=gone; Expires=Thu, 01 Jan 1970 00:00:01 GMT");
            return;
        case Step::SignOutElsewhere:
            channel_sets("old=; Max-Age=0; Path=/tv/news/");
            return;
        case Step::SetsOldAgain:
            channel_sets("old=2; Max-Age=9999999");
            return;
        case Step::SignOutOfMany:
            for (int i = 0; i < 180; ++i)
                channel_sets(fmt::format("n{}=; Max-Age=0", i));
            channel_sets("old=; Max-Age=0");
            return;
        case Step::PlainSignOut:
            channel_sets("old=; Max-Age=0", PLAIN_CHANNEL);
            return;
        case Step::TemporaryBlocked:
            std::filesystem::create_directory(settings_folder / "cookies.bin.new");
            return;
        case Step::TemporaryFreed:
            std::filesystem::remove(settings_folder / "cookies.bin.new");
            return;
        }
    }
};

TEST(CookieKeepingRules, WhatEachStepTellsAndLeavesInTheKeepingTheStoreAndTheFile)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Rooms run;
        switch (c.file_before) {
        case File::None:
            break;
        case File::Sealed:
            update::testing::write_file(run.settings_folder / "cookies.bin", sealed_file(key_of(7)));
            break;
        case File::OtherKey:
            update::testing::write_file(run.settings_folder / "cookies.bin", sealed_file(key_of(9)));
            break;
        case File::Unreadable:
            std::filesystem::create_directory(run.settings_folder / "cookies.bin");
            break;
        case File::SecureOfPlain:
        case File::OfPlain:
            update::testing::write_file(run.settings_folder / "cookies.bin",
                sealed_file_of_plain(key_of(7), c.file_before == File::SecureOfPlain));
            break;
        }
        run.keeping.no_keychain = c.launcher == Launcher::NoKeychain;
        run.keeping.ask_key = [&run, launcher = c.launcher]() -> std::optional<CookieKeyAnswer> {
            ++run.asked;
            switch (launcher) {
            case Launcher::Gives:
            case Launcher::NoKeychain:
                return key_of(7);
            case Launcher::Refuses:
                return std::unexpected(LOCKED);
            case Launcher::Later:
                return std::nullopt;
            }
            return std::nullopt;
        };
        run.keeping.cookies_page.shown = true;
        for (const Step step : c.steps)
            run.step(step, c.mode);

        EXPECT_TRUE(told_as_expected(run.telling.told, c.told, run.settings_folder.path().native()))
            << fmt::format("{}", fmt::join(run.telling.told, "\n"));
        EXPECT_EQ(tc::cookie_file(run.keeping, run.folder), c.stands);
        if (c.notice && c.notice->ends_with("...")) {
            ASSERT_TRUE(run.keeping.cookie_notice);
            EXPECT_TRUE(run.keeping.cookie_notice->starts_with(c.notice->substr(0, c.notice->size() - 3)))
                << *run.keeping.cookie_notice;
        } else {
            EXPECT_EQ(run.keeping.cookie_notice, c.notice);
        }
        EXPECT_EQ(run.asked, c.asked);
        EXPECT_EQ(run.keeping.cookies_due.has_value(), c.due);
        if (c.due) {
            EXPECT_EQ(run.keeping.cookies_due, run.now + tc::COOKIE_KEEPING_DELAY);
        }
        EXPECT_EQ(run.keeping.kept_deletions.size(), c.waiting);
        EXPECT_TRUE(
            said_as_expected(run.keeping.cookies_page.status, c.status, run.settings_folder.path().native()))
            << run.keeping.cookies_page.status;
        EXPECT_EQ(joined(cookies_testing::names_in(run.store)), joined(c.store));
        EXPECT_EQ(file_holds(run.settings_folder.path()), c.file_after);
        EXPECT_EQ(tc::awaited_words(run.store, run.keeping, run.folder, now_seconds()), c.awaited);
    }
}

} // namespace

} // namespace cookie_keeping_rules_test
