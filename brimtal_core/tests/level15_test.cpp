#include "brimtal_core/level15.hpp"

#include <gtest/gtest.h>

namespace level15_test {

namespace {

using brimtal_core::level15::DesignationWord;
using brimtal_core::level15::MachineState;
using brimtal_core::level15::Placement;
using brimtal_core::level15::Transition;
using brimtal_core::level15::walk_transition;
using brimtal_core::level15::WalkState;
using brimtal_core::packet::triplets::Triplet;

constexpr DesignationWord LATIN {.strict_row_triplets = false, .g2_set = 0, .national_option = 1, .g0_set = 0};
constexpr WalkState WALKING_AT_3_10 {MachineState::Walking, 3, 10};

Transition step(WalkState state, Triplet t, DesignationWord d = LATIN) { return walk_transition(state, t, d); }

TEST(Level15Walk, RowTripletsMoveTheActivePosition)
{
    // Address 40 is row 24, the others address - 40; the column goes to 0.
    EXPECT_EQ(step(WALKING_AT_3_10, {40, 0x04, 5}).next, (WalkState {MachineState::Walking, 24, 0}));
    EXPECT_EQ(step(WALKING_AT_3_10, {41, 0x01, 0}).next, (WalkState {MachineState::Walking, 1, 0}));
    EXPECT_EQ(step(WALKING_AT_3_10, {50, 0x1E, 0}).next, (WalkState {MachineState::Walking, 10, 0}));
    // Address Display Row 0 at 63 is row 0.
    EXPECT_EQ(step(WALKING_AT_3_10, {63, 0x07, 0}).next, (WalkState {MachineState::Walking, 0, 0}));
    // A Termination Marker finishes; Finished stays Finished.
    const Transition end = step(WALKING_AT_3_10, {63, 0x1F, 0});
    EXPECT_EQ(end.next.state, MachineState::Finished);
    EXPECT_EQ(step(end.next, {5, 0x0F, 0x41}), (Transition {end.next, std::nullopt}));
    // Mode 0x1F at another address is only a row triplet.
    EXPECT_EQ(step(WALKING_AT_3_10, {62, 0x1F, 0}).next, (WalkState {MachineState::Walking, 22, 0}));
}

TEST(Level15Walk, StrictRowTripletsMoveOnlyWithThreeKinds)
{
    DesignationWord strict = LATIN;
    strict.strict_row_triplets = true;
    EXPECT_EQ(step(WALKING_AT_3_10, {45, 0x11, 0}, strict).next, WALKING_AT_3_10);  // Object Invocation
    EXPECT_EQ(step(WALKING_AT_3_10, {45, 0x00, 0}, strict).next, WALKING_AT_3_10);  // Full Screen Colour
    EXPECT_EQ(step(WALKING_AT_3_10, {45, 0x01, 0}, strict).next, (WalkState {MachineState::Walking, 5, 0}));
    EXPECT_EQ(step(WALKING_AT_3_10, {45, 0x04, 0}, strict).next, (WalkState {MachineState::Walking, 5, 0}));
    EXPECT_EQ(step(WALKING_AT_3_10, {45, 0x07, 0}, strict).next, (WalkState {MachineState::Walking, 5, 0}));
}

TEST(Level15Walk, ColumnTripletsSetTheColumnAndPlaceCharacters)
{
    // PDC and reserved column triplets change nothing.
    EXPECT_EQ(step(WALKING_AT_3_10, {20, 0x06, 0}).next, WALKING_AT_3_10);
    EXPECT_EQ(step(WALKING_AT_3_10, {20, 0x04, 0}).next, WALKING_AT_3_10);
    // Colours move without placing.
    EXPECT_EQ(step(WALKING_AT_3_10, {20, 0x00, 1}), (Transition {{MachineState::Walking, 3, 20}, std::nullopt}));

    // G0 with a mark: table 0xFF, the G0 set, the mark.
    EXPECT_EQ(step(WALKING_AT_3_10, {10, 0x12, 0x65}).placement, (Placement {0xFF, 0, 0x65, 2}));
    // 0x2A without a mark is the at sign; with a mark it is 0x2A.
    EXPECT_EQ(step(WALKING_AT_3_10, {10, 0x10, 0x2A}).placement, (Placement {0xFF, 0, 0x40, 0}));
    EXPECT_EQ(step(WALKING_AT_3_10, {10, 0x13, 0x2A}).placement, (Placement {0xFF, 0, 0x2A, 3}));
    // The caron becomes a hook above with G2 set 4.
    DesignationWord g2_4 = LATIN;
    g2_4.g2_set = 4;
    g2_4.g0_set = 5;
    EXPECT_EQ(step(WALKING_AT_3_10, {10, 0x1C, 0x61}, g2_4).placement, (Placement {0xFF, 5, 0x61, 16}));
    EXPECT_EQ(step(WALKING_AT_3_10, {10, 0x1C, 0x61}).placement, (Placement {0xFF, 0, 0x61, 12}));
    // G2 and level 2.5 G3 characters; level 3.5 G3 places nothing.
    EXPECT_EQ(step(WALKING_AT_3_10, {5, 0x0F, 0x3B}, g2_4).placement, (Placement {19, 4, 0x3B, 0}));
    EXPECT_EQ(step(WALKING_AT_3_10, {5, 0x02, 0x50}).placement, (Placement {20, 0, 0x50, 0}));
    EXPECT_EQ(step(WALKING_AT_3_10, {5, 0x0B, 0x50}), (Transition {{MachineState::Walking, 3, 5}, std::nullopt}));
    // Codes below 0x20 place nothing but still move.
    EXPECT_EQ(step(WALKING_AT_3_10, {6, 0x0F, 0x1F}), (Transition {{MachineState::Walking, 3, 6}, std::nullopt}));
}

TEST(Level15Walk, StartAndDamagedTriplets)
{
    const WalkState start {MachineState::Start, 9, 9};
    EXPECT_EQ(walk_transition(start, std::nullopt, LATIN).next, (WalkState {MachineState::Walking, 0, 0}));
    EXPECT_EQ(walk_transition(WALKING_AT_3_10, std::nullopt, LATIN), (Transition {WALKING_AT_3_10, std::nullopt}));
    EXPECT_EQ(step(start, {12, 0x0F, 0x41}), (Transition {{MachineState::Walking, 0, 12}, Placement {19, 0, 0x41, 0}}));
}

} // namespace

} // namespace level15_test
