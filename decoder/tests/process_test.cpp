// brimtal-decoder as a process: its start, options, exit status and error
// lines, and real recordings decoded into the frames that rendering gives.

#include "brimtal_base/testing/testdata.hpp"
#include "decoder_child.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace process_test {

namespace {

using decoder::testing::ChildRun;
using decoder::testing::first_line;
using decoder::testing::run_decoder;
using decoder::testing::to_decoder_bytes;
namespace to = protocol::decoder::to;

const std::vector<std::uint8_t> STARTED { 0x4E, 0, 0, 0, 0 };
const std::string CONFINED = "brimtal-decoder: confined: not confined";
const std::string USAGE = "brimtal-decoder: usage: brimtal-decoder [--store-pages 256 to 4096 | --bookmarks]";

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

TEST(DecoderProcess, StartsWithItsMessageAndQuitsWithNothingMore)
{
    const ChildRun run = run_decoder({}, to_decoder_bytes({ to::Quit {} }));
    EXPECT_EQ(run.out, STARTED);
    EXPECT_EQ(lines_of(run.err), std::vector<std::string> { CONFINED });
    EXPECT_EQ(run.status, 0);
}

TEST(DecoderProcess, TheEndOfInputEndsItCleanly)
{
    const ChildRun run = run_decoder({}, {});
    EXPECT_EQ(run.out, STARTED);
    EXPECT_EQ(run.status, 0);
}

TEST(DecoderProcess, WrongOptionsPrintTheUsageLineAfterTheConfinementLine)
{
    const std::vector<std::vector<std::string>> wrong {
        { "--store-pages", "255" }, { "--store-pages", "4097" }, { "--store-pages" }, { "--store-pages", "3a0" },
        { "--BOOKMARKS" }, { "--bookmarks", "x" }, { "--store-pages", "-300" }, { "--store-pages", " 300" },
        { "--store-pages", "+" }, { "--store-pages", "" }, { "--store-pages", "99999999999999999999999" },
        { "--pages", "300" }, { "--format", "0,1,0" }, { "--format", "0,1,0", "--store-pages", "300" },
    };
    for (const auto& arguments : wrong) {
        const ChildRun run = run_decoder(arguments, to_decoder_bytes({ to::Quit {} }));
        std::string shown;
        for (const std::string& argument : arguments)
            shown += " '" + argument + "'";
        EXPECT_EQ(lines_of(run.err), (std::vector<std::string> { CONFINED, USAGE })) << shown;
        EXPECT_TRUE(run.out.empty()) << shown;
        EXPECT_EQ(run.status, 1) << shown;
    }
}

TEST(DecoderProcess, AcceptedSlotCountsRun)
{
    const std::vector<std::vector<std::string>> accepted {
        { "--store-pages", "256" }, { "--store-pages", "4096" }, { "--store-pages", "+300" },
        { "--store-pages", "300", "x" }, { "--store-pages", "300", "--format" },
        { "--store-pages", "300", "--format", "0,1,0" }, { "--store-pages", "300", "x", "--format", "9" },
    };
    for (const auto& arguments : accepted) {
        const ChildRun run = run_decoder(arguments, to_decoder_bytes({ to::Quit {} }));
        EXPECT_EQ(run.out, STARTED) << arguments[1];
        EXPECT_EQ(run.status, 0) << arguments[1];
    }
}

// A recording of packets is decided by its first 13,500 bytes: a first
// piece that holds them is read at once, and the pages it completes are
// announced before any more comes; four pieces of 2,688 bytes wait in the
// detection buffer. (The core's first piece of a recording is that long.)
TEST(DecoderProcess, AFirstPieceOfTheDetectionWindowIsReadAtOnce)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-bitreversed.t42");
    const std::string path = brimtal_base::testing::testdata_path("t42/vbit2-qtm-examples-10s-bitreversed.t42");
    const auto input_of = [&](std::vector<std::size_t> sizes) {
        std::ifstream in(path, std::ios::binary);
        std::vector<protocol::decoder::ToDecoder> messages { to::View { 0x100, false, false, false, std::nullopt } };
        for (const std::size_t size : sizes) {
            std::vector<std::uint8_t> piece(size);
            in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
            EXPECT_TRUE(in);
            messages.push_back(to::Data { std::move(piece) });
        }
        // The end of input ends the decoder without reading the stream's end.
        return to_decoder_bytes(messages);
    };
    const auto pages_added = [](const ChildRun& run) {
        std::size_t added = 0;
        for (const auto& message : decoder::testing::from_decoder_messages(run.out))
            added += std::holds_alternative<protocol::decoder::from::PageAdded>(message) ? 1 : 0;
        return added;
    };
    const ChildRun whole_window = run_decoder({ "--store-pages", "256" }, input_of({ 13'500 }));
    EXPECT_EQ(whole_window.status, 0) << whole_window.err;
    EXPECT_GT(pages_added(whole_window), 0u);
    const ChildRun short_pieces = run_decoder({ "--store-pages", "256" }, input_of({ 2688, 2688, 2688, 2688 }));
    EXPECT_EQ(short_pieces.status, 0) << short_pieces.err;
    EXPECT_EQ(short_pieces.out, STARTED);
}

TEST(DecoderProcess, TheBookmarkModeRefusesOtherFilesAndEveryMessageButData)
{
    const auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    // A file of another kind is said once, with nothing on standard output and status 0.
    ChildRun run = run_decoder({ "--bookmarks" }, to_decoder_bytes({ to::Data { bytes("<html>") }, to::End {} }));
    EXPECT_EQ(lines_of(run.err),
        (std::vector<std::string> { CONFINED, "brimtal-decoder: not a bookmark file this reader reads: NotNetscape" }));
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.status, 0);

    run = run_decoder({ "--bookmarks" }, to_decoder_bytes({ to::Data { bytes("<!DOCTYPE NETSCAPE-Bookmark-file-1>") },
                                             to::View { 0x100, false, false, false, std::nullopt }, to::End {} }));
    EXPECT_EQ(lines_of(run.err),
        (std::vector<std::string> { CONFINED, "brimtal-decoder: invalid value: a bookmark reader takes only data" }));
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.status, 1);
}

TEST(DecoderProcess, BadMessagesEndItWithTheirError)
{
    struct Case {
        std::vector<std::uint8_t> input;
        std::string line;
    };
    const std::vector<Case> cases {
        { { 0x33, 0, 0, 0, 0 }, "brimtal-decoder: message kind 51 is not accepted here" },
        { { 0x31, 0, 0, 0, 1, 0 }, "brimtal-decoder: invalid value: payload longer than its fields" },
        { { 0x30, 0, 4, 0, 1 }, "brimtal-decoder: payload of 262145 bytes exceeds 262144" },
    };
    for (const auto& c : cases) {
        // A Quit after the bad message is never reached.
        auto input = c.input;
        const auto quit = to_decoder_bytes({ to::Quit {} });
        input.insert(input.end(), quit.begin(), quit.end());
        const ChildRun run = run_decoder({}, input);
        EXPECT_EQ(run.out, STARTED);
        EXPECT_EQ(lines_of(run.err), (std::vector<std::string> { CONFINED, c.line }));
        EXPECT_EQ(run.status, 1) << c.line;
    }
}

TEST(DecoderProcess, AClosedStandardOutputIsAnError)
{
    const ChildRun run = run_decoder({}, to_decoder_bytes({ to::Quit {} }), decoder::testing::Output::Closed);
    const auto lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0], CONFINED);
    EXPECT_TRUE(lines[1].starts_with("brimtal-decoder: pipe input or output failed: ")) << lines[1];
    EXPECT_EQ(run.status, 1);
}

} // namespace

} // namespace process_test
