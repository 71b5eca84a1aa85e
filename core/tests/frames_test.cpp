/*
 * Checks how page images are thinned out on their way to a receiver. An image offered through
 * accept is sent at once, held for later or dropped, depending on whether its key is visible,
 * whether it differs from the last one sent, and whether 20 ms have passed since then; due later
 * hands out the held ones. The tests pass every time in themselves, so none of them waits. Sent
 * frames may build on the one before, which is why the Receiver must take them in order.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/frames/frames.hpp"

#include <array>
#include <gtest/gtest.h>

namespace frames_test {

namespace {

using brimtal::frames::Clock;
using brimtal::frames::Frames;
using brimtal::frames::Image;
using brimtal::frames::Outgoing;
using brimtal::frames::PageKey;
using namespace std::chrono_literals;
namespace frame = protocol::frame;

constexpr PageKey KEY { 1, 0x100 };
constexpr PageKey OTHER { 1, 0x200 };
// A fixed start makes each offset exact, down to the nanosecond, whatever the real clock says.
const Clock::time_point T0 = Clock::time_point {} + 1h;

// A page of one colour, with one row of dots in another when asked.
Image image(std::uint8_t fill, std::optional<std::size_t> row = std::nullopt)
{
    // The fill is an index into the three colours, 0 to 2. The row is drawn with index 2, so it
    // shows only on a page filled with 0 or 1.
    Image im;
    im.palette.size = 3;
    im.palette.colours[0] = { 0, 0, 0 };
    im.palette.colours[1] = { 255, 255, 255 };
    im.palette.colours[2] = { 255, 0, 0 };
    im.dots.assign(frame::DOTS, fill);
    if (row)
        std::fill_n(im.dots.begin() + static_cast<std::ptrdiff_t>(*row * frame::PAGE_WIDTH_DOTS),
            frame::PAGE_WIDTH_DOTS, 2);
    return im;
}

Frames visible_frames(std::initializer_list<PageKey> keys)
{
    Frames frames;
    std::vector<PageKey> list(keys);
    frames.set_visible(list);
    return frames;
}

// The receiving end: decodes each frame against the last one it holds.
struct Receiver {
    std::optional<std::uint32_t> held_id;
    std::vector<std::uint8_t> held = std::vector<std::uint8_t>(frame::DOTS);
    std::vector<std::uint8_t> next = std::vector<std::uint8_t>(frame::DOTS);

    void take(const Outgoing& out, const Image& expected)
    {
        std::optional<frame::Held> previous;
        // Before the first frame nothing is held, so that frame has to decode without a base.
        if (held_id) previous = frame::Held { *held_id, held };
        auto decoded = frame::decode(
            out.bytes, previous, std::span<std::uint8_t, frame::DOTS>(next.data(), frame::DOTS));
        ASSERT_TRUE(decoded) << frame::display(decoded.error());
        EXPECT_EQ(next, expected.dots);
        EXPECT_EQ(decoded->screen, expected.screen);
        // The picture just decoded becomes the base for the next frame without a copy. The id must
        // change along with it, as the two are handed to the decoder together.
        std::swap(held, next);
        held_id = out.version;
    }
};

TEST(Frames, OnlyVisibleKeysAndNoRepeats)
{
    Frames frames = visible_frames({ KEY });
    EXPECT_FALSE(frames.accept(OTHER, image(0), T0));
    EXPECT_FALSE(frames.is_held(OTHER));

    auto first = frames.accept(KEY, image(0), T0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->version, 0u);
    EXPECT_EQ(first->key, KEY);
    // A full second has passed, so it is the equal content and not the pace that stops this image.
    // It is not held either.
    EXPECT_FALSE(frames.accept(KEY, image(0), T0 + 1s));
    EXPECT_FALSE(frames.due(T0 + 2s).size());
    EXPECT_FALSE(frames.next_due());
}

TEST(Frames, PacesToOneFramePerTwentyMilliseconds)
{
    Frames frames = visible_frames({ KEY });
    ASSERT_TRUE(frames.accept(KEY, image(0), T0));
    EXPECT_FALSE(frames.accept(KEY, image(1), T0 + 19'999'999ns));
    EXPECT_TRUE(frames.is_held(KEY));
    // The wait counts from the last frame sent, not from the moment the held image arrived.
    EXPECT_EQ(frames.next_due(), T0 + 20ms);
    auto at_once = frames.accept(KEY, image(1, 3), T0 + 20'000'000ns);
    ASSERT_TRUE(at_once);
    EXPECT_EQ(at_once->version, 1u);
    EXPECT_FALSE(frames.is_held(KEY)); // the newer image replaced the held one
    EXPECT_TRUE(frames.due(T0 + 1s).empty());
}

TEST(Frames, OfThreeQuickImagesTheFirstAndLastLeave)
{
    Frames frames = visible_frames({ KEY });
    Receiver receiver;
    const Image a = image(0);
    const Image c = image(0, 7);
    auto first = frames.accept(KEY, image(0), T0);
    ASSERT_TRUE(first);
    receiver.take(*first, a);
    EXPECT_FALSE(frames.accept(KEY, image(1), T0 + 5ms));
    EXPECT_FALSE(frames.accept(KEY, image(0, 7), T0 + 10ms));
    EXPECT_TRUE(frames.due(T0 + 19ms).empty());
    auto due = frames.due(T0 + 20ms);
    ASSERT_EQ(due.size(), 1u);
    // Versions count sent frames only; the image replaced while it was held used up no number.
    EXPECT_EQ(due[0].version, 1u);
    EXPECT_LT(due[0].bytes.size(), 2000u); // one row changed travels as changes
    receiver.take(due[0], c);
    EXPECT_FALSE(frames.next_due());
    EXPECT_TRUE(frames.due(T0 + 1s).empty());
}

TEST(Frames, AnImageEqualToTheLastSentDiscardsTheHeldOne)
{
    Frames frames = visible_frames({ KEY });
    ASSERT_TRUE(frames.accept(KEY, image(0), T0));
    EXPECT_FALSE(frames.accept(KEY, image(1), T0 + 5ms));
    // The receiver already shows this picture, so sending the held one later would leave it with
    // an outdated page.
    EXPECT_FALSE(frames.accept(KEY, image(0), T0 + 6ms));
    EXPECT_FALSE(frames.is_held(KEY));
    EXPECT_TRUE(frames.due(T0 + 1s).empty());
}

TEST(Frames, DueGoesInKeyOrderAndVisibilityForgets)
{
    const PageKey early { 0, 0x300 };
    Frames frames = visible_frames({ KEY, early });
    ASSERT_TRUE(frames.accept(KEY, image(0), T0));
    ASSERT_TRUE(frames.accept(early, image(0), T0 + 1ms));
    EXPECT_FALSE(frames.accept(KEY, image(1), T0 + 2ms));
    EXPECT_FALSE(frames.accept(early, image(1), T0 + 3ms));
    // The earlier of the two times: KEY may go at 20 ms, the other at 21 ms.
    EXPECT_EQ(frames.next_due(), T0 + 20ms);
    auto due = frames.due(T0 + 30ms);
    ASSERT_EQ(due.size(), 2u);
    // The first field decides the order, 0 before 1, although this key has the larger page and was
    // sent later.
    EXPECT_EQ(due[0].key, early);
    EXPECT_EQ(due[1].key, KEY);

    EXPECT_FALSE(frames.accept(KEY, image(0), T0 + 31ms));
    std::array<PageKey, 1> only_early { early };
    frames.set_visible(only_early);
    EXPECT_FALSE(frames.sent_version(KEY));
    EXPECT_FALSE(frames.is_held(KEY));
    EXPECT_TRUE(frames.due(T0 + 1s).empty());
    frames.set_visible(std::array<PageKey, 2> { KEY, early });
    // Only 10 ms after KEY's last frame, and with the same image, it still leaves at once as
    // version 0: hiding the key wiped its pace, its content and its count.
    auto again = frames.accept(KEY, image(1), T0 + 40ms);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->version, 0u);
}

TEST(Frames, BadImagesAreDroppedAndLeaveTheSentOne)
{
    Frames frames = visible_frames({ KEY });
    ASSERT_TRUE(frames.accept(KEY, image(0), T0));
    Image bad = image(1);
    bad.screen = 9; // outside the palette
    EXPECT_FALSE(frames.accept(KEY, std::move(bad), T0 + 1s));
    EXPECT_EQ(frames.sent_version(KEY), 0u);
    Image short_dots = image(1);
    short_dots.dots.resize(10);
    EXPECT_FALSE(frames.accept(KEY, std::move(short_dots), T0 + 2s));
    // The two refused images used up no version and did not disturb the pace, so the next good one
    // is number 1.
    EXPECT_EQ(frames.accept(KEY, image(1), T0 + 3s)->version, 1u);
}

TEST(Frames, AcceptAllocatesOnlyTheEncodedBytes)
{
    Frames frames = visible_frames({ KEY });
    std::vector<Image> images;
    for (std::size_t i = 0; i < 8; ++i)
        images.push_back(image(0, i));
    ASSERT_TRUE(frames.accept(KEY, image(1), T0));
    // Taken after the images are built and the first frame is sent, so only the loop is counted.
    // Images at 20, 40, 60 and 80 ms leave, the four between are held: four frames, four
    // allocations.
    const std::size_t before = brimtal_base::testing::allocation_count();
    std::size_t sent = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Alternately sent and held, then compared and dropped.
        auto out = frames.accept(KEY, std::move(images[i]), T0 + std::chrono::milliseconds(10 * (i + 1)));
        if (out) ++sent;
    }
    EXPECT_GT(sent, 0u);
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, sent);
}

} // namespace

} // namespace frames_test
