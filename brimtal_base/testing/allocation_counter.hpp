// Counts the calls of the global allocation functions in a test program, so
// that tests can show a hot path allocates nothing. Every test program links
// the replacement functions of allocation_counter.cpp (see
// cmake/brimtal.cmake); no test file may replace them itself.
#pragma once

#include <cstddef>

namespace brimtal_base::testing {

// Allocations made through global operator new since the program started.
std::size_t allocation_count();

} // namespace brimtal_base::testing
