// Inputs far larger than any real one: each is refused or read in memory
// that does not grow with it, and no kept file is lost.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/cookies/file.hpp"
#include "core/cookies/store.hpp"
#include "decoder/netscape.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace limits_test {

namespace {

namespace automatic = brimtal_formats::detect::automatic;
namespace item = brimtal_formats::item;
using brimtal_base::testing::allocation_count;

constexpr std::size_t TWENTY_MB = 20'000'000;
constexpr std::size_t CHUNK_BYTES = 65'536;

// Feeds `total` bytes made by `fill` chunk by chunk; gives the allocations
// made while reading and the number of items.
template <typename Fill> std::pair<std::size_t, std::size_t> read_made_stream(std::size_t total, Fill fill)
{
    // One buffer serves the whole stream and is refilled in place, so the memory the test itself
    // uses does not depend on `total`.
    std::vector<std::uint8_t> chunk(CHUNK_BYTES);
    std::size_t items = 0;
    const auto sink = [&](const item::Item&) { ++items; };
    automatic::AutoReader reader(automatic::Options {});
    // Counting starts once the buffer and the reader exist, so what they allocate when made is
    // left out. What `fill`, `feed`, the sink and `finish` do is inside the count, so a `fill`
    // that allocates would spoil a test that expects zero.
    const std::size_t before = allocation_count();
    // Whole chunks are fed, so the total is rounded up: 20,000,000 bytes become 306 chunks, or
    // 20,054,016 bytes.
    for (std::size_t done = 0; done < total; done += chunk.size()) {
        fill(chunk, done);
        reader.feed(chunk, sink);
    }
    reader.finish(sink);
    return { allocation_count() - before, items };
}

TEST(Limits, PageFileWithOneTwentyMegabyteLine)
{
    const auto [allocations, items]
        = read_made_stream(TWENTY_MB, [](std::vector<std::uint8_t>& chunk, std::size_t done) {
              std::fill(chunk.begin(), chunk.end(), std::uint8_t('x'));
              // Only the first chunk gets the header, written over the x's already there. No later
              // byte is a line end, so the OL line runs on to the end of the stream.
              if (done == 0) {
                  // These 14 characters fit inside the string object in the common standard
                  // libraries. A longer header could allocate here, within the counted stretch.
                  const std::string start = "PN,10000\nOL,1,";
                  std::copy(start.begin(), start.end(), chunk.begin());
              }
          });
    EXPECT_EQ(allocations, 0U);
    // Shows that the reader made something of the stream and did not reach zero allocations by
    // ignoring it.
    EXPECT_GT(items, 0U);
}

TEST(Limits, TwentyMegabytesOfRandomBytes)
{
    // The fixed seed gives the same bytes in each run. The generator lives outside the lambda, so
    // each chunk continues the sequence instead of repeating the first.
    std::mt19937 rng(83);
    const auto [allocations, items]
        = read_made_stream(TWENTY_MB, [&](std::vector<std::uint8_t>& chunk, std::size_t) {
              for (std::uint8_t& b : chunk)
                  b = static_cast<std::uint8_t>(rng());
          });
    EXPECT_EQ(allocations, 0U);
    (void)items;
}

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        // mkdtemp writes the name it chose over the X's, so it needs a string of its own that it
        // may change.
        std::string pattern = (std::filesystem::temp_directory_path() / "brimtal-limits-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder()
    {
        std::error_code e;
        // The error_code form reports a failed removal without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::filesystem::remove_all(path, e);
    }
};

TEST(Limits, BookmarksFileOverItsLimitIsRefusedAndKept)
{
    Folder folder;
    const auto file = folder.path / "bookmarks.txt";
    {
        std::string text
            = "brimtal-bookmarks 1\nfolder\t1\t0\tBookmarks bar\nfolder\t2\t0\tOther bookmarks\n";
        const std::string line = "bookmark\t3\t1\tName\thttps://example.org/\n";
        text.reserve(brimtal::bookmarks::FILE_LIMIT_BYTES + 1'000'000);
        // Stops less than one 39-byte line past the limit plus 900,000, which stays inside the
        // reserved space, so the text is never moved while it grows.
        while (text.size() <= brimtal::bookmarks::FILE_LIMIT_BYTES + 900'000)
            text += line;
        // The stream closes at the end of this block, so the whole file is written out before its
        // size is taken and it is loaded.
        std::ofstream out(file, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const auto size = std::filesystem::file_size(file);
    const auto loaded = brimtal::bookmarks::Bookmarks::load(folder.path);
    ASSERT_TRUE(loaded);
    // The load succeeds with the default tree, and the refused file counts as one loss, however
    // many lines it holds.
    EXPECT_EQ(loaded->dropped.count(), 1U);
    EXPECT_EQ(loaded->bookmarks, brimtal::bookmarks::Bookmarks::default_tree());
    EXPECT_EQ(std::filesystem::file_size(file), size);
}

// A field of /proc/self/status, in kB.
std::size_t status_kb(std::string_view field)
{
    // The field is given with its colon, because the number is read from whatever follows it:
    // "VmRSS: 5120 kB" gives 5120, as stoul skips the blanks and stops before the unit.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
    // ADD_FAILURE marks the test as failed but lets it run on, which a function that returns a
    // value needs.
    ADD_FAILURE() << "no " << field << " in /proc/self/status";
    return 0;
}

TEST(Limits, NetscapeBookmarksOfTwentyFiveMegabytesReadInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
    namespace netscape = decoder::netscape;
    // Links with inline icons, as real exports carry, and a list opened
    // every 50 links and never closed: far more entries than are kept, and
    // lists nested far deeper than folders may be.
    std::string file = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    const std::string link = "<DT><A HREF=\"https://tv.example/news/#100\" ICON=\"data:image/png;base64,"
        + std::string(2'000, 'A') + "\">News</A>\n";
    // The 30 spare bytes cover the 27-byte folder line, so neither kind of line can take the file
    // past 25,000,000 bytes. Each round of 50 is one folder line and 49 links, which makes about
    // 245 open lists and 12,000 links.
    for (std::size_t n = 0; file.size() + link.size() + 30 < 25'000'000; ++n)
        file += n % 50 == 0 ? "<DT><H3>Folder</H3><DL><p>\n" : link;
    // A file over this limit could be refused for its size alone, and the reading would not be
    // measured.
    ASSERT_LE(file.size(), netscape::MAX_FILE_BYTES);
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(file.data()), file.size());

    // Without this the peak would still hold what building the file took. The temporary stream
    // closes at the end of the statement, so the write is done before the first measurement.
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
    // The file is already in memory here, so the difference from the peak leaves it out.
    const std::size_t before_kb = status_kb("VmRSS:");
    const auto read = netscape::read(bytes);
    const std::size_t peak_kb = status_kb("VmHWM:");
    ASSERT_TRUE(read);
    // EndFolder entries only close a folder and are not counted against the limit.
    const auto kept = std::ranges::count_if(read->entries, [](const auto& entry) {
        return !std::holds_alternative<protocol::decoder::bookmarks::EndFolder>(entry);
    });
    EXPECT_EQ(std::size_t(kept), netscape::MAX_ENTRIES);
    EXPECT_GT(read->skipped, 2'000U);
    // The file's 25 MB are never copied: what the read holds is its entries.
    EXPECT_LT(peak_kb - before_kb, 8'192U);
}

TEST(Limits, CookieFileCutAtEveryByteNeverOpens)
{
    using namespace brimtal::cookies;
    std::array<std::uint8_t, file::KEY_BYTES> key {};
    key.fill(9);
    Store store;
    const auto channel = Channel::of("https://tv.example/news/");
    ASSERT_TRUE(channel);
    const Request request { channel->host, "/news/", true };
    // Stored and exported at the same second, the cookie still has its 1,000 seconds to live, so
    // the export does not find it expired.
    ASSERT_TRUE(store.store(Jars::Kept, *channel, request, "k=v; Max-Age=1000", 1'700'000'000));
    const std::string inner = store.export_text(1'700'000'000);
    const auto sealed = file::seal(key, inner);
    ASSERT_TRUE(sealed);
    // The uncut file has to open first; otherwise a wrong key or a bad seal would make every
    // refusal below pass for the wrong reason.
    EXPECT_EQ(file::open(key, *sealed), inner);
    // Runs from the empty text to one byte short of the whole.
    for (std::size_t cut = 0; cut < sealed->size(); ++cut)
        ASSERT_FALSE(file::open(key, std::string_view(*sealed).substr(0, cut))) << "cut at " << cut;
}

} // namespace

} // namespace limits_test
