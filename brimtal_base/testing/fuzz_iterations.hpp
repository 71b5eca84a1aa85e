// How long a seeded random test runs: BRIMTAL_FUZZ_ITERATIONS, when set,
// runs it longer (or shorter) than its own default.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace brimtal_base::testing {

// The steps a seeded random test takes: BRIMTAL_FUZZ_ITERATIONS, or
// `default_count` when it is not set.
inline std::size_t fuzz_iterations(std::size_t default_count)
{
    if (const char* text = std::getenv("BRIMTAL_FUZZ_ITERATIONS")) return std::strtoull(text, nullptr, 10);
    return default_count;
}

} // namespace brimtal_base::testing
