// Another browser's bookmark file read in the decoder: 10,000 folders and
// links (100 folders of 99 links), with and without the inline icons real
// exports carry, which fill the file to nearly its 24 MiB limit.
#include "decoder/netscape.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <string>

namespace {

std::string exported(std::size_t icon_bytes)
{
    std::string file = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    const std::string icon(icon_bytes, 'A');
    for (int folder = 0; folder < 100; ++folder) {
        file += fmt::format("    <DT><H3 ADD_DATE=\"1700000000\">Folder {} &amp; more</H3>\n    <DL><p>\n", folder);
        for (int link = 0; link < 99; ++link)
            file += fmt::format("        <DT><A HREF=\"https://channel{}.example/tv/#{}\" ADD_DATE=\"1700000000\" "
                                "ICON=\"data:image/png;base64,{}\">Channel {} page {}</A>\n",
                folder, 100 + link, icon, folder, link);
        file += "    </DL><p>\n";
    }
    file += "</DL><p>\n";
    return file;
}

void read_file(benchmark::State& state, const std::string& file)
{
    const std::span<const std::uint8_t> bytes { reinterpret_cast<const std::uint8_t*>(file.data()), file.size() };
    for (auto _ : state) {
        auto read = decoder::netscape::read(bytes);
        if (!read || read->skipped != 0 || read->entries.size() != 10'100) state.SkipWithError("the file was not read whole");
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_NetscapeReadWithIcons(benchmark::State& state)
{
    // About 24 MiB.
    const std::string file = exported(2'350);
    read_file(state, file);
}
BENCHMARK(BM_NetscapeReadWithIcons)->Unit(benchmark::kMillisecond);

void BM_NetscapeReadLinksOnly(benchmark::State& state)
{
    const std::string file = exported(0);
    read_file(state, file);
}
BENCHMARK(BM_NetscapeReadLinksOnly)->Unit(benchmark::kMillisecond);

} // namespace
