// libzvbi as the reference of the decoder's whole path: zvbi_recording and
// decoder_recording run as processes on the same recordings, and libzvbi
// keeps about as many pages 100 to 899 as the decoder stores (a clock that
// libzvbi took for lost frames once had it keep none).
#include "brimtal_base/testing/testdata.hpp"
#include "decoder/testing/comparison.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zvbi_comparison_test {

namespace {

namespace fs = std::filesystem;
namespace comparison = decoder::testing;

// How far apart the two counts may be: the programs differ a little in
// what they take for a whole page.
constexpr std::size_t PAGES_APART = 4;

// The pages the decoder stores of each recording, at least (libzvbi
// keeping none was how a wrong clock showed).
struct Expected {
    std::string_view name;
    std::size_t least_pages;
};
constexpr std::array EXPECTED {
    Expected { "teefax", 2000 },
    Expected { "qtm", 20 },
    Expected { "arte", 100 },
};

struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("brimtal-zvbi-comparison-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

TEST(ZvbiComparison, LibzvbiKeepsAboutAsManyPagesAsTheDecoderStores)
{
#ifndef BRIMTAL_ZVBI_RECORDING_EXE
    SKIP_FOR_MISSING("missing library libzvbi, so no zvbi_recording (scripts/setup installs libzvbi-dev)");
#else
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror", "t42/vbit2-qtm-examples-10s-bitreversed.t42",
                          "pes/tsduck-test012-arte-fr.pes");
    const TempFolder folder;
    for (std::size_t i = 0; i < comparison::COMPARED_SOURCES.size(); ++i) {
        const auto& source = comparison::COMPARED_SOURCES[i];
        SCOPED_TRACE(std::string(source.name));
        const auto path = comparison::write_compared_recording(source, BRIMTAL_TESTDATA_DIR, folder.path);
        ASSERT_TRUE(path.has_value());
        const auto zvbi = comparison::run_whole({ BRIMTAL_ZVBI_RECORDING_EXE, path->native() });
        const auto ours = comparison::run_whole({ BRIMTAL_DECODER_RECORDING_EXE, path->native() });
        ASSERT_EQ(zvbi.status, 0) << zvbi.output;
        ASSERT_EQ(ours.status, 0) << ours.output;
        const auto kept = comparison::zvbi_pages(zvbi.output);
        const auto stored = comparison::decoder_pages(ours.output);
        ASSERT_TRUE(kept.has_value()) << zvbi.output;
        ASSERT_TRUE(stored.has_value()) << ours.output;
        EXPECT_GE(*stored, EXPECTED[i].least_pages) << ours.output;
        EXPECT_LE(*kept > *stored ? *kept - *stored : *stored - *kept, PAGES_APART)
            << "libzvbi kept " << *kept << ", the decoder stored " << *stored;
        // About every page libzvbi kept, it drew.
        const auto drawn = comparison::zvbi_drawn(zvbi.output);
        ASSERT_TRUE(drawn.has_value()) << zvbi.output;
        EXPECT_LE(*kept - std::min(*drawn, *kept), PAGES_APART) << zvbi.output;
    }
#endif
}

} // namespace

} // namespace zvbi_comparison_test
