/*
 * Checks the byte format of the broker's requests and replies, first by encoding and decoding in
 * memory and then by passing frames through a socket pair. A frame is one kind byte, a four-byte
 * big-endian payload length and the payload; the decoders take the kind and the payload
 * separately, so the tests split each frame before decoding it. Tables of malformed payloads fix
 * which fault is reported when several are present. Other tests hold the size limits at their
 * exact edges, count allocations, and feed random payloads to both decoders.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/try.hpp"
#include "confine/broker/client.hpp"
#include "confine/broker/server.hpp"
#include "confine/broker/wire.hpp"
#include "link_fixture.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace confine::broker::wire {
namespace broker_wire_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using brimtal_base::testing::allocation_count;

std::string text_of(const Error& e)
{
    return e.display();
}

Bytes payload_of(const Bytes& frame)
{
    // The frame must hold at least HEADER_BYTES bytes, or the start iterator would lie past the
    // end.
    return { frame.begin() + HEADER_BYTES, frame.end() };
}

TEST(BrokerWire, ProgramsCarryTheirNames)
{
    // These numbers travel between processes, so renumbering the programs breaks this test even if
    // both directions still agree. Zero and everything above 6 must map to no program.
    EXPECT_EQ(wire_byte(Program::Decoder), 1);
    EXPECT_EQ(wire_byte(Program::Updater), 6);
    EXPECT_EQ(display_name(Program::PhoneKeyboard), "phone keyboard");
    EXPECT_EQ(executable_name(Program::PhoneKeyboard), "brimtal-keyboard");
    EXPECT_EQ(executable_name(Program::SoundHelper), "brimtal-sound");
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) {
        const auto p = program_from_wire(static_cast<std::uint8_t>(b));
        EXPECT_EQ(p.has_value(), b >= 1 && b <= 6) << b;
        if (p) {
            EXPECT_EQ(wire_byte(*p), b);
        }
    }
}

TEST(BrokerWire, EveryRequestRoundTrips)
{
    // The spawn arguments include an empty text and a two-byte character, since a text's length
    // prefix counts bytes and zero is a legal length.
    const Request requests[] = {
        { Request::Spawn { Program::Interface, true, { "--window", "", "é" } } },
        { Request::Spawn { Program::Decoder, false, {} } },
        { Request::Kill { 0x01020304 } },
        { Request::Wait { 7 } },
        { Request::ReadSource { "/home/u/a.t42" } },
        { Request::OpenWeb { "https://example.org/" } },
        { Request::LocalTime {} },
        { Request::CookieKey {} },
        { Request::Healthy {} },
        { Request::UpdateState {} },
        { Request::Busy { 9 } },
    };
    for (const auto& request : requests) {
        const Bytes frame = MUST(encode_request(request));
        ASSERT_GE(frame.size(), HEADER_BYTES);
        EXPECT_EQ(frame[0], static_cast<std::uint8_t>(request.kind()));
        // Rebuilds the length by hand, high byte first, so that an encoder and decoder sharing the
        // same wrong byte order could not pass.
        const std::size_t length = frame[1] << 24 | frame[2] << 16 | frame[3] << 8 | frame[4];
        EXPECT_EQ(length, frame.size() - HEADER_BYTES);
        EXPECT_EQ(MUST(decode_request(frame[0], payload_of(frame))), request);
    }
    // Canonical bytes of a spawn: program + 1, flag, count, texts.
    EXPECT_EQ(MUST(encode_request({ Request::Spawn { Program::Fetcher, true, { "ab" } } })),
        (Bytes { 1, 0, 0, 0, 8, 2, 1, 0, 1, 0, 2, 'a', 'b' }));
    // Four different byte values show the order: 0x01020304 must travel as 1, 2, 3, 4.
    EXPECT_EQ(MUST(encode_request({ Request::Kill { 0x01020304 } })), (Bytes { 2, 0, 0, 0, 4, 1, 2, 3, 4 }));
    EXPECT_EQ(MUST(encode_request({ Request::Healthy {} })), (Bytes { 8, 0, 0, 0, 0 }));
}

TEST(BrokerWire, EveryReplyRoundTrips)
{
    Reply::Key key;
    // Steps of 7 give 32 different bytes, from 0 to 217, so a shifted or swapped key byte shows up
    // in the comparison.
    for (std::size_t i = 0; i < key.bytes.size(); ++i)
        key.bytes[i] = static_cast<std::uint8_t>(i * 7);
    // Includes both ends of the permitted offset, the largest 64-bit time, an empty source and a
    // Busy value too large for 32 bits.
    const Reply replies[] = {
        { Reply::Spawned { 9, "landlock, no new privileges" } },
        { Reply::Done {} },
        { Reply::Exited { { true, "exit status 0" } } },
        { Reply::Exited { { false, "signal 9 (SIGKILL)" } } },
        { Reply::Source { { 0, 1, 2, 0xFF } } },
        { Reply::Source { {} } },
        { Reply::Refused { "no such helper" } },
        { Reply::Time { 1'700'000'000, -18'000 } },
        { Reply::Time { 0, 64'800 } },
        { Reply::Time { UINT64_MAX, -64'800 } },
        { key },
        { Reply::Busy { 10'000'000'000 } },
    };
    for (const auto& reply : replies) {
        const Bytes frame = MUST(encode_reply(reply));
        EXPECT_EQ(frame[0], static_cast<std::uint8_t>(reply.kind()));
        EXPECT_EQ(MUST(decode_reply(frame[0], payload_of(frame))), reply);
    }
    // The time takes eight bytes and the offset four, both big-endian; an offset of -1 travels in
    // two's complement as four 0xFF bytes.
    EXPECT_EQ(MUST(encode_reply({ Reply::Time { 1, -1 } })),
        (Bytes { 16, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF }));
    // The payload length is 4: one flag byte, two bytes of text length and one byte of text.
    EXPECT_EQ(
        MUST(encode_reply({ Reply::Exited { { false, "x" } } })), (Bytes { 13, 0, 0, 0, 4, 0, 0, 1, 'x' }));
}

// The kind is a raw byte rather than an enum value, so that a case can carry kinds that do not
// exist; error is the exact text the decoder must report.
struct RequestCase {
    std::uint8_t kind;
    Bytes payload;
    const char* error;
};

TEST(BrokerWire, RequestBreachesNameTheFirstFault)
{
    Bytes long_text { 0x10, 0x01 }; // a length of 4,097, with its bytes present
    // resize keeps the two length bytes and appends 4,097 letters, so the size limit is the only
    // rule this payload breaks.
    long_text.resize(2 + 4'097, 'a');
    // Fields are checked in the order they travel. In { 7, 9 } both program and flag are bad, and
    // the program is reported; in { 1, 2 } the bad flag wins over the missing count. Limits come
    // before presence: a count of 65 is refused with no arguments following, and { 0x10, 0x01 } is
    // "text too long" although none of its text is there. Leftover bytes are reported only once
    // every field has been read.
    const RequestCase cases[] = {
        { 1, { 7 }, "no such program" },
        { 1, { 0 }, "no such program" },
        { 1, { 7, 9 }, "no such program" },
        { 1, { 1 }, "message ends early" },
        { 1, { 1, 2 }, "a flag that is not one" },
        { 1, { 1, 2, 0 }, "a flag that is not one" },
        { 1, { 1, 0, 0 }, "message ends early" },
        { 1, { 1, 0, 0, 65 }, "too many arguments" },
        { 1, { 1, 0, 0, 1 }, "message ends early" },
        { 1, { 1, 0, 0, 1, 0 }, "message ends early" },
        { 1, { 1, 0, 0, 1, 0, 2, 'a' }, "message ends early" },
        { 1, { 1, 0, 0, 1, 0, 1, 0xFF }, "text not UTF-8" },
        { 1, { 1, 0, 0, 0, 9 }, "message longer than its fields" },
        { 11, {}, "no such request" },
        { 10, {}, "message ends early" },
        { 0, {}, "no such request" },
        { 17, {}, "no such request" },
        { 2, { 0, 0, 1 }, "message ends early" },
        { 3, { 0, 0, 0, 1, 0 }, "message longer than its fields" },
        { 4, long_text, "text too long" },
        { 4, { 0x10, 0x01 }, "text too long" },
        { 4, { 0 }, "message ends early" },
        { 5, { 0, 3, 0xC0, 0x80, 'a' }, "text not UTF-8" },
        { 5, { 0, 3, 0xED, 0xA0, 0x80 }, "text not UTF-8" },
        { 6, { 0 }, "message longer than its fields" },
        { 7, { 0 }, "message longer than its fields" },
        { 8, { 1 }, "message longer than its fields" },
        { 9, { 0, 0 }, "message longer than its fields" },
    };
    for (const auto& c : cases) {
        const auto decoded = decode_request(c.kind, c.payload);
        // Stops the test here on a wrong success, because the lines below read the error. The cast
        // to int makes the kind print as a number, not a character.
        ASSERT_FALSE(decoded) << "kind " << int(c.kind) << " expected " << c.error;
        EXPECT_EQ(decoded.error().kind, Error::Kind::InvalidData);
        EXPECT_EQ(text_of(decoded.error()), c.error) << "kind " << int(c.kind);
    }
}

TEST(BrokerWire, WritersRefuseWhatCannotTravel)
{
    Request::Spawn spawn { Program::Decoder, false, std::vector<std::string>(65, "a") };
    auto refused = encode_request({ spawn });
    ASSERT_FALSE(refused);
    // Encoders report invalid input, while decoders report invalid data for the same broken limit.
    EXPECT_EQ(refused.error(), Error::invalid_input("too many arguments"));

    auto long_path = encode_request({ Request::ReadSource { std::string(4'097, 'a') } });
    ASSERT_FALSE(long_path);
    EXPECT_EQ(long_path.error(), Error::invalid_input("text too long"));
    // The limit is inclusive: 4,096 bytes pass and 4,097 do not.
    EXPECT_TRUE(encode_request({ Request::ReadSource { std::string(4'096, 'a') } }));

    EXPECT_EQ(encode_reply({ Reply::Refused { std::string(4'097, 'r') } }).error(),
        Error::invalid_input("text too long"));
    EXPECT_EQ(
        encode_reply({ Reply::Time { 0, 64'801 } }).error(), Error::invalid_input("an offset no zone has"));
    EXPECT_EQ(
        encode_reply({ Reply::Time { 0, -64'801 } }).error(), Error::invalid_input("an offset no zone has"));
    EXPECT_EQ(encode_reply({ Reply::Source { Bytes(MAX_SOURCE_BYTES + 1) } }).error(),
        Error::invalid_input("source too large"));
    EXPECT_EQ(MUST(encode_reply({ Reply::Source { Bytes(MAX_SOURCE_BYTES) } })).size(),
        HEADER_BYTES + MAX_SOURCE_BYTES);
}

TEST(BrokerWire, ASourcesOwnHeaderIsTheFramesHead)
{
    // The size 0x01020304 puts a different value in each length byte, so a wrong byte order cannot
    // go unnoticed.
    for (const std::size_t size :
        { std::size_t { 0 }, std::size_t { 7 }, std::size_t { 0x01020304 }, MAX_SOURCE_BYTES }) {
        const Bytes frame = MUST(encode_reply({ Reply::Source { Bytes(size, 0xA5) } }));
        const auto header = MUST(source_header(size));
        // Compares only as many bytes as the header has; source_header works from the size alone
        // and never sees the payload.
        EXPECT_TRUE(std::equal(header.begin(), header.end(), frame.begin())) << size;
    }
    EXPECT_EQ(source_header(MAX_SOURCE_BYTES + 1).error(), Error::invalid_input("source too large"));
}

TEST(BrokerWire, TheLargestSpawnFitsTheServersLimitAndOneMoreArgumentDoesNot)
{
    Request::Spawn spawn { Program::Interface, false, std::vector<std::string>(64, std::string(4'096, 'x')) };
    const Bytes frame = MUST(encode_request({ spawn }));
    // The sum is 4 bytes for program, flag and count, plus 64 arguments of 2 + 4,096 bytes each: 4
    // + 64 * 4,098 = 262,276.
    EXPECT_EQ(frame.size() - HEADER_BYTES, 262'276u);

    auto [client, server] = testing::socket_pair();
    // Writes from a second thread because a frame this large may not fit in the socket's buffer,
    // and write_all would then wait for a reader that had not started.
    std::thread writer([&] { MUST(unix::descriptors::write_all(client.get(), frame)); });
    auto read = server::read_request_frame(server.get(), server::REQUEST_PAYLOAD_LIMIT_BYTES);
    // Joins before the assertion, which returns from the test on failure; destroying a thread that
    // is still joinable would end the process.
    writer.join();
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(MUST(decode_request(read->kind, read->payload)), Request { spawn });

    // The reader refuses 65 arguments by their count, before any text.
    Bytes sixty_five = payload_of(frame);
    // Index 3 is the low byte of the two-byte count, after the program and the flag, so the count
    // goes from 64 to 65 while the texts stay as they were.
    sixty_five[3] = 65;
    EXPECT_EQ(decode_request(1, sixty_five).error(), Error::invalid_data("too many arguments"));
}

TEST(BrokerWire, ARequestFrameOverTheLimitIsRefusedBeforeAnyAllocation)
{
    auto [client, server] = testing::socket_pair();
    // Only the header is sent, so the refusal has to come from the announced length; a reader that
    // went on to the payload would wait for bytes that never arrive.
    const Bytes header { 1, 0x00, 0x04, 0x00, 0x91 }; // 262,289
    MUST(unix::descriptors::write_all(client.get(), header));
    const auto before = allocation_count();
    auto read = server::read_request_frame(server.get(), server::REQUEST_PAYLOAD_LIMIT_BYTES);
    EXPECT_EQ(allocation_count(), before);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), Error::invalid_data("message too long"));

    // A frame cut short is an unexpected end of file.
    MUST(unix::descriptors::write_all(client.get(), Bytes { 2, 0, 0, 0, 4, 1, 2 }));
    // Closing the writing end is what ends the stream: two of the four promised bytes have
    // arrived, and with the socket open the reader would keep waiting for the rest.
    client.reset();
    EXPECT_EQ(server::read_request_frame(server.get(), 100).error(), Error::unexpected_end());
}

struct ReplyCase {
    std::uint8_t kind;
    Bytes payload;
    const char* error;
};

TEST(BrokerWire, ReplyBreachesNameTheFirstFault)
{
    // Replies use kinds 11 to 19, so a request kind such as 1 is unknown here. An offset just past
    // the limit is refused on both sides, the negative one written in two's complement.
    const ReplyCase cases[] = {
        { 10, {}, "no such reply" },
        { 20, {}, "no such reply" },
        { 18, { 0, 0, 0 }, "message ends early" },
        { 1, {}, "no such reply" },
        { 11, { 0, 0, 1 }, "message ends early" },
        { 11, { 0, 0, 0, 1 }, "message ends early" },
        { 11, { 0, 0, 0, 1, 0, 0, 7 }, "message longer than its fields" },
        { 12, { 0 }, "message longer than its fields" },
        { 13, {}, "message ends early" },
        { 13, { 1 }, "message ends early" },
        { 15, { 0, 2, 'a' }, "message ends early" },
        { 15, { 0x10, 0x01 }, "text too long" },
        { 16, Bytes(11), "message ends early" },
        { 16, Bytes(13), "message longer than its fields" },
        { 16, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0x21 }, "an offset no zone has" },       // 64,801
        { 16, { 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0x02, 0xDF }, "an offset no zone has" }, // -64,801
        { 17, Bytes(31), "message ends early" },
        { 17, Bytes(33), "message longer than its fields" },
        { 19, { 0 }, "message longer than its fields" },
    };
    for (const auto& c : cases) {
        const auto decoded = decode_reply(c.kind, Bytes(c.payload));
        ASSERT_FALSE(decoded) << "kind " << int(c.kind) << " expected " << c.error;
        EXPECT_EQ(text_of(decoded.error()), c.error) << "kind " << int(c.kind);
    }
}

TEST(BrokerWire, RepliesAtTheirEdges)
{
    const Bytes offset_limit { 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0xFD, 0x20 }; // 64,800
    EXPECT_EQ(MUST(decode_reply(16, Bytes(offset_limit))), (Reply { Reply::Time { 5, 64'800 } }));

    // A flag byte other than 1 reads as a failure, not as an error.
    const auto exited = MUST(decode_reply(13, Bytes { 2, 0, 1, 'x' }));
    EXPECT_EQ(exited, (Reply { Reply::Exited { { false, "x" } } }));
    EXPECT_EQ(std::get<Reply::Exited>(exited.value).exit.display(), "x");

    EXPECT_EQ(MUST(decode_reply(14, Bytes {})), (Reply { Reply::Source { {} } }));
    EXPECT_EQ(MUST(decode_reply(19, Bytes {})), (Reply { Reply::Later {} }));
}

TEST(BrokerWire, ASourceKeepsThePayloadBufferItself)
{
    Bytes payload(100'000, 0x47);
    // Taken before the move, to compare with the address of the decoded bytes: equal pointers show
    // that the buffer was handed over and not copied.
    const auto* data = payload.data();
    auto before = allocation_count();
    const Reply reply = MUST(decode_reply(14, std::move(payload)));
    EXPECT_EQ(allocation_count(), before);
    EXPECT_EQ(std::get<Reply::Source>(reply.value).bytes.data(), data);

    // Fixed replies allocate nothing either.
    Bytes time(12, 0);
    Bytes key(32, 1);
    // Counts afresh after the two input buffers are built, so their own allocations are left out.
    before = allocation_count();
    MUST(decode_reply(16, std::move(time)));
    MUST(decode_reply(17, std::move(key)));
    MUST(decode_reply(12, Bytes {}));
    EXPECT_EQ(allocation_count(), before);
}

TEST(BrokerWire, ReadingAReplyFrameAllocatesOnlyItsPayload)
{
    auto [launcher, core] = testing::socket_pair();
    const Bytes source = MUST(encode_reply({ Reply::Source { Bytes(1'000, 7) } }));
    const Bytes time = MUST(encode_reply({ Reply::Time { 1, 2 } }));
    // Both frames are written before either is read, on the same thread, which works because
    // together they are small enough to wait in the socket's buffer. The second read also shows
    // that the first stopped exactly at its frame's end.
    MUST(unix::descriptors::write_all(launcher.get(), source));
    MUST(unix::descriptors::write_all(launcher.get(), time));
    for (std::size_t payload_bytes : { 1'000u, 12u }) {
        const auto before = allocation_count();
        auto frame = MUST(client::read_reply_frame(core.get()));
        const Reply reply = MUST(decode_reply(frame.kind, std::move(frame.payload)));
        // The one allocation is the payload buffer: decoding a source takes it over, and decoding
        // a time needs no memory of its own.
        EXPECT_EQ(allocation_count(), before + 1) << payload_bytes;
        EXPECT_EQ(frame.descriptors.count, 0u);
    }
}

TEST(BrokerWire, RandomPayloadsNeverBreakTheReaders)
{
    const char* env = std::getenv("BRIMTAL_FUZZ_ITERATIONS");
    // atol gives 0 for text that is not a number, and the loop then runs no iterations.
    const long iterations = env ? std::atol(env) : 20'000;
    const auto seed = static_cast<std::uint32_t>(std::random_device {}());
    std::mt19937 random(seed);
    // Prints the seed with any failure, so the same sequence can be run again. The leading colons
    // pick GoogleTest's namespace over the project's own testing namespace, which socket_pair
    // comes from.
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    for (long i = 0; i < iterations; ++i) {
        Bytes payload(random() % 24);
        // About a quarter of the bytes are drawn from 0 to 2, which makes valid flags, counts and
        // short lengths common enough for some payloads to decode.
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 3 : random());
        const auto kind = static_cast<std::uint8_t>(random() % 20);
        // Whatever decodes must encode back to the same bytes.
        if (auto request = decode_request(kind, payload)) {
            const Bytes frame = MUST(encode_request(*request));
            ASSERT_EQ(payload_of(frame), payload) << "request kind " << int(kind);
        }
        // Decodes a copy, because decode_reply may take over its buffer and payload is still
        // needed for the comparison below.
        if (auto reply = decode_reply(kind, Bytes(payload))) {
            const Bytes frame = MUST(encode_reply(*reply));
            // A flag byte other than 0 or 1 comes back as 0: a failure.
            if (kind != 13) {
                ASSERT_EQ(payload_of(frame), payload) << "reply kind " << int(kind);
            }
        }
    }
}

TEST(BrokerWire, ArgumentsAreAllOrNothing)
{
    const Bytes fields { 0, 1, 'a', 0, 1, 'b', 0, 5, 'c' };
    Cursor two(fields);
    EXPECT_EQ(MUST(decode_arguments(two, 2)), (std::vector<std::string> { "a", "b" }));
    // Two arguments use 2 * (2 + 1) = 6 of the 9 bytes, and the cursor stops there, leaving the
    // rest unread.
    EXPECT_EQ(two.remaining(), 3u);
    Cursor three(fields);
    // The third text claims 5 bytes but has one, so the call returns an error and not the two
    // arguments already read.
    EXPECT_EQ(decode_arguments(three, 3).error(), Error::invalid_data("message ends early"));
}

TEST(BrokerWire, Utf8IsCheckedStrictly)
{
    struct Case {
        Bytes bytes;
        bool valid;
    };
    // F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80 would be the one after it. The
    // last two cases are a sequence cut short and a lead byte followed by something that is not a
    // continuation byte.
    const Case cases[] = {
        { {}, true },
        { { 'a', 0xC3, 0xA9 }, true },
        { { 0xE2, 0x82, 0xAC }, true },
        { { 0xF0, 0x9F, 0x98, 0x80 }, true },
        { { 0xF4, 0x8F, 0xBF, 0xBF }, true },
        { { 0xFF }, false },
        { { 0x80 }, false },
        { { 0xC1, 0xBF }, false },       // overlong
        { { 0xE0, 0x80, 0x80 }, false }, // overlong
        { { 0xED, 0xA0, 0x80 }, false }, // surrogate
        { { 0xF4, 0x90, 0x80, 0x80 }, false },
        { { 0xE2, 0x82 }, false },
        { { 0xC3, 'a' }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_utf8(c.bytes), c.valid);
}

} // namespace

} // namespace broker_wire_test
} // namespace confine::broker::wire
