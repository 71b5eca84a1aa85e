// The bookmarks file: whatever the reader keeps, the writer writes and the
// reader reads back to the same tree; loading leaves the file alone.
#include "core/bookmarks/bookmarks.hpp"

#include "fuzz/support/kept_file.hpp"
#include "protocol/text.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using brimtal::bookmarks::Bookmarks;
    // The loader hands the reader the file's bytes with every byte that is
    // not UTF-8 replaced; raw bytes go in too, and must not break it.
    const std::string_view raw = fuzz::as_text(data, size);
    (void)Bookmarks::read(raw);
    const std::string decoded = protocol::text::decode_lossy(std::span(data, size));
    const std::string_view text = decoded;
    const brimtal::bookmarks::Loaded first = Bookmarks::read(text);
    fuzz::check_report(first.dropped);
    const auto walked = first.bookmarks.walk();
    FUZZ_CHECK(walked.size() <= first.bookmarks.items.size() + 1, "the walk visits more than the items");
    for (const auto& [id, item] : first.bookmarks.items)
        FUZZ_CHECK(fuzz::valid_utf8(item.name), "a name is not UTF-8");
    const std::string written = first.bookmarks.text();
    const brimtal::bookmarks::Loaded again = Bookmarks::read(written);
    FUZZ_CHECK(again.dropped.count() == 0, "the written bookmarks do not read back whole");
    FUZZ_CHECK_SAME_TEXT(again.bookmarks.text(), written, "the written bookmarks read back to another tree");
    (void)first.bookmarks.search("a");
    (void)first.bookmarks.folders();
    if (fuzz::through_the_file(raw)) {
        fuzz::check_load_keeps_file(
            brimtal::bookmarks::FILE_NAME, raw, [&](const std::filesystem::path& folder) {
                const auto loaded = Bookmarks::load(folder);
                FUZZ_CHECK(loaded.has_value(), "a readable bookmarks file failed to load");
                FUZZ_CHECK_SAME_TEXT(
                    loaded->bookmarks.text(), written, "loading gave another tree than reading");
            });
    }
    return 0;
}
