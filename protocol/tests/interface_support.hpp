// Helpers for the interface channel tests: frames built by hand, messages
// through memory and through a real pipe, every sample of a channel round
// tripped both ways, and a refusal case that runs against a writer and its
// reader.
#pragma once

#include "protocol/error.hpp"
#include "protocol/io.hpp"
#include "protocol/tests/channel_test_util.hpp"
#include "protocol/wire.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace interface_test {

using protocol::error::ProtocolError;
using Bytes = std::vector<std::uint8_t>;

using channel_test::framed;
using channel_test::put16;
using channel_test::put32;
using channel_test::through_pipe;

// The frame `write(sink, message)` puts out for the message.
template <typename Message, typename Write>
Bytes frame_of(const Message& message, Write write)
{
    protocol::io::MemorySink sink;
    const auto result = write(sink, message);
    EXPECT_TRUE(result) << (result ? "" : result.error().display());
    return sink.bytes;
}

// The message's payload, without the frame's header.
template <typename Message>
Bytes payload_of(const Message& message)
{
    protocol::wire::Payload payload;
    const auto result = write_body(payload, message);
    EXPECT_TRUE(result) << (result ? "" : result.error().display());
    return payload.bytes;
}

// What `read(source)` makes of the bytes.
template <typename Read>
auto read_from_bytes(const Bytes& bytes, Read read)
{
    protocol::io::MemorySource source(bytes);
    return read(source);
}

// Writes each sample to memory and reads it back to itself, and checks that
// the samples hold `kinds` kinds between them. `write(sink, message)` and
// `read(source)` are the channel's own.
template <typename Message, typename Write, typename Read>
void check_round_trips_through_memory(
    const std::vector<Message>& samples, std::size_t kinds, Write write, Read read)
{
    std::set<std::uint8_t> seen;
    for (const Message& message : samples) {
        seen.insert(kind_of(message));
        const auto got = read_from_bytes(frame_of(message, write), read);
        ASSERT_TRUE(got) << got.error().display() << " for kind " << int(kind_of(message));
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ(**got, message) << "kind " << int(kind_of(message));
    }
    EXPECT_EQ(seen.size(), kinds);
}

// Writes all the samples into a real pipe and reads them back, in order, up
// to the pipe's end.
template <typename Message, typename Write, typename Read>
void check_round_trips_through_a_pipe(const std::vector<Message>& samples, Write write, Read read)
{
    std::vector<Message> got;
    through_pipe(
        [&](protocol::io::ByteSink& sink) {
            for (const Message& message : samples)
                ASSERT_TRUE(write(sink, message));
        },
        [&](protocol::io::ByteSource& source) {
            for (;;) {
                auto message = read(source);
                ASSERT_TRUE(message) << message.error().display();
                if (!*message) break;
                got.push_back(std::move(**message));
            }
        });
    EXPECT_EQ(got, samples);
}

// A message the writer refuses and the bytes its reader refuses: a good
// message spoiled once as a value (for the writer) and once as bytes (for
// the reader). Either spoiler may be missing where one side cannot hold the
// fault (a value no variant can carry, a refusal only the writer makes).
template <typename Message>
struct RefusalCase {
    std::string name;
    Message good;
    std::function<void(Message&)> spoil_value;
    std::optional<ProtocolError> writer;
    std::function<void(Bytes&)> spoil_payload;
    std::optional<ProtocolError> reader;
};

inline ProtocolError word(protocol::error::FieldWord field)
{
    return ProtocolError::invalid(field);
}

// Runs refusal cases against a channel's writer and reader: each good
// message is written and read back to itself; its spoiled value is refused
// by the writer with the case's word, before anything is written; its
// spoiled bytes are refused by the reader with the case's word.
// `write(sink, message)` and `read(source)` are the channel's own.
template <typename Message, typename Write, typename Read>
void check_refusals(const std::vector<RefusalCase<Message>>& cases, Write write, Read read)
{
    const auto read_bytes = [&](const Bytes& bytes) { return read_from_bytes(bytes, read); };
    for (const RefusalCase<Message>& c : cases) {
        SCOPED_TRACE(c.name);
        protocol::io::MemorySink written;
        const auto wrote = write(written, c.good);
        ASSERT_TRUE(wrote) << wrote.error().display();
        const auto good = read_bytes(written.bytes);
        ASSERT_TRUE(good) << good.error().display();
        EXPECT_EQ(**good, c.good);

        protocol::wire::Payload payload;
        ASSERT_TRUE(write_body(payload, c.good));
        if (c.spoil_value) {
            Message bad = c.good;
            c.spoil_value(bad);
            protocol::io::MemorySink sink;
            const auto result = write(sink, bad);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.writer) << result.error().display();
            EXPECT_TRUE(sink.bytes.empty());
            EXPECT_EQ(sink.write_calls, 0u);
        }
        if (c.spoil_payload) {
            Bytes spoiled = payload.bytes;
            c.spoil_payload(spoiled);
            const auto refused = read_bytes(framed(kind_of(c.good), spoiled));
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), *c.reader) << refused.error().display();
        }
    }
}

} // namespace interface_test
