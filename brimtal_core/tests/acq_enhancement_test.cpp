// The enhancement store over caller-owned entries and pool records.
#include "brimtal_core/acq/enhancement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace acq_enhancement_test {

namespace {

using namespace brimtal_core::acq;

using enhancement::EnhancementStore;
using enhancement::StoreResult;

// Forty equal bytes, one packet's worth: two calls with different fills give packets that the
// store must tell apart, and the same fill gives an exact repeat.
std::array<std::uint8_t, 40> bytes_of(std::uint8_t fill)
{
    std::array<std::uint8_t, 40> b {};
    b.fill(fill);
    return b;
}

// The store works over the two vectors beside it, so they are declared first and exist before the
// constructor passes them on. They must not be resized while the store is in use. The two counts
// are separate so that a test can run out of entries or of pool records first.
struct Enhancements {
    Enhancements(std::size_t entries, std::size_t records) : e(entries), r(records), store(e, r) {}
    std::vector<enhancement::EnhancementEntry> e;
    std::vector<enhancement::EnhancementPacket> r;
    EnhancementStore store;
};

TEST(EnhancementStore, ClaimTakesTheOwnEntryThenAFreeOneThenTheOldestUnprotected)
{
    // Two entries but ten records, so entries run out first and the third page claimed has to
    // evict.
    Enhancements s(2, 10);
    const std::array<std::optional<std::size_t>, 8> none {};
    EXPECT_EQ(s.store.claim({2, 0xA0, 0x0001}, 0, 100, none), 0u);
    EXPECT_EQ(s.store.claim({2, 0xA0, 0x0011}, 0, 150, none), 0u);  // same nibble: the same entry
    EXPECT_EQ(s.store.claim({2, 0xA0, 0x0002}, 0, 200, none), 1u);
    // The key holds only the low nibble of the sub-code, so 0x0001 and 0x0011 both lead to the
    // entry asked for here, which keeps the sub-code claimed last.
    const auto view = s.store.get(enhancement::entry_key(2, 0xA0, 1));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->entry->subcode, 0x0011);
    EXPECT_EQ(view->entry->change_count, 1u);  // sub-code bits 4-6 changed
    EXPECT_EQ(view->entry->update_us, 150u);

    // Gives entry 0 a pool record, so that its eviction below has something to hand back.
    ASSERT_EQ(s.store.store_packet(0, 3, bytes_of('A'), 160, none), StoreResult::Changed);
    EXPECT_EQ(s.store.claim({2, 0xA3, 0}, 0, 300, none), 0u);  // entry 0 (150) is older than 1 (200)
    EXPECT_FALSE(s.store.get(enhancement::entry_key(2, 0xA0, 1)));
    EXPECT_EQ(s.store.pool()[0].owner, enhancement::FREE);
    EXPECT_EQ(s.store.entries()[0].packets_present, 0u);

    // The values are the protected entries; with both 0 and 1 named, the claim finds nothing to
    // evict and returns no index.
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
    // Set by hand, to show that the erasing claim also forgets what was learnt about the page's
    // function.
    s.store.entry(0).page_function_known = true;
    // Read after both packets are stored. The erasing claim then adds exactly one change, although
    // it drops two packets.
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

// A repeat must not count as a change, but it still moves the entry's time from 10 to 20. Eviction
// goes by that time, so a page that is sent again and again unchanged does not become the oldest.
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
    // Packet number 41 is out of range, and in the next line entry 1 does not exist in a store of
    // one entry. Both are refused with a result, not by an assertion.
    EXPECT_EQ(s.store.store_packet(0, 41, bytes_of('z'), 40, none), StoreResult::Failed);
    EXPECT_EQ(s.store.store_packet(1, 0, bytes_of('z'), 40, none), StoreResult::Failed);
}

TEST(EnhancementStore, FullPoolEvictsUnprotectedEntriesOldestFirst)
{
    // Four entries share three records, so here the pool fills up while an entry is still free.
    Enhancements s(4, 3);
    const std::array<std::optional<std::size_t>, 8> none {};
    for (std::uint8_t i = 0; i < 3; ++i) {
        // The times are 300, 200 and 100 for entries 0, 1 and 2: age runs against the index, so
        // choosing by index would fail the checks below.
        ASSERT_EQ(s.store.claim({1, i, 0}, 0, 100u * (3 - i), none), i);  // entry 2 is the oldest
        ASSERT_EQ(s.store.store_packet(i, 0, bytes_of(i), 100u * (3 - i), none), StoreResult::Changed);
    }
    ASSERT_EQ(s.store.claim({1, 9, 0}, 0, 1000, none), 3u);

    // Protects the entry being filled and entry 1, which leaves entries 0 (300) and 2 (100) to be
    // evicted.
    std::array<std::optional<std::size_t>, 8> current {};
    current[0] = 3;
    current[1] = 1;
    EXPECT_EQ(s.store.store_packet(3, 0, bytes_of(9), 1000, current), StoreResult::Changed);
    EXPECT_FALSE(s.store.entries()[2].valid);  // the oldest unprotected
    EXPECT_TRUE(s.store.entries()[0].valid);
    // The search for a free record goes on one past the record just taken and wraps at the pool's
    // end: after record 2 of 3 the hint is (2 + 1) % 3 = 0.
    EXPECT_EQ(s.store.next_free_hint(), (s.store.entries()[3].packet_records[0] + 1u) % 3);

    // Entry 1 (200) is older than entry 0 (300), but it is protected, so entry 0 goes.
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

// A usable store needs entries and records. Claiming takes only an entry, so it succeeds without a
// pool; the packet then fails, as there is no record to take and none that an eviction could free.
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

} // namespace acq_enhancement_test
