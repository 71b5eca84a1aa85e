#include "brimtal_base/event_queue.hpp"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace event_queue_test {

namespace {

namespace event_queue = brimtal_base::event_queue;
using event_queue::ReceiveError;
using std::chrono::steady_clock;

// Items from several threads all arrive, each thread's in its order; the
// end comes once the last sender (copies included) is gone.
TEST(EventQueue, EverySendArrivesInOrderAndTheLastSenderEndsTheQueue)
{
    auto [sender, receiver] = event_queue::make<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, copy = sender] {
            for (int i = 0; i < 1000; ++i)
                ASSERT_TRUE(copy.send(t * 1000 + i));
        });
    {
        const auto moved = std::move(sender); // a moved-from sender counts no more
    }
    std::vector<int> last(4, -1);
    int count = 0;
    for (;;) {
        auto item = receiver.receive();
        if (!item) {
            EXPECT_EQ(item.error(), ReceiveError::Disconnected);
            break;
        }
        const int t = *item / 1000;
        EXPECT_GT(*item % 1000, last[t]);
        last[t] = *item % 1000;
        ++count;
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(count, 4000);
}

// A deadline that passes with nothing sent is a time-out, at once for one
// already past; an item waiting is received whatever the deadline; once the
// receiver is gone a send fails.
TEST(EventQueue, DeadlinesTimeOutAndAGoneReceiverRefusesSends)
{
    auto queue = event_queue::make<int>();
    EXPECT_EQ(queue.receiver.receive(steady_clock::now() - std::chrono::seconds(1)),
        std::unexpected(ReceiveError::TimedOut));
    const auto start = steady_clock::now();
    EXPECT_EQ(queue.receiver.receive(start + std::chrono::milliseconds(30)), std::unexpected(ReceiveError::TimedOut));
    EXPECT_GE(steady_clock::now() - start, std::chrono::milliseconds(30));
    ASSERT_TRUE(queue.sender.send(7));
    EXPECT_EQ(queue.receiver.receive(steady_clock::now() - std::chrono::seconds(1)), 7);

    // A send from another thread wakes a receiver waiting with a deadline.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(queue.sender.send(8));
    });
    EXPECT_EQ(queue.receiver.receive(steady_clock::now() + std::chrono::seconds(20)), 8);
    later.join();

    std::optional<event_queue::Receiver<int>> receiver(std::move(queue.receiver));
    receiver.reset();
    EXPECT_FALSE(queue.sender.send(9));
}

// A sender moved from, and a copy of it, send nothing and leave the queue
// working: the sender it was moved into still sends, and its going ends
// the queue.
TEST(EventQueue, AMovedFromSenderSendsNothing)
{
    auto [sender, receiver] = event_queue::make<int>();
    std::optional<event_queue::Sender<int>> moved_into(std::move(sender));
    EXPECT_FALSE(sender.send(1)); // used after the move on purpose
    const event_queue::Sender<int> copy_of_moved_from(sender);
    EXPECT_FALSE(copy_of_moved_from.send(2));
    EXPECT_TRUE(moved_into->send(3));
    EXPECT_EQ(receiver.receive(), 3);
    moved_into.reset();
    EXPECT_EQ(receiver.receive(steady_clock::now() + std::chrono::seconds(20)),
        std::unexpected(ReceiveError::Disconnected));
}

// The lane taken at each receive, from what the receiver remembers and
// which lanes hold items: the first lane first, the second once it was
// passed over MOST_PASSED_OVER times in a row, and the count starting
// afresh whenever the second lane is taken or empty.
TEST(EventQueue, TheFirstLaneIsTakenFirstAndTheSecondIsPassedOverOnlySoOften)
{
    using event_queue::Choice;
    using event_queue::choose;
    using event_queue::Lane;
    using event_queue::MOST_PASSED_OVER;
    using event_queue::Turns;
    struct Case {
        const char* what;
        std::uint32_t passed_over;
        bool first;
        bool second;
        Choice expected;
    };
    const Case cases[] = {
        { "nothing waits", 0, false, false, { std::nullopt, Turns { 0 } } },
        { "nothing waits after a run of the first", 7, false, false, { std::nullopt, Turns { 0 } } },
        { "the first lane alone", 0, true, false, { Lane::First, Turns { 0 } } },
        { "the first lane alone after a run of it", MOST_PASSED_OVER, true, false,
            { Lane::First, Turns { 0 } } },
        { "the second lane alone", 0, false, true, { Lane::Second, Turns { 0 } } },
        { "the second lane alone after a run of the first", 9, false, true, { Lane::Second, Turns { 0 } } },
        { "both: the first", 0, true, true, { Lane::First, Turns { 1 } } },
        { "both, the second passed over once", 1, true, true, { Lane::First, Turns { 2 } } },
        { "both, the second passed over all but once", MOST_PASSED_OVER - 1, true, true,
            { Lane::First, Turns { MOST_PASSED_OVER } } },
        { "both, the second passed over as often as it may be", MOST_PASSED_OVER, true, true,
            { Lane::Second, Turns { 0 } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose(Turns { c.passed_over }, { c.first, c.second }), c.expected) << c.what;
}

// Items in two lanes: negative numbers take the first. However many of the
// second wait, an item of the first sent after them comes next; each
// lane's items come in the order sent; and while both lanes hold items,
// the second lane's next item comes after at most MOST_PASSED_OVER of the
// first.
TEST(EventQueue, AnItemOfTheFirstLaneOvertakesTheSecondsAndEachLaneKeepsItsOrder)
{
    const auto lane_of
        = [](const int& item) { return item < 0 ? event_queue::Lane::First : event_queue::Lane::Second; };
    for (const int waiting : { 0, 1, 2, 100, 10'000 }) {
        SCOPED_TRACE(waiting);
        auto [sender, receiver] = event_queue::make<int>(+lane_of);
        for (int i = 0; i < waiting; ++i)
            ASSERT_TRUE(sender.send(i));
        ASSERT_TRUE(sender.send(-1));
        EXPECT_EQ(receiver.receive(), -1);
        for (int i = 0; i < waiting; ++i)
            ASSERT_EQ(receiver.receive(), i);
        EXPECT_EQ(receiver.receive(steady_clock::now()), std::unexpected(ReceiveError::TimedOut));
    }

    auto [sender, receiver] = event_queue::make<int>(+lane_of);
    constexpr int EACH = 100;
    for (int i = 0; i < EACH; ++i) {
        ASSERT_TRUE(sender.send(i));
        ASSERT_TRUE(sender.send(-1 - i));
    }
    int next_first = -1;
    int next_second = 0;
    std::uint32_t firsts_in_a_row = 0;
    for (int received = 0; received < 2 * EACH; ++received) {
        const auto item = receiver.receive();
        ASSERT_TRUE(item.has_value());
        if (*item < 0) {
            EXPECT_EQ(*item, next_first--);
            ++firsts_in_a_row;
            if (next_second < EACH) {
                EXPECT_LE(firsts_in_a_row, event_queue::MOST_PASSED_OVER);
            }
        } else {
            EXPECT_EQ(*item, next_second++);
            firsts_in_a_row = 0;
        }
    }
    EXPECT_EQ(next_first, -1 - EACH);
    EXPECT_EQ(next_second, EACH);
}

} // namespace

} // namespace event_queue_test
