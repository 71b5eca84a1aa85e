#include "core/calendar.hpp"
#include "core/history/history.hpp"
#include "update/testing/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace history_test {

namespace {

using brimtal::history::ClearSpan;
using brimtal::history::History;
using brimtal::history::Key;
using brimtal::history::recordable;
using brimtal::history::Row;
using brimtal::history::Visit;
using update::testing::read_file;
using update::testing::TempFolder;
using update::testing::write_file;

constexpr std::int64_t DAY = 86'400;

std::string file_of(std::initializer_list<std::string_view> lines)
{
    std::string text = "brimtal-history 1\n";
    for (auto line : lines) {
        text.append(line);
        text.push_back('\n');
    }
    return text;
}

mode_t mode_of(const std::filesystem::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

Visit visit(std::string address, bool typed = false, bool reload = false)
{
    return Visit { .address = std::move(address),
        .channel_title = "Channel",
        .title = "Page",
        .typed = typed,
        .reload = reload };
}

TEST(HistoryRead, AcceptsAndDropsLinesFieldByField)
{
    struct Case {
        std::string line;
        bool kept;
    };
    const Case cases[] = {
        { "1970-01-01\t0\t0\t1\t0\thttps://example.com/\tC\tT", true },
        { "1970-01-02\t0\t0\t1\t0\thttps://example.com/", false },          // seven fields
        { "1970-01-02\t0\t0\t1\t0\thttps://example.com/\tC\tT", false },    // date not of its time
        { "1970-01-01\t0\t0\t1\t0\thttps://example.com/\tC\tT\tX", false }, // nine fields
        { "1970-01-01\t+0\t+0\t+1\t+0\thttps://example.com/\tC\tT", true },
        { "1970-01-01\t-\t0\t1\t0\thttps://example.com/\tC\tT", false },          // a sign alone
        { "1970-01-01\t-1\t0\t1\t0\thttps://example.com/\tC\tT", false },         // negative time
        { "1970-01-01\t 0\t0\t1\t0\thttps://example.com/\tC\tT", false },         // a space
        { "1969-12-31\t86399\t-64800\t1\t0\thttps://example.com/\tC\tT", false }, // no date before 1970
        { "1970-01-01\t64800\t-64800\t1\t0\thttps://example.com/\tC\tT", true },
        { "1970-01-01\t0\t64800\t1\t0\thttps://example.com/\tC\tT", true },
        { "1970-01-01\t0\t64801\t1\t0\thttps://example.com/\tC\tT", false },
        { "1970-01-01\t64801\t-64801\t1\t0\thttps://example.com/\tC\tT", false },
        { "1970-01-01\t0\t0\t0\t0\thttps://example.com/\tC\tT", false }, // no visits
        { "1970-01-01\t0\t0\t1\t2\thttps://example.com/\tC\tT", false }, // typed more than visited
        { "1970-01-01\t0\t0\t4294967295\t4294967295\thttps://example.com/\tC\tT", true },
        { "1970-01-01\t0\t0\t4294967296\t0\thttps://example.com/\tC\tT", false },
        { "1970-01-01\t0\t0\t-1\t0\thttps://example.com/\tC\tT", false },
        { "1970-01-01\t0\t0\t1\t0\tbrimtal:home\tC\tT", false },
        { "1970-01-01\t0\t0\t1\t0\tExample.COM\tC\tT", false },                      // not canonical
        { "1970-01-01\t0\t0\t1\t0\thttps://example.com/\tC\xe2\x80\x8b\tT", false }, // invisible character
        { "1970-01-01\t0\t0\t1\t0\thttps://example.com/\tC\t" + std::string(257, 'a'), false },
    };
    for (const Case& c : cases) {
        auto loaded = History::read(file_of({ c.line }));
        EXPECT_EQ(loaded.history.rows.size(), c.kept ? 1u : 0u) << c.line;
        EXPECT_EQ(loaded.history.lines, 1u) << c.line;
        if (c.kept)
            EXPECT_EQ(loaded.dropped.count(), 0u) << c.line;
        else
            EXPECT_EQ(
                loaded.dropped.messages(), std::vector<std::string> { "line 2 of the history file dropped" })
                << c.line;
    }
}

TEST(HistoryRead, VersionLineAndLineEnds)
{
    for (std::string_view text : { "", "\n", "brimtal-history 2\n", "brimtal-history 1 \n" }) {
        auto loaded
            = History::read(std::string(text) + "1970-01-01\t0\t0\t1\t0\thttps://example.com/\tC\tT\n");
        EXPECT_TRUE(loaded.history.rows.empty());
        EXPECT_EQ(loaded.dropped.messages(),
            std::vector<std::string> { "the history file has no version line; none read" });
    }
    // Carriage returns before line feeds, empty lines, no final line feed.
    auto loaded
        = History::read("brimtal-history 1\r\n\r\n\n1970-01-01\t0\t0\t1\t0\thttps://a.example/\tC\tT\r\n"
                        "bad\n1970-01-01\t1\t0\t1\t0\thttps://b.example/\tC\tT");
    ASSERT_EQ(loaded.history.rows.size(), 2u);
    EXPECT_EQ(loaded.history.rows[0].title, "T");
    EXPECT_EQ(loaded.history.rows[1].address, "https://b.example/");
    EXPECT_EQ(loaded.history.lines, 3u);
    EXPECT_EQ(loaded.dropped.messages(), std::vector<std::string> { "line 5 of the history file dropped" });

    auto long_text = History::read(std::string(16'777'217, 'a'));
    EXPECT_EQ(long_text.dropped.messages(),
        std::vector<std::string> { "the history file is longer than 16777216 bytes; none read" });
}

TEST(HistoryRead, LaterLineForTheSameDayAndAddressWins)
{
    auto loaded = History::read(file_of({
        "1970-01-01\t10\t0\t1\t0\thttps://example.com/\tC\tOld",
        "1970-01-01\t20\t0\t1\t0\thttps://other.example/\tC\tOther",
        "1970-01-01\t30\t0\t3\t1\thttps://example.com/\tC\tNew",
    }));
    ASSERT_EQ(loaded.history.rows.size(), 2u);
    EXPECT_EQ(loaded.history.lines, 3u);
    EXPECT_EQ(loaded.history.rows[0].title, "New");
    EXPECT_EQ(loaded.history.rows[0].visits, 3u);
    EXPECT_EQ(loaded.history.index.at(Key { 0, "https://example.com/" }), 0u);
    EXPECT_EQ(loaded.history.index.at(Key { 0, "https://other.example/" }), 1u);
}

TEST(HistoryRecord, RecordableAddresses)
{
    EXPECT_EQ(recordable("https://example.com/"), "https://example.com/");
    for (std::string_view refused : { "brimtal:home", "brimtal:home#100", "Example.COM", "example.com", "",
             "https://example.com/\tx", "not an address at all" })
        EXPECT_FALSE(recordable(refused)) << refused;
}

TEST(HistoryRecord, CountsVisitsPerAddressAndLocalDay)
{
    History history;
    const std::int64_t noon = 20'000 * DAY + 12 * 3600;
    EXPECT_FALSE(history.record(visit("brimtal:home", true), noon, 0));
    EXPECT_FALSE(history.record(visit("brimtal:home#100"), noon, 0));
    EXPECT_EQ(history.lines, 0u);

    auto line = history.record(visit("https://example.com/", true), noon, 3600);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
        brimtal::calendar::day_text(20'000) + "\t" + std::to_string(noon)
            + "\t3600\t1\t1\thttps://example.com/\tChannel\tPage");
    Visit second = visit("https://example.com/");
    second.title = "Next\x01 page";
    ASSERT_TRUE(history.record(second, noon + 60, 3600));
    ASSERT_TRUE(history.record(visit("https://example.com/", true, true), noon + 120, 3600)); // reload
    ASSERT_EQ(history.rows.size(), 1u);
    EXPECT_EQ(history.rows[0].visits, 2u);
    EXPECT_EQ(history.rows[0].typed, 1u);
    EXPECT_EQ(history.rows[0].time, noon + 120);
    EXPECT_EQ(history.rows[0].title, "Page");
    EXPECT_EQ(history.lines, 3u);

    // Past local midnight at +13:00 is the next day: a new row. A reload
    // without a row for its day makes none.
    EXPECT_FALSE(history.record(visit("https://example.com/", false, true), noon, 13 * 3600));
    ASSERT_TRUE(history.record(visit("https://example.com/"), noon, 13 * 3600));
    ASSERT_EQ(history.rows.size(), 2u);
    EXPECT_EQ(history.rows[1].day, 20'001);
    EXPECT_EQ(history.rows[1].typed, 0u);

    // Counts saturate.
    history.rows[0].visits = history.rows[0].typed = UINT32_MAX;
    ASSERT_TRUE(history.record(visit("https://example.com/", true), noon + 200, 3600));
    EXPECT_EQ(history.rows[0].visits, UINT32_MAX);
    EXPECT_EQ(history.rows[0].typed, UINT32_MAX);
}

TEST(HistoryFile, TextReadsBackAndAppendedLinesWin)
{
    History history;
    const std::int64_t start = 19'000 * DAY;
    ASSERT_TRUE(history.record(visit("https://b.example/"), start + 500, -3600));
    ASSERT_TRUE(history.record(visit("https://a.example/", true), start + 100, 0));
    ASSERT_TRUE(history.record(visit("https://c.example/"), start + 500, 7200));
    const std::string text = history.text();
    EXPECT_TRUE(text.starts_with("brimtal-history 1\n"));
    EXPECT_TRUE(text.ends_with("\n"));
    auto loaded = History::read(text);
    EXPECT_EQ(loaded.dropped.count(), 0u);
    ASSERT_EQ(loaded.history.rows.size(), 3u);
    // Oldest first; equal times in row order.
    EXPECT_EQ(loaded.history.rows[0], history.rows[1]);
    EXPECT_EQ(loaded.history.rows[1], history.rows[0]);
    EXPECT_EQ(loaded.history.rows[2], history.rows[2]);

    TempFolder folder;
    ASSERT_TRUE(history.save(folder.path()));
    EXPECT_EQ(history.lines, 3u);
    EXPECT_EQ(mode_of(folder / "history.txt"), 0600u);
    auto line = history.record(visit("https://a.example/", true), start + 900, 0);
    ASSERT_TRUE(line);
    ASSERT_TRUE(History::append(folder.path(), *line));
    auto reloaded = History::load(folder.path());
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->history.lines, 4u);
    ASSERT_EQ(reloaded->history.rows.size(), 3u);
    EXPECT_EQ(reloaded->history.rows[0].address, "https://a.example/");
    EXPECT_EQ(reloaded->history.rows[0].visits, 2u);
    EXPECT_EQ(reloaded->history.rows[0].time, start + 900);
}

TEST(HistoryFile, AppendStartsTheFileAndKeepsItPrivate)
{
    TempFolder folder;
    const std::string row = "1970-01-01\t0\t0\t1\t0\thttps://example.com/\tC\tT";
    ASSERT_TRUE(History::append(folder.path(), row));
    EXPECT_EQ(read_file(folder / "history.txt"), "brimtal-history 1\n" + row + "\n");
    EXPECT_EQ(mode_of(folder / "history.txt"), 0600u);
    ASSERT_TRUE(History::append(folder.path(), row));
    EXPECT_EQ(read_file(folder / "history.txt"), "brimtal-history 1\n" + row + "\n" + row + "\n");

    // An existing file is made private; an empty one gets the version line.
    write_file(folder / "history.txt", "");
    ::chmod((folder / "history.txt").c_str(), 0644);
    ASSERT_TRUE(History::append(folder.path(), row));
    EXPECT_EQ(mode_of(folder / "history.txt"), 0600u);
    EXPECT_EQ(read_file(folder / "history.txt"), "brimtal-history 1\n" + row + "\n");

    // Never through a symbolic link; the folder is not made.
    std::filesystem::remove(folder / "history.txt");
    write_file(folder / "target", "x");
    std::filesystem::create_symlink(folder / "target", folder / "history.txt");
    EXPECT_FALSE(History::append(folder.path(), row));
    EXPECT_EQ(read_file(folder / "target"), "x");
    EXPECT_FALSE(History::append(folder / "missing", row));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// A write that failed midway leaves a last line without its line feed: the
// next append cuts it off rather than glue its own line to it, so only the
// torn line is lost. A last line that still reads as a row is ended and kept.
TEST(HistoryFile, AppendNeverGluesALineToATornOne)
{
    TempFolder folder;
    const std::string row = "1970-01-01\t0\t0\t1\t0\thttps://example.com/\tC\tT";
    const std::string other = "1970-01-01\t5\t0\t1\t0\thttps://other.example/\tC\tT";
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        { "brimtal-history 1\n" + row + "\n1970-01-01\t0\t0\t1", "brimtal-history 1\n" + row + "\n" + other + "\n" },
        { "brimtal-history 1\n" + row + "\n" + row.substr(0, row.size() - 2),
            "brimtal-history 1\n" + row + "\n" + other + "\n" },
        { "brimtal-history 1\n" + row, "brimtal-history 1\n" + row + "\n" + other + "\n" },
        { "brimtal-hist", "brimtal-history 1\n" + other + "\n" },
        { "brimtal-history 1\n" + row + "\n\t\t" + std::string(20'000, 'x'),
            "brimtal-history 1\n" + row + "\n" + other + "\n" },
    };
    for (const Case& c : cases) {
        write_file(folder / "history.txt", c.before);
        const auto torn = History::load(folder.path());
        ASSERT_TRUE(torn.has_value());
        ASSERT_TRUE(History::append(folder.path(), other));
        EXPECT_EQ(read_file(folder / "history.txt"), c.after) << c.before.substr(0, 80);
        const auto loaded = History::load(folder.path());
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->dropped.count(), 0u) << c.before.substr(0, 80);
    }
}

TEST(HistoryFile, LoadMissingAndTooLong)
{
    TempFolder folder;
    auto missing = History::load(folder.path());
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->history.rows.empty());
    EXPECT_EQ(missing->dropped.count(), 0u);
    write_file(folder / "history.txt", std::string(16'777'217, 'x'));
    auto too_long = History::load(folder.path());
    ASSERT_TRUE(too_long);
    EXPECT_TRUE(too_long->history.rows.empty());
    EXPECT_EQ(too_long->dropped.messages(),
        std::vector<std::string> { "the history file is longer than 16777216 bytes; none read" });
}

Row row_on(std::int64_t day, std::string address, std::int64_t time)
{
    return Row { .address = std::move(address), .day = day, .time = time, .visits = 1 };
}

TEST(HistoryExpire, KeepsNinetyDaysNewestFirst)
{
    const std::int64_t today = 20'000;
    History history;
    history.rows = {
        row_on(today - 90, "https://gone.example/", (today - 90) * DAY),
        row_on(today - 89, "https://kept.example/", (today - 89) * DAY),
        row_on(today, "https://today.example/", today * DAY),
        row_on(today, "https://same.example/", today * DAY),
    };
    history.rebuild_index();
    history.lines = 7;
    EXPECT_TRUE(history.expire(today));
    ASSERT_EQ(history.rows.size(), 3u);
    EXPECT_EQ(history.rows[0].address, "https://today.example/");
    EXPECT_EQ(history.rows[1].address, "https://same.example/");
    EXPECT_EQ(history.rows[2].address, "https://kept.example/");
    EXPECT_EQ(history.index.at(Key { today - 89, "https://kept.example/" }), 2u);
    EXPECT_EQ(history.lines, 7u);
    EXPECT_FALSE(history.expire(today));

    // At most 50000 rows, the newest.
    History many;
    for (std::int64_t i = 0; i < 50'010; ++i)
        many.rows.push_back(row_on(today, "https://h" + std::to_string(i) + ".example/", today * DAY + i));
    many.rebuild_index();
    EXPECT_TRUE(many.expire(today));
    ASSERT_EQ(many.rows.size(), 50'000u);
    EXPECT_EQ(many.rows.front().time, today * DAY + 50'009);
    EXPECT_EQ(many.rows.back().time, today * DAY + 10);
    EXPECT_EQ(many.index.size(), 50'000u);
}

TEST(HistoryExpire, KeepsTheFileWithinItsLimit)
{
    // 50000 rows of long titles would make a file of about 27 MB: the
    // newest are kept while the file stays within 16 MiB.
    const std::int64_t today = 20'000;
    History history;
    const std::string title(256, 't');
    for (std::int64_t i = 0; i < 50'000; ++i) {
        Row row = row_on(today, "https://h" + std::to_string(i) + ".example/", today * DAY + i);
        row.title = row.channel_title = title;
        history.rows.push_back(std::move(row));
    }
    history.rebuild_index();
    EXPECT_TRUE(history.expire(today));
    EXPECT_LT(history.rows.size(), 50'000u);
    EXPECT_EQ(history.rows.front().time, today * DAY + 49'999);
    const std::size_t length = history.text().size();
    EXPECT_LE(length, 16'777'216u);
    EXPECT_GT(
        length + brimtal::history::row_line(row_on(today, "https://h0.example/", 0)).size() + 2 * 256 + 1,
        16'777'216u);
}

TEST(HistoryClear, SinceATimeAndEverything)
{
    History history;
    history.rows = {
        row_on(1, "https://a.example/", 1000),
        row_on(1, "https://b.example/", 999),
        row_on(1, "https://c.example/", 1001),
    };
    history.rebuild_index();
    history.lines = 5;
    EXPECT_EQ(history.clear(ClearSpan::since_time(1000)), 2u);
    ASSERT_EQ(history.rows.size(), 1u);
    EXPECT_EQ(history.rows[0].address, "https://b.example/");
    EXPECT_EQ(history.index.size(), 1u);
    EXPECT_EQ(history.lines, 5u);
    EXPECT_EQ(history.clear(ClearSpan::everything()), 1u);
    EXPECT_TRUE(history.rows.empty());
    EXPECT_TRUE(history.index.empty());
}

TEST(HistoryRemove, RemovesByDayAndAddress)
{
    History history;
    history.rows = {
        row_on(1, "https://a.example/", 10),
        row_on(2, "https://a.example/", 20),
        row_on(1, "https://b.example/", 30),
        row_on(3, "https://c.example/", 40),
    };
    history.rebuild_index();
    const Key keys[]
        = { { 3, "https://c.example/" }, { 1, "https://a.example/" }, { 9, "https://a.example/" } };
    EXPECT_EQ(
        history.remove(keys), (std::vector<std::string> { "https://a.example/", "https://c.example/" }));
    ASSERT_EQ(history.rows.size(), 2u);
    EXPECT_EQ(history.rows[0].day, 2);
    EXPECT_EQ(history.index.at(Key { 1, "https://b.example/" }), 1u);
}

} // namespace

} // namespace history_test
