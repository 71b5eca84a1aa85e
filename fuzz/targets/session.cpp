// The session file: whatever the reader keeps, the writer writes and the
// reader reads back to the same value; loading leaves the file alone.
#include "core/restore/session.hpp"

#include "fuzz/support/kept_file.hpp"
#include "protocol/text.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using brimtal::restore::Saved;
    // The loader hands the reader the file's bytes with every byte that is
    // not UTF-8 replaced; raw bytes go in too, and must not break it.
    const std::string_view raw = fuzz::as_text(data, size);
    (void)Saved::read(raw);
    const std::string decoded = protocol::text::decode_lossy(std::span(data, size));
    const std::string_view text = decoded;
    const Saved::Read first = Saved::read(text);
    fuzz::check_report(first.dropped);
    if (!first.saved) return 0;
    const Saved& saved = *first.saved;
    FUZZ_CHECK(saved.windows.size() <= brimtal::restore::MAX_WINDOWS, "too many windows");
    FUZZ_CHECK(saved.closed.size() <= brimtal::restore::MAX_CLOSED, "too many closed tabs");
    for (const auto& window : saved.windows) {
        FUZZ_CHECK(window.tabs.size() <= brimtal::restore::MAX_TABS, "too many tabs");
        for (const auto& tab : window.tabs) {
            FUZZ_CHECK(tab.entries.size() <= brimtal::restore::MAX_ENTRIES, "too many entries");
            for (const auto& entry : tab.entries) {
                FUZZ_CHECK(
                    fuzz::valid_utf8(entry.title) && entry.title.size() <= brimtal::restore::MAX_TITLE_BYTES,
                    "a title is not UTF-8 or too long");
                FUZZ_CHECK(fuzz::valid_utf8(entry.address), "an address is not UTF-8");
            }
        }
    }
    const std::string written = saved.text();
    const Saved::Read again = Saved::read(written);
    FUZZ_CHECK(again.dropped.count() == 0, "the written session does not read back whole");
    FUZZ_CHECK(again.saved && *again.saved == saved, "the written session reads back to another value");
    if (fuzz::through_the_file(raw)) {
        fuzz::check_load_keeps_file(
            brimtal::restore::FILE_NAME, raw, [&](const std::filesystem::path& folder) {
                const auto loaded = Saved::load(folder);
                FUZZ_CHECK(loaded.has_value(), "a readable session file failed to load");
                FUZZ_CHECK(loaded->saved.has_value() == first.saved.has_value(),
                    "loading gave another value than reading");
                FUZZ_CHECK_SAME_TEXT(
                    loaded->saved->text(), written, "loading gave another value than reading");
            });
    }
    return 0;
}
