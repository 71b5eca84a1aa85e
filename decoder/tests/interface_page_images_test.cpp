// Real pages over the interface channel: every page of a recorded T42
// stream, rendered as the decoder renders it, travels to the interface as a
// page image through a pipe and decodes to the same dots and palette; the
// channel's page list made from the same recording travels the same way.

#include "decoder/engine.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_formats/t42.hpp"
#include "engine_fixture.hpp"
#include "interface_types/channel.hpp"
#include "protocol/frame_image.hpp"
#include "protocol/interface/to_interface.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <unistd.h>

namespace interface_page_images_test {

namespace {

using decoder::engine::Engine;
using protocol::interface::to_interface::ToInterface;
namespace frame = protocol::frame;

// The tests below repeat the relative part of this path in their SKIP_WITHOUT_TESTDATA lines, so a
// change of recording has to be made there too.
const std::string RECORDING = std::string(BRIMTAL_TESTDATA_DIR) + "/t42/vbit2-qtm-examples-10s-framed43.bin";

// Reads the whole file into memory, lets the T42 reader cut it into items and pushes the packets
// among them through the feeder into the engine, which is then returned by value. A file that
// cannot be opened gives no bytes rather than an error here.
Engine engine_from_recording(const std::string& path)
{
    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::Feeder feeder {engine};
    brimtal_formats::t42::T42Reader reader({.variant = brimtal_formats::detect::T42Variant::Framed});
    // Items that are not packets are dropped; the feeder gets the packet together with its
    // metadata.
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        if (const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value))
            feeder.push(packet->packet, packet->meta);
    };
    std::ifstream in(path, std::ios::binary);
    // The braces still pick the vector's range constructor, because stream iterators do not
    // convert to bytes and so cannot form an initializer list.
    const std::vector<std::uint8_t> bytes {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    reader.feed(bytes, sink);
    // The reader is finished before the feeder, since it is handed the sink again and may still
    // push packets through it.
    reader.finish(sink);
    feeder.finish();
    return engine;
}

// Builds page numbers with the magazine in the hundreds place: magazine 1 with page byte 0x16
// gives 0x116. Empty slots are passed over.
std::vector<std::uint16_t> stored_pages(const Engine& engine)
{
    // The set merges slots that share a page number and sorts the numbers, so the tests go through
    // the pages in ascending order without repeats.
    std::set<std::uint16_t> held;
    for (const auto& slot : engine.acquisition.pages.slots())
        if (slot.state != brimtal_core::acq::store::PageState::Empty)
            held.insert(static_cast<std::uint16_t>(slot.magazine << 8 | slot.page_byte));
    return {held.begin(), held.end()};
}

// Writes the messages into one end of a pipe on a thread and reads them all
// from the other.
std::vector<ToInterface> through_pipe(const std::vector<ToInterface>& messages)
{
    // fds[0] is the read end and fds[1] the write end, as pipe() fills them.
    int fds[2];
    // A gtest ASSERT needs a function returning void, and this one returns the messages, so a
    // failed pipe ends the program instead.
    if (::pipe(fds) != 0) std::abort();
    // A pipe holds a limited number of bytes. Writing all messages before reading any could block
    // for good once it is full, hence the separate thread. It borrows the messages by reference,
    // which holds because it is joined before the function returns.
    std::thread writer([&] {
        protocol::io::FdSink sink(fds[1]);
        for (const ToInterface& message : messages) EXPECT_TRUE(protocol::interface::to_interface::write_to_interface(sink, message));
        // The sink is flushed while the descriptor is still open. Closing the write end afterwards
        // is what lets the reader see the end of the stream; without it the loop below would keep
        // waiting.
        EXPECT_TRUE(sink.flush());
        ::close(fds[1]);
    });
    std::vector<ToInterface> got;
    protocol::io::FdSource source(fds[0]);
    for (;;) {
        auto read = protocol::interface::to_interface::read_from_core(source);
        EXPECT_TRUE(read) << read.error().display();
        // An error and a clean end both stop the loop. The error has already been recorded by the
        // line above, while a clean end is a successful read holding no message.
        if (!read || !*read) break;
        got.push_back(std::move(**read));
    }
    // The read end stays open until the writer is done, because writing to a pipe without a reader
    // raises SIGPIPE.
    writer.join();
    ::close(fds[0]);
    return got;
}

// What a rendered page must look like on arrival. Its dots also serve as the held picture against
// which the following page is encoded and decoded.
struct Image {
    std::uint16_t page = 0;
    std::vector<frame::Rgb> palette;
    std::uint8_t screen = 0;
    std::vector<std::uint8_t> dots;
};

TEST(InterfacePageImages, EveryPageOfARecordingArrivesAsTheSameDots)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin");
    Engine engine = engine_from_recording(RECORDING);
    const std::vector<std::uint16_t> pages = stored_pages(engine);
    // Keeps the test from passing on a recording that yielded few pages or none, where the loops
    // below would check little.
    ASSERT_GE(pages.size(), 15u);

    std::vector<Image> images;
    for (const std::uint16_t page : pages) {
        auto rendered = engine.render_over(page, 0, std::nullopt, {});
        ASSERT_TRUE(rendered.has_value()) << fmt::format("P{:03X}", page);
        // Just the raster is moved out of the render result, so its palette can still be read on
        // the next line.
        Image image {page, {}, rendered->screen_colour, std::move(rendered->raster)};
        for (const auto& rgb : rendered->palette) image.palette.push_back({rgb.red, rgb.green, rgb.blue});
        images.push_back(std::move(image));
    }

    // Each page first on its own, then as the changes against the page before
    // as the interface holds it under the version it came with.
    std::vector<ToInterface> messages;
    // The version under which each page went on its own. Versions count messages: page 0 gets 1,
    // page 1 gets 2 alone and 3 as changes against version 1, page 2 gets 4 alone and 5 as changes
    // against version 2.
    std::vector<std::uint32_t> own_version(images.size());
    // One buffer serves all encodings, so add copies the encoded bytes into the message before the
    // next call overwrites them.
    std::vector<std::uint8_t> out(frame::MAX_FRAME_BYTES);
    std::uint32_t version = 0;
    // A failed ASSERT in this lambda leaves the lambda, not the test.
    const auto add = [&](const Image& image, std::optional<frame::Held> held) {
        const auto encoded = frame::encode(image.palette, image.screen, image.dots, held,
                                           std::span<std::uint8_t, frame::MAX_FRAME_BYTES>(out));
        ASSERT_TRUE(encoded.has_value());
        messages.push_back(ToInterface {ToInterface::PageImage {
            {1, image.page}, ++version, {encoded->bytes.begin(), encoded->bytes.end()}}});
    };
    for (std::size_t i = 0; i < images.size(); ++i) {
        add(images[i], std::nullopt);
        own_version[i] = version;
        if (i > 0) add(images[i], frame::Held {own_version[i - 1], images[i - 1].dots});
    }

    const std::vector<ToInterface> got = through_pipe(messages);
    // This has to be an ASSERT, as the loop below takes the messages by position.
    ASSERT_EQ(got, messages);
    // Sized to DOTS up front because the fixed-size span given to the decoder requires exactly
    // that length.
    std::vector<std::uint8_t> dots(frame::DOTS);
    std::size_t next = 0;
    std::size_t changes = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Repeats the order of sending: one message for the first page and two for each later one,
        // so 15 pages make 29 messages.
        for (std::size_t pass = 0; pass < (i == 0 ? 1u : 2u); ++pass) {
            const auto& image_message = std::get<ToInterface::PageImage>(got.at(next++).value);
            EXPECT_EQ(image_message.page.page, images[i].page);
            std::optional<frame::Held> held;
            // The decoder needs the same version and dots that the encoder was given as held.
            if (pass == 1) held = frame::Held {own_version[i - 1], images[i - 1].dots};
            const auto decoded = frame::decode(image_message.frame, held, std::span<std::uint8_t, frame::DOTS>(dots));
            ASSERT_TRUE(decoded.has_value()) << fmt::format("P{:03X}", images[i].page);
            EXPECT_EQ(dots, images[i].dots) << fmt::format("P{:03X}", images[i].page);
            EXPECT_TRUE(std::ranges::equal(decoded->palette.view(), images[i].palette));
            EXPECT_EQ(decoded->screen, images[i].screen);
            // Offering a held picture does not oblige the encoder to send changes, so the form is
            // counted over all pages and at least one is required.
            changes += decoded->form == frame::Form::Changes;
        }
    }
    EXPECT_GT(changes, 0u) << "no page went as changes";
}

TEST(InterfacePageImages, TheChannelOfARecordingRoundTrips)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin");
    const Engine engine = engine_from_recording(RECORDING);
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = 1;
    channel.address = "file:///recordings/vbit2-qtm-examples-10s-framed43.bin";
    for (const std::uint16_t page : stored_pages(engine)) {
        const auto slot = interface_types::channel::page_index(page);
        // A page number without an index in the channel's list is left out.
        if (!slot) continue;
        channel.slots[*slot] = {fmt::format("Page {:03X}", page), 1};
    }
    const std::vector<ToInterface> messages {ToInterface {ToInterface::Channel {channel}}};
    // Comparing whole vectors also catches a lost or an additional message.
    EXPECT_EQ(through_pipe(messages), messages);
}

} // namespace

namespace {

// A page from a page file, rendered by the engine, framed as a page image:
// read back, the frame is the one sent, still in the payload buffer the
// reader filled (its one allocation), and decodes to the same dots.
TEST(InterfacePageImages, APageFileIndexPageArrivesInItsPayloadBuffer)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/P100-Index.tti";
    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::acquire_page_file(engine.acquisition, path);
    auto rendered = engine.render_over(0x100, 0, std::nullopt, {});
    ASSERT_TRUE(rendered.has_value());
    std::vector<frame::Rgb> palette;
    for (const auto& rgb : rendered->palette) palette.push_back({rgb.red, rgb.green, rgb.blue});
    std::vector<std::uint8_t> out(frame::MAX_FRAME_BYTES);
    const auto encoded = frame::encode(palette, rendered->screen_colour, rendered->raster, std::nullopt,
                                       std::span<std::uint8_t, frame::MAX_FRAME_BYTES>(out));
    ASSERT_TRUE(encoded.has_value());
    const ToInterface sent {ToInterface::PageImage {{1, 0x100}, 7, {encoded->bytes.begin(), encoded->bytes.end()}}};

    protocol::io::MemorySink sink;
    ASSERT_TRUE(protocol::interface::to_interface::write_to_interface(sink, sent));
    protocol::io::MemorySource source(sink.bytes);
    // The two counts enclose the read and nothing else; the gtest checks come afterwards because
    // they may allocate themselves.
    const std::size_t before = brimtal_base::testing::allocation_count();
    auto read = protocol::interface::to_interface::read_from_core(source);
    const std::size_t allocations = brimtal_base::testing::allocation_count() - before;
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(allocations, 1u);
    ASSERT_EQ(**read, sent);
    const auto& image = std::get<ToInterface::PageImage>((*read)->value);
    // Capacity shows which buffer the frame lives in: it must match the whole written message less
    // 5 bytes, whatever the size of the frame itself.
    EXPECT_EQ(image.frame.capacity(), sink.bytes.size() - 5) << "the frame is not in the payload buffer";

    std::vector<std::uint8_t> dots(frame::DOTS);
    const auto decoded = frame::decode(image.frame, std::nullopt, std::span<std::uint8_t, frame::DOTS>(dots));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(dots, rendered->raster);
    EXPECT_TRUE(std::ranges::equal(decoded->palette.view(), palette));
}

} // namespace

} // namespace interface_page_images_test
