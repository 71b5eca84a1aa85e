// The settings folder's place, this browser's bookmarks-file test, and the
// launched state.
#include "core/bookmarks/file.hpp"
#include "core/launcher/launched.hpp"
#include "core/settings/folder.hpp"
#include "update/testing/env_guard.hpp"

#include <gtest/gtest.h>

namespace small_files_test {

namespace {

using update::testing::EnvGuard;

// The length goes along with the pointer, so the text needs no ending zero.
bool is_bookmarks(std::string_view text)
{
    return brimtal::bookmarks::file::is_bookmarks_file(
        { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
}

TEST(SettingsFolder, XdgConfigHomeThenHome)
{
    EnvGuard env;
    env.set("HOME", "/home/ann");
    env.set("XDG_CONFIG_HOME", "/config/ann");
    EXPECT_EQ(brimtal::settings::folder(), std::filesystem::path("/config/ann/brimtal"));
    // A relative path in XDG_CONFIG_HOME is passed over as if unset, and .config under HOME is
    // used.
    env.set("XDG_CONFIG_HOME", "config");
    EXPECT_EQ(brimtal::settings::folder(), std::filesystem::path("/home/ann/.config/brimtal"));
    env.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(brimtal::settings::folder(), std::filesystem::path("/home/ann/.config/brimtal"));
    // HOME has to be absolute too; with neither variable usable there is no folder.
    env.set("HOME", "ann");
    EXPECT_EQ(brimtal::settings::folder(), std::nullopt);
    env.unset("HOME");
    EXPECT_EQ(brimtal::settings::folder(), std::nullopt);
}

TEST(BookmarksFile, FirstLineAloneOrEndedByLineFeed)
{
    EXPECT_TRUE(is_bookmarks("brimtal-bookmarks 1"));
    EXPECT_TRUE(is_bookmarks("brimtal-bookmarks 1\n"));
    EXPECT_TRUE(is_bookmarks("brimtal-bookmarks 1\r\nfolder\t1\t0\tNews\r\n"));
    // A carriage return counts as part of the line end only when a line feed follows.
    EXPECT_FALSE(is_bookmarks("brimtal-bookmarks 1\r"));
    EXPECT_FALSE(is_bookmarks("brimtal-bookmarks 1\rx"));
    // The line has to match in full, so version 10 does not pass as version 1 with something after
    // it.
    EXPECT_FALSE(is_bookmarks("brimtal-bookmarks 10\n"));
    EXPECT_FALSE(is_bookmarks("brimtal-bookmarks 1 \n"));
    EXPECT_FALSE(is_bookmarks("brimtal-bookmarks "));
    // The literal is split because a hex escape takes in every hex digit that follows, and the b
    // of brimtal is one.
    EXPECT_FALSE(is_bookmarks("\xEF\xBB\xBF"
                              "brimtal-bookmarks 1\n"));
    EXPECT_FALSE(is_bookmarks("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"));
    EXPECT_FALSE(is_bookmarks(""));
}

TEST(LaunchedLayout, OnlyWhenTheInstallerSaysSo)
{
    EnvGuard env;
    env.unset("BRIMTAL_LAUNCHED");
    EXPECT_EQ(brimtal::launcher::launched_layout(), std::nullopt);
    env.set("BRIMTAL_LAUNCHED", "");
    auto executable = brimtal::launcher::own_executable();
    ASSERT_TRUE(executable);
    // This test program lies deep enough for its third ancestor to be the root.
    auto launched = brimtal::launcher::launched_layout();
    ASSERT_TRUE(launched);
    // The first step up takes off the file name, the other two a folder each, so /a/b/c/program
    // gives /a.
    EXPECT_EQ(launched->root, executable->parent_path().parent_path().parent_path());
    EXPECT_EQ(launched->platform, update::layout::Platform::Other);
}

} // namespace

} // namespace small_files_test
