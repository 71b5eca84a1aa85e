#include "core/calendar.hpp"
#include "core/cookies/file.hpp"
#include "core/tests/cookies_support.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/cookies_page.hpp"
#include "core/trusted_core/dispatch.hpp"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>

namespace cookies_page_test {

namespace {

using namespace cookies_testing;
using brimtal::trusted_core::GatheredCookies;
using brimtal::trusted_core::GroupedCookies;
using protocol::interface::panels::CookieRow;
using protocol::interface::panels::Cookies;
using protocol::interface::to_core::CookiesRequest;
using protocol::interface::to_core::ToCore;

using RequestValue = decltype(std::declval<CookiesRequest>().value);

constexpr std::uint8_t CHANNEL_ROW = 0x1;
constexpr std::uint8_t BLOCKED_ROW = 0x2;

// A row as the test reads it: flags, text, cookies.
struct Shown {
    std::uint8_t flags;
    std::string text;
    std::uint32_t cookies;
    friend bool operator==(const Shown&, const Shown&) = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& row)
{
    return out << "{" << int(row.flags) << ", " << row.text << ", " << row.cookies << "}";
}

std::vector<Shown> shown_rows(const Cookies& page)
{
    std::vector<Shown> rows;
    for (const CookieRow& row : page.rows)
        rows.push_back({ row.flags, row.site, row.cookies });
    return rows;
}

class CookiesPageTest : public CookiesTest {
protected:
    void open(std::vector<std::string> blocked = {})
    {
        brimtal::settings::Settings settings;
        settings.cookie_block = std::move(blocked);
        make_core(std::move(settings));
        open_cookie_jar(*core);
    }

    // Sends one request through the dispatch; gives the pages sent back.
    std::vector<Cookies> request(RequestValue value)
    {
        auto outcome = brimtal::trusted_core::on_interface(
            *core, ToCore { ToCore::CookiesRequest { CookiesRequest { std::move(value) } } });
        EXPECT_TRUE(outcome && *outcome);
        std::vector<Cookies> pages;
        for (ToInterface& message : interface_messages())
            if (auto* page = std::get_if<Cookies>(&message.value)) pages.push_back(std::move(*page));
        return pages;
    }
    // The one page a request sends back.
    Cookies page_after(RequestValue value)
    {
        auto pages = request(std::move(value));
        EXPECT_EQ(pages.size(), 1u);
        return pages.empty() ? Cookies {} : std::move(pages.back());
    }
    // The id of the shown row with this text.
    static std::uint32_t id_of(const Cookies& page, std::string_view text)
    {
        for (const CookieRow& row : page.rows)
            if (row.site == text) return row.number;
        ADD_FAILURE() << "no row " << text;
        return 0;
    }
};

TEST_F(CookiesPageTest, RowsAreGroupedByOriginAndSearchedByChannel)
{
    open();
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999999");
    set_cookie("https://h.example/tv/", "b=22; Max-Age=9999999");
    set_cookie("https://h.example/radio/", "c=3; Max-Age=9999999");
    set_cookie("https://other.example/TV2/", "d=4; Max-Age=9999999");
    EXPECT_EQ(request(CookiesRequest::Shown { false }), std::vector<Cookies> {}); // hidden: nothing sent

    Cookies page = page_after(CookiesRequest::Shown { true });
    EXPECT_EQ(shown_rows(page), (std::vector<Shown> {
                                    { 0, "https://h.example", 3 },
                                    { CHANNEL_ROW, "/radio/", 1 },
                                    { CHANNEL_ROW, "/tv/", 2 },
                                    { 0, "https://other.example", 1 },
                                    { CHANNEL_ROW, "/TV2/", 1 },
                                }));
    EXPECT_EQ(page.total, 5u);
    EXPECT_EQ(page.cookie_total, 4u);
    EXPECT_EQ(page.byte_total, page.rows[0].bytes + page.rows[3].bytes);
    EXPECT_EQ(page.first, 0u);
    EXPECT_EQ(page.notice, "");

    struct Case {
        std::string search;
        std::uint32_t first;
        std::vector<Shown> rows;
        std::uint32_t shown_first;
        std::uint32_t total;
    };
    for (const Case& c : {
             Case { "tV", 0,
                 { { 0, "https://h.example", 2 }, { CHANNEL_ROW, "/tv/", 2 }, { 0, "https://other.example", 1 },
                     { CHANNEL_ROW, "/TV2/", 1 } },
                 0, 4 },
             Case { "RADIO", 0, { { 0, "https://h.example", 1 }, { CHANNEL_ROW, "/radio/", 1 } }, 0, 2 },
             Case { "nothing", 0, {}, 0, 0 },
             Case { "", 3, { { 0, "https://other.example", 1 }, { CHANNEL_ROW, "/TV2/", 1 } }, 3, 5 },
             Case { "", 9, {}, 5, 5 }, // past the rows: none, and the first row is their number
         }) {
        page = page_after(CookiesRequest::Search { c.search, c.first });
        EXPECT_EQ(shown_rows(page), c.rows) << c.search << " " << c.first;
        EXPECT_EQ(page.first, c.shown_first) << c.search << " " << c.first;
        EXPECT_EQ(page.total, c.total) << c.search;
        EXPECT_EQ(page.search, c.search);
        EXPECT_EQ(page.cookie_total, 4u) << "totals are taken before the search";
    }
}

TEST_F(CookiesPageTest, DeletingRowsAndEverything)
{
    open();
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999999");
    set_cookie("https://h.example/tv/", "b=2; Max-Age=9999999");
    set_cookie("https://h.example/radio/", "c=3; Max-Age=9999999");
    set_cookie("https://other.example/x/", "d=4; Max-Age=9999999");
    core->cookies.changed = false;
    Cookies page = page_after(CookiesRequest::Shown { true });

    page = page_after(CookiesRequest::Delete { id_of(page, "/tv/") });
    EXPECT_EQ(page.notice, "2 cookies deleted");
    EXPECT_EQ(page.cookie_total, 2u);
    EXPECT_EQ(core->cookie_keeping.cookies_due, g_now + 1s); // kept a second later

    page = page_after(CookiesRequest::Delete { id_of(page, "https://h.example") });
    EXPECT_EQ(page.notice, "1 cookies deleted");
    EXPECT_EQ(shown_rows(page), (std::vector<Shown> { { 0, "https://other.example", 1 }, { CHANNEL_ROW, "/x/", 1 } }));

    // A row of an older build is not known any more.
    const std::uint32_t stale = page.rows[0].number - 1;
    page = page_after(CookiesRequest::Delete { stale });
    EXPECT_EQ(page.notice, "1 cookies deleted");
    EXPECT_EQ(page.cookie_total, 1u);

    page = page_after(CookiesRequest::DeleteAll {});
    EXPECT_EQ(page.notice, "Every cookie deleted");
    EXPECT_TRUE(page.rows.empty());
    EXPECT_EQ(page.cookie_total, 0u);

    // Showing the page again empties the status.
    EXPECT_EQ(page_after(CookiesRequest::Shown { true }).notice, "");
}

TEST_F(CookiesPageTest, BlockingAndUnblockingChannels)
{
    // A blocked channel without cookies is listed so that it can be unblocked;
    // a channel text that does not begin with its origin is shown whole.
    open({ "https://b.example/tv/", "HTTPS://C.example/x/", "not a channel" });
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999999");
    core->cookie_notices.insert("https://h.example/tv/");
    Cookies page = page_after(CookiesRequest::Shown { true });
    EXPECT_EQ(shown_rows(page), (std::vector<Shown> {
                                    { 0, "https://b.example", 0 },
                                    { CHANNEL_ROW | BLOCKED_ROW, "/tv/", 0 },
                                    { 0, "https://c.example", 0 },
                                    { CHANNEL_ROW | BLOCKED_ROW, "HTTPS://C.example/x/", 0 },
                                    { 0, "https://h.example", 1 },
                                    { CHANNEL_ROW, "/tv/", 1 },
                                }));

    // Blocking an origin row does nothing but send the page.
    page = page_after(CookiesRequest::Block { id_of(page, "https://h.example"), true });
    EXPECT_EQ(page.notice, "");
    EXPECT_EQ(page.cookie_total, 1u);

    page = page_after(CookiesRequest::Block { page.rows[5].number, true });
    EXPECT_EQ(page.notice, "Blocked, and its cookies deleted");
    EXPECT_EQ(page.cookie_total, 0u);
    EXPECT_EQ(page.rows[5].flags, CHANNEL_ROW | BLOCKED_ROW);
    EXPECT_FALSE(core->cookie_notices.contains("https://h.example/tv/"));
    auto kept = brimtal::settings::Settings::load(folder.path());
    ASSERT_TRUE(kept);
    EXPECT_EQ(core->settings.cookie_block,
        (std::vector<std::string> { "HTTPS://C.example/x/", "https://b.example/tv/", "https://h.example/tv/", "not a channel" }));
    EXPECT_NE(std::ranges::find(kept->settings.cookie_block, "https://h.example/tv/"), kept->settings.cookie_block.end());

    page = page_after(CookiesRequest::Block { id_of(page, "/tv/"), false });
    EXPECT_EQ(page.notice, "Unblocked");
    EXPECT_EQ(shown_rows(page), (std::vector<Shown> {
                                    { 0, "https://c.example", 0 },
                                    { CHANNEL_ROW | BLOCKED_ROW, "HTTPS://C.example/x/", 0 },
                                    { 0, "https://h.example", 0 },
                                    { CHANNEL_ROW | BLOCKED_ROW, "/tv/", 0 },
                                }));
    EXPECT_EQ(core->settings.cookie_block,
        (std::vector<std::string> { "HTTPS://C.example/x/", "https://h.example/tv/", "not a channel" }));
}

TEST_F(CookiesPageTest, TheStatusOrElseTheKeepingNoteAndTheDates)
{
    script.key = std::nullopt;
    script.offset_seconds = 14 * 3600;
    open();
    set_cookie("https://h.example/tv/", "a=1; Max-Age=9999999");
    // The first cookie to keep asks for the key, which the store refuses.
    schedule_cookie_keeping(*core, g_now);
    const auto seconds = static_cast<std::int64_t>(now_seconds());
    Cookies page = page_after(CookiesRequest::Shown { true });
    EXPECT_EQ(page.notice, "Cookies are kept for this run only: the secret store is locked");
    const std::string day = brimtal::calendar::day_words(brimtal::calendar::local_day(seconds, 14 * 3600));
    ASSERT_EQ(page.rows.size(), 2u);
    EXPECT_EQ(page.rows[0].status, day);
    EXPECT_EQ(page.rows[1].status, day);
    page = page_after(CookiesRequest::Delete { page.rows[1].number });
    EXPECT_EQ(page.notice, "1 cookies deleted");
    EXPECT_FALSE(core->cookie_keeping.cookies_due); // no key: nothing to keep
}

// A cookie file under key 7: two cookies of h.example's /tv/, one of its
// /radio/ and one of other.example's /x/.
std::string kept_file()
{
    brimtal::cookies::Store kept;
    for (const auto& [address, set] : {
             std::pair { "https://h.example/tv/", "old=1; Max-Age=9999999" },
             std::pair { "https://h.example/tv/", "tv=1; Max-Age=9999999" },
             std::pair { "https://h.example/radio/", "radio=1; Max-Age=9999999" },
             std::pair { "https://other.example/x/", "x=1; Max-Age=9999999" },
         }) {
        const auto channel = *brimtal::cookies::Channel::of(address);
        EXPECT_TRUE(kept.store(brimtal::cookies::Jars::Kept, channel, { channel.host, channel.path, true }, set,
            now_seconds()));
    }
    return *brimtal::cookies::file::seal(key_of(7), kept.export_text(now_seconds()));
}

// Cookies deleted while the secret store has not yet given the key (a
// locked keyring): the cookie file cannot be opened, so its cookies are
// not in the page. Deleting every cookie removes the file at once; a site's
// delete or block waits, and the page says so, until the key comes, when
// the site's cookies leave the file's before anything is kept, never those
// set since. A key refused, or one that never comes, leaves the file as it
// was, and the page or the log says that the site's kept cookies could
// not be deleted.
TEST_F(CookiesPageTest, DeletionsWhileTheKeyIsAwaited)
{
    enum class Answer : std::uint8_t { Key, Refusal, None };
    constexpr std::string_view WAITS = "; the kept ones are deleted once the secret store answers";
    constexpr std::string_view REFUSAL = "the secret store refused: it stays locked";
    struct Case {
        const char* name;
        const char* row;   // the row acted on; none: every cookie
        bool block;        // the row's channel is blocked, else its cookies deleted
        std::string words; // the page's words after the deletion
        std::string site;  // whose kept cookies wait; none: no deletion waits
        const char* later; // the channel a cookie is set on after the deletion
        std::vector<std::string> kept; // the file's cookies once the key came
    };
    const Case cases[] = {
        { "every cookie", nullptr, false, "Every cookie deleted", "", "https://h.example/tv/", { "late" } },
        { "a channel", "/tv/", false, fmt::format("1 cookies deleted{}", WAITS), "https://h.example/tv/",
            "https://h.example/tv/", { "late", "radio", "x" } },
        { "an origin", "https://h.example", false, fmt::format("1 cookies deleted{}", WAITS), "https://h.example",
            "https://h.example/radio/", { "late", "x" } },
        { "a block", "/tv/", true, fmt::format("Blocked, and its cookies deleted{}", WAITS),
            "https://h.example/tv/", "https://other.example/x/", { "late", "radio", "x" } },
    };
    const std::string before = kept_file();
    for (const Case& c : cases)
        for (const Answer answer : { Answer::Key, Answer::Refusal, Answer::None }) {
            SCOPED_TRACE(fmt::format("{}, answered {}", c.name, static_cast<int>(answer)));
            update::testing::write_file(cookie_file(), before);
            script.later = true;
            open();
            ASSERT_EQ(brimtal::trusted_core::cookie_file(core->cookie_keeping, core->settings_folder),
                brimtal::trusted_core::CookieFile::Waiting);
            set_cookie("https://h.example/tv/", "run=1; Max-Age=9999999");
            Cookies page = page_after(CookiesRequest::Shown { true });
            ASSERT_EQ(page.cookie_total, 1u); // the file's cookies wait for the key
            if (!c.row) {
                page = page_after(CookiesRequest::DeleteAll {});
            } else if (c.block) {
                page = page_after(CookiesRequest::Block { id_of(page, c.row), true });
            } else {
                page = page_after(CookiesRequest::Delete { id_of(page, c.row) });
            }
            EXPECT_EQ(page.notice, c.words);
            EXPECT_EQ(std::filesystem::exists(cookie_file()), c.row != nullptr);
            // Shown again, the page still says what waits.
            (void)request(CookiesRequest::Shown { false });
            const std::string waiting
                = c.site.empty() ? "" : fmt::format("The kept cookies of {} are deleted once the secret store answers", c.site);
            EXPECT_EQ(page_after(CookiesRequest::Shown { true }).notice, waiting);
            set_cookie(c.later, "late=1; Max-Age=9999999");

            if (answer == Answer::Key) {
                answer_later(Reply { Reply::Key { key_of(7) } });
                const std::vector<ToInterface> sent = interface_messages();
                ASSERT_EQ(sent.size(), 1u);
                ASSERT_TRUE(std::holds_alternative<Cookies>(sent[0].value));
                const Cookies& now = std::get<Cookies>(sent[0].value);
                EXPECT_EQ(now.notice, c.site.empty() ? "" : fmt::format("The kept cookies of {} are deleted too", c.site));
                EXPECT_EQ(now.cookie_total, c.kept.size());
                ASSERT_TRUE(core->cookie_keeping.cookies_due);
                g_now = *core->cookie_keeping.cookies_due;
                ASSERT_TRUE(core->tick());
                EXPECT_EQ(kept_names(cookie_file(), key_of(7)), c.kept);
            } else if (answer == Answer::Refusal) {
                answer_later(Reply { Reply::Refused { std::string(REFUSAL) } });
                const std::vector<ToInterface> sent = interface_messages();
                ASSERT_EQ(sent.size(), 1u);
                ASSERT_TRUE(std::holds_alternative<Cookies>(sent[0].value));
                EXPECT_EQ(std::get<Cookies>(sent[0].value).notice,
                    c.site.empty() ? fmt::format("Cookies are kept for this run only: {}", REFUSAL)
                                   : fmt::format("The kept cookies of {} could not be deleted: {}", c.site, REFUSAL));
                // Later deletions say at once that the file cannot change.
                if (c.row) {
                    const std::string origin(brimtal::cookies::Channel::of(c.later)->origin());
                    page = page_after(CookiesRequest::Delete { id_of(std::get<Cookies>(sent[0].value), origin) });
                    EXPECT_EQ(page.notice, fmt::format("1 cookies deleted; the kept ones could not be deleted: {}", REFUSAL));
                }
            }
            testing::internal::CaptureStderr();
            stop();
            const std::string said = testing::internal::GetCapturedStderr();
            // A deletion still waiting at the end is said to have failed.
            const std::string never = fmt::format(
                "brimtal: the kept cookies of {} could not be deleted: the secret store did not answer\n", c.site);
            EXPECT_EQ(said.find(never) != std::string::npos, answer == Answer::None && !c.site.empty()) << said;
            if (answer != Answer::Key) {
                if (c.row) {
                    EXPECT_EQ(update::testing::read_file(cookie_file()), before);
                } else {
                    EXPECT_FALSE(std::filesystem::exists(cookie_file()));
                }
            }
            std::filesystem::remove(cookie_file());
            if (answer == Answer::None) {
                // The request still waiting ends with the launcher's end of it.
                script.later_end = {};
                const auto ended = events.receiver->receive(std::chrono::steady_clock::now() + 20s);
                ASSERT_TRUE(ended && std::holds_alternative<brimtal::trusted_core::event::CookieKey>(ended->value));
            }
        }
}

// Cookies cleared from the history panel while the key is awaited: for all
// time the cookie file goes at once, as with every cookie deleted; for a
// shorter time the file's cookies of that time go when the key comes, and
// the panels say so meanwhile.
TEST_F(CookiesPageTest, ClearingCookiesFromHistoryWhileTheKeyIsAwaited)
{
    using protocol::interface::panels::History;
    using protocol::interface::to_core::ClearRange;
    using protocol::interface::to_core::HistoryRequest;
    struct Case {
        ClearRange range;
        std::string words;             // the history panel's
        std::string waiting;           // the cookies page's, until the key comes
        std::vector<std::string> kept; // the file's cookies once it came
    };
    const std::string before = kept_file();
    for (const Case& c : {
             Case { ClearRange::AllTime, "Cookies cleared: 1 removed", "", { "late" } },
             Case { ClearRange::LastHour,
                 "Cookies cleared: 1 removed; the kept ones are deleted once the secret store answers",
                 "The kept cookies you cleared are deleted once the secret store answers", { "late" } },
         }) {
        SCOPED_TRACE(static_cast<int>(c.range));
        update::testing::write_file(cookie_file(), before);
        script.later = true;
        open();
        set_cookie("https://h.example/tv/", "run=1; Max-Age=9999999");
        auto outcome = brimtal::trusted_core::on_interface(*core,
            ToCore { ToCore::HistoryRequest { HistoryRequest { HistoryRequest::Shown { true } } } });
        ASSERT_TRUE(outcome && *outcome);
        (void)interface_messages();
        outcome = brimtal::trusted_core::on_interface(
            *core, ToCore { ToCore::HistoryRequest { HistoryRequest { HistoryRequest::ClearCookies { c.range } } } });
        ASSERT_TRUE(outcome && *outcome);
        std::optional<std::string> words;
        for (ToInterface& message : interface_messages())
            if (auto* page = std::get_if<History>(&message.value)) words = page->notice;
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(std::filesystem::exists(cookie_file()), c.range != ClearRange::AllTime);
        EXPECT_EQ(page_after(CookiesRequest::Shown { true }).notice, c.waiting);
        set_cookie("https://h.example/tv/", "late=1; Max-Age=9999999");

        answer_later(Reply { Reply::Key { key_of(7) } });
        ASSERT_TRUE(core->cookie_keeping.cookies_due);
        g_now = *core->cookie_keeping.cookies_due;
        ASSERT_TRUE(core->tick());
        EXPECT_EQ(kept_names(cookie_file(), key_of(7)), c.kept);
        stop();
        std::filesystem::remove(cookie_file());
    }
}

// While the key is awaited the page says under its top line what waits
// for the secret store: the cookie file's cookies (which "Delete all"
// removes at once), and this run's cookies while there are some to keep.
// Each step of one run, and the words the page then carries.
TEST_F(CookiesPageTest, ThePageSaysWhatWaitsForTheSecretStore)
{
    enum class Step : std::uint8_t { Shown, CookieSet, DeleteAll, KeyCame };
    const std::string file_waits
        = "The kept cookies wait for the secret store, and Delete all removes them now";
    const struct {
        Step step;
        std::string words;
    } steps[] = {
        { Step::Shown, file_waits },
        { Step::CookieSet, file_waits + "; this run's cookies are kept only once it answers" },
        { Step::DeleteAll, "" },
        { Step::CookieSet, "This run's cookies are kept only once the secret store answers" },
        { Step::KeyCame, "" },
    };
    update::testing::write_file(cookie_file(), kept_file());
    script.later = true;
    open();
    for (const auto& [step, words] : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        Cookies page;
        switch (step) {
        case Step::Shown:
            page = page_after(CookiesRequest::Shown { true });
            break;
        case Step::CookieSet:
            set_cookie("https://h.example/tv/", "run=1; Max-Age=9999999");
            page = page_after(CookiesRequest::Search { "", 0 });
            break;
        case Step::DeleteAll:
            page = page_after(CookiesRequest::DeleteAll {});
            break;
        case Step::KeyCame: {
            answer_later(Reply { Reply::Key { key_of(7) } });
            const std::vector<ToInterface> sent = interface_messages();
            ASSERT_EQ(sent.size(), 1u);
            ASSERT_TRUE(std::holds_alternative<Cookies>(sent[0].value));
            page = std::get<Cookies>(sent[0].value);
            break;
        }
        }
        EXPECT_EQ(page.waiting, words);
    }
}

// The words the page shows may be cut to fit its line: each is on standard
// error and in the console whole, once, beginning in lower case.
TEST_F(CookiesPageTest, ThePagesWordsAreToldWholeOnce)
{
    update::testing::write_file(cookie_file(), kept_file());
    script.later = true;
    open();
    set_cookie("https://h.example/tv/", "run=1; Max-Age=9999999");
    const Cookies shown = page_after(CookiesRequest::Shown { true });
    EXPECT_EQ(page_after(CookiesRequest::Delete { id_of(shown, "/tv/") }).notice,
        "1 cookies deleted; the kept ones are deleted once the secret store answers");
    for (int again = 0; again < 2; ++again) {
        (void)request(CookiesRequest::Shown { false });
        EXPECT_EQ(page_after(CookiesRequest::Shown { true }).notice,
            "The kept cookies of https://h.example/tv/ are deleted once the secret store answers");
    }
    const auto told = [&](std::string_view text) {
        return std::ranges::count(
            log_lines(), std::pair { brimtal::console::Level::Information, std::string(text) });
    };
    EXPECT_EQ(told("1 cookies deleted; the kept ones are deleted once the secret store answers"), 1);
    EXPECT_EQ(told("the kept cookies of https://h.example/tv/ are deleted once the secret store answers"), 1);
}

TEST(CookieRows, GroupingSumsEachOriginsChannels)
{
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    const std::vector<GatheredCookies> rows {
        { "https://a.example", "https://a.example/x/", 1, 10, 5, false },
        { "https://a.example", "https://a.example/y/", MAX, MAX, 7, true },
        { "https://b.example", "HTTPS://B.EXAMPLE/", 2, 20, 0, true },
    };
    const std::vector<GroupedCookies> grouped = brimtal::trusted_core::group_cookie_rows(rows);
    const std::vector<GroupedCookies> expected {
        { { false, "https://a.example" }, "https://a.example", MAX, MAX, 7, false },
        { { true, "https://a.example/x/" }, "/x/", 1, 10, 5, false },
        { { true, "https://a.example/y/" }, "/y/", MAX, MAX, 7, true },
        { { false, "https://b.example" }, "https://b.example", 2, 20, 0, false },
        { { true, "HTTPS://B.EXAMPLE/" }, "HTTPS://B.EXAMPLE/", 2, 20, 0, true },
    };
    EXPECT_EQ(grouped, expected);
    EXPECT_TRUE(brimtal::trusted_core::group_cookie_rows({}).empty());
}

TEST(CookieRows, TheBlockedListKeepsAThousand)
{
    std::set<std::string, std::less<>> blocked;
    for (int i = 0; i < 1200; ++i)
        blocked.insert(fmt::format("https://h{:04}.example/", i));
    const std::vector<std::string> list = brimtal::trusted_core::blocked_list(blocked);
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list.front(), "https://h0000.example/");
    EXPECT_EQ(list.back(), "https://h0999.example/");
}

} // namespace

} // namespace cookies_page_test
