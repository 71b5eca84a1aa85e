// Real recordings through brimtal-decoder as a process: the wanted page is
// announced with its title, and its last frame is the picture that
// rendering gives for that page after the same input.

#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "decoder_child.hpp"
#include "page_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace process_recordings_test {

namespace {

using decoder::engine::Engine;
using decoder::testing::run_decoder;
using decoder::testing::to_decoder_bytes;
namespace from = protocol::decoder::from;
namespace to = protocol::decoder::to;

struct Recording {
    std::vector<const char*> files; // sent one after another
    std::uint16_t page;
    bool whole = false; // each sent as one Whole, a page source
    const char* title = nullptr;
    const char* not_shown = nullptr; // a text that the page must not show
};

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::vector<protocol::decoder::ToDecoder> messages_for(const Recording& recording,
    const std::vector<std::vector<std::uint8_t>>& files)
{
    std::vector<protocol::decoder::ToDecoder> messages { to::Pages { { recording.page } } };
    for (const auto& bytes : files) {
        if (recording.whole) {
            messages.push_back(to::Whole { .packets = false, .page_source = true, .file = bytes });
            continue;
        }
        for (std::size_t at = 0; at < bytes.size(); at += protocol::decoder::MAX_DATA_BYTES) {
            const auto end = std::min(bytes.size(), at + protocol::decoder::MAX_DATA_BYTES);
            messages.push_back(to::Data { { bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(end) } });
        }
    }
    messages.push_back(to::End {});
    messages.push_back(to::Quit {});
    return messages;
}

// The same input through an engine of this process.
Engine engine_after(const Recording& recording, const std::vector<std::vector<std::uint8_t>>& files)
{
    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    for (const auto& bytes : files) {
        if (recording.whole) {
            (void)engine.feed_whole(decoder::engine::WholeFormat::Tti, decoder::engine::WholeRole::PageSource, bytes);
            continue;
        }
        for (std::size_t at = 0; at < bytes.size(); at += protocol::decoder::MAX_DATA_BYTES) {
            const auto end = std::min(bytes.size(), at + protocol::decoder::MAX_DATA_BYTES);
            (void)engine.feed(std::span(bytes).subspan(at, end - at));
        }
    }
    (void)engine.finish();
    return engine;
}

class Recordings : public testing::TestWithParam<Recording> {};

TEST_P(Recordings, TheWantedPageArrivesAsRenderingDrawsIt)
{
    const Recording& recording = GetParam();
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* file : recording.files) {
        SKIP_WITHOUT_TESTDATA(file);
        const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/" + file;
        files.push_back(read_file(path));
        ASSERT_FALSE(files.back().empty()) << "cannot read " << path;
    }

    const auto run = run_decoder({}, to_decoder_bytes(messages_for(recording, files)));
    EXPECT_EQ(run.status, 0) << run.err;
    const auto messages = decoder::testing::from_decoder_messages(run.out);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(std::holds_alternative<from::Started>(messages[0]));

    std::optional<std::string> title;
    std::size_t links = 0;
    const from::Frame* last_frame = nullptr;
    for (const auto& message : messages) {
        if (const auto* added = std::get_if<from::PageAdded>(&message); added && added->page == recording.page) {
            EXPECT_FALSE(title) << "announced twice";
            title = added->title;
        }
        if (const auto* l = std::get_if<from::Links>(&message); l && l->page == recording.page) ++links;
        if (const auto* frame = std::get_if<from::Frame>(&message); frame && frame->page == recording.page) {
            EXPECT_TRUE(links > 0) << "a frame before the page's links";
            last_frame = frame;
        }
    }
    ASSERT_TRUE(title) << "the page was not announced";
    if (recording.title) {
        EXPECT_EQ(*title, recording.title);
    }
    EXPECT_FALSE(title->empty());
    EXPECT_EQ(links, 1u) << "links are sent once while they stay the same";
    ASSERT_NE(last_frame, nullptr);

    Engine engine = engine_after(recording, files);
    if (recording.not_shown) {
        const auto* stored = decoder::engine::render::stored_page(engine, recording.page, std::nullopt);
        ASSERT_NE(stored, nullptr);
        const auto composed = decoder::engine::render::compose_page(
            engine, recording.page, *stored, false, brimtal_core::render::ViewMode::NORMAL);
        for (std::size_t row = 0; row < decoder::engine::render::PAGE_ROWS; ++row)
            EXPECT_EQ(decoder::testing::row_text(composed, row).find(recording.not_shown), std::string::npos)
                << "row " << row << ": " << decoder::testing::row_text(composed, row);
    }
    const auto rendered = engine.render_over(recording.page, 0, std::nullopt, {});
    ASSERT_TRUE(rendered);
    ASSERT_EQ(last_frame->palette.size, rendered->palette.size());
    for (std::size_t i = 0; i < rendered->palette.size(); ++i) {
        const auto& c = rendered->palette[i];
        EXPECT_EQ(last_frame->palette.colours[i], (protocol::frame::Rgb { c.red, c.green, c.blue })) << i;
    }
    EXPECT_EQ(last_frame->screen, rendered->screen_colour);
    EXPECT_TRUE(last_frame->dots == rendered->raster) << "the frame differs from rendering";
}

INSTANTIATE_TEST_SUITE_P(DecoderProcess, Recordings,
    testing::Values(Recording { { "ts/tsduck-test012-arte-fr.ts" }, 0x100, false, "20.50 DOUZE HOMMES EN COLÈRE (HD)" },
        Recording { { "ts/tsduck-test108-rai-it.ts" }, 0x204, false, "In coda il clou fra Milan e Juve" },
        Recording { { "t42/vbit2-qtm-examples-10s-framed43.bin" }, 0x115 },
        Recording { { "t42/vbit2-qtm-examples-10s-runin45.bin" }, 0x115 },
        Recording { { "t42/vbit2-qtm-examples-10s-bitreversed.t42" }, 0x115 },
        Recording { { "tti/teefax-mirror/P100-Index.tti" }, 0x100, true, "News" },
        // A page shown first alone, then drawn again over its own picture when
        // its magazine's GPOP and organisation table arrive: the table does
        // not say that the page uses the GPOP, whose default object must
        // not be drawn over it.
        Recording { { "tti/teefax-mirror/P741.tti", "tti/teefax-mirror/P7E1.tti", "tti/teefax-mirror/P7FE.tti" },
            0x741, false, nullptr, "GPOP OBJECT" }));

// A page file sent whole shows its first sub-page and lists all eight.
TEST(DecoderProcess, APageFileSentWholeListsItsSubpages)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/P100-Index.tti";
    const auto bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << "cannot read " << path;
    const Recording recording { {}, 0x100, true };
    const auto run = run_decoder({}, to_decoder_bytes(messages_for(recording, { bytes })));
    EXPECT_EQ(run.status, 0);
    const std::vector<std::uint16_t> eight { 1, 2, 3, 4, 5, 6, 7, 8 };
    std::size_t subpage_lists = 0;
    std::size_t contents_lists = 0;
    for (const auto& message : decoder::testing::from_decoder_messages(run.out)) {
        if (const auto* h = std::get_if<from::Subpages>(&message)) {
            ++subpage_lists;
            EXPECT_EQ(h->subcodes, eight);
            EXPECT_EQ(h->current, 1);
        }
        if (const auto* o = std::get_if<from::Contents>(&message)) {
            ++contents_lists;
            ASSERT_EQ(o->entries.size(), 8u);
            for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(o->entries[i].subcode, eight[i]);
            EXPECT_EQ(o->entries[0].title, "News");
        }
    }
    EXPECT_EQ(subpage_lists, 1u);
    EXPECT_EQ(contents_lists, 1u);
}

// The two peers and the decoder as a shell pipeline, as a person runs them.
TEST(DecoderProcess, ThePeersAndTheDecoderRunAsAPipeline)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test012-arte-fr.ts");
    const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/ts/tsduck-test012-arte-fr.ts";
    const std::string folder = std::string(BRIMTAL_TEST_BINARY_DIR) + "/decoder_dump_out";
    std::filesystem::create_directories(folder);
    const std::string command = std::string("set -e; ") + BRIMTAL_DECODER_FEED_EXE + " '" + path + "' 100 | "
        + BRIMTAL_DECODER_EXE + " 2>/dev/null | " + BRIMTAL_DECODER_DUMP_EXE + " '" + folder + "'";
    FILE* pipe = popen(("sh -c \"" + command + "\"").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_TRUE(output.starts_with("N\n")) << output.substr(0, 200);
    EXPECT_NE(output.find("\n@ 100 20.50 DOUZE HOMMES EN COLÈRE (HD)\n"), std::string::npos);
    EXPECT_NE(output.find("\nD 100 image 1"), std::string::npos);
    EXPECT_NE(output.find("\nA 100 colours 32 screen 0 " + folder + "/100-1.png\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder + "/100-1.png"));
}

} // namespace

} // namespace process_recordings_test
