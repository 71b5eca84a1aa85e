/*
 * Pins down the message framing: a kind byte, a four-byte big-endian length, then at most 262144
 * payload bytes. The reader's result has two levels, an error outside and an optional message
 * inside, so an empty optional means the input ended and is no failure. Memory sources and sinks
 * supply short reads, early ends and chosen failures, and count what was consumed or written. A
 * last pair of processes sends frames through a real pipe, where buffering and flushing matter
 * too.
 */
#include "protocol/frame.hpp"
#include "protocol/wire.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace protocol {
namespace frame_test {
namespace {

using error::ProtocolError;
using frame::Message;

// The declared length and the number of payload bytes are separate, so a test can build a frame
// that promises more than it carries. Length 262145 is 0x00040001 and goes out as 00 04 00 01.
std::vector<std::uint8_t> frame_bytes(std::uint8_t kind, std::uint32_t length, std::size_t payload_bytes)
{
    std::vector<std::uint8_t> bytes(5 + payload_bytes);
    bytes[0] = kind;
    bytes[1] = static_cast<std::uint8_t>(length >> 24);
    bytes[2] = static_cast<std::uint8_t>(length >> 16);
    bytes[3] = static_cast<std::uint8_t>(length >> 8);
    bytes[4] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < payload_bytes; ++i)
        bytes[5 + i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

TEST(ReadFrame, ReadsMessagesBackToBackThenEndsCleanly)
{
    auto bytes = frame_bytes(3, 2, 2);
    const auto empty = frame_bytes(9, 0, 0);
    bytes.insert(bytes.end(), empty.begin(), empty.end());
    io::MemorySource source(bytes, 1); // one byte per read: short reads are normal

    auto first = frame::read_frame(source);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, (Message { 3, { 0, 7 } }));
    auto second = frame::read_frame(source);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, (Message { 9, {} }));
    // Success with an empty optional: the input ended exactly between two frames.
    auto end = frame::read_frame(source);
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
}

TEST(ReadFrame, LengthLimit)
{
    const auto at_limit = frame_bytes(1, 262'144, 262'144);
    io::MemorySource ok(at_limit);
    auto read = frame::read_frame(ok);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->payload.size(), 262'144u);

    // Ten bytes are enough behind the oversized length, because the reader must refuse on the
    // header alone, before it takes any payload.
    const auto over = frame_bytes(1, 262'145, 10);
    io::MemorySource refused(over);
    auto error = frame::read_frame(refused);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error(), ProtocolError::too_long(262'145));
    EXPECT_EQ(error.error().display(), "payload of 262145 bytes exceeds 262144");
    EXPECT_EQ(refused.consumed(), 5u) << "the payload must stay unread";
}

TEST(ReadFrame, EndsOfInput)
{
    for (std::size_t header_bytes = 0; header_bytes < 5; ++header_bytes) {
        const auto bytes = frame_bytes(1, 4, 0);
        // Cuts the frame to its first 0 to 4 bytes, so the header is never whole.
        io::MemorySource source(std::span<const std::uint8_t>(bytes).first(header_bytes));
        auto read = frame::read_frame(source);
        ASSERT_TRUE(read) << header_bytes;
        EXPECT_FALSE(*read) << "an end inside a header is a clean end";
    }

    // The header promises four bytes and three follow. Once the header is complete, running out of
    // input is an error and no longer an end.
    const auto short_payload = frame_bytes(1, 4, 3);
    io::MemorySource source(short_payload);
    auto read = frame::read_frame(source);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ProtocolError::Kind::Io);
    EXPECT_TRUE(read.error().display().starts_with("pipe input or output failed: "));
}

TEST(ReadFrame, InputFailureIsIo)
{
    const auto bytes = frame_bytes(1, 4, 1);
    io::MemorySource source(bytes);
    // The failure comes after the header and one of four payload bytes, and must be reported as
    // the system's own error, not as an early end. The text after the colon is what glibc gives
    // for EIO.
    source.fail_at_end(io::IoError::system(EIO));
    auto read = frame::read_frame(source);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), ProtocolError::io_failed(io::IoError::system(EIO)));
    EXPECT_EQ(read.error().display(), "pipe input or output failed: Input/output error");
}

TEST(WriteFrame, HeaderThenPayloadAsTwoWrites)
{
    io::MemorySink sink;
    const std::vector<std::uint8_t> payload { 0xAA, 0xBB };
    ASSERT_TRUE(frame::write_frame(sink, 0x42, payload));
    EXPECT_EQ(sink.bytes, (std::vector<std::uint8_t> { 0x42, 0, 0, 0, 2, 0xAA, 0xBB }));
    // The five header bytes are one write and the payload is the other.
    EXPECT_EQ(sink.write_calls, 2u);

    io::MemorySink empty;
    ASSERT_TRUE(frame::write_frame(empty, 7, {}));
    EXPECT_EQ(empty.bytes.size(), 5u);
    EXPECT_EQ(empty.write_calls, 2u) << "the empty payload is written too";
}

TEST(WriteFrame, RefusedMessageWritesNothing)
{
    io::MemorySink sink;
    // One byte over the limit. The size has to be checked before the header goes out, or the other
    // side would be left with a header whose payload never comes.
    const std::vector<std::uint8_t> payload(262'145);
    auto written = frame::write_frame(sink, 1, payload);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), ProtocolError::too_long(262'145));
    EXPECT_EQ(sink.write_calls, 0u);

    // A field that fails its check while the payload is built stops the
    // writer before the frame exists.
    wire::Payload body;
    ASSERT_FALSE(body.put_page_number(0x900));
    EXPECT_TRUE(body.bytes.empty());
}

TEST(WriteFrame, OutputFailureIsIo)
{
    io::MemorySink sink;
    sink.fail_writes(io::IoError::system(EPIPE));
    auto written = frame::write_frame(sink, 1, {});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), ProtocolError::io_failed(io::IoError::system(EPIPE)));
}

TEST(Frame, RoundTripsThroughAPipeBetweenTwoProcesses)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Must stay at 256 or below, since the message number doubles as the one-byte kind.
    constexpr int MESSAGES = 200;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        io::FdSink sink(fds[1]);
        // The child reports through its exit status, because a failed expectation in a forked
        // process would not reach the parent's test results. It leaves with _exit so that it does
        // not go on to run the remaining tests.
        bool ok = true;
        for (int i = 0; i < MESSAGES && ok; ++i) {
            // Sizes around and well past the 8 KiB buffer.
            std::vector<std::uint8_t> payload(static_cast<std::size_t>(i) * 397 % 40'000);
            for (std::size_t j = 0; j < payload.size(); ++j)
                payload[j] = static_cast<std::uint8_t>(i + j);
            ok = frame::write_frame(sink, static_cast<std::uint8_t>(i), payload).has_value();
        }
        // Flushing has to come before the close, while the descriptor can still take buffered
        // bytes.
        ok = ok && sink.flush().has_value();
        ::close(fds[1]);
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    // The parent has closed its own copy of the write end by now; with that still open, the read
    // after the last message would wait forever instead of seeing the end.
    io::FdSource source(fds[0]);
    for (int i = 0; i < MESSAGES; ++i) {
        auto read = frame::read_frame(source);
        ASSERT_TRUE(read && *read) << i;
        const Message& m = **read;
        ASSERT_EQ(m.kind, static_cast<std::uint8_t>(i));
        // Message 0 is empty, 21 has 8337 bytes, 100 has 39700, and 101 wraps round to 97.
        ASSERT_EQ(m.payload.size(), static_cast<std::size_t>(i) * 397 % 40'000);
        for (std::size_t j = 0; j < m.payload.size(); ++j)
            ASSERT_EQ(m.payload[j], static_cast<std::uint8_t>(i + j));
    }
    auto end = frame::read_frame(source);
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
    ::close(fds[0]);
    int status = 0;
    // Waiting comes after all the reading: the frames total about 3.9 MB, far more than a pipe
    // holds by default, so the child would block on a write while the parent waited for it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status means something only if the child exited normally, hence the order of the
    // two checks.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProtocolError, DisplayTexts)
{
    // The error formats the number it is given without comparing it with the limit, so 27 will do.
    EXPECT_EQ(ProtocolError::too_long(27).display(), "payload of 27 bytes exceeds 262144");
    EXPECT_EQ(ProtocolError::unexpected_kind(200).display(), "message kind 200 is not accepted here");
    EXPECT_EQ(ProtocolError::wrong_length(4, 9).display(), "message kind 4 cannot be 9 bytes");
    EXPECT_EQ(ProtocolError::invalid("page number").display(), "invalid value: page number");
    EXPECT_EQ(ProtocolError::io_failed(io::IoError::unexpected_end()).display(),
        "pipe input or output failed: unexpected end of input");
}

} // namespace

} // namespace frame_test
} // namespace protocol
