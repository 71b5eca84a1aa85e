/*
 * Fixes the byte layout of the updater's messages from both ends. Messages to the updater are
 * compared with literal bytes; messages from it are encoded and decoded again, measured for the
 * heap memory they keep, and built by hand with one defect each to see which refusal comes back.
 */
#include "update/wire.hpp"

#include "brimtal_base/testing/heap_kept.hpp"

#include <gtest/gtest.h>

namespace wire_test {

namespace {

using namespace update::wire;
using update::version::Version;

TEST(UpdaterWire, ToUpdaterBytes)
{
    // A frame is the kind byte, the payload length in four bytes with the highest first, then the
    // payload. Check has no payload; Download's length of 6 is one length byte plus the five
    // characters of 1.2.3.
    EXPECT_EQ(
        *encode_to_updater(ToUpdater { ToUpdater::Check {} }), (std::vector<std::uint8_t> { 1, 0, 0, 0, 0 }));
    EXPECT_EQ(*encode_to_updater(ToUpdater { ToUpdater::Download { Version { 1, 2, 3 } } }),
        (std::vector<std::uint8_t> { 2, 0, 0, 0, 6, 5, '1', '.', '2', '.', '3' }));
}

TEST(UpdaterWire, FromUpdaterRoundTrips)
{
    // The values reach the edges of the fields: ~0ull fills all eight stamp bytes, the longest
    // version takes 17 bytes of text, and 300 needs both bytes of the reason length.
    const std::vector<FromUpdater> messages {
        { FromUpdater::Checked { std::nullopt, 5 } },
        { FromUpdater::Checked { Version { 65535, 65535, 65535 }, ~0ull } },
        { FromUpdater::Staged { Version { 0, 1, 0 } } },
        { FromUpdater::Failed { "no network", std::nullopt } },
        { FromUpdater::Failed { std::string(300, 'x'), 42 } },
    };
    for (const FromUpdater& m : messages) {
        const auto frame = encode_from_updater(m);
        // The header is stripped here because decode_from_updater takes the kind and the payload
        // separately.
        auto decoded = decode_from_updater(frame[0], std::span(frame).subspan(HEADER_BYTES));
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_EQ(*decoded, m);
    }
}

// What a decoded message is counted to hold on the heap (the reader's ticket
// for it) against what decoding it keeps, for every kind.
TEST(UpdaterWire, WhatEachKindHoldsIsCounted)
{
    // With libstdc++ a string keeps up to 15 characters inside itself, so 16 is the shortest
    // reason that needs a heap block and the empty one needs none.
    const std::vector<FromUpdater> messages {
        { FromUpdater::Checked { Version { 1, 2, 3 }, 5 } },
        { FromUpdater::Staged { Version { 0, 1, 0 } } },
        { FromUpdater::Failed { std::string(MAX_REASON_BYTES, 'x'), 42 } },
        { FromUpdater::Failed { std::string(16, 'x'), std::nullopt } },
        { FromUpdater::Failed { "", std::nullopt } },
    };
    for (const FromUpdater& m : messages) {
        SCOPED_TRACE(m.value.index());
        const auto frame = encode_from_updater(m);
        const auto decode = [&] { return decode_from_updater(frame[0], std::span(frame).subspan(HEADER_BYTES)); };
        // Checked first because the counter below dereferences the decoded value.
        ASSERT_TRUE(decode());
        EXPECT_TRUE(brimtal_base::testing::counts_what_it_keeps(decode, [](const auto& d) { return held_bytes(*d); }));
    }
}

TEST(UpdaterWire, RefusalsNameTheField)
{
    struct Case {
        std::uint8_t kind;
        std::vector<std::uint8_t> payload;
        std::string_view text;
    };
    // The length bytes 1 and 45 mean 256 + 45 = 301. The text and the nine bytes of flag and stamp
    // are complete, so the length alone causes the refusal.
    std::vector<std::uint8_t> reason_301 { 1, 45 };
    reason_301.resize(2 + 301, 'x');
    reason_301.resize(2 + 301 + 9, 0);
    // Kinds 11, 12 and 13 are Checked, Staged and Failed. The { 18 } case holds no text at all,
    // which shows that the length is judged before the bytes are asked for. The 'x' followed by
    // eight zeros is one byte short of the nine for flag and stamp.
    const std::vector<Case> cases {
        { 11, {}, "a message that ends early" },
        { 11, { 0, 0, 0, 0 }, "a message that ends early" }, // no whole u64
        { 11, { 2, 0, 0, 0, 0, 0, 0, 0, 0 }, "a flag that is not one" },
        { 11, { 1, 5, '1', '.', '2' }, "a message that ends early" },
        { 11, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 9 }, "a message longer than its fields" },
        { 12, { 18 }, "a version too long" },
        { 12, { 3, '1', '.', '2' }, "a version that is not one" },
        { 12, { 5, '1', '.', '2', '.', 0xFF }, "a version that is not one" },
        { 13, { 0 }, "a message that ends early" },
        { 13, reason_301, "a reason too long" },
        { 13, { 0, 2, 0xC3, 0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "a reason that is not text" },
        { 13, { 0, 1, 'x', 0, 0, 0, 0, 0, 0, 0, 0 }, "a message that ends early" },
        { 13, { 0, 1, 'x', 3, 0, 0, 0, 0, 0, 0, 0, 0 }, "a flag that is not one" },
        { 14, {}, "no such message" },
    };
    for (const Case& c : cases) {
        auto decoded = decode_from_updater(c.kind, c.payload);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().kind, Error::Kind::InvalidData);
        EXPECT_EQ(decoded.error().display(), c.text);
    }
    // A reason of exactly 300 bytes is taken.
    std::vector<std::uint8_t> reason_300 { 1, 44 };
    reason_300.resize(2 + 300, 'x');
    reason_300.resize(2 + 300 + 9, 0);
    EXPECT_TRUE(decode_from_updater(13, reason_300));
}

} // namespace

} // namespace wire_test
