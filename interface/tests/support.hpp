// What the interface's tests share: the messages the interface wrote to
// the core, read back with the core's reader.
#pragma once

#include "protocol/interface/to_core.hpp"
#include "protocol/io.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace brimtal_interface::testing {

using protocol::interface::to_core::ToCore;

inline std::vector<ToCore> messages_in(std::span<const std::uint8_t> bytes)
{
    std::vector<ToCore> out;
    protocol::io::MemorySource source(bytes);
    for (;;) {
        auto read = protocol::interface::to_core::read_from_interface(source);
        EXPECT_TRUE(read) << read.error().display();
        if (!read || !*read) return out;
        out.push_back(std::move(**read));
    }
}

} // namespace brimtal_interface::testing
