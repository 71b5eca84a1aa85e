// The settings file: whatever the reader keeps, the writer writes and the
// reader reads back to the same value; loading leaves the file alone.
#include "core/settings/settings.hpp"

#include "fuzz/support/kept_file.hpp"
#include "protocol/text.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using brimtal::settings::Settings;
    // The loader hands the reader the file's bytes with every byte that is
    // not UTF-8 replaced; raw bytes go in too, and must not break it.
    const std::string_view raw = fuzz::as_text(data, size);
    (void)Settings::read(raw);
    const std::string decoded = protocol::text::decode_lossy(std::span(data, size));
    const std::string_view text = decoded;
    const Settings::Read first = Settings::read(text);
    fuzz::check_report(first.dropped);
    FUZZ_CHECK(fuzz::valid_utf8(first.settings.home), "the home address is not UTF-8");
    const std::string written = first.settings.text();
    const Settings::Read again = Settings::read(written);
    FUZZ_CHECK(again.dropped.count() == 0, "the written settings do not read back whole");
    FUZZ_CHECK(again.settings == first.settings, "the written settings read back to another value");
    FUZZ_CHECK(again.settings.text() == written, "the settings text changed on a second round");
    if (fuzz::through_the_file(raw)) {
        fuzz::check_load_keeps_file(
            brimtal::settings::FILE_NAME, raw, [&](const std::filesystem::path& folder) {
                const auto loaded = Settings::load(folder);
                FUZZ_CHECK(loaded.has_value(), "a readable settings file failed to load");
                FUZZ_CHECK(loaded->settings == first.settings, "loading gave another value than reading");
            });
    }
    return 0;
}
