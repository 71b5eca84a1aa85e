#include "brimtal_core/objects/links.hpp"

#include "brimtal_core/nav.hpp"
#include "enhancement_fixture.hpp"

#include <gtest/gtest.h>

namespace objects_links_test {

namespace {

using brimtal_core::objects::links::DefaultObject;
using brimtal_core::objects::links::links;
using brimtal_core::objects::links::mot_position;
using brimtal_core::objects::links::MotPosition;
using brimtal_core::objects::links::ObjectPage;
using brimtal_core::objects::links::SidePanels;
using brimtal_core::packet::CompositionLink;
using brimtal_core::packet::triplets::ObjectType;
using brimtal_core::testing::EnhancementFixture;
using brimtal_core::testing::hamming84_zeros;
using brimtal_core::testing::MotLink;
using brimtal_core::testing::put_mot_link;
using brimtal_core::testing::StoredBytes;
using MotType = brimtal_core::packet::magazine_table::ObjectType;

using enum brimtal_core::PresentationLevel;
// Two bits away from the code word of nibble 0 (0x15).
constexpr std::uint8_t UNCORRECTABLE = 0x15 ^ 0x03;
static_assert(brimtal_core::ecc::hamming84_encode(0) == 0x15);

TEST(MotPosition, WhereAPagesBytePairLies)
{
    struct Case {
        std::uint8_t page;
        std::optional<MotPosition> at;
    };
    const Case cases[] {
        {0x00, MotPosition {1, 0}},  {0x19, MotPosition {1, 19}}, {0x57, MotPosition {3, 17}},
        {0x99, MotPosition {5, 19}}, {0xA5, MotPosition {6, 5}},  {0xF9, MotPosition {8, 19}},
        {0x0A, MotPosition {9, 0}},  {0x2A, MotPosition {9, 12}}, {0x2F, MotPosition {9, 17}},
        {0x30, MotPosition {2, 10}}, {0x3A, MotPosition {10, 0}}, {0xFE, MotPosition {14, 4}},
        {0xFF, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mot_position(c.page), c.at) << std::hex << int(c.page);
}

// The top bit of a page's MOT entry: the page uses the GPOP.
constexpr std::uint8_t USES_GPOP = 0x8;

// Magazine 1's MOT: page 0x2A (packet 9, position 12) has the entry `entry`
// (its link number, with USES_GPOP when the page uses the GPOP); packets
// 19/20 and, when asked, 22/23/24 carry links whose pages tell them apart.
struct Mot : EnhancementFixture {
    explicit Mot(std::uint8_t entry, std::initializer_list<std::uint8_t> level35_packets = {})
    {
        page->magazine = 1;
        page->page_byte = 0x2A;
        StoredBytes pairs = hamming84_zeros();
        pairs[2 * 12] = brimtal_core::ecc::hamming84_encode(entry);
        put(1, 0xFE, 0, 9, pairs);
        for (std::uint8_t packet : {std::uint8_t {19}, std::uint8_t {20}})
            put(1, 0xFE, 0, packet, links_packet(packet));
        for (std::uint8_t packet : level35_packets)
            put(1, 0xFE, 0, packet, links_packet(packet));
    }

    // Link i of packet p names page (p - 16) << 4 | i of magazine 2, with two
    // default objects, side panels only on link 1.
    static StoredBytes links_packet(std::uint8_t packet)
    {
        StoredBytes data = hamming84_zeros();
        for (std::uint8_t i = 0; i < 4; ++i)
            put_mot_link(data, i,
                         {.magazine = 2,
                          .page = static_cast<std::uint8_t>((packet - 16) << 4 | i),
                          .flags = static_cast<std::uint8_t>(i == 1 ? 0b1110 : 1),
                          .type_1 = MotType::Active,
                          .reference_1 = static_cast<std::uint8_t>(0x10 + i),
                          .type_2 = MotType::Passive,
                          .reference_2 = static_cast<std::uint8_t>(0x20 + i)});
        return data;
    }
};

constexpr ObjectPage page_2(std::uint8_t packet, std::uint8_t link)
{
    return {2, static_cast<std::uint8_t>((packet - 16) << 4 | link)};
}

TEST(ObjectLinks, GpopAndPopLinksFromTheMot)
{
    // Link number 5: link 1 of the second packet (20).
    const Mot mot(USES_GPOP | 5);
    const auto got = links(*mot.page, mot.store, LEVEL_2_5);
    EXPECT_EQ(got.effective_level, LEVEL_2_5);
    EXPECT_EQ(got.gpop, page_2(19, 0));
    EXPECT_EQ(got.pop, page_2(20, 1));
    // A and B from the GPOP link, C and D from the POP link, whose side
    // panels count.
    EXPECT_EQ(got.default_objects[0], (DefaultObject {0x10, page_2(19, 0), 3, ObjectType::Active}));
    EXPECT_EQ(got.default_objects[1], (DefaultObject {0x20, page_2(19, 0), 3, ObjectType::Passive}));
    EXPECT_EQ(got.default_objects[2], (DefaultObject {0x11, page_2(20, 1), 2, ObjectType::Active}));
    EXPECT_EQ(got.default_objects[3], (DefaultObject {0x21, page_2(20, 1), 2, ObjectType::Passive}));
    EXPECT_EQ(got.side_panels, (SidePanels {1, 1, 1, 8, 1}));

    // Link number 2: link 2 of the first packet; number 0: no POP.
    EXPECT_EQ(links(*Mot(2).page, Mot(2).store, LEVEL_2_5).pop, page_2(19, 2));
    const Mot no_pop(USES_GPOP | 0);
    const auto without = links(*no_pop.page, no_pop.store, LEVEL_2_5);
    EXPECT_EQ(without.pop, std::nullopt);
    EXPECT_EQ(without.gpop, page_2(19, 0));
    EXPECT_EQ(without.default_objects[0], (DefaultObject {0x10, page_2(19, 0), 3, ObjectType::Active}));
    EXPECT_EQ(without.default_objects[2], std::nullopt);
    EXPECT_EQ(without.side_panels, std::nullopt);
}

// A page whose entry does not say it uses the GPOP takes no default objects
// from the GPOP link (nor from a GPOP of its own packet 27/4), while the GPOP
// stays the page that its own invocations of global objects read; its POP
// link then supplies records A and B and the side panels.
TEST(ObjectLinks, OnlyAPageThatUsesTheGpopTakesItsDefaultObjects)
{
    const DefaultObject gpop_a {0x10, page_2(19, 0), 3, ObjectType::Active};
    const DefaultObject pop_a {0x11, page_2(20, 1), 2, ObjectType::Active};
    const DefaultObject pop_b {0x21, page_2(20, 1), 2, ObjectType::Passive};
    const SidePanels pop_panels {1, 1, 1, 8, 1};
    using Objects = std::array<std::optional<DefaultObject>, 4>;
    struct Case {
        std::uint8_t entry;
        bool gpop_27_4;
        std::optional<ObjectPage> pop;
        Objects objects;
        std::optional<SidePanels> panels;
    };
    const Case cases[] {
        {USES_GPOP | 0, false, std::nullopt, {gpop_a, DefaultObject {0x20, page_2(19, 0), 3, ObjectType::Passive}}, {}},
        {0, false, std::nullopt, {}, {}},
        {0, true, std::nullopt, {}, {}},
        {5, false, page_2(20, 1), {pop_a, pop_b}, pop_panels},
        {5, true, page_2(20, 1), {pop_a, pop_b}, pop_panels},
    };
    for (const Case& c : cases) {
        Mot mot(c.entry);
        if (c.gpop_27_4) mot.page->composition_links[0].emplace()[0] = CompositionLink {
            .function = 0, .validity = 1, .magazine = 4, .page = 0x50, .marker = true, .second_marker = false,
            .subpages = 1};
        const auto got = links(*mot.page, mot.store, LEVEL_2_5);
        SCOPED_TRACE(testing::Message() << "entry " << int(c.entry) << (c.gpop_27_4 ? " with 27/4" : ""));
        EXPECT_EQ(got.gpop, c.gpop_27_4 ? (ObjectPage {4, 0x50}) : page_2(19, 0));
        EXPECT_EQ(got.pop, c.pop);
        EXPECT_EQ(got.default_objects, c.objects);
        EXPECT_EQ(got.side_panels, c.panels);
    }
}

TEST(ObjectLinks, Level35NeedsPackets22And24)
{
    // Without packet 24 the page is composed at level 2.5 from 19 and 20.
    const Mot without_24(5, {22});
    auto got = links(*without_24.page, without_24.store, LEVEL_3_5);
    EXPECT_EQ(got.effective_level, LEVEL_2_5);
    EXPECT_EQ(got.gpop, page_2(19, 0));
    EXPECT_EQ(got.pop, page_2(20, 1));

    // With 22 and 24: 22 replaces 19; 20 stays without 23.
    const Mot with_24(5, {22, 24});
    got = links(*with_24.page, with_24.store, LEVEL_3_5);
    EXPECT_EQ(got.effective_level, LEVEL_3_5);
    EXPECT_EQ(got.gpop, page_2(22, 0));
    EXPECT_EQ(got.pop, page_2(20, 1));

    const Mot with_23(5, {22, 23, 24});
    EXPECT_EQ(links(*with_23.page, with_23.store, LEVEL_3_5).pop, page_2(23, 1));
    // At level 2.5 the level 3.5 packets are not read.
    EXPECT_EQ(links(*with_23.page, with_23.store, LEVEL_2_5).gpop, page_2(19, 0));
}

TEST(ObjectLinks, PagesWithoutMotLinks)
{
    // No MOT at all: the requested level stays.
    EnhancementFixture none;
    none.page->page_byte = 0x2A;
    const auto got = links(*none.page, none.store, LEVEL_3_5);
    EXPECT_EQ(got.effective_level, LEVEL_3_5);
    EXPECT_EQ(got.gpop, std::nullopt);
    EXPECT_EQ(got.default_objects[0], std::nullopt);

    // Page FF has no byte pair.
    Mot ff(5);
    ff.page->page_byte = 0xFF;
    EXPECT_EQ(links(*ff.page, ff.store, LEVEL_2_5).gpop, std::nullopt);

    // An uncorrectable byte pair.
    Mot damaged(5);
    StoredBytes pairs = hamming84_zeros();
    pairs[2 * 12] = UNCORRECTABLE;
    damaged.put(1, 0xFE, 0, 9, pairs);
    EXPECT_EQ(links(*damaged.page, damaged.store, LEVEL_2_5).gpop, std::nullopt);

    // A MOT of another magazine does not count.
    Mot other(5);
    other.page->magazine = 3;
    EXPECT_EQ(links(*other.page, other.store, LEVEL_2_5).gpop, std::nullopt);
}

TEST(ObjectLinks, PopAloneSuppliesDefaultObjectsAAndB)
{
    Mot mot(1);
    StoredBytes data = Mot::links_packet(19);
    put_mot_link(data, 0, {.magazine = 2, .page = 0xFF});  // no GPOP page
    mot.put(1, 0xFE, 0, 19, data);
    const auto got = links(*mot.page, mot.store, LEVEL_2_5);
    EXPECT_EQ(got.gpop, std::nullopt);
    EXPECT_EQ(got.default_objects[0], (DefaultObject {0x11, page_2(19, 1), 2, ObjectType::Active}));
    EXPECT_EQ(got.default_objects[2], std::nullopt);
    EXPECT_EQ(got.side_panels, (SidePanels {1, 1, 1, 8, 1}));
}

CompositionLink counted(std::uint8_t function, std::uint8_t validity, std::uint8_t page)
{
    return {.function = function, .validity = validity, .magazine = 4, .page = page, .marker = true,
            .second_marker = false, .subpages = 1};
}

TEST(ObjectLinks, PageCompositionLinksComeFirst)
{
    Mot mot(USES_GPOP | 5);
    auto& set = mot.page->composition_links[0].emplace();
    set[0] = counted(0, 1, 0x50);
    const auto got = links(*mot.page, mot.store, LEVEL_2_5);
    EXPECT_EQ(got.gpop, (ObjectPage {4, 0x50}));
    EXPECT_EQ(got.pop, page_2(20, 1));
    // The default objects still come from the MOT's links.
    EXPECT_EQ(got.default_objects[0]->page, page_2(19, 0));

    // Links that do not count.
    const CompositionLink wrong[] {
        counted(0, 2, 0x50),                                               // valid at 3.5 only
        [] { auto l = counted(0, 1, 0x50); l.marker = false; return l; }(),
        [] { auto l = counted(0, 1, 0x50); l.second_marker = true; return l; }(),
        [] { auto l = counted(0, 1, 0x50); l.subpages = 0; return l; }(),
        counted(0, 1, 0xFF),
        counted(1, 1, 0x50),                                               // a POP link in the GPOP slot
    };
    for (const auto& link : wrong) {
        set[0] = link;
        EXPECT_EQ(links(*mot.page, mot.store, LEVEL_2_5).gpop, page_2(19, 0));
    }
}

TEST(ObjectLinks, Level35CompositionLinks)
{
    EnhancementFixture page;
    auto& set_4 = page.page->composition_links[0].emplace();
    auto& set_5 = page.page->composition_links[1].emplace();
    set_4[4] = counted(1, 3, 0x44);
    set_5[0] = counted(1, 2, 0x45);
    set_5[1] = counted(0, 2, 0x46);
    auto got = links(*page.page, page.store, LEVEL_3_5);
    EXPECT_EQ(got.pop, (ObjectPage {4, 0x44}));
    EXPECT_EQ(got.gpop, (ObjectPage {4, 0x46}));
    // At level 2.5 only links 0 and 1 of 27/4 count.
    got = links(*page.page, page.store, LEVEL_2_5);
    EXPECT_EQ(got.pop, std::nullopt);
    EXPECT_EQ(got.gpop, std::nullopt);
}

TEST(PageLinks, FastextKeysFromPacket27)
{
    using brimtal_core::nav::PageLinks;
    using brimtal_core::packet::PageLink;
    EnhancementFixture none;
    EXPECT_EQ(PageLinks::from_page(*none.page), PageLinks {});

    auto& links27 = none.page->editorial_links.emplace();
    for (std::uint8_t i = 0; i < 6; ++i)
        links27.links[i] = PageLink {static_cast<std::uint8_t>(1 + i), static_cast<std::uint8_t>(0x10 * i), i};
    links27.links[2].reset();
    const PageLinks got = PageLinks::from_page(*none.page);
    EXPECT_EQ(got.red, (PageLink {1, 0x00, 0}));
    EXPECT_EQ(got.green, (PageLink {2, 0x10, 1}));
    EXPECT_EQ(got.yellow, std::nullopt);
    EXPECT_EQ(got.cyan, (PageLink {4, 0x30, 3}));
    // Link 4 has no key; link 5 is the index.
    EXPECT_EQ(got.index, (PageLink {6, 0x50, 5}));
}

} // namespace

} // namespace objects_links_test
