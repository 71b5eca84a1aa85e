// The messages a core in a test wrote to its interface outbox, read back
// from the shared queue the outbox hands its buffers to, and those of one
// kind among them.
#pragma once

#include "core/pipes/outbox.hpp"
#include "protocol/interface/to_interface.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <variant>
#include <vector>

namespace core_testing {

// Hands the outbox over and empties the queue (an outbox without a writer
// thread): the bytes it held.
inline std::vector<std::uint8_t> drained(brimtal::outbox::Outbox& outbox, brimtal::outbox::Shared& shared)
{
    (void)outbox.hand_over();
    std::vector<std::uint8_t> bytes;
    auto state = shared.lock();
    for (auto& buffer : state->queue)
        bytes.insert(bytes.end(), buffer.begin(), buffer.end());
    state->queue.clear();
    state->queued = 0;
    return bytes;
}

inline std::vector<std::uint8_t> drained(brimtal::outbox::Outbox& outbox)
{
    return drained(outbox, *outbox.shared());
}

// Hands the outbox over, empties the queue and decodes what it held.
inline std::vector<protocol::interface::to_interface::ToInterface> interface_messages(
    brimtal::outbox::Outbox& outbox, brimtal::outbox::Shared& shared)
{
    const std::vector<std::uint8_t> bytes = drained(outbox, shared);
    protocol::io::MemorySource source(bytes);
    std::vector<protocol::interface::to_interface::ToInterface> out;
    while (true) {
        auto message = protocol::interface::to_interface::read_from_core(source);
        EXPECT_TRUE(message.has_value());
        if (!message || !*message) return out;
        out.push_back(std::move(**message));
    }
}

// The messages of kind M, in order.
template <typename M>
std::vector<M> all_of(const std::vector<protocol::interface::to_interface::ToInterface>& messages)
{
    std::vector<M> found;
    for (const auto& message : messages)
        if (const auto* m = std::get_if<M>(&message.value)) found.push_back(*m);
    return found;
}

} // namespace core_testing
