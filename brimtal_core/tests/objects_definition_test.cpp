#include "brimtal_core/objects/definition.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_core/enhance/page.hpp"
#include "brimtal_core/objects/links.hpp"
#include "brimtal_core/packet/object_pages.hpp"
#include "enhancement_fixture.hpp"

#include <gtest/gtest.h>

namespace objects_definition_test {

namespace {

using brimtal_core::objects::body::Body;
using brimtal_core::objects::body::Fetched;
using brimtal_core::objects::body::FetchStatus;
using brimtal_core::objects::definition::find_local;
using brimtal_core::objects::definition::find_public;
using brimtal_core::objects::definition::NotFound;
using brimtal_core::objects::definition::prescan;
using brimtal_core::objects::definition::pointer_triplet;
using brimtal_core::objects::definition::Prescan;
using brimtal_core::objects::links::ObjectPage;
using brimtal_core::packet::object_pages::ObjectPacket;
using brimtal_core::packet::triplets::ObjectType;
using brimtal_core::packet::triplets::Triplet;
using brimtal_core::testing::EnhancementFixture;
using brimtal_core::testing::object_packet;
using Triplets = std::array<std::optional<Triplet>, 13>;

using enum brimtal_core::PresentationLevel;

// An Object Definition of `type` marked for level 2.5 (bit 3), 3.5 (bit 4)
// or both.
constexpr Triplet definition(ObjectType type, std::uint8_t level_bits = 3)
{
    return {static_cast<std::uint8_t>(0x20 | level_bits << 3), static_cast<std::uint8_t>(0x15 + static_cast<int>(type)), 0};
}
constexpr Triplet TERMINATION {63, 0x1F, 0};

TEST(FindLocal, PointerNamesDesignationAndTriplet)
{
    EnhancementFixture f;
    Triplets packet {};
    packet[5] = definition(ObjectType::Adaptive);
    packet[6] = definition(ObjectType::Active, 2);  // level 3.5 only
    f.local(1, packet);

    // 0x15: triplet 5 of packet 26/1; the object starts after it.
    const auto found = find_local(*f.page, ObjectType::Adaptive, 0x15, LEVEL_2_5);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->body.is_local());
    EXPECT_EQ(found->first, 13 + 5 + 1);
    EXPECT_EQ(found->type, ObjectType::Adaptive);

    struct Case {
        ObjectType type;
        std::uint16_t pointer;
        brimtal_core::PresentationLevel level;
        NotFound reason;
    };
    const Case cases[] {
        {ObjectType::Adaptive, 0x1D, LEVEL_2_5, NotFound::NotLocalPointer},   // triplet 13
        {ObjectType::Adaptive, 0x115, LEVEL_2_5, NotFound::NotLocalPointer},  // bit 8
        {ObjectType::Adaptive, 0x25, LEVEL_2_5, NotFound::NotInStore},        // 26/2 not received
        {ObjectType::Adaptive, 0x14, LEVEL_2_5, NotFound::NotDefinition},     // damaged
        {ObjectType::Passive, 0x15, LEVEL_2_5, NotFound::NotDefinition},      // another type
        {ObjectType::Active, 0x16, LEVEL_2_5, NotFound::WrongLevel},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_local(*f.page, c.type, c.pointer, c.level).error(), c.reason) << std::hex << c.pointer;
    EXPECT_TRUE(find_local(*f.page, ObjectType::Active, 0x16, LEVEL_3_5));
}

TEST(ObjectPacket, DecodesDesignationAndTriplets)
{
    Triplets triplets {};
    triplets[0] = Triplet {1, 2, 3};
    auto bytes = object_packet(5, triplets);
    const auto packet = ObjectPacket::decode(bytes);
    EXPECT_EQ(packet.designation, 5);
    EXPECT_TRUE(packet.carries_pointers());
    EXPECT_EQ(packet.triplets[0], (Triplet {1, 2, 3}));
    EXPECT_EQ(packet.triplets[1], std::nullopt);
    bytes[0] = 0x15 ^ 0x03;  // uncorrectable
    EXPECT_FALSE(ObjectPacket::decode(bytes).carries_pointers());
    EXPECT_EQ(ObjectPacket::decode(bytes).designation, std::nullopt);
}

// Object page 3A5 of magazine 3, sub-page nibble 2, with a pointer table in
// packet 1 (designation 1).
struct ObjectPageFixture : EnhancementFixture {
    static constexpr ObjectPage LINK {3, 0xA5};

    // Pointer triplet k of packet 1 holds `low` in bits 0-8 and `high` in
    // bits 9-17.
    void pointers(std::size_t k, std::uint16_t low, std::uint16_t high = 0, std::uint8_t designation = 1)
    {
        Triplets triplets {};
        for (auto& t : triplets)
            t = Triplet {};
        triplets[k] = Triplet::from_value(static_cast<std::uint32_t>(low | high << 9));
        put(3, 0xA5, 2, 1, object_packet(designation, triplets));
    }

    auto find(ObjectType type, std::uint16_t pointer, brimtal_core::PresentationLevel level = LEVEL_2_5)
    {
        return find_public(store, LINK, *page, type, pointer, level);
    }
};

TEST(FindPublic, PointerTableLeadsToTheDefinition)
{
    ObjectPageFixture f;
    // Pointer 0x02: packet 1, group 0, low half: the adaptive pointer is
    // triplet 1 + 0 x 3 + 1 = 2 (triplet 0 holds no pointer); the
    // definition at position 40 is triplet 1 of packet 6.
    f.pointers(2, 40);
    Triplets packet6 {};
    packet6[1] = definition(ObjectType::Adaptive);
    f.put(3, 0xA5, 2, 6, brimtal_core::testing::object_packet(0, packet6));

    const auto found = f.find(ObjectType::Adaptive, 0x02);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->body.is_local());
    EXPECT_EQ(found->first, 41);
    // The pointer's low nibble picks the sub-page.
    EXPECT_EQ(f.find(ObjectType::Adaptive, 0x03).error(), NotFound::NotInStore);
    EXPECT_EQ(find_public(f.store, std::nullopt, *f.page, ObjectType::Adaptive, 0x02, LEVEL_2_5).error(),
              NotFound::NoObjectPage);
    // Packet 2's table (bit 7) is missing.
    EXPECT_EQ(f.find(ObjectType::Adaptive, 0x82).error(), NotFound::NotInStore);
}

TEST(FindPublic, HighHalfOfThePointerTriplet)
{
    ObjectPageFixture f;
    // Bit 4 takes bits 9-17; bits 5-6 choose the group: 1 + 2 x 3 + 2.
    f.pointers(9, 0, 300);
    Triplets packet26 {};
    packet26[1] = definition(ObjectType::Passive);  // position 300: packet 26/0, triplet 1
    f.put(3, 0xA5, 2, 26, object_packet(0, packet26));
    const auto found = f.find(ObjectType::Passive, 0x52);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 301);
}

// Each pointer of the table: triplet 0 of a pointer packet is never read.
TEST(FindPublic, PointerTripletIsOnePlusGroupTimesThreePlusType)
{
    static_assert(pointer_triplet(0, ObjectType::Active) == 1);
    static_assert(pointer_triplet(0, ObjectType::Passive) == 3);
    static_assert(pointer_triplet(3, ObjectType::Passive) == 12);
    for (std::uint16_t group = 0; group < 4; ++group) {
        for (const ObjectType type : {ObjectType::Active, ObjectType::Adaptive, ObjectType::Passive}) {
            ObjectPageFixture f;
            const std::size_t k = 1 + group * 3 + static_cast<std::size_t>(type);
            f.pointers(k, 40);
            Triplets packet6 {};
            packet6[1] = definition(type);
            f.put(3, 0xA5, 2, 6, object_packet(0, packet6));
            const auto pointer = static_cast<std::uint16_t>(group << 5 | 0x02);
            const auto found = f.find(type, pointer);
            ASSERT_TRUE(found) << "group " << group << " type " << static_cast<int>(type);
            EXPECT_EQ(found->first, 41);
            // A pointer in triplet 0, where the old arithmetic looked, is not read.
            if (k == 1) continue;
            ObjectPageFixture zero;
            zero.pointers(k - 1, 40);
            zero.put(3, 0xA5, 2, 6, object_packet(0, packet6));
            EXPECT_FALSE(zero.find(type, pointer)) << "group " << group;
        }
    }
}

TEST(FindPublic, BadPointers)
{
    {
        // Not a pointer-data packet.
        ObjectPageFixture f;
        f.pointers(1, 40, 0, 0);
        EXPECT_EQ(f.find(ObjectType::Active, 0x02).error(), NotFound::BadPointer);
    }
    {
        // Beyond the object page.
        ObjectPageFixture f;
        f.pointers(1, 507);
        EXPECT_EQ(f.find(ObjectType::Active, 0x02).error(), NotFound::BadPointer);
    }
    {
        // A definition pointer of 20 whose packet 4 carries pointers.
        ObjectPageFixture f;
        f.pointers(1, 20);
        Triplets triplets {};
        triplets[7] = definition(ObjectType::Active);
        f.put(3, 0xA5, 2, 4, object_packet(3, triplets));
        EXPECT_EQ(f.find(ObjectType::Active, 0x02).error(), NotFound::BadPointer);
        // As object data it is found.
        f.put(3, 0xA5, 2, 4, object_packet(2, triplets));
        EXPECT_TRUE(f.find(ObjectType::Active, 0x02));
    }
    {
        // The pointer triplet is damaged; the definition is not there.
        ObjectPageFixture f;
        f.put(3, 0xA5, 2, 1, object_packet(1, Triplets {}));
        EXPECT_EQ(f.find(ObjectType::Active, 0x02).error(), NotFound::BadPointer);
        f.pointers(1, 40);
        EXPECT_EQ(f.find(ObjectType::Active, 0x02).error(), NotFound::NotInStore);
        Triplets packet6 {};
        packet6[1] = definition(ObjectType::Active, 2);
        f.put(3, 0xA5, 2, 6, object_packet(0, packet6));
        EXPECT_EQ(f.find(ObjectType::Active, 0x02).error(), NotFound::WrongLevel);
        EXPECT_TRUE(f.find(ObjectType::Active, 0x02, LEVEL_3_5));
    }
}

TEST(Body, PositionsOfAnObjectPage)
{
    ObjectPageFixture f;
    Triplets first {};
    first[0] = Triplet {1, 1, 1};
    Triplets last {};
    last[12] = Triplet {2, 2, 2};
    f.put(3, 0xA5, 2, 3, object_packet(0, first));
    f.put(3, 0xA5, 2, 25, object_packet(0, last));
    f.put(3, 0xA5, 2, 26, object_packet(0, first));
    f.put(3, 0xA5, 2, 41, object_packet(15, last));
    const Body body = Body::of_object_page(*f.store.get(brimtal_core::acq::enhancement::entry_key(3, 0xA5, 2)));
    EXPECT_EQ(body.fetch(*f.page, 0), (Fetched {FetchStatus::Found, {1, 1, 1}}));
    EXPECT_EQ(body.fetch(*f.page, 1).status, FetchStatus::Damaged);
    EXPECT_EQ(body.fetch(*f.page, 13).status, FetchStatus::Absent);  // packet 4
    EXPECT_EQ(body.fetch(*f.page, 298), (Fetched {FetchStatus::Found, {2, 2, 2}}));
    EXPECT_EQ(body.fetch(*f.page, 299), (Fetched {FetchStatus::Found, {1, 1, 1}}));
    EXPECT_EQ(body.fetch(*f.page, 506), (Fetched {FetchStatus::Found, {2, 2, 2}}));
    EXPECT_EQ(body.fetch(*f.page, 507).status, FetchStatus::Absent);
}

TEST(Prescan, AdaptiveObjectExtent)
{
    EnhancementFixture f;
    f.local(0, {definition(ObjectType::Adaptive), Triplet {10, 0x00, 1}, Triplet {12, 0x09, 0x41},
                Triplet {45, 0x01, 0} /* Full Row Colour: not for adaptive */, TERMINATION});
    const auto found = find_local(*f.page, ObjectType::Adaptive, 0x00, LEVEL_2_5);
    ASSERT_TRUE(found);
    EXPECT_EQ(prescan(*found, *f.page), (Prescan {4, true, 0, 12}));
}

TEST(Prescan, ActiveObjectRowsAndEnds)
{
    EnhancementFixture f;
    // Active object: Full Row Colour row 24 column 0, then a column write at
    // 5, then Set Active Position row 3 with a column beyond 39, then a
    // damaged triplet; ends at the next definition.
    f.local(0, {definition(ObjectType::Active), Triplet {40, 0x01, 0}, Triplet {5, 0x0F, 0x41},
                Triplet {43, 0x04, 50}, std::nullopt, definition(ObjectType::Active)});
    const auto active = find_local(*f.page, ObjectType::Active, 0x00, LEVEL_2_5);
    ASSERT_TRUE(active);
    EXPECT_EQ(prescan(*active, *f.page), (Prescan {5, true, 24, 5}));

    // An object that writes nowhere.
    f.local(1, {definition(ObjectType::Passive), Triplet {45, 0x00, 0}, TERMINATION});
    const auto passive = find_local(*f.page, ObjectType::Passive, 0x10, LEVEL_2_5);
    ASSERT_TRUE(passive);
    EXPECT_EQ(prescan(*passive, *f.page), (Prescan {15, false, 0, 0}));

    // Running into a packet that was not received: absent.
    f.local(2, {definition(ObjectType::Passive), Triplet {5, 0x0F, 0x41}});
    const auto open = find_local(*f.page, ObjectType::Passive, 0x20, LEVEL_2_5);
    ASSERT_TRUE(open);
    EXPECT_EQ(prescan(*open, *f.page), std::nullopt);

    // Running to the end of all 16 packets: the body's end.
    for (std::uint8_t d = 3; d < 16; ++d)
        f.local(d, Triplets {});
    f.page->packet26[2][1] = Triplet {5, 0x0F, 0x41};
    EXPECT_EQ(prescan(*open, *f.page), (Prescan {208, true, 0, 5}));
}

TEST(ObjectsAllocation, FindingAndMeasuringAllocateNothing)
{
    ObjectPageFixture f;
    f.pointers(2, 40);
    Triplets packet6 {};
    packet6[1] = definition(ObjectType::Adaptive);
    packet6[2] = Triplet {12, 0x09, 0x41};
    packet6[3] = TERMINATION;
    f.put(3, 0xA5, 2, 6, object_packet(0, packet6));
    f.local(0, {definition(ObjectType::Active), Triplet {5, 0x0F, 0x41}, TERMINATION});

    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto links = brimtal_core::objects::links::links(*f.page, f.store, LEVEL_3_5);
    const auto local = find_local(*f.page, ObjectType::Active, 0x00, LEVEL_3_5);
    const auto found = f.find(ObjectType::Adaptive, 0x02);
    ASSERT_TRUE(found);
    const auto measured = prescan(*found, *f.page);
    const auto presentation = brimtal_core::enhance::page::presentation(*f.page, {}, links, links.effective_level);
    const bool enhancement = brimtal_core::enhance::page::is_enhancement_page(*f.page, f.store);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);

    EXPECT_TRUE(local);
    EXPECT_EQ(measured, (Prescan {42, true, 0, 12}));
    EXPECT_EQ(presentation.colour_map, brimtal_core::colour::presentation::DEFAULT_COLOUR_MAP);
    EXPECT_FALSE(enhancement);
}

} // namespace

} // namespace objects_definition_test
