/*
 * Exercises `Store`, which takes sound definitions, finds each one a region in a fixed pool, and
 * files the blocks that arrive for it. A sound has to be defined before its blocks are accepted,
 * and is known by handle and generation together. When room runs short the store asks its `Owner`
 * which sounds are in use and reports the ones it evicts; `TestOwner` scripts those answers and
 * notes the evictions. Each test builds its own store and owner, and later steps in a test rely on
 * the state left by earlier ones.
 */
#include "brimtal_audio/store.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "record_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace brimtal_audio::store {
namespace store_test {
namespace {

using record::Definition;

// Stands in for the user of the store. `m_using` is matched on handle and generation, so listing {
// 1, 0 } does not protect { 1, 1 }; `everything_in_use` overrides the list.
struct TestOwner final : Owner {
    std::vector<Sound> m_using;
    std::vector<Sound> evictions;
    bool everything_in_use = false;

    [[nodiscard]] bool in_use(Sound s) const override
    {
        return everything_in_use || std::ranges::find(m_using, s) != m_using.end();
    }
    // Order matters: tests compare this list to see which sounds went first.
    void evicted(const Entry& e) override { evictions.push_back(e.sound); }
};

// The block count is rounded up from the samples: at the default 1000 bytes a block holds 500
// samples, so 1001 samples give 3 blocks.
Definition pcm(std::uint8_t handle, std::uint16_t generation, std::uint32_t samples, std::uint16_t block_size = 1000)
{
    return record_writer::pcm_definition(handle, generation, samples, block_size);
}

// Total samples and block count stay zero, which is what makes a sound live. A 10-byte block holds
// 5 samples.
Definition live(std::uint8_t handle, std::uint16_t block_size = 10)
{
    return { .handle = handle, .generation = 0, .codec = Codec::Pcm, .rate_hz = 8000, .block_size = block_size };
}

// The record only views `data`. A temporary vector is fine while the call to `store.blocks` sits
// in the same expression, but the record must not be kept beyond it.
record::Blocks blocks(std::uint8_t handle, std::uint16_t first, const std::vector<std::uint8_t>& data,
    std::uint16_t generation = 0)
{
    return { .handle = handle, .generation = generation, .first = first, .data = data };
}

// Generations are compared modulo 65536: after 65535, generation 0 is newer and replaces the
// sound, while 65000 is older and refused. The same generation counts as a repeat only if the
// definition is equal too; a different stamp gets it refused.
TEST(Store, GenerationsInWrappingOrder)
{
    Store store;
    TestOwner owner;
    EXPECT_EQ(store.define(pcm(1, 65535, 100), owner).kind, DefineKind::New);
    EXPECT_EQ(store.define(pcm(1, 65535, 100), owner).kind, DefineKind::Same);
    auto other_stamp = pcm(1, 65535, 100);
    other_stamp.stamp = 2;
    EXPECT_EQ(store.define(other_stamp, owner).kind, DefineKind::Refused);
    EXPECT_EQ(store.define(pcm(1, 65000, 100), owner).kind, DefineKind::Refused);
    const auto replaced = store.define(pcm(1, 0, 200), owner);
    EXPECT_EQ(replaced.kind, DefineKind::Replaced);
    ASSERT_TRUE(replaced.removed);
    EXPECT_EQ(replaced.removed->sound, (Sound { 1, 65535 }));
    EXPECT_EQ(store.entry_of_handle(1)->sound.generation, 0);
    EXPECT_EQ(store.entry_of(Sound { 1, 65535 }), nullptr);

    auto unknown = pcm(2, 0, 100);
    unknown.codec = Codec::Unknown;
    EXPECT_EQ(store.define(unknown, owner).kind, DefineKind::UnknownCodec);
    EXPECT_EQ(store.entry_of_handle(2), nullptr);
}

TEST(Store, RoomInThePool)
{
    Store store;
    TestOwner owner;
    ASSERT_EQ(store.define(pcm(1, 0, 1000), owner).kind, DefineKind::New);
    // More than the whole pool: no room, and nothing evicted.
    EXPECT_EQ(store.define(pcm(2, 0, 65535u * 500), owner).kind, DefineKind::NoRoom);
    EXPECT_TRUE(owner.evictions.empty());
    EXPECT_NE(store.entry_of_handle(1), nullptr);

    // Four sounds of about 1 MiB fill the pool (with sound 1).
    for (std::uint8_t h = 10; h < 14; ++h) {
        const auto d = pcm(h, 0, 1040 * 500); // 1,040,000 bytes and a bitmap
        ASSERT_EQ(store.define(d, owner).kind, DefineKind::New) << int(h);
    }
    owner.everything_in_use = true;
    // A refusal must leave the pool as it was, so no eviction may be reported even though the
    // store had to look for candidates.
    EXPECT_EQ(store.define(pcm(20, 0, 1040 * 500), owner).kind, DefineKind::NoRoom);
    EXPECT_TRUE(owner.evictions.empty());
    // Only sound 11 is free: the oldest free ones go first, sound 1 is in use.
    owner.everything_in_use = false;
    owner.m_using = { { 1, 0 }, { 10, 0 }, { 12, 0 }, { 13, 0 } };
    // Sound 1 is the oldest but in use, so the search passes it over. Evicting sound 11 leaves a
    // gap of exactly the size needed, and one eviction is enough.
    EXPECT_EQ(store.define(pcm(20, 0, 1040 * 500), owner).kind, DefineKind::New);
    EXPECT_EQ(owner.evictions, (std::vector<Sound> { { 11, 0 } }));
    EXPECT_EQ(store.entry_of_handle(11), nullptr);
    // Regions never overlap.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
    for (const auto& e : store.entries())
        if (e) regions.emplace_back(e->offset, e->offset + e->region_bytes());
    std::ranges::sort(regions);
    // With the regions sorted by offset, comparing neighbours is enough. One region may end
    // exactly where the next begins.
    for (std::size_t i = 1; i < regions.size(); ++i) EXPECT_LE(regions[i - 1].second, regions[i].first);
    EXPECT_LE(regions.back().second, POOL_BYTES);
}

TEST(Store, A257thSoundFindsNoSlot)
{
    Store store;
    TestOwner owner;
    // Four samples in 8-byte blocks make one block each, so the slots run out long before the pool
    // does.
    for (unsigned i = 0; i < ENTRIES; ++i) {
        auto d = pcm(static_cast<std::uint8_t>(i), 0, 4, 8);
        ASSERT_EQ(store.define(d, owner).kind, DefineKind::New);
    }
    // Every handle is taken; a newer generation replaces in place.
    EXPECT_EQ(store.define(pcm(7, 1, 4, 8), owner).kind, DefineKind::Replaced);
    // Nothing is in use, so the choice falls on the oldest sound, the one defined first.
    EXPECT_EQ(store.victim(owner), 0u);
}

TEST(Store, BlockLengthsOfTheLastBlock)
{
    Store store;
    TestOwner owner;
    ASSERT_EQ(store.define(pcm(1, 0, 1001), owner).kind, DefineKind::New);
    const Entry& e = *store.entry_of_handle(1);
    EXPECT_EQ(e.block_count, 3);
    EXPECT_EQ(e.block_length(0), 1000u);
    EXPECT_EQ(e.block_length(1), 1000u);
    // Two blocks take 1000 of the 1001 samples, and the one left over needs 2 bytes.
    EXPECT_EQ(e.block_length(2), 2u);
    EXPECT_EQ(e.block_samples(3), 0u);
    EXPECT_EQ(e.block_samples(0xFFFF'FFFF), 0u);

    // The blocks are 1000, 1000 and 2 bytes long. 2001 bytes end halfway through the last one;
    // 2003 bytes fill all three and leave a byte over, which is why three count as received below
    // although both records are malformed.
    EXPECT_EQ(store.blocks(blocks(1, 0, std::vector<std::uint8_t>(2001, 1))).kind, BlocksKind::Malformed);
    EXPECT_EQ(store.blocks(blocks(1, 0, std::vector<std::uint8_t>(2003, 1))).kind, BlocksKind::Malformed);
    EXPECT_EQ(store.entry_of_handle(1)->received, 3); // the malformed records' whole blocks stay
    EXPECT_EQ(store.blocks(blocks(1, 0, std::vector<std::uint8_t>(2002, 1))).kind, BlocksKind::NothingNew);
    EXPECT_EQ(store.blocks(blocks(1, 3, { 1 })).kind, BlocksKind::Malformed);
    EXPECT_EQ(store.blocks(blocks(1, 0, { 1 }, 5)).kind, BlocksKind::UnknownSound);
    EXPECT_EQ(store.blocks(blocks(9, 0, { 1 })).kind, BlocksKind::UnknownSound);

    Definition ima { .handle = 2, .codec = Codec::ImaAdpcm, .rate_hz = 8000, .block_size = 256, .total_samples = 506, .block_count = 2 };
    ASSERT_EQ(store.define(ima, owner).kind, DefineKind::New);
    const Entry& i = *store.entry_of_handle(2);
    EXPECT_EQ(i.block_samples(0), 505u);
    EXPECT_EQ(i.block_length(0), 256u);
    EXPECT_EQ(i.block_samples(1), 1u);
    // The single sample left for the second block sits in the 4-byte IMA header, so no further
    // bytes follow. The 260 bytes sent below are 256 + 4.
    EXPECT_EQ(i.block_length(1), 4u);
    const auto added = store.blocks(blocks(2, 0, std::vector<std::uint8_t>(260, 3)));
    EXPECT_EQ(added.kind, BlocksKind::Added);
    EXPECT_EQ(added.count, 2);
    EXPECT_EQ(store.stored_block(i, 1)->size(), 4u);
}

TEST(Store, RepeatsAndConflicts)
{
    Store store;
    TestOwner owner;
    ASSERT_EQ(store.define(pcm(1, 0, 2000, 100), owner).kind, DefineKind::New); // 40 blocks of 100 bytes
    std::vector<std::uint8_t> two(200, 7);
    const auto added = store.blocks(blocks(1, 4, two));
    EXPECT_EQ(added.kind, BlocksKind::Added);
    EXPECT_EQ(added.first, 4);
    EXPECT_EQ(added.count, 2);
    // Blocks 4 and 5 are stored, but ready blocks are counted from block 0 without a gap, and
    // block 0 is missing.
    EXPECT_EQ(store.ready_blocks({ 1, 0 }), 0);
    EXPECT_EQ(store.blocks(blocks(1, 4, two)).kind, BlocksKind::NothingNew);
    // One repeat and one new block: added.
    std::vector<std::uint8_t> three(300, 7);
    EXPECT_EQ(store.blocks(blocks(1, 3, three)).kind, BlocksKind::Added);
    EXPECT_EQ(store.entry_of_handle(1)->received, 3);
    // Byte 150 of a record that starts at block 4 is byte 50 of block 5, so block 4 still matches
    // and only block 5 differs.
    two[150] = 8;
    EXPECT_EQ(store.blocks(blocks(1, 4, two)).kind, BlocksKind::Conflict);
    EXPECT_TRUE(store.entry_of_handle(1)->damaged);
    EXPECT_EQ(store.blocks(blocks(1, 0, three)).kind, BlocksKind::Added);
    // Blocks 0 to 5 are now all there. The conflict marked the sound as damaged but took no stored
    // block away.
    EXPECT_EQ(store.ready_blocks({ 1, 0 }), 6);
    EXPECT_EQ(store.ready_blocks({ 1, 1 }), 0);
}

TEST(Store, TheLiveRing)
{
    Store store;
    TestOwner owner;
    ASSERT_EQ(store.define(live(5), owner).kind, DefineKind::New);
    const Entry& e = *store.entry_of_handle(5);
    EXPECT_TRUE(e.live);
    EXPECT_EQ(e.block_count, LIVE_SLOTS);
    // A live sound has no last block, so any number gives a full block of 5 samples.
    EXPECT_EQ(e.block_samples(1000), 5u);
    EXPECT_EQ(store.blocks(blocks(5, 0, std::vector<std::uint8_t>(15, 1))).kind, BlocksKind::Malformed);

    const std::vector<std::uint8_t> one(10, 1);
    EXPECT_EQ(store.blocks(blocks(5, 100, one)).kind, BlocksKind::Added);
    EXPECT_EQ(e.head, std::optional<std::uint16_t>(100));
    // The ring has 32 slots. Block 40 is 60 behind the head and its slot belongs to newer numbers,
    // while block 75 is only 25 behind and still fits, without moving the head back.
    EXPECT_EQ(store.blocks(blocks(5, 40, one)).kind, BlocksKind::NothingNew); // too far behind
    EXPECT_EQ(store.blocks(blocks(5, 75, one)).kind, BlocksKind::Added);      // slot 11
    EXPECT_TRUE(store.live_block(e, 75));
    EXPECT_EQ(e.head, std::optional<std::uint16_t>(100));
    EXPECT_EQ(store.blocks(blocks(5, 200, one)).kind, BlocksKind::Added);
    EXPECT_EQ(e.head, std::optional<std::uint16_t>(200));
    // Block 171 is within reach of head 200 and shares slot 11 with 75, so the lookup has to
    // compare the stored block number, not just find the slot filled.
    EXPECT_FALSE(store.live_block(e, 75 + 32 * 3)); // slot 11 holds 75, not 171
    // 65535 is behind 200; block numbers wrap, so 0 follows 65535.
    EXPECT_EQ(store.blocks(blocks(5, 65535, one)).kind, BlocksKind::NothingNew);
    ASSERT_EQ(store.define(live(6), owner).kind, DefineKind::New);
    const Entry& w = *store.entry_of_handle(6);
    // 20 bytes are two blocks, numbered 65535 and 0, so the head ends at 0.
    EXPECT_EQ(store.blocks(blocks(6, 65535, std::vector<std::uint8_t>(20, 2))).kind, BlocksKind::Added);
    EXPECT_EQ(w.head, std::optional<std::uint16_t>(0));
    EXPECT_EQ(store.ready_blocks(w.sound), 1);
    auto changed = std::vector<std::uint8_t>(10, 3);
    EXPECT_EQ(store.blocks(blocks(6, 0, changed)).kind, BlocksKind::Conflict);
    EXPECT_TRUE(w.damaged);
}

TEST(Store, DeadlinesOfLiveSoundsOnTheSink)
{
    Store store;
    TestOwner owner;
    ASSERT_EQ(store.define(live(1), owner).kind, DefineKind::New);
    ASSERT_EQ(store.define(live(2), owner).kind, DefineKind::New);
    EXPECT_EQ(store.deadline(99'999), 99'999u);
    store.entry_of_handle(1)->sent = true;
    store.entry_of_handle(1)->last_data_ms = 5000;
    store.entry_of_handle(2)->last_data_ms = 10; // not on the sink
    // A sound on the sink runs out 2000 ms after its last data: 5000 + 2000 = 7000. Sound 2 would
    // give 2010 but was not sent, so it does not count. The argument is an upper bound, as the
    // next check with 6000 shows.
    EXPECT_EQ(store.deadline(99'999), 7000u);
    EXPECT_EQ(store.deadline(6000), 6000u);
    // Adding 2000 here would wrap round to 1994, a deadline long past; the sum must stop at the
    // largest value instead.
    store.entry_of_handle(1)->last_data_ms = ~std::uint64_t { 0 } - 5;
    EXPECT_EQ(store.deadline(~std::uint64_t { 0 }), ~std::uint64_t { 0 });
}

TEST(Store, NothingAllocatesAfterItIsBuilt)
{
    Store store;
    TestOwner owner;
    // The owner's own push_back must not allocate during the measurement. At most 201 sounds are
    // defined, so there cannot be more than 300 evictions.
    owner.evictions.reserve(300);
    const std::vector<std::uint8_t> data(1000, 5);
    const std::vector<std::uint8_t> live_data(10, 1);
    const auto before = brimtal_base::testing::allocation_count();
    for (std::uint16_t g = 0; g < 20; ++g) {
        // Ten sounds of 1,000,000 bytes do not fit together, so each round evicts some. The blocks
        // sent next therefore reach both stored sounds and ones already gone.
        for (std::uint8_t h = 0; h < 10; ++h) (void)store.define(pcm(h, g, 500 * 1000), owner);
        for (std::uint8_t h = 0; h < 10; ++h) (void)store.blocks(blocks(h, 0, data, g));
    }
    (void)store.define(live(200), owner);
    (void)store.blocks(blocks(200, 0, live_data));
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    // Shows that the eviction path really ran while allocations were being counted.
    EXPECT_FALSE(owner.evictions.empty());
}

} // namespace

} // namespace store_test
} // namespace brimtal_audio::store
