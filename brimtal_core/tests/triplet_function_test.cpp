#include "brimtal_core/packet/triplets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace triplet_function_test {

namespace {

using brimtal_core::packet::triplets::kind_name;
using brimtal_core::packet::triplets::kind_of;
using brimtal_core::packet::triplets::ObjectType;
using brimtal_core::packet::triplets::Triplet;
using brimtal_core::packet::triplets::TripletFunction;
namespace fn = brimtal_core::packet::triplets::function;

constexpr TripletFunction classify(std::uint8_t address, std::uint8_t mode, std::uint8_t data)
{
    return Triplet {address, mode, data}.function();
}

// The kind of every (row or column, mode) pair, as ETS 300 706 assigns them.
constexpr std::array<std::uint8_t, 32> ROW_KINDS {
    0, 1, 9, 9, 2, 9, 9, 3,  // 0x00-0x07
    4, 4, 4, 4, 4, 4, 9, 9,  // 0x08-0x0F
    5, 6, 6, 6, 9, 7, 7, 7,  // 0x10-0x17
    9, 9, 9, 9, 9, 9, 9, 8,  // 0x18-0x1F (0x1F only at address 63)
};
constexpr std::array<std::uint8_t, 32> COLUMN_KINDS {
    10, 11, 12, 13, 22, 22, 14, 15,  // 0x00-0x07
    16, 17, 22, 12, 18, 21, 21, 19,  // 0x08-0x0F
    20, 20, 20, 20, 20, 20, 20, 20,  // 0x10-0x17
    20, 20, 20, 20, 20, 20, 20, 20,  // 0x18-0x1F
};

TEST(TripletFunction, EveryTripletHasTheKindOfItsAddressAndMode)
{
    for (std::uint32_t value = 0; value < (1u << 18); ++value) {
        const Triplet t = Triplet::from_value(value);
        const std::uint8_t kind = kind_of(t.function());
        std::uint8_t expected = t.address >= 40 ? ROW_KINDS[t.mode] : COLUMN_KINDS[t.mode];
        if (t.address >= 40 && t.mode == 0x1F && t.address != 63) expected = 9;
        ASSERT_EQ(kind, expected) << "address " << int(t.address) << " mode " << int(t.mode) << " data "
                                  << int(t.data);
    }
}

TEST(TripletFunction, KindsNamedAfterTheStandard)
{
    EXPECT_EQ(kind_name(classify(63, 0x1F, 0)), "Termination Marker");
    EXPECT_EQ(kind_name(classify(62, 0x1F, 0)), "reserved row triplet");
    EXPECT_EQ(kind_name(classify(5, 0x0D, 0)), "column triplet not acted on");
    EXPECT_EQ(kind_name(classify(5, 0x08, 0)), "Modified G0 and G2 Character Set Designation");
    std::set<std::string_view> names;
    for (const auto& name : brimtal_core::packet::triplets::KIND_NAMES)
        names.insert(name);
    EXPECT_EQ(names.size(), 23u);
}

TEST(TripletFunction, FieldsOfRowTriplets)
{
    // Mode 0x1F at address 62 is reserved, not a Termination Marker.
    EXPECT_EQ(kind_of(classify(62, 0x1F, 0)), 9);
    EXPECT_EQ(classify(62, 0x1F, 0x15), (TripletFunction {fn::ReservedRow {0x1F, 62, 0x15}}));
    EXPECT_EQ(classify(63, 0x1F, 0x7D), (TripletFunction {fn::TerminationMarker {5}}));

    // Object Invocation at 0x29 with data 5: local source, pointer 133.
    EXPECT_EQ(classify(0x29, 0x11, 5), (TripletFunction {fn::ObjectInvocation {ObjectType::Active, 1, 133}}));
    EXPECT_EQ(classify(0x3B, 0x13, 0x7F), (TripletFunction {fn::ObjectInvocation {ObjectType::Passive, 3, 0x1FF}}));
    EXPECT_EQ(classify(0x30, 0x16, 0x20), (TripletFunction {fn::ObjectDefinition {ObjectType::Adaptive, 2, 0x20}}));

    EXPECT_EQ(classify(40, 0x00, 0x65), (TripletFunction {fn::FullScreenColour {5, 3}}));
    EXPECT_EQ(classify(45, 0x01, 0x12), (TripletFunction {fn::FullRowColour {45, 0x12, 0}}));
    EXPECT_EQ(classify(41, 0x04, 39), (TripletFunction {fn::SetActivePosition {41, 39}}));
    EXPECT_EQ(classify(63, 0x07, 0x61), (TripletFunction {fn::AddressDisplayRow0 {63, 1, 3}}));
    EXPECT_EQ(classify(50, 0x0B, 9), (TripletFunction {fn::PdcRow {0x0B, 50, 9}}));
    EXPECT_EQ(classify(43, 0x10, 12), (TripletFunction {fn::OriginModifier {3, 12}}));
}

TEST(TripletFunction, FieldsOfColumnTriplets)
{
    // Mode 0x0B is a G3 character of level 3.5; mode 0x02 of level 2.5.
    EXPECT_EQ(classify(7, 0x0B, 0x41), (TripletFunction {fn::G3Character {7, 0x41, false}}));
    EXPECT_EQ(classify(7, 0x02, 0x41), (TripletFunction {fn::G3Character {7, 0x41, true}}));
    // Mode 0x10 is a G0 character with no mark.
    EXPECT_EQ(classify(3, 0x10, 0x61), (TripletFunction {fn::G0Diacritical {3, 0x61, 0}}));
    EXPECT_EQ(classify(3, 0x1F, 0x61), (TripletFunction {fn::G0Diacritical {3, 0x61, 15}}));
    // Reserved colour bits are classified all the same.
    EXPECT_EQ(classify(39, 0x00, 0x67), (TripletFunction {fn::ForegroundColour {39, 7, 3}}));
    EXPECT_EQ(classify(0, 0x03, 0x11), (TripletFunction {fn::BackgroundColour {0, 0x11, 0}}));
    EXPECT_EQ(classify(2, 0x07, 0x7F), (TripletFunction {fn::AdditionalFlash {2, 3, 7, 3}}));
    EXPECT_EQ(classify(2, 0x0C, 0x41), (TripletFunction {fn::DisplayAttributes {2, 0x41}}));
    EXPECT_EQ(classify(9, 0x0A, 4), (TripletFunction {fn::ReservedColumn {9, 0x0A, 4}}));
    EXPECT_EQ(classify(9, 0x0E, 4), (TripletFunction {fn::ColumnNotActedOn {9, 0x0E, 4}}));
}

} // namespace

} // namespace triplet_function_test
