// The page store over a caller-owned array of slots.
#include "brimtal_base/zeroed.hpp"
#include "brimtal_core/acq/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace acq_store_test {

namespace {

using namespace brimtal_core::acq;
using store::ANY_SUBCODE;
using store::PageIdentity;
using store::PageState;
using store::SlotChoice;

// A store whose slots are filled through the store's own operations.
struct Pages {
    explicit Pages(std::size_t n) : slots(n), store(slots) {}

    // Fills the slot at a chosen index without asking choose_slot, so a test decides the layout
    // and the ties itself. Taking a slot gives it its identity but leaves it Empty, and an Empty
    // slot isn't found, so the state has to be set as well. The one time given serves as both
    // reception and update time.
    void put(std::size_t index, PageIdentity id, std::uint64_t update_us, PageState state = PageState::Complete)
    {
        store.take(index, id, update_us);
        store.touch(index, update_us);
        store.set_state(index, state);
    }

    // Must stay above the store: members are initialised in the order they are declared, and the
    // store is built over this vector.
    std::vector<store::StoredPage> slots;
    store::PageStore store;
};

TEST(PageStore, GetMatchesNonEmptySlotsAndPrefersTheNewestSubpage)
{
    Pages p(4);
    p.put(0, {1, 0x00, 1}, 500);
    p.put(1, {1, 0x00, 2}, 700);
    p.put(2, {1, 0x00, 3}, 700);
    // This slot has the newest time of all, so a lookup that ignored the state would return it
    // below instead of slot 2.
    p.store.take(3, {1, 0x00, 4}, 900);  // taken but still "Empty"
    p.store.touch(3, 900);

    EXPECT_EQ(p.store.get(1, 0x00, ANY_SUBCODE), &p.store.slot(2));  // equal times: the later slot
    EXPECT_EQ(p.store.get(1, 0x00, 1), &p.store.slot(0));
    EXPECT_EQ(p.store.get(1, 0x00, 4), nullptr);
    EXPECT_EQ(p.store.get(2, 0x00, ANY_SUBCODE), nullptr);
    EXPECT_EQ(p.store.get(1, 0x01, ANY_SUBCODE), nullptr);

    // Removing the winner leaves slot 1 at 700 and slot 0 at 500, so the same lookup has to fall
    // back to slot 1.
    p.store.reset(2);
    EXPECT_EQ(p.store.get(1, 0x00, ANY_SUBCODE), &p.store.slot(1));
    EXPECT_EQ(p.store.get(1, 0x00, 3), nullptr);
}

// An empty slot in full: magazine 1, page 0, sub-code 0, nothing held.
void expect_empty(const store::StoredPage& slot)
{
    EXPECT_EQ(slot.state, PageState::Empty);
    EXPECT_EQ(store::identity_of(slot), (PageIdentity {1, 0x00, 0}));
    EXPECT_EQ(slot.rows, store::blank_rows());
    // One zero total stands for four zero fields, and the OR below does the same for the presence
    // masks. A failure tells that something is held, not which field holds it.
    EXPECT_EQ(slot.first_reception_us + slot.update_us + slot.header_count + slot.control_bits, 0U);
    EXPECT_EQ(slot.rows_present | slot.packet26_present | slot.raw27_present, 0U);
    EXPECT_FALSE(slot.editorial_links || slot.page_function_28_3);
}

// Looks at the raw bytes of the slot in place, so it can tell a slot never written from one
// written as empty: the latter has magazine 1 and can't be all zeros. Pass the slot in the storage
// itself, as a copy would say nothing about the storage.
bool zero_bytes(const store::StoredPage& slot)
{
    const auto bytes = std::as_bytes(std::span(&slot, 1));
    return std::ranges::all_of(bytes, [](std::byte b) { return b == std::byte {0}; });
}

TEST(PageStore, OverZeroedStorageWritesASlotOnlyWhenItIsTaken)
{
    brimtal_base::Zeroed<store::StoredPage> storage(3);
    store::PageStore pages = store::PageStore::over_zeroed(storage.span());
    // Reads go through this const reference because they must leave the storage alone, whereas
    // slot() on the non-const store, used at the end, writes the slot before handing it out.
    const store::PageStore& read = pages;
    ASSERT_EQ(pages.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        expect_empty(read.slot(i));
        EXPECT_EQ(read.slots()[i].state, PageState::Empty);
    }
    // Choosing only names a slot. The storage changes when the slot is taken, which is why take
    // follows with the same index.
    EXPECT_EQ(pages.choose_slot({2, 0x10, 0}, {}), (SlotChoice {SlotChoice::Kind::Reuse, 0}));

    pages.take(0, {2, 0x10, 0}, 100);
    pages.set_state(0, PageState::Complete);
    EXPECT_EQ(pages.get(2, 0x10, ANY_SUBCODE), &read.slot(0));
    EXPECT_EQ(read.slot(0).first_reception_us, 100U);
    EXPECT_TRUE(zero_bytes(storage.span()[1]) && zero_bytes(storage.span()[2]));  // untouched
    // Slot 0 now holds another page, so the first free slot is 1, although its storage is still
    // nothing but zero bytes.
    EXPECT_EQ(pages.choose_slot({2, 0x11, 0}, {}), (SlotChoice {SlotChoice::Kind::Reuse, 1}));

    expect_empty(read.slot(1));
    EXPECT_TRUE(zero_bytes(storage.span()[1]));  // reading writes nothing
    pages.reset(0);
    expect_empty(read.slot(0));
    EXPECT_EQ(pages.get(2, 0x10, ANY_SUBCODE), nullptr);
    // A slot written for a content change is a whole empty slot first.
    pages.slot(2).header_count = 5;
    // Asking for slot 2 to write has also written slot 1, which was zero bytes until now. It still
    // reads as empty, since it has become a full empty slot.
    EXPECT_FALSE(zero_bytes(storage.span()[1]));
    expect_empty(read.slot(1));
    EXPECT_EQ(read.slot(2).header_count, 5U);
    EXPECT_EQ(read.slot(2).rows, store::blank_rows());
}

// Both lookups use the same page byte and sub-code, so only the magazine can tell them apart.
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
    // 37 and 70 share no factor, so this gives each value from 0 to 69 once, in a scrambled order:
    // 0, 37, 4, 41 and so on. The slots are thus not in sub-code order already.
    for (std::uint16_t i = 0; i < 70; ++i)
        values.push_back(static_cast<std::uint16_t>((i * 37) % 70));
    for (std::size_t i = 0; i < values.size(); ++i)
        p.put(i, {3, 0x45, values[i]}, i);
    // A neighbouring page with one sub-code: it must not leak into the list for 0x45, and it gives
    // the short answer checked at the end.
    p.put(75, {3, 0x46, 0}, 1);

    // There are 70 sub-codes for 64 places, so 0 to 63 are kept and 64 to 69 are dropped, wherever
    // their slots lie.
    std::array<std::uint16_t, 64> out {};
    ASSERT_EQ(p.store.subcodes(3, 0x45, out), 64u);
    for (std::uint16_t i = 0; i < 64; ++i)
        EXPECT_EQ(out[i], i);

    // The result is the number of values written, not the room offered: one of three here, and
    // none for a page that isn't held.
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
            // About a third of the slots stay Empty, which leaves gaps the listing has to step
            // over.
            if (random() % 3 == 0) continue;
            // Twenty values over some 67 filled slots make repeats certain in practice. Each
            // filled slot counts, so a sub-code held twice is listed twice.
            const auto subcode = static_cast<std::uint16_t>(random() % 20);
            p.put(i, {1, 0x23, subcode}, 0);
            held.push_back(subcode);
        }
        std::ranges::sort(held);
        // Ranges from 0 to 69, so the output may have no room at all, cut the list short or hold
        // all of it.
        const std::size_t capacity = random() % 70;
        std::vector<std::uint16_t> out(capacity);
        const std::size_t n = p.store.subcodes(1, 0x23, out);
        // Has to stop the test on failure, because the comparison below reads n values from both
        // vectors.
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

    // The times are now 100, 300 and 100 with no slot free. Slots 0 and 2 tie for the oldest and
    // the lower index is evicted, whereas a lookup settles a tie in favour of the later slot.
    p.put(2, {1, 0x02, 0}, 100);
    EXPECT_EQ(p.store.choose_slot({1, 0x03, 0}, none), (SlotChoice {SlotChoice::Kind::Evict, 0}));
    std::array<std::optional<std::size_t>, 8> current {};
    // The values in this array are slot indices that must not be evicted. With slot 0 barred, slot
    // 2 at 100 goes before slot 1 at 300.
    current[1] = 0;
    EXPECT_EQ(p.store.choose_slot({1, 0x03, 0}, current), (SlotChoice {SlotChoice::Kind::Evict, 2}));
    // Now all three slots are barred, so there is no choice at all and a caller must be ready for
    // an empty result.
    current[2] = 2;
    current[7] = 1;
    EXPECT_EQ(p.store.choose_slot({1, 0x03, 0}, current), std::nullopt);
    // The page's own slot is reused even while it is current.
    EXPECT_EQ(p.store.choose_slot({1, 0x01, 0}, current), (SlotChoice {SlotChoice::Kind::Reuse, 1}));
}

// Random takes, resets, state changes and touches: finding a page and
// choosing a slot answer as a walk over every slot record would, in a store
// over slots and in one over zero bytes.
TEST(PageStore, LookupsMatchAWalkOfTheSlotsAfterRandomChanges)
{
    const unsigned seed = std::random_device {}();
    std::mt19937 random(seed);
    constexpr std::size_t N = 40;
    // Two magazines, three page bytes and four sub-codes make only 24 identities for 40 slots, so
    // several slots often hold the same one. The 50 possible times likewise make ties common.
    const std::array<std::uint8_t, 2> magazines {1, 8};
    const std::array<std::uint8_t, 3> page_bytes {0x00, 0x01, 0xA7};
    // ANY_SUBCODE is also stored as a slot's own sub-code here. The lookup treats it as a
    // wildcard, while choose_slot compares it like any other value.
    const std::array<std::uint16_t, 4> subcodes {0, 1, 0x0002, ANY_SUBCODE};
    // The braces fix the order of the three draws from left to right, so a seed gives the same
    // identities again.
    const auto any_identity = [&] {
        return PageIdentity {magazines[random() % 2], page_bytes[random() % 3], subcodes[random() % 4]};
    };
    for (const bool zeroed : {false, true}) {
        std::vector<store::StoredPage> plain(N);
        brimtal_base::Zeroed<store::StoredPage> zero_storage(N);
        store::PageStore pages = zeroed ? store::PageStore::over_zeroed(zero_storage.span()) : store::PageStore(plain);
        for (int step = 0; step < 3000; ++step) {
            const std::size_t i = random() % N;
            const auto time = static_cast<std::uint64_t>(random() % 50);
            switch (random() % 4) {
            // A taken slot goes on to get a state and a time at once. Case 1 alone may give a
            // state to a slot that was never taken or was reset, which then is held under the
            // identity it already has.
            case 0: pages.take(i, any_identity(), time); [[fallthrough]];
            case 1:
                pages.set_state(i, random() % 2 ? PageState::Complete : PageState::Partial);
                pages.touch(i, time);
                break;
            case 2: pages.reset(i); break;
            default: pages.touch(i, time); break;
            }
            const auto slots = pages.slots();
            // An index past the end of slots() counts as empty, so the walk can go over all N
            // slots in either kind of store.
            const auto held = [&](std::size_t k) { return k < slots.size() && slots[k].state != PageState::Empty; };
            const PageIdentity wanted = any_identity();

            std::optional<std::size_t> first, newest, newest_complete;
            for (std::size_t k = 0; k < N; ++k) {
                if (!held(k) || slots[k].magazine != wanted.magazine || slots[k].page_byte != wanted.page_byte) continue;
                // The >= lets a later slot win when times are equal, for this result and for
                // newest_complete alike.
                if (!newest || slots[k].update_us >= slots[*newest].update_us) newest = k;
                if (slots[k].state == PageState::Complete
                    && (!newest_complete || slots[k].update_us >= slots[*newest_complete].update_us))
                    newest_complete = k;
                // Takes the lowest matching index whatever its time, so an exact sub-code held
                // twice is answered with the first slot, not the newest.
                if (!first && slots[k].subcode == wanted.subcode) first = k;
            }
            ASSERT_EQ(pages.find(wanted.magazine, wanted.page_byte, wanted.subcode),
                      wanted.subcode == ANY_SUBCODE ? newest : first) << "seed " << seed << " step " << step;
            ASSERT_EQ(pages.newest_complete(wanted.magazine, wanted.page_byte),
                      newest_complete ? &slots[*newest_complete] : nullptr) << "seed " << seed << " step " << step;

            std::array<std::optional<std::size_t>, 8> current {};
            for (auto& c : current)
                if (random() % 4 == 0) c = random() % N;
            // The choice is built in order of preference: the page's own slot, then the first
            // empty one, then the oldest not in current. Each later loop runs only while nothing
            // has been chosen.
            std::optional<SlotChoice> expected;
            if (first) expected = SlotChoice {SlotChoice::Kind::Reuse, *first};
            for (std::size_t k = 0; k < N && !expected; ++k)
                if (!held(k)) expected = SlotChoice {SlotChoice::Kind::Reuse, k};
            std::optional<std::size_t> oldest;
            for (std::size_t k = 0; k < N && !expected; ++k) {
                if (std::ranges::find(current, std::optional<std::size_t> {k}) != current.end()) continue;
                // The strict comparison keeps the lower index when times are equal.
                if (!oldest || slots[k].update_us < slots[*oldest].update_us) oldest = k;
            }
            if (!expected && oldest) expected = SlotChoice {SlotChoice::Kind::Evict, *oldest};
            ASSERT_EQ(pages.choose_slot(wanted, current), expected) << "seed " << seed << " step " << step;
        }
    }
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
    // Row 0 and row 5 get the same marks, so the checks below show that erasing spares row 0, the
    // header, and clears the others.
    slot.correct_parity_masks[0] = slot.correct_parity_masks[5] = 1;
    slot.ever_correct_masks[5] = 1;
    // Bits 0 and 5 stand for rows 0 and 5. Erasing leaves 0b000001.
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
    // An erased page is still held: its state stays as it was, unlike after a reset of the slot.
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

} // namespace

} // namespace acq_store_test
