#include "core/launcher/source.hpp"
#include "source_fixture.hpp"
#include "update/testing/env_guard.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace source_test {

namespace {

using brimtal::launcher::MAX_SOURCE_BYTES;
using brimtal::launcher::NotAChannel;
using brimtal::launcher::read_source;
using brimtal::launcher::read_source_at;
using brimtal::launcher::SourceRules;
using brimtal::testing::Bytes;
using brimtal::testing::bytes_of;
using brimtal::testing::concat;
using brimtal::testing::t42_stream;
using update::testing::EnvGuard;
using update::testing::TempFolder;
using update::testing::write_file;

const SourceRules NO_RULES {};

std::expected<Bytes, NotAChannel> read_at(
    const std::filesystem::path& path, const SourceRules& rules = NO_RULES)
{
    return read_source_at(path.string(), rules);
}

class SourceReading : public ::testing::Test {
protected:
    TempFolder temp;
    const Bytes stream = t42_stream(400, 'a');
    const Bytes other_stream = t42_stream(350, 'k');
};

TEST_F(SourceReading, OneStreamFileComesBackWhole)
{
    write_file(temp / "a.t42", stream);
    EXPECT_EQ(read_at(temp / "a.t42"), stream);
    // Name and extension do not matter, the contents do.
    write_file(temp / "recording", stream);
    EXPECT_EQ(read_at(temp / "recording"), stream);
    // A path with dot components and links reads the same file.
    std::filesystem::create_directory(temp / "sub");
    std::filesystem::create_symlink(temp / "a.t42", temp / "sub/link.t42");
    EXPECT_EQ(read_at(temp / "sub/../sub/link.t42"), stream);
}

// Detection judges a file by its first 13,500 bytes and nothing after them.
TEST_F(SourceReading, OnlyTheFirstBytesAreJudged)
{
    const Bytes junk(20'000, 0x00);
    Bytes stream_then_junk = t42_stream(322); // 13,524 bytes
    stream_then_junk.insert(stream_then_junk.end(), junk.begin(), junk.end());
    Bytes junk_then_stream(13'500, 0x00);
    junk_then_stream.insert(junk_then_stream.end(), stream.begin(), stream.end());
    write_file(temp / "a", stream_then_junk);
    write_file(temp / "b", junk_then_stream);
    EXPECT_EQ(read_at(temp / "a"), stream_then_junk);
    EXPECT_FALSE(read_at(temp / "b"));
    std::filesystem::create_directory(temp / "folder");
    write_file(temp / "folder/a", stream_then_junk);
    write_file(temp / "folder/b", junk_then_stream);
    EXPECT_EQ(read_at(temp / "folder"), concat({ &stream_then_junk }));
}

TEST_F(SourceReading, EveryOtherKindOfPathIsRefusedWithTheOneText)
{
    write_file(temp / "notes.txt", "Shopping list\nmilk\n");
    write_file(temp / "empty", "");
    write_file(temp / "a.t42", stream);
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    for (std::string path : { (temp / "notes.txt").string(), (temp / "empty").string(),
             (temp / "missing").string(), (temp / "pipe").string(), std::string("/dev/null"), std::string(),
             (temp / "a.t42").string() + std::string(1, '\0') + "x" }) {
        auto result = read_source_at(path, NO_RULES);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().display(), "not a channel this browser can open");
    }
}

TEST_F(SourceReading, NamedPipeInPlaceOfAFileNeverBlocks)
{
    // Nobody writes to the pipe: opening it for reading would wait forever.
    ASSERT_EQ(::mkfifo((temp / "pipe.t42").c_str(), 0600), 0);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(read_at(temp / "pipe.t42"));
    EXPECT_FALSE(brimtal::launcher::open_checked(temp / "pipe.t42", NO_RULES, MAX_SOURCE_BYTES));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(SourceReading, OpenCheckedRefusesLinksAnywhereInThePath)
{
    write_file(temp / "a.t42", stream);
    std::filesystem::create_directory(temp / "real");
    write_file(temp / "real/b.t42", other_stream);
    std::filesystem::create_symlink(temp / "a.t42", temp / "link.t42");
    std::filesystem::create_directory_symlink(temp / "real", temp / "folder-link");
    EXPECT_EQ(brimtal::launcher::open_checked(temp / "a.t42", NO_RULES, MAX_SOURCE_BYTES), stream);
    EXPECT_FALSE(brimtal::launcher::open_checked(temp / "link.t42", NO_RULES, MAX_SOURCE_BYTES));
    EXPECT_FALSE(brimtal::launcher::open_checked(temp / "folder-link/b.t42", NO_RULES, MAX_SOURCE_BYTES));
    // A file over the limit is refused, never cut short.
    EXPECT_FALSE(brimtal::launcher::open_checked(temp / "a.t42", NO_RULES, stream.size() - 1));
    EXPECT_EQ(brimtal::launcher::open_checked(temp / "a.t42", NO_RULES, stream.size()), stream);
}

TEST_F(SourceReading, BookmarkFilesAreReadAlone)
{
    const Bytes netscape = bytes_of("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n");
    const Bytes own = bytes_of("brimtal-bookmarks 1\nbookmark\t3\t1\tNews\thttps://example.org/\n");
    write_file(temp / "bookmarks.html", netscape);
    write_file(temp / "bookmarks.txt", own);
    EXPECT_EQ(read_at(temp / "bookmarks.html"), netscape);
    EXPECT_EQ(read_at(temp / "bookmarks.txt"), own);

    // In a folder they are passed over: a folder is a channel, never a bookmark file.
    std::filesystem::create_directory(temp / "folder");
    write_file(temp / "folder/bookmarks.html", netscape);
    write_file(temp / "folder/bookmarks.txt", own);
    EXPECT_FALSE(read_at(temp / "folder"));
    write_file(temp / "folder/c.t42", stream);
    EXPECT_EQ(read_at(temp / "folder"), concat({ &stream }));
}

TEST_F(SourceReading, FolderGivesItsStreamsInNameOrderEachEndedByALineFeed)
{
    std::filesystem::create_directory(temp / "folder");
    // Made in this order, so most file systems list b first.
    write_file(temp / "folder/b.t42", other_stream);
    write_file(temp / "folder/a.t42", stream);
    write_file(temp / "folder/notes.txt", "not a stream\n");
    std::filesystem::create_directory(temp / "folder/sub");
    write_file(temp / "folder/sub/c.t42", stream);
    EXPECT_EQ(read_at(temp / "folder"), concat({ &stream, &other_stream }));
}

TEST_F(SourceReading, FolderPassesOverLinksPipesAndSubFolders)
{
    std::filesystem::create_directories(temp / "folder/sub");
    write_file(temp / "elsewhere.t42", stream);
    std::filesystem::create_symlink(temp / "elsewhere.t42", temp / "folder/link.t42");
    ASSERT_EQ(::mkfifo((temp / "folder/pipe.t42").c_str(), 0600), 0);
    write_file(temp / "folder/sub/inner.t42", stream);
    EXPECT_FALSE(read_at(temp / "folder"));
    write_file(temp / "folder/z.t42", other_stream);
    EXPECT_EQ(read_at(temp / "folder"), concat({ &other_stream }));
}

TEST_F(SourceReading, FolderOfNothingReadableIsRefused)
{
    std::filesystem::create_directory(temp / "empty");
    EXPECT_FALSE(read_at(temp / "empty"));
    std::filesystem::create_directory(temp / "texts");
    write_file(temp / "texts/a.txt", "hello\n");
    write_file(temp / "texts/b.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    write_file(temp / "texts/zero", "");
    EXPECT_FALSE(read_at(temp / "texts"));
}

TEST_F(SourceReading, HiddenBelowHomeIsRefusedHiddenElsewhereIsRead)
{
    std::filesystem::create_directories(temp / "home/recordings/.hidden");
    std::filesystem::create_directories(temp / "media/.hidden");
    write_file(temp / "home/recordings/.hidden/a.t42", stream);
    write_file(temp / "home/recordings/.b.t42", other_stream);
    write_file(temp / "home/recordings/a.t42", stream);
    write_file(temp / "media/.hidden/a.t42", stream);
    SourceRules rules = brimtal::launcher::canonical_in(temp / "home", {});
    EXPECT_FALSE(read_at(temp / "home/recordings/.hidden/a.t42", rules));
    EXPECT_FALSE(read_at(temp / "home/recordings/.b.t42", rules));
    EXPECT_EQ(read_at(temp / "media/.hidden/a.t42", rules), stream);
    // The hidden file in a folder below home is passed over.
    EXPECT_EQ(read_at(temp / "home/recordings", rules), concat({ &stream }));
    // A link from outside home into a hidden folder is refused by its target.
    std::filesystem::create_directory_symlink(temp / "home/recordings/.hidden", temp / "media/visible");
    EXPECT_FALSE(read_at(temp / "media/visible/a.t42", rules));
}

TEST_F(SourceReading, ProtectedFoldersOfTheEnvironmentAlsoThroughLinks)
{
    for (const char* folder : { "home/Library", "config/brimtal", "cache", "outside" })
        std::filesystem::create_directories(temp / folder);
    EnvGuard env;
    env.set("HOME", (temp / "home").string());
    env.set("XDG_CONFIG_HOME", (temp / "config").string());
    env.set("XDG_CACHE_HOME", (temp / "cache").string());
    env.unset("XDG_DATA_HOME");
    env.unset("XDG_STATE_HOME");
    env.unset("BRIMTAL_LAUNCHED");

    write_file(temp / "outside/a.t42", stream);
    EXPECT_EQ(read_source((temp / "outside/a.t42").string()), stream);
    for (const char* inside : { "config/brimtal/a.t42", "home/Library/a.t42", "cache/a.t42" }) {
        write_file(temp / inside, stream);
        EXPECT_FALSE(read_source((temp / inside).string())) << inside;
        auto link
            = temp / "outside" / (std::string("link-") + std::to_string(std::hash<std::string> {}(inside)));
        std::filesystem::create_symlink(temp / inside, link);
        EXPECT_FALSE(read_source(link.string())) << "link to " << inside;
    }
    // The settings folder itself, as a folder of streams.
    EXPECT_FALSE(read_source((temp / "config/brimtal").string()));

    for (const char* system : { "/etc/hostname", "/proc/self/environ", "/etc", "/proc/self/mem" }) {
        EXPECT_FALSE(read_source(system)) << system;
        auto link
            = temp / "outside" / (std::string("sys-") + std::to_string(std::hash<std::string> {}(system)));
        std::filesystem::create_symlink(system, link);
        EXPECT_FALSE(read_source(link.string())) << "link to " << system;
    }
}

// Detection sees only the first 13,500 bytes, so a real recording repeated
// to the size limit is a stream.
TEST_F(SourceReading, OneFileOfExactlyTheLimitIsReadOneByteMoreIsNot)
{
    Bytes big;
    big.reserve(MAX_SOURCE_BYTES + 1);
    while (big.size() < MAX_SOURCE_BYTES + 1)
        big.insert(big.end(), stream.begin(), stream.end());
    big.resize(MAX_SOURCE_BYTES);
    write_file(temp / "limit.t42", big);
    auto read = read_at(temp / "limit.t42");
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == big);
    big.push_back(0x20);
    write_file(temp / "over.t42", big);
    EXPECT_FALSE(read_at(temp / "over.t42"));
}

TEST_F(SourceReading, FolderFilesThatDoNotFitArePassedOverWhole)
{
    constexpr std::size_t FORTY_MIB = 40 * 1024 * 1024;
    Bytes big;
    big.reserve(FORTY_MIB);
    while (big.size() < FORTY_MIB)
        big.insert(big.end(), stream.begin(), stream.end());
    big.resize(FORTY_MIB);
    std::filesystem::create_directory(temp / "folder");
    write_file(temp / "folder/a.t42", big);
    write_file(temp / "folder/b.t42", big);
    write_file(temp / "folder/c.t42", other_stream);
    auto read = read_at(temp / "folder");
    ASSERT_TRUE(read);
    Bytes expected = concat({ &big, &other_stream });
    EXPECT_EQ(read->size(), expected.size());
    EXPECT_TRUE(*read == expected);
}

} // namespace

} // namespace source_test
