#include "core/history/history.hpp"
#include "core/history/lower.hpp"

#include <gtest/gtest.h>

namespace history_search_test {

namespace {

using brimtal::history::History;
using brimtal::history::Row;

Row row_of(std::string address, std::int64_t time, std::uint32_t visits = 1, std::uint32_t typed = 0,
    std::string title = "Title", std::int64_t day = 0)
{
    return Row { .address = std::move(address),
        .channel_title = "Channel",
        .title = std::move(title),
        .day = day,
        .time = time,
        .visits = visits,
        .typed = typed };
}

History history_of(std::vector<Row> rows)
{
    History history;
    history.rows = std::move(rows);
    history.rebuild_index();
    return history;
}

std::vector<std::string> addresses(const std::vector<const Row*>& rows)
{
    std::vector<std::string> out;
    for (const Row* row : rows)
        out.push_back(row->address);
    return out;
}

TEST(HistoryLower, FullUnicodeMappingAndWhiteSpace)
{
    using brimtal::history::lower;
    EXPECT_EQ(lower("HeLLo"), "hello");
    EXPECT_EQ(lower("\xc4\xb0"), "i\xcc\x87");        // U+0130
    EXPECT_EQ(lower("\xe2\x84\xaa"), "k");            // Kelvin sign
    EXPECT_EQ(lower("\xc3\x84pfel"), "\xc3\xa4pfel"); // Ä
    EXPECT_EQ(lower(std::string_view("A\xff", 2)), "a\xef\xbf\xbd");
    EXPECT_EQ(brimtal::history::trim_white_space("\xe3\x80\x80 x y\xc2\xa0\t"), "x y");
    EXPECT_EQ(brimtal::history::trim_white_space(" \xe2\x80\x8b"), "\xe2\x80\x8b"); // not White_Space
}

TEST(HistoryQuery, MatchesAndOrders)
{
    const History history = history_of({
        row_of("https://example.com/a", 10, 1, 0, "Weather"),
        row_of("https://news.example/", 30, 1, 0, "\xc3\x84rger"),
        row_of("https://example.com/b", 30),
        row_of("https://www.example.com/", 20),
        row_of("http://example.com:8080/c", 5),
    });
    EXPECT_EQ(addresses(history.query("")),
        (std::vector<std::string> { "https://example.com/b", "https://news.example/",
            "https://www.example.com/", "https://example.com/a", "http://example.com:8080/c" }));
    EXPECT_EQ(addresses(history.query("WEATHER")), (std::vector<std::string> { "https://example.com/a" }));
    EXPECT_EQ(addresses(history.query("\xc3\xa4RG")), (std::vector<std::string> { "https://news.example/" }));
    EXPECT_EQ(addresses(history.query("HOST:Example.COM ")),
        (std::vector<std::string> {
            "https://example.com/b", "https://example.com/a", "http://example.com:8080/c" }));
    EXPECT_TRUE(history.query("host:").empty());
    EXPECT_TRUE(history.query("host:   ").empty());
    EXPECT_TRUE(history.query("nothing here").empty());
}

TEST(HistorySuggest, JoinsTheDaysOfAnAddress)
{
    const History history = history_of({
        row_of("https://example.com/", 100, 3, 0, "Old", 1),
        row_of("https://example.com/", 200, 2, 0, "New", 2),
        row_of("https://b.example/", 150, 5, 0, "B"),
        row_of("https://a.example/", 150, 5, 0, "A"),
        row_of("https://z.example/", 300, 1, 0, "Z"),
    });
    EXPECT_TRUE(history.suggest("", 8).empty());
    auto suggestions = history.suggest("example", 8);
    ASSERT_EQ(suggestions.size(), 4u);
    EXPECT_EQ(suggestions[0].address, "https://example.com/");
    EXPECT_EQ(suggestions[0].visits, 5u);
    EXPECT_EQ(suggestions[0].title, "New");
    EXPECT_EQ(suggestions[0].time, 200);
    EXPECT_EQ(suggestions[0].day, 2);
    // Equal visits and times: ascending address.
    EXPECT_EQ(suggestions[1].address, "https://a.example/");
    EXPECT_EQ(suggestions[2].address, "https://b.example/");
    EXPECT_EQ(suggestions[3].address, "https://z.example/");
    EXPECT_EQ(history.suggest("example", 2).size(), 2u);

    const History full = history_of({
        row_of("https://example.com/", 1, UINT32_MAX, 0, "x", 1),
        row_of("https://example.com/", 2, 7, 0, "y", 2),
    });
    EXPECT_EQ(full.suggest("ex", 8).at(0).visits, UINT32_MAX);
}

TEST(HistoryCompletion, ExtendsTypedText)
{
    const History history = history_of({
        row_of("https://example.com/", 100, 1, 1),
        row_of("https://exotic.example/", 50, 1, 0), // never typed
        row_of("https://kelvin.example/", 10, 1, 1),
    });
    struct Case {
        std::string_view typed;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { "exa", "example.com/" },
        { "Exa", "Example.com/" },
        { "EXA", "EXAmple.com/" },
        { "exo", std::nullopt },
        { "http", "https://example.com/" },
        { "h", "https://example.com/" },
        { "HTTPS://ex", "HTTPS://example.com/" },
        { "example.com/", "example.com/" },
        { "", std::nullopt },
        { "\xe2\x84\xaa",
            "\xe2\x84\xaa"
            "elvin.example/" },
        { "\xe2\x84\xaa"
          "EL",
            "\xe2\x84\xaa"
            "ELvin.example/" },
        { "x", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(history.completion(c.typed), c.expected) << c.typed;

    // The newest qualifying row wins; of equal times the later one.
    const History tie = history_of({
        row_of("https://example.com/one", 100, 1, 1),
        row_of("https://example.com/two", 100, 1, 1),
        row_of("https://example.com/old", 50, 1, 1),
    });
    EXPECT_EQ(tie.completion("example.com/"), "example.com/two");

    // A file address is taken whole; a candidate whose lower case matches
    // at no character boundary of it adds nothing.
    const History dotted = history_of({ row_of("https://\xc4\xb0stanbul.example/", 1, 1, 1) });
    EXPECT_EQ(dotted.completion("i\xcc\x87s"), "i\xcc\x87stanbul.example/");
    EXPECT_EQ(dotted.completion("i"), "i");
}

TEST(HistorySearch, HasAddress)
{
    const History history = history_of({ row_of("https://example.com/", 1) });
    EXPECT_TRUE(history.has_address("https://example.com/"));
    EXPECT_FALSE(history.has_address("https://Example.com/"));
    EXPECT_FALSE(history.has_address("https://example.com"));
}

} // namespace

} // namespace history_search_test
