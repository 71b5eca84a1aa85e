/*
 * Checks which texts is_netscape_bookmarks takes for a Netscape bookmark file: the doctype has to
 * come first, after at most one UTF-8 byte order mark and some blanks, and its letter case does
 * not matter.
 */
#include "protocol/decoder/bookmarks.hpp"

#include <gtest/gtest.h>
#include <string_view>

namespace bookmarks_test {

namespace {

bool is_netscape(std::string_view text)
{
    return protocol::decoder::bookmarks::is_netscape_bookmarks(
        { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
}

TEST(NetscapeBookmarks, DoctypeAfterMarkAndBlanksInAnyCase)
{
    EXPECT_TRUE(is_netscape("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>"));
    EXPECT_TRUE(is_netscape("\xEF\xBB\xBF\n\n<!DOCTYPE NETSCAPE-BOOKMARK-FILE-1>"));
    EXPECT_TRUE(is_netscape(" \t\r\n\f<!doctype netscape-bookmark-file-1>"));
}

TEST(NetscapeBookmarks, AnythingElseIsNot)
{
    EXPECT_FALSE(is_netscape("<!DOCTYPE NETSCAPE-Bookmark-file-1")); // 34 bytes
    EXPECT_FALSE(is_netscape("x<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
    // A vertical tab does not count as a blank, though the form feed accepted above does.
    EXPECT_FALSE(is_netscape("\v<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
    // One mark is skipped, so a second counts as text.
    EXPECT_FALSE(is_netscape("\xEF\xBB\xBF\xEF\xBB\xBF<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
    EXPECT_FALSE(is_netscape("<!DOCTYPE NETSCAPE-Bookmark-file-2>"));
    EXPECT_FALSE(is_netscape("<!DOCTYPE html>"));
    EXPECT_FALSE(is_netscape(""));
    EXPECT_FALSE(is_netscape("brimtal-bookmarks 1\n"));
}

} // namespace

} // namespace bookmarks_test
