#include "core/start_page.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace start_page_test {

namespace {

using brimtal::bookmarks::Listed;
using brimtal::start_page::bookmark_at;
using brimtal::start_page::contents;
using brimtal::start_page::ContentsEntry;
using brimtal::start_page::fit;
using brimtal::start_page::pages;

std::vector<Listed> bookmarks(int count)
{
    std::vector<Listed> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back(
            { Listed::Bookmark { fmt::format("Bookmark {}", i), fmt::format("https://b{}.example/", i) } });
    return rows;
}

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        EXPECT_NE(end, std::string_view::npos) << "a line without CR LF";
        if (end == std::string_view::npos) break;
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

// The lines of the page with the given "PN," line, from DE to the next DE.
std::vector<std::string> page_lines(std::string_view text, std::string_view pn)
{
    const std::vector<std::string> all = lines_of(text);
    std::vector<std::string> page;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] != pn) continue;
        for (std::size_t j = i - 1; j < all.size() && (j == i - 1 || !all[j].starts_with("DE,")); ++j)
            page.push_back(all[j]);
    }
    return page;
}

std::size_t count_of(std::string_view text, std::string_view what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(StartPage, NoBookmarks)
{
    const std::string text = pages({});
    EXPECT_EQ(text,
        "DE,Brimtal\r\n"
        "PN,10000\r\n"
        "SC,0000\r\n"
        "PS,8000\r\n"
        "OL,0,        \x1B"
        "FBrimtal 100\r\n"
        "OL,1,\x1B"
        "C\x1B"
        "MBrimtal\r\n"
        "OL,3,\x1BGType a channel's address above.\r\n"
        "OL,5,\x1BGType a page's number to open it.\r\n"
        "OL,6,\x1BGKeys: Up and Down pages, Escape back.\r\n"
        "OL,8,\x1B"
        "BNo bookmarks yet: the star keeps one.\r\n");
    EXPECT_EQ(contents({}),
        (std::vector<ContentsEntry> { { ContentsEntry::Heading { "Brimtal" } },
            { ContentsEntry::Page { "Start", 0x100 } }, { ContentsEntry::Heading { "Bookmarks" } } }));
}

TEST(StartPage, TwentyBookmarksSpillOntoRow24)
{
    const auto rows = bookmarks(20);
    const std::string text = pages(rows);
    const std::vector<std::string> front = page_lines(text, "PN,10000");
    ASSERT_EQ(front.size(), 5u + 4u + 1u + 15u + 1u);
    EXPECT_EQ(front[9],
        "OL,8,\x1B"
        "BBookmarks");
    EXPECT_EQ(front[10],
        "OL,9,\x1B"
        "C201 \x1BGBookmark 1");
    EXPECT_EQ(front[24],
        "OL,23,\x1B"
        "C215 \x1BGBookmark 15");
    EXPECT_EQ(front[25],
        "OL,24,\x1B"
        "FMore on pages 216 to 220");
    EXPECT_EQ(count_of(text, "DE,Bookmark\r\n"), 20u);
    EXPECT_EQ(page_lines(text, "PN,22000"),
        (std::vector<std::string> { "DE,Bookmark", "PN,22000", "SC,0000", "PS,8000",
            "OL,0,        \x1B"
            "FBrimtal 220",
            "OL,1,\x1B"
            "C\x1B"
            "MBookmark 220",
            "OL,3,\x1BGOpening", "OL,4,\x1BGBookmark 20",
            "OL,5,\x1B"
            "Fb20.example/" }));
    EXPECT_TRUE(page_lines(text, "PN,22100").empty());
}

TEST(StartPage, FifteenBookmarksNeedNoRow24)
{
    const std::string text = pages(bookmarks(15));
    EXPECT_EQ(count_of(text, "OL,24,"), 0u);
    EXPECT_EQ(count_of(text,
                  "OL,23,\x1B"
                  "C215 "),
        1u);
}

TEST(StartPage, OnlyNinetyNineBookmarksHavePages)
{
    const auto rows = bookmarks(120);
    const std::string text = pages(rows);
    EXPECT_EQ(count_of(text, "DE,Bookmark\r\n"), 99u);
    EXPECT_EQ(count_of(text, "PN,29900\r\n"), 1u);
    EXPECT_EQ(count_of(text, "PN,2A0"), 0u);
    EXPECT_EQ(count_of(text, "PN,20A"), 0u);
    EXPECT_EQ(count_of(text,
                  "OL,24,\x1B"
                  "FMore on pages 216 to 299\r\n"),
        1u);

    const auto list = contents(rows);
    ASSERT_EQ(list.size(), 3u + 99u);
    EXPECT_EQ(list.back(), (ContentsEntry { ContentsEntry::Page { "Bookmark 99", 0x299 } }));
    EXPECT_EQ(list[3], (ContentsEntry { ContentsEntry::Page { "Bookmark 1", 0x201 } }));
    EXPECT_EQ(list[12], (ContentsEntry { ContentsEntry::Page { "Bookmark 10", 0x210 } }));

    EXPECT_EQ(bookmark_at(0x201, rows), "https://b1.example/");
    EXPECT_EQ(bookmark_at(0x299, rows), "https://b99.example/");
    EXPECT_EQ(bookmark_at(0x210, rows), "https://b10.example/");
    for (std::uint16_t page : { 0x20A, 0x200, 0x300, 0x100, 0x2A0, 0x0 })
        EXPECT_FALSE(bookmark_at(page, rows)) << page;
    EXPECT_FALSE(bookmark_at(0x203, bookmarks(2)));
}

TEST(StartPage, FoldersInTheListing)
{
    const std::vector<Listed> rows {
        { Listed::Folder { "News" } },
        { Listed::Bookmark { "Ceefax", "https://example.com/" } },
        { Listed::Folder { "Empty" } },
    };
    const std::vector<std::string> front = page_lines(pages(rows), "PN,10000");
    ASSERT_EQ(front.size(), 12u);
    EXPECT_EQ(front[10],
        "OL,9,\x1B"
        "BNews");
    EXPECT_EQ(front[11],
        "OL,10,\x1B"
        "C201 \x1BGCeefax");
    EXPECT_EQ(bookmark_at(0x201, rows), "https://example.com/");
    // Folders alone are no bookmarks.
    const std::vector<Listed> only_folder { { Listed::Folder { "F" } } };
    EXPECT_EQ(count_of(pages(only_folder), "No bookmarks yet"), 1u);
}

TEST(StartPage, FittingTexts)
{
    struct Case {
        std::string_view text;
        std::size_t width;
        std::string shown;
    };
    const std::string forty(40, 'n');
    const Case cases[] = {
        { forty, 34, forty.substr(0, 33) + "." },
        { forty, 40, forty },
        { "https://example.com/", 39, "example.com/" },
        { "http://example.com/", 39, "http://example.com/" },
        { "https://", 39, "" },
        { "https://x", 39, "x" },
        { "a#b[c]{d}|~^_`\\e", 39, "a?b?c??d???????e" },
        { "Straße 日本", 39, "Stra?e ??" },
        { "tab\there", 39, "tab?here" },
        { "abcdef", 5, "abcd." },
        { "abcde", 5, "abcde" },
        { "https://abcdef", 5, "abcd." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit(c.text, c.width), c.shown) << c.text << " in " << c.width;
}

} // namespace

} // namespace start_page_test
