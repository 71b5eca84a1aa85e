// The page store and the enhancement store over caller-owned arrays.
#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace brimtal_core::acq;
using store::ANY_SUBCODE;
using store::PageIdentity;
using store::PageState;
using store::SlotChoice;

// A store whose slots are filled through the store's own operations.
struct Pages {
    explicit Pages(std::size_t n) : slots(n), store(slots) {}

    void put(std::size_t index, PageIdentity id, std::uint64_t update_us, PageState state = PageState::Complete)
    {
        store.take(index, id, update_us);
        store.slot(index).update_us = update_us;
        store.set_state(index, state);
    }

    std::vector<store::StoredPage> slots;
    store::PageStore store;
};

TEST(PageStore, GetMatchesNonEmptySlotsAndPrefersTheNewestSubpage)
{
    Pages p(4);
    p.put(0, {1, 0x00, 1}, 500);
    p.put(1, {1, 0x00, 2}, 700);
    p.put(2, {1, 0x00, 3}, 700);
    p.store.take(3, {1, 0x00, 4}, 900);  // taken but still "Empty"
    p.store.slot(3).update_us = 900;

    EXPECT_EQ(p.store.get(1, 0x00, ANY_SUBCODE), &p.store.slot(2));  // equal times: the later slot
    EXPECT_EQ(p.store.get(1, 0x00, 1), &p.store.slot(0));
    EXPECT_EQ(p.store.get(1, 0x00, 4), nullptr);
    EXPECT_EQ(p.store.get(2, 0x00, ANY_SUBCODE), nullptr);
    EXPECT_EQ(p.store.get(1, 0x01, ANY_SUBCODE), nullptr);

    p.store.reset(2);
    EXPECT_EQ(p.store.get(1, 0x00, ANY_SUBCODE), &p.store.slot(1));
    EXPECT_EQ(p.store.get(1, 0x00, 3), nullptr);
}

TEST(PageStore, MagazineEightIsItsOwnPage)
{
    Pages p(2);
    p.put(0, {8, 0x88, 0}, 1);
    EXPECT_NE(p.store.get(8, 0x88, 0), nullptr);
    EXPECT_EQ(p.store.get(1, 0x88, 0), nullptr);
}

TEST(PageStore, SubcodesAreSortedAndCutToTheSmallest)
{
    Pages p(80);
    std::vector<std::uint16_t> values;
    for (std::uint16_t i = 0; i < 70; ++i)
        values.push_back(static_cast<std::uint16_t>((i * 37) % 70));
    for (std::size_t i = 0; i < values.size(); ++i)
        p.put(i, {3, 0x45, values[i]}, i);
    p.put(75, {3, 0x46, 0}, 1);

    std::array<std::uint16_t, 64> out {};
    ASSERT_EQ(p.store.subcodes(3, 0x45, out), 64u);
    for (std::uint16_t i = 0; i < 64; ++i)
        EXPECT_EQ(out[i], i);

    std::array<std::uint16_t, 3> few {};
    EXPECT_EQ(p.store.subcodes(3, 0x46, few), 1u);
    EXPECT_EQ(p.store.subcodes(3, 0x47, few), 0u);
}

TEST(PageStore, SubcodesMatchASortOfRandomStores)
{
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    for (int round = 0; round < 50; ++round) {
        Pages p(100);
        std::vector<std::uint16_t> held;
        for (std::size_t i = 0; i < 100; ++i) {
            if (random() % 3 == 0) continue;
            const auto subcode = static_cast<std::uint16_t>(random() % 20);
            p.put(i, {1, 0x23, subcode}, 0);
            held.push_back(subcode);
        }
        std::ranges::sort(held);
        const std::size_t capacity = random() % 70;
        std::vector<std::uint16_t> out(capacity);
        const std::size_t n = p.store.subcodes(1, 0x23, out);
        ASSERT_EQ(n, std::min(capacity, held.size())) << "seed " << seed;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n), held.begin())) << "seed " << seed;
    }
}

TEST(PageStore, ChooseSlotReusesThenFillsThenEvictsTheOldestUnreceived)
{
    Pages p(3);
    const std::array<std::optional<std::size_t>, 8> none {};
    EXPECT_EQ(p.store.choose_slot({1, 0x00, 0}, none), (SlotChoice {SlotChoice::Kind::Reuse, 0}));

    p.put(0, {1, 0x00, 0}, 100);
    p.put(1, {1, 0x01, 0}, 300);
    EXPECT_EQ(p.store.choose_slot({1, 0x01, 0}, none), (SlotChoice {SlotChoice::Kind::Reuse, 1}));
    EXPECT_EQ(p.store.choose_slot({1, 0x02, 0}, none), (SlotChoice {SlotChoice::Kind::Reuse, 2}));

    p.put(2, {1, 0x02, 0}, 100);
    EXPECT_EQ(p.store.choose_slot({1, 0x03, 0}, none), (SlotChoice {SlotChoice::Kind::Evict, 0}));
    std::array<std::optional<std::size_t>, 8> current {};
    current[1] = 0;
    EXPECT_EQ(p.store.choose_slot({1, 0x03, 0}, current), (SlotChoice {SlotChoice::Kind::Evict, 2}));
    current[2] = 2;
    current[7] = 1;
    EXPECT_EQ(p.store.choose_slot({1, 0x03, 0}, current), std::nullopt);
    // The page's own slot is reused even while it is current.
    EXPECT_EQ(p.store.choose_slot({1, 0x01, 0}, current), (SlotChoice {SlotChoice::Kind::Reuse, 1}));
}

TEST(PageStore, EraseKeepsIdentityHeaderAndCounts)
{
    store::StoredPage slot;
    slot.magazine = 2;
    slot.page_byte = 0x34;
    slot.state = PageState::Complete;
    slot.header_count = 3;
    slot.control_bits = 0x10;
    slot.rows[0][10] = 'H';
    slot.rows[5][0] = 'X';
    slot.correct_parity_masks[0] = slot.correct_parity_masks[5] = 1;
    slot.ever_correct_masks[5] = 1;
    slot.rows_present = 0b100001;
    slot.packet26_present = 3;
    slot.packet26[1][0] = brimtal_core::packet::triplets::Triplet {1, 2, 3};
    slot.editorial_links = brimtal_core::packet::EditorialLinks27 {};
    slot.composition_links[1] = store::CompositionLinkSet {};
    slot.page_enhancement[0] = brimtal_core::packet::page_data::PageEnhancement {};
    slot.page_function_28_3 = brimtal_core::packet::page_data::PageFunction {2, 0};
    slot.raw27_present = 5;

    store::erase(slot);
    EXPECT_EQ(slot.magazine, 2);
    EXPECT_EQ(slot.page_byte, 0x34);
    EXPECT_EQ(slot.state, PageState::Complete);
    EXPECT_EQ(slot.header_count, 3u);
    EXPECT_EQ(slot.control_bits, 0x10);
    EXPECT_EQ(slot.rows[0][10], 'H');
    EXPECT_EQ(slot.correct_parity_masks[0], 1u);
    EXPECT_EQ(slot.rows[5][0], ' ');
    EXPECT_EQ(slot.correct_parity_masks[5], 0u);
    EXPECT_EQ(slot.ever_correct_masks[5], 0u);
    EXPECT_EQ(slot.rows_present, 1u);
    EXPECT_EQ(slot.packet26_present, 0);
    EXPECT_FALSE(slot.packet26[1][0]);
    EXPECT_FALSE(slot.editorial_links);
    EXPECT_FALSE(slot.composition_links[1]);
    EXPECT_FALSE(slot.page_enhancement[0]);
    EXPECT_FALSE(slot.page_function_28_3);
    EXPECT_EQ(slot.raw27_present, 0);
}

// ---- Enhancement store -----------------------------------------------------------------

using enhancement::EnhancementStore;
using enhancement::StoreResult;

std::array<std::uint8_t, 40> bytes_of(std::uint8_t fill)
{
    std::array<std::uint8_t, 40> b {};
    b.fill(fill);
    return b;
}

struct Enhancements {
    Enhancements(std::size_t entries, std::size_t records) : e(entries), r(records), store(e, r) {}
    std::vector<enhancement::EnhancementEntry> e;
    std::vector<enhancement::EnhancementPacket> r;
    EnhancementStore store;
};

TEST(EnhancementStore, ClaimTakesTheOwnEntryThenAFreeOneThenTheOldestUnprotected)
{
    Enhancements s(2, 10);
    const std::array<std::optional<std::size_t>, 8> none {};
    EXPECT_EQ(s.store.claim({2, 0xA0, 0x0001}, 0, 100, none), 0u);
    EXPECT_EQ(s.store.claim({2, 0xA0, 0x0011}, 0, 150, none), 0u);  // same nibble: the same entry
    EXPECT_EQ(s.store.claim({2, 0xA0, 0x0002}, 0, 200, none), 1u);
    const auto view = s.store.get(enhancement::entry_key(2, 0xA0, 1));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->entry->subcode, 0x0011);
    EXPECT_EQ(view->entry->change_count, 1u);  // sub-code bits 4-6 changed
    EXPECT_EQ(view->entry->update_us, 150u);

    ASSERT_EQ(s.store.store_packet(0, 3, bytes_of('A'), 160, none), StoreResult::Changed);
    EXPECT_EQ(s.store.claim({2, 0xA3, 0}, 0, 300, none), 0u);  // entry 0 (150) is older than 1 (200)
    EXPECT_FALSE(s.store.get(enhancement::entry_key(2, 0xA0, 1)));
    EXPECT_EQ(s.store.pool()[0].owner, enhancement::FREE);
    EXPECT_EQ(s.store.entries()[0].packets_present, 0u);

    std::array<std::optional<std::size_t>, 8> current {};
    current[0] = 0;
    current[3] = 1;
    EXPECT_EQ(s.store.claim({2, 0xA4, 0}, 0, 400, current), std::nullopt);
}

TEST(EnhancementStore, ClaimWithC4EmptiesTheEntry)
{
    Enhancements s(2, 10);
    const std::array<std::optional<std::size_t>, 8> none {};
    ASSERT_EQ(s.store.claim({1, 0xFE, 0}, 0, 0, none), 0u);
    ASSERT_EQ(s.store.store_packet(0, 0, bytes_of(1), 1, none), StoreResult::Changed);
    ASSERT_EQ(s.store.store_packet(0, 30, bytes_of(2), 1, none), StoreResult::Changed);
    s.store.entry(0).page_function_known = true;
    const auto count = s.store.entries()[0].change_count;

    ASSERT_EQ(s.store.claim({1, 0xFE, 0}, brimtal_core::packet::control::ERASE_PAGE, 5, none), 0u);
    const auto& e = s.store.entries()[0];
    EXPECT_EQ(e.change_count, count + 1);
    EXPECT_EQ(e.packets_present, 0u);
    EXPECT_FALSE(e.page_function_known);
    EXPECT_TRUE(std::ranges::all_of(e.packet_records, [](auto r) { return r == enhancement::NO_RECORD; }));
    EXPECT_TRUE(std::ranges::all_of(s.store.pool(), [](const auto& r) { return r.owner == enhancement::FREE; }));
    EXPECT_EQ(e.control_bits, brimtal_core::packet::control::ERASE_PAGE);
}

TEST(EnhancementStore, StoringTheSameBytesAgainIsUnchanged)
{
    Enhancements s(1, 4);
    const std::array<std::optional<std::size_t>, 8> none {};
    ASSERT_EQ(s.store.claim({3, 0x10, 0}, 0, 0, none), 0u);
    EXPECT_EQ(s.store.store_packet(0, 7, bytes_of('x'), 10, none), StoreResult::Changed);
    const auto count = s.store.entries()[0].change_count;
    EXPECT_EQ(s.store.store_packet(0, 7, bytes_of('x'), 20, none), StoreResult::Unchanged);
    EXPECT_EQ(s.store.entries()[0].change_count, count);
    EXPECT_EQ(s.store.entries()[0].update_us, 20u);
    EXPECT_EQ(s.store.store_packet(0, 7, bytes_of('y'), 30, none), StoreResult::Changed);
    EXPECT_EQ(s.store.entries()[0].change_count, count + 1);

    const auto view = s.store.get(enhancement::entry_key(3, 0x10, 0));
    ASSERT_TRUE(view && view->packet(7));
    EXPECT_EQ((*view->packet(7))[0], 'y');
    EXPECT_FALSE(view->packet(8));
    EXPECT_EQ(s.store.store_packet(0, 41, bytes_of('z'), 40, none), StoreResult::Failed);
    EXPECT_EQ(s.store.store_packet(1, 0, bytes_of('z'), 40, none), StoreResult::Failed);
}

TEST(EnhancementStore, FullPoolEvictsUnprotectedEntriesOldestFirst)
{
    Enhancements s(4, 3);
    const std::array<std::optional<std::size_t>, 8> none {};
    for (std::uint8_t i = 0; i < 3; ++i) {
        ASSERT_EQ(s.store.claim({1, i, 0}, 0, 100u * (3 - i), none), i);  // entry 2 is the oldest
        ASSERT_EQ(s.store.store_packet(i, 0, bytes_of(i), 100u * (3 - i), none), StoreResult::Changed);
    }
    ASSERT_EQ(s.store.claim({1, 9, 0}, 0, 1000, none), 3u);

    std::array<std::optional<std::size_t>, 8> current {};
    current[0] = 3;
    current[1] = 1;
    EXPECT_EQ(s.store.store_packet(3, 0, bytes_of(9), 1000, current), StoreResult::Changed);
    EXPECT_FALSE(s.store.entries()[2].valid);  // the oldest unprotected
    EXPECT_TRUE(s.store.entries()[0].valid);
    EXPECT_EQ(s.store.next_free_hint(), (s.store.entries()[3].packet_records[0] + 1u) % 3);

    EXPECT_EQ(s.store.store_packet(3, 1, bytes_of(9), 1001, current), StoreResult::Changed);
    EXPECT_FALSE(s.store.entries()[0].valid);

    // Only protected entries left (entry 3 itself is never evicted for its
    // own packet).
    EXPECT_EQ(s.store.store_packet(3, 2, bytes_of(9), 1002, current), StoreResult::Failed);
    EXPECT_TRUE(s.store.entries()[1].valid);
    EXPECT_TRUE(s.store.entries()[3].valid);
    EXPECT_EQ(s.store.store_packet(3, 2, bytes_of(9), 1002, none), StoreResult::Changed);
    EXPECT_FALSE(s.store.entries()[1].valid);
}

TEST(EnhancementStore, EmptyStoreIsNotUsable)
{
    Enhancements none_at_all(0, 0);
    EXPECT_FALSE(none_at_all.store.usable());
    const std::array<std::optional<std::size_t>, 8> protect {};
    EXPECT_EQ(none_at_all.store.claim({1, 0, 0}, 0, 0, protect), std::nullopt);
    Enhancements no_pool(2, 0);
    EXPECT_FALSE(no_pool.store.usable());
    ASSERT_EQ(no_pool.store.claim({1, 0, 0}, 0, 0, protect), 0u);
    EXPECT_EQ(no_pool.store.store_packet(0, 0, bytes_of(0), 0, protect), StoreResult::Failed);
}

} // namespace
