#include "brimtal_base/heap_blocks.hpp"

#include "brimtal_base/testing/heap_kept.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace heap_blocks_test {
namespace {

using namespace brimtal_base::heap_blocks;
using brimtal_base::testing::counts_what_it_keeps;

// Texts either side of the room inside a string, texts grown past their
// length, and lists of elements that hold texts in turn, counted against
// what the allocator gives them.
TEST(HeapBlocks, WhatTextsAndListsHoldIsCountedFromTheirCapacity)
{
    for (const std::size_t length : { 0, 1, 15, 16, 17, 31, 32, 100, 4000, 200'000 }) {
        SCOPED_TRACE(length);
        EXPECT_TRUE(counts_what_it_keeps(
            [&] { return std::string(length, 'x'); }, [](const std::string& t) { return text_bytes(t); }));
        EXPECT_TRUE(counts_what_it_keeps(
            [&] {
                std::string grown;
                for (std::size_t i = 0; i < length; ++i) grown.push_back('x'); // room doubled as it grew
                return grown;
            },
            [](const std::string& t) { return text_bytes(t); }));
        EXPECT_TRUE(counts_what_it_keeps([&] { return std::vector<std::uint16_t>(length, 1); },
            [](const std::vector<std::uint16_t>& l) { return list_bytes(l); }));
        EXPECT_TRUE(counts_what_it_keeps([&] { return std::vector<std::string>(length % 1000, std::string(20, 'y')); },
            [](const std::vector<std::string>& l) { return list_bytes(l, [](const std::string& t) { return text_bytes(t); }); }));
    }
    EXPECT_EQ(text_bytes(std::string(15, 'x')), 0u);
    EXPECT_EQ(text_bytes(std::optional<std::string>()), 0u);
    EXPECT_EQ(list_bytes(std::vector<int>()), 0u);
}

} // namespace
} // namespace heap_blocks_test
