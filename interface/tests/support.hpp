// What the interface's tests share: the messages the interface wrote to
// the core, read back with the core's reader.
#pragma once

#include "protocol/interface/to_core.hpp"
#include "protocol/io.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <span>
#include <variant>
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

// The messages without the first-frame notice, which comes whenever the
// first frame is shown, and without the window announcement it may have
// needed (one followed by another announcement, or by nothing).
inline std::vector<ToCore> without_first_frame(std::vector<ToCore> messages)
{
    std::erase_if(
        messages, [](const ToCore& m) { return std::holds_alternative<ToCore::FirstFrame>(m.value); });
    std::vector<ToCore> out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const bool announcement = std::holds_alternative<ToCore::SelectWindow>(messages[i].value);
        const bool superseded
            = i + 1 == messages.size() || std::holds_alternative<ToCore::SelectWindow>(messages[i + 1].value);
        if (announcement && superseded) continue;
        out.push_back(std::move(messages[i]));
    }
    return out;
}

} // namespace brimtal_interface::testing
