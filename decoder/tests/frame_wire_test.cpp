// Real page images through the decoder channel: every page of a recording,
// rendered as the decoder renders it, leaves through the frame writer and
// comes back from the core's reader with the same palette, screen colour
// and dots.

#include "decoder/engine.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include "brimtal_formats/t42.hpp"
#include "engine_fixture.hpp"
#include "interface_types/channel.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace frame_wire_test {

namespace {

using decoder::engine::Engine;

// Goes from recording to acquired pages to rendered raster, then through an in-memory pipe. An
// ASSERT ends the whole test at the first page that fails to render, write or read, while an
// EXPECT lets the remaining pages run.
TEST(FrameWire, EveryPageOfARecordingRoundTrips)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin");
    const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/t42/vbit2-qtm-examples-10s-framed43.bin";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path;
    const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };

    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::Feeder feeder { engine };
    brimtal_formats::t42::T42Reader reader({ .variant = brimtal_formats::detect::T42Variant::Framed });
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        // Items of other kinds are skipped, and each packet keeps its own meta for the packet
        // clock.
        if (const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value))
            feeder.push(packet->packet, packet->meta);
    };
    reader.feed(bytes, sink);
    // The reader's finish can still hand items to the sink, so it must come before the feeder's
    // finish.
    reader.finish(sink);
    feeder.finish();

    // Sub-pages share one entry: slots 0x145/0001 and 0x145/0002 both give 0x145.
    std::set<std::uint16_t> pages;
    for (const auto& slot : engine.acquisition.pages.slots())
        if (slot.state != brimtal_core::acq::store::PageState::Empty)
            pages.insert(static_cast<std::uint16_t>(slot.magazine << 8 | slot.page_byte));

    std::size_t sent = 0;
    for (const std::uint16_t page : pages) {
        // Rendering refuses numbers outside the page index, so without this skip the next ASSERT
        // would fail on them.
        if (!interface_types::channel::page_index(page)) continue;
        const auto rendered = engine.render_over(page, 0, std::nullopt, {});
        ASSERT_TRUE(rendered) << std::hex << page;
        std::vector<protocol::frame::Rgb> palette;
        for (const auto& c : rendered->palette) palette.push_back({ c.red, c.green, c.blue });

        // A new sink for each page, so the reader below sees the bytes of one frame alone.
        protocol::io::MemorySink out;
        ASSERT_TRUE(protocol::decoder::frame::write_frame_to_core(out, page, palette, rendered->screen_colour,
            rendered->raster));
        protocol::io::MemorySource in_pipe(out.bytes);
        const auto read = protocol::decoder::read_from_decoder(in_pipe);
        // Two layers are checked: the outer one holds an error if reading failed, the inner one is
        // empty if no message came.
        ASSERT_TRUE(read && *read) << std::hex << page << ": " << (read ? "" : read.error().display());
        // Throws if the message is of another kind than a frame.
        const auto& frame = std::get<protocol::decoder::from::Frame>(**read);
        EXPECT_EQ(frame.page, page);
        EXPECT_EQ(std::vector<protocol::frame::Rgb>(frame.palette.view().begin(), frame.palette.view().end()), palette);
        EXPECT_EQ(frame.screen, rendered->screen_colour);
        EXPECT_EQ(frame.dots, rendered->raster);
        ++sent;
    }
    // Without this count the test would pass with nothing acquired, since the loop would not run.
    EXPECT_EQ(sent, 19u) << "the recording holds 19 pages of the page index";
}

} // namespace

} // namespace frame_wire_test
