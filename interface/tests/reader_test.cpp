/*
 * Runs the reader over bytes held in memory and checks the events it leaves in the loop's queue.
 * Messages are framed by the protocol's writer, read back in short pieces, converted to events and
 * posted through a proxy, after which the test drains the queue. A run finishes with one End
 * event, which carries a text for an error and none for an orderly end, unless the loop has
 * already ended and posting fails. Further tests follow a page image's buffer by its address and
 * check the environment switch for frame tracing.
 */
#include "brimtal_base/try.hpp"
#include "interface/entry.hpp"
#include "interface/reader.hpp"
#include "protocol/interface/to_interface.hpp"
#include "protocol/io.hpp"
#include "protocol/wire.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace brimtal_interface::reader {
namespace reader_test {
namespace {

using incoming::Incoming;
using protocol::interface::to_interface::ToInterface;
namespace wire = protocol::interface::to_interface;

// Puts the frames one after another in a single buffer, as they would follow each other on the
// pipe.
std::vector<std::uint8_t> frames(const std::vector<ToInterface>& messages)
{
    protocol::io::MemorySink sink;
    for (const auto& m : messages) {
        const auto written = wire::write_to_interface(sink, m);
        EXPECT_TRUE(written) << written.error().display();
    }
    return sink.bytes;
}

// The members are built in the order written, and the proxy takes the other two, so it has to stay
// last. A test can reach the shared state to mark the loop as ended before it runs the reader.
struct Posted {
    std::shared_ptr<loop::Shared> shared = std::make_shared<loop::Shared>();
    brimtal_base::event_queue::Queue<Incoming> queue = brimtal_base::event_queue::make<Incoming>();
    loop::Proxy proxy { shared, queue.sender };

    // Reads to the end on the calling thread before taking anything out, so the whole outcome
    // waits in the queue and no second thread is involved.
    std::vector<Incoming> run(const std::vector<std::uint8_t>& bytes)
    {
        protocol::io::MemorySource source(bytes, 7); // short reads as from a pipe
        read_from(source, proxy);
        std::vector<Incoming> out;
        // The deadline is the clock's epoch, long past, so an empty queue ends the loop at once
        // instead of waiting.
        while (auto event = queue.receiver.receive(loop::Clock::time_point {}))
            out.push_back(std::move(*event));
        return out;
    }
};

// Throws if the event is not an End, which fails the test. The reference points into the event, so
// the event must outlive its use.
const std::optional<std::string>& end_text(const Incoming& event)
{
    return std::get<Incoming::End>(event.value).text;
}

TEST(Reader, MessagesBecomeEventsInOrder)
{
    Posted posted;
    const auto events = posted.run(frames({
        ToInterface { ToInterface::RestoreGeometry { { 10, 20, 1200, 800, false } } },
        ToInterface { ToInterface::WindowNumber { 2 } },
        ToInterface { ToInterface::OpenWindow { 3, std::nullopt } },
        ToInterface { ToInterface::CloseWindow { 3 } },
        ToInterface { ToInterface::Sounding { { 7, 3, 7, 1 } } },
        ToInterface { ToInterface::Controls {} },
        ToInterface { ToInterface::Hyperlinks { { wire::HyperlinkUpdate::Show { { 4, 0x100 } } } } },
        ToInterface { ToInterface::PageUpdated { 4, 0x199 } },
    }));
    // Eight messages and the End that the end of input adds.
    ASSERT_EQ(events.size(), 9U);
    EXPECT_EQ(std::get<Incoming::RestoreGeometry>(events[0].value).geometry.width, 1200U);
    EXPECT_EQ(std::get<Incoming::WindowNumber>(events[1].value).window, 2U);
    EXPECT_EQ(std::get<Incoming::OpenWindow>(events[2].value).window, 3U);
    EXPECT_FALSE(std::get<Incoming::OpenWindow>(events[2].value).geometry);
    EXPECT_EQ(std::get<Incoming::CloseWindow>(events[3].value).window, 3U);
    // A channel listed twice is in the set once, in ascending order.
    EXPECT_EQ(
        std::get<Incoming::Sounding>(events[4].value).channels, (std::vector<std::uint32_t> { 1, 3, 7 }));
    EXPECT_TRUE(std::holds_alternative<wire::ToInterface::Controls>(
        std::get<Incoming::Panel>(events[5].value).value));
    EXPECT_TRUE(std::holds_alternative<wire::HyperlinkUpdate::Show>(
        std::get<Incoming::Hyperlinks>(events[6].value).value));
    EXPECT_EQ(std::get<Incoming::PageUpdated>(events[7].value).page, 0x199);
    // The end of input is an orderly end.
    EXPECT_FALSE(end_text(events[8]));
}

TEST(Reader, EndStopsTheReading)
{
    Posted posted;
    // The message after End must not be read, and running out of bytes must not add a second End:
    // two events, not three or four.
    const auto events = posted.run(frames({
        ToInterface { ToInterface::WindowNumber { 2 } },
        ToInterface { ToInterface::End {} },
        ToInterface { ToInterface::WindowNumber { 3 } },
    }));
    ASSERT_EQ(events.size(), 2U);
    EXPECT_FALSE(end_text(events[1]));
}

TEST(Reader, ErrorsEndWithTheirText)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> text;
    };
    std::vector<std::uint8_t> cut = frames({ ToInterface { ToInterface::WindowNumber { 2 } } });
    cut.pop_back();
    // In the last case the length bytes 0, 4, 0, 1 give 4 x 65,536 + 1 = 262,145, one over the
    // limit. No payload follows, so the length is refused from the header alone. The cut frame
    // fails inside its payload, while three of the five header bytes count as no message at all.
    const Case cases[] = {
        { { 7, 0, 0, 0, 0 }, "bad message from the trusted core: message kind 7 is not accepted here" },
        { cut, "bad message from the trusted core: pipe input or output failed: unexpected end of input" },
        { { 46, 0, 0 }, std::nullopt }, // inside the header: an orderly end
        { {}, std::nullopt },
        { { 46, 0, 4, 0, 1 }, "bad message from the trusted core: payload of 262145 bytes exceeds 262144" },
    };
    for (const auto& c : cases) {
        // A fresh queue for each case, so that events of one cannot be counted in the next.
        Posted posted;
        const auto events = posted.run(c.bytes);
        ASSERT_EQ(events.size(), 1U);
        EXPECT_EQ(end_text(events[0]), c.text);
    }
}

TEST(Reader, PostingAfterTheLoopEndedFailsAndStopsTheReader)
{
    Posted posted;
    // Set before the reading starts, so the first post already fails. The reader then stops
    // without posting the second message or an End, and the queue stays empty.
    posted.shared->ended = true;
    const auto events = posted.run(frames({
        ToInterface { ToInterface::WindowNumber { 2 } },
        ToInterface { ToInterface::WindowNumber { 3 } },
    }));
    EXPECT_TRUE(events.empty());
    // A refused post hands the event back in its error, so the caller still owns what it tried to
    // send.
    auto back = posted.proxy.post(Incoming { Incoming::WindowNumber { 9 } });
    ASSERT_FALSE(back);
    EXPECT_EQ(std::get<Incoming::WindowNumber>(back.error().value).window, 9U);
}

// A page image reaches the main thread in the buffer it was read into.
TEST(Reader, PageImagesAreNotCopied)
{
    ToInterface image { ToInterface::PageImage { { 4, 0x100 }, 9, std::vector<std::uint8_t>(20'000, 1) } };
    // The body is written without a header, so the kind is given by hand as 3 and has to match the
    // page image.
    auto message = MUST(wire::read_body(3, [&] {
        protocol::wire::Payload payload;
        MUST(wire::write_body(payload, image));
        return std::move(payload.bytes);
    }()));
    // Moving a vector passes on its buffer, while a copy would allocate another. The address is
    // taken before the message is moved and compared after the conversion and again after the
    // queue; it is never read through.
    const std::uint8_t* frame = std::get<ToInterface::PageImage>(message.value).frame.data();
    auto event = convert(std::move(message));
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<Incoming::PageImage>(event->value).frame.data(), frame);
    auto queue = brimtal_base::event_queue::make<Incoming>();
    auto proxy = loop::Proxy(std::make_shared<loop::Shared>(), queue.sender);
    ASSERT_TRUE(proxy.post(std::move(*event)));
    const auto posted = queue.receiver.receive(loop::Clock::time_point {});
    ASSERT_TRUE(posted);
    EXPECT_EQ(std::get<Incoming::PageImage>(posted->value).frame.data(), frame);
}

TEST(Entry, FrameTracingIsOnWhenTheVariableIsSetEvenEmpty)
{
    // Cleared first because the test may be started with the variable set, and again at the end
    // because the environment belongs to the whole process and later tests would see it.
    unsetenv("BRIMTAL_FRAME_TRACE");
    EXPECT_FALSE(frame_trace_from_environment());
    setenv("BRIMTAL_FRAME_TRACE", "", 1);
    EXPECT_TRUE(frame_trace_from_environment());
    // Even "0" turns tracing on: being set is what counts, not the value.
    setenv("BRIMTAL_FRAME_TRACE", "0", 1);
    EXPECT_TRUE(frame_trace_from_environment());
    unsetenv("BRIMTAL_FRAME_TRACE");
}

} // namespace

} // namespace reader_test
} // namespace brimtal_interface::reader
