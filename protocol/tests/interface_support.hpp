// Helpers for the interface channel tests: frames built by hand, messages
// through memory and through a real pipe, and a refusal case that runs
// against a writer and its reader.
#pragma once

#include "protocol/error.hpp"
#include "protocol/io.hpp"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace interface_test {

using protocol::error::ProtocolError;
using Bytes = std::vector<std::uint8_t>;

inline Bytes framed(std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    const auto n = static_cast<std::uint32_t>(payload.size());
    Bytes out { kind, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
        static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n) };
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void put32(Bytes& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

// Writes with `write` on one end of a pipe, on a thread so that messages
// larger than the pipe's buffer pass, and reads with `read` on the other.
template <typename Write, typename Read>
void through_pipe(Write write, Read read)
{
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    std::thread writer([&] {
        protocol::io::FdSink sink(fds[1]);
        write(sink);
        (void)sink.flush();
        ::close(fds[1]);
    });
    {
        protocol::io::FdSource source(fds[0]);
        read(source);
    }
    writer.join();
    ::close(fds[0]);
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

} // namespace interface_test
