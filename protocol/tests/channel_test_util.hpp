// Helpers for the channel tests: a message through memory, one through a
// real pipe, and raw frames built by hand.
#pragma once

#include "protocol/io.hpp"

#include <cstdint>
#include <span>
#include <thread>
#include <unistd.h>
#include <vector>

namespace channel_test {

// A frame of the given kind around the payload, as bytes.
inline std::vector<std::uint8_t> framed(std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    const auto n = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> out { kind, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
        static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n) };
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v));
}

// Writes with `write` on one end of a pipe (on a thread, so that messages
// larger than the pipe's buffer pass) and reads with `read` on the other.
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

} // namespace channel_test
