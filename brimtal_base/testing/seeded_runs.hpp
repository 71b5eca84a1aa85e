// Seeded random tests: how long they run (BRIMTAL_FUZZ_ITERATIONS, when
// set, runs them longer or shorter than their own default), and the numbers
// they pick, from a seed the test's trace names.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace brimtal_base::testing {

// The steps a seeded random test takes: BRIMTAL_FUZZ_ITERATIONS, or
// `default_count` when it is not set.
inline std::size_t fuzz_iterations(std::size_t default_count)
{
    if (const char* text = std::getenv("BRIMTAL_FUZZ_ITERATIONS")) return std::strtoull(text, nullptr, 10);
    return default_count;
}

// The seed of a seeded random run: BRIMTAL_FUZZ_SEED, when set, replays
// one; else a fresh one.
inline unsigned fuzz_seed()
{
    if (const char* text = std::getenv("BRIMTAL_FUZZ_SEED"))
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return std::random_device {}();
}

// Numbers below a bound, from a generator the system seeds; while the
// object lives the test's trace names the seed, so a failure tells it.
class SeededPicks {
public:
    SeededPicks()
        : SeededPicks(std::random_device {}())
    {
    }
    SeededPicks(const SeededPicks&) = delete;
    SeededPicks& operator=(const SeededPicks&) = delete;

    // A number from 0 to n - 1.
    std::uint32_t operator()(std::uint32_t n)
    {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_generator);
    }

private:
    explicit SeededPicks(std::uint32_t seed)
        : m_trace(__FILE__, __LINE__, ::testing::Message() << "seed " << seed)
        , m_generator(seed)
    {
    }

    ::testing::ScopedTrace m_trace;
    std::mt19937 m_generator;
};

} // namespace brimtal_base::testing
