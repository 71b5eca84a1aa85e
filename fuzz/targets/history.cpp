// The history file: whatever the reader keeps, the writer writes and the
// reader reads back to the same rows (the writer puts them oldest first);
// loading leaves the file alone.
#include "core/history/history.hpp"

#include "fuzz/support/kept_file.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using brimtal::history::History;
    // The loader hands the reader the file's bytes with every byte that is
    // not UTF-8 replaced; raw bytes go in too, and must not break it.
    const std::string_view raw = fuzz::as_text(data, size);
    (void)History::read(raw);
    const std::string decoded = protocol::text::decode_lossy(std::span(data, size));
    const std::string_view text = decoded;
    const brimtal::history::Loaded first = History::read(text);
    fuzz::check_report(first.dropped);
    for (const auto& row : first.history.rows)
        FUZZ_CHECK(fuzz::valid_utf8(row.address), "an address is not UTF-8");
    FUZZ_CHECK(first.history.index.size() == first.history.rows.size(), "the index does not match the rows");
    const std::string written = first.history.text();
    const brimtal::history::Loaded again = History::read(written);
    FUZZ_CHECK(again.dropped.count() == 0, "the written history does not read back whole");
    // The file keeps rows oldest first, whatever order they were read in.
    const auto in_order = [](std::vector<brimtal::history::Row> rows) {
        std::ranges::sort(rows, {},
            [](const brimtal::history::Row& row) { return std::tie(row.time, row.day, row.address); });
        return rows;
    };
    FUZZ_CHECK(in_order(again.history.rows) == in_order(first.history.rows),
        "the written history reads back to other rows");
    FUZZ_CHECK(again.history.text() == written, "the history text changed on a second round");
    // The searches run over whatever was read.
    (void)first.history.query("a");
    (void)first.history.suggest("h", 8);
    (void)first.history.completion("ht");
    if (fuzz::through_the_file(raw)) {
        fuzz::check_load_keeps_file(
            brimtal::history::FILE_NAME, raw, [&](const std::filesystem::path& folder) {
                const auto loaded = History::load(folder);
                FUZZ_CHECK(loaded.has_value(), "a readable history file failed to load");
                FUZZ_CHECK(
                    loaded->history.rows == first.history.rows, "loading gave other rows than reading");
            });
    }
    return 0;
}
