// Counts the calls of the global allocation functions in this test
// program, so that tests can show a hot path allocates nothing. The
// replacement functions live in allocation_counter.cpp; no other file of
// this program may replace them.
#pragma once

#include <cstddef>

namespace brimtal_formats::testing {

// Allocations made through global operator new since the program started.
std::size_t allocation_count();

} // namespace brimtal_formats::testing
