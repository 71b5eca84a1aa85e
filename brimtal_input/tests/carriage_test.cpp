/*
 * Checks which packets is_input_packet accepts: undamaged data-line packets whose one fragment
 * holds a whole frame of kind 4 or 5. A second test checks that repeated calls allocate nothing.
 */
#include "brimtal_input/carriage.hpp"

#include "brimtal_audio/tests/fragment_builder.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"

#include <gtest/gtest.h>

namespace brimtal_input::carriage {
namespace carriage_test {
namespace {

TEST(Carriage, SingleFragmentRecordsOfTheInputKinds)
{
    struct Case {
        std::uint8_t kind;
        std::uint8_t flags;
        bool expected;
    };
    // The first four rows keep the flags at 0x03, first and last together, and vary the kind. The
    // last row repeats an accepted kind, so only its flags can cause the refusal.
    const Case cases[] = {
        { 4, 0x03, true },
        { 5, 0x03, true },
        { 1, 0x03, false },
        { 3, 0x03, false },
        { 4, 0x01, false }, // first only: part of a longer frame
    };
    for (const auto& c : cases) {
        const auto frame = fragment_builder::frame(c.kind, std::vector<std::uint8_t>(8, 0));
        const auto packet = fragment_builder::packet({ .flags = c.flags }, frame);
        EXPECT_EQ(is_input_packet(packet), c.expected) << int(c.kind) << " " << int(c.flags);
    }
    // Damaged: a flipped data bit.
    auto damaged = fragment_builder::packet({}, fragment_builder::frame(4, std::vector<std::uint8_t>(8, 0)));
    // A kind 4 frame with the same eight zero bytes is accepted in the table above.
    damaged[12] ^= 1;
    EXPECT_FALSE(is_input_packet(damaged));
    // Not a data-line packet at all.
    EXPECT_FALSE(is_input_packet(fragment_builder::packet({ .address_1 = 0x8 }, {})));
}

TEST(Carriage, AllocatesNothing)
{
    const auto packet = fragment_builder::packet({}, fragment_builder::frame(5, { 0xFF, 1, 2, 0, 0, 4 }));
    // The count is taken after the packet is built, because the vectors used for that allocate.
    const auto before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(is_input_packet(packet));
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace carriage_test
} // namespace brimtal_input::carriage
