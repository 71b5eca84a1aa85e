// Helpers of the typing tests: control and cursor record bodies, and the
// trace lines of the fetcher input among a list of sends.
#pragma once

#include "brimtal_input/control.hpp"
#include "brimtal_input/cursor.hpp"
#include "core/input_trace.hpp"
#include "core/typing.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brimtal::typing::testing {

inline std::vector<std::uint8_t> hello_control(std::uint32_t version, std::uint32_t capabilities)
{
    using brimtal_input::control::Control;
    std::array<std::uint8_t, brimtal_input::control::MAX_BODY_BYTES> area {};
    const auto length = brimtal_input::control::write_body(
        Control { Control::Capabilities { version, capabilities } }, area);
    EXPECT_TRUE(length);
    return { area.begin(), area.begin() + (length ? *length : 0) };
}

inline std::array<std::uint8_t, 8> cursor_body(std::uint16_t page, std::uint16_t acknowledged,
    std::optional<brimtal_input::cursor::Position> position = std::nullopt, std::uint8_t width = 0,
    std::uint8_t flags = 0)
{
    return brimtal_input::cursor::Cursor { page, acknowledged, position, width, flags }.body();
}

// The trace line of every fetcher input, "channel: line".
inline std::vector<std::string> fetcher_lines(const Sends& sends)
{
    std::vector<std::string> lines;
    for (const auto& send : sends) {
        if (const auto* input = std::get_if<FetcherInput>(&send))
            lines.push_back(std::to_string(input->channel) + ": " + input_trace::describe(input->bytes));
    }
    return lines;
}

inline std::vector<TypingState> states(const Sends& sends)
{
    std::vector<TypingState> found;
    for (const auto& send : sends) {
        if (const auto* state = std::get_if<TypingState>(&send)) found.push_back(*state);
    }
    return found;
}

} // namespace brimtal::typing::testing
