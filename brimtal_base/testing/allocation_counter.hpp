// Counts the calls of the global allocation functions in a test program, so
// that tests can show a hot path allocates nothing, and the bytes the blocks
// they gave still hold, so that tests can show what a structure keeps of
// the heap. Every test program links the replacement functions of
// allocation_counter.cpp (see cmake/brimtal.cmake); no test file may replace
// them itself.
#pragma once

#include <cstddef>

namespace brimtal_base::testing {

// Allocations made through global operator new since the program started.
std::size_t allocation_count();

// The bytes of the blocks global operator new gave that are not deleted
// yet, each counted as the C library's usable size of it (what it asked
// for, rounded up to the allocator's steps), over every thread.
std::size_t live_bytes();

} // namespace brimtal_base::testing
