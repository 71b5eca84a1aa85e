// The whole browser with a decoder that keeps its recording waiting in the
// core, on a recording larger than its pipe: one that never reads its
// input, one that reads a byte a second. The recording's end is still
// looked at soon after its last piece went, and the tab says that it gave
// no page.
#include "core/tests/browser_run_fixture.hpp"
#include "core/tests/browser_run_support.hpp"
#include "core/trusted_core/local_source.hpp"
#include "core/trusted_core/timers.hpp"

#include <cstdio>

namespace browser_run_test {

namespace {

namespace tc = brimtal::trusted_core;

// The recording: bare packets, so its pieces go at the local pace.
constexpr std::string_view RECORDING = "t42/vbit2-qtm-examples-10s-bitreversed.t42";
// The end is to be told within this long of the recording's last piece.
constexpr std::chrono::seconds TOLD_WITHIN { 10 };

// The least time from a local source's first piece to its last: one piece
// of the detection's bytes, then one of FEED_PIECE_BYTES a tick.
std::chrono::milliseconds least_feeding_time(std::uintmax_t size)
{
    const std::uintmax_t after_first = size > tc::FIRST_PIECE_BYTES ? size - tc::FIRST_PIECE_BYTES : 0;
    const std::uintmax_t ticks = (after_first + tc::FEED_PIECE_BYTES - 1) / tc::FEED_PIECE_BYTES;
    return std::chrono::duration_cast<std::chrono::milliseconds>(tc::TICK_PERIOD)
        * static_cast<long long>(ticks);
}

bool is_line(std::string_view l, std::string_view text)
{
    return l == text || l.ends_with(": " + std::string(text));
}

struct Case {
    const char* name;
    const char* decoder;
};

} // namespace

// However slowly its decoder takes the pieces waiting for it, the tab of a
// recording that gave no page says so within 10 s of the last piece going
// out: the time between the decoder's first input and the notice, less the
// least time the pieces take to go, bounds that from above.
TEST_F(BrowserRun, ARecordingsEndIsToldSoonAfterItsLastPieceHoweverSlowlyItsDecoderReads)
{
    SKIP_WITHOUT_TESTDATA(RECORDING);
    const Case cases[] = {
        { "stalled-decoder", BRIMTAL_STALLED_DECODER },
        { "trickling-decoder", BRIMTAL_TRICKLING_DECODER },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // Each run from a new home: nothing of the last run's session.
        fs::remove_all(root / "home");
        for (const char* folder : { "home/config", "home/data", "home/cache" })
            fs::create_directories(root / folder);
        const fs::path recording = root / "recording.t42";
        fs::remove(recording);
        fs::copy_file(brimtal_base::testing::testdata_path(RECORDING), recording);
        const std::uintmax_t size = fs::file_size(recording);
        // Larger than a pipe, so that most of it waits in the core.
        ASSERT_GT(size, 4 * tc::END_LOOK_PROGRESS_BYTES);
        const std::chrono::milliseconds feeding = least_feeding_time(size);

        const fs::path programs = programs_with({ { "brimtal-decoder", fs::path(c.decoder) } });
        auto browser = start({ recording.native() }, name, programs / "brimtal");
        run::Screen screen(display->name());
        ASSERT_TRUE(screen.is_open());
        const auto window = screen.wait_window(WAIT);
        ASSERT_TRUE(window.has_value()) << browser->all_text();

        const auto input = browser->wait_for(
            [](std::string_view l) { return is_line(l, "stalled decoder: its input came"); }, WAIT);
        ASSERT_TRUE(input) << browser->all_text();
        // The pieces take `feeding` at least; the end is then looked at
        // within TOLD_WITHIN, and the machine may be slow.
        const std::string wanted = "\"" + std::string(tc::READ_WITHOUT_PAGES) + "\"";
        const auto told = browser->wait_for(
            [&](std::string_view l) {
                return l.starts_with("brimtal-interface: at ") && contains(l, " ms: notice ")
                    && l.ends_with(wanted);
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(feeding + TOLD_WITHIN + 2 * WAIT),
            input->number + 1);
        ASSERT_TRUE(told) << "the recording's end was never told\n" << browser->all_text();
        const auto after_last_piece
            = std::chrono::duration_cast<std::chrono::milliseconds>(told->at - input->at) - feeding;
        std::printf(
            "%s: the end told at most %lld ms after the recording's last piece (%lld ms from the first)\n",
            name.c_str(), static_cast<long long>(after_last_piece.count()),
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(told->at - input->at).count()));
        std::fflush(stdout);
        EXPECT_LE(after_last_piece, TOLD_WITHIN) << browser->all_text();
        // One decoder all along: it was never given up or replaced.
        EXPECT_EQ(count_lines(*browser, "stalled decoder: started"), 1u) << browser->all_text();

        shoot_at_rest(*browser, screen, *window, name, told->number + 1);
        const std::vector<pid_t> seen = browser->descendants();
        ASSERT_TRUE(screen.close(*window));
        expect_clean_end(*browser, seen);
    }
}

} // namespace browser_run_test
