// Another browser's bookmarks as the bookmark reader reports them: the
// core's collector reads the reader's output, the entries become a tree,
// and the tree is imported into the user's. Promises checked: the collector
// keeps within its limits and accepts only bookmark entries ended by their
// count; every tree made, and the user's after the import, writes a
// bookmarks file that reads back whole to the same tree.
#include "core/bookmarks/bookmarks.hpp"
#include "core/trusted_core/bookmark_reading.hpp"
#include "core/trusted_core/event_channel.hpp"
#include "fuzz/support/check.hpp"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

namespace tc = brimtal::trusted_core;
using brimtal::bookmarks::Bookmarks;

void check_tree(const Bookmarks& tree, const char* what)
{
    for (const auto& [id, item] : tree.items) {
        FUZZ_CHECK(fuzz::valid_utf8(item.name), "a name is not UTF-8");
        if (item.address) FUZZ_CHECK(fuzz::valid_utf8(*item.address), "an address is not UTF-8");
    }
    const std::string written = tree.text();
    const brimtal::bookmarks::Loaded again = Bookmarks::read(written);
    if (again.dropped.count() != 0) std::fprintf(stderr, "fuzz: %s:\n%s\n", what, written.c_str());
    FUZZ_CHECK(again.dropped.count() == 0, "a tree's bookmarks file does not read back whole");
    FUZZ_CHECK_SAME_TEXT(
        again.bookmarks.text(), written, "a tree's bookmarks file reads back to another tree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader's output, from a file in memory; its input goes nowhere.
    const int output = ::memfd_create("bookmark-reader", MFD_CLOEXEC);
    FUZZ_CHECK(output >= 0, "no memory file");
    FUZZ_CHECK(::write(output, data, size) == static_cast<ssize_t>(size), "the memory file was not written");
    FUZZ_CHECK(::lseek(output, 0, SEEK_SET) == 0, "the memory file was not rewound");
    const int input = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    FUZZ_CHECK(input >= 0, "no /dev/null");
    auto result = tc::channel::make<tc::BookmarkReading>();
    const std::string file = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";
    tc::relay_bookmarks({ file.begin(), file.end() }, input, output, std::move(result.sender));
    auto reading = result.receiver->receive(std::chrono::steady_clock::now());
    FUZZ_CHECK(reading.has_value(), "the collector sent no result");
    if (!*reading) {
        FUZZ_CHECK(!reading->error().empty() && fuzz::valid_utf8(reading->error()), "a refusal says nothing");
        return 0;
    }
    const tc::BookmarksFound& found = **reading;
    FUZZ_CHECK(found.entries.size() <= tc::MAX_FOREIGN_BOOKMARKS, "too many entries collected");
    const brimtal::bookmarks::FromEntries made = Bookmarks::from_entries(found.entries);
    check_tree(made.bookmarks, "the entries' tree");
    // Into a tree that already holds a folder and a bookmark.
    Bookmarks mine;
    const auto folder = mine.add_folder(brimtal::bookmarks::BAR, "News");
    FUZZ_CHECK(folder.has_value(), "no folder");
    FUZZ_CHECK(mine.add(*folder, "Front", "https://tv.example/#100").has_value(), "no bookmark");
    const auto imported = mine.import(made.bookmarks);
    if (imported) check_tree(mine, "the tree after the import");
    return 0;
}
