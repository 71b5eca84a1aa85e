// The invisible and format characters that no text field takes: the same
// set that the wire's text cleaning drops (kept equal by a test of the wire
// library, which sees both).
#pragma once

#include <span>

namespace interface_core::editor::tables {

struct Range {
    char32_t first;
    char32_t last;
};

extern const std::span<const char32_t> SINGLE_INVISIBLE;
extern const std::span<const Range> INVISIBLE_RANGES;

} // namespace interface_core::editor::tables
