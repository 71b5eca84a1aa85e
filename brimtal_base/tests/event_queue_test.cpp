#include "brimtal_base/event_queue.hpp"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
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

// The lane taken at each receive, from what the receiver remembers, which
// lanes hold items and the receiver's time: the foremost lane before
// everything, whatever the turns; the first lane first, the second once it
// was passed over MOST_PASSED_OVER times in a row or for TURN_TIME,
// whichever comes first, the count starting afresh whenever the second
// lane is taken or empty; the second lane's turn then lasting until it is
// empty, or until it has held the receiver for TURN_TIME while the first
// lane waits.
TEST(EventQueue, TheFirstLaneIsTakenFirstAndTheSecondIsPassedOverOnlySoOften)
{
    using event_queue::Choice;
    using event_queue::choose;
    using event_queue::Instant;
    using event_queue::Lane;
    using event_queue::MOST_PASSED_OVER;
    using event_queue::TURN_TIME;
    using event_queue::Turns;
    using namespace std::chrono_literals;
    const Instant t0 = Instant {} + 1h;
    const Turns seconds_turn { 0, true, t0 };
    struct Case {
        const char* what;
        Turns turns;
        bool first;
        bool second;
        bool foremost;
        Instant now;
        Choice expected;
    };
    const Case cases[] = {
        // Without time passing: the count alone.
        { "nothing waits", Turns { 0 }, false, false, false, {}, { std::nullopt, Turns { 0 } } },
        { "nothing waits after a run of the first", Turns { 7 }, false, false, false, {},
            { std::nullopt, Turns { 0 } } },
        { "the first lane alone", Turns { 0 }, true, false, false, {}, { Lane::First, Turns { 0 } } },
        { "the first lane alone after a run of it", Turns { MOST_PASSED_OVER }, true, false, false, {},
            { Lane::First, Turns { 0 } } },
        { "the second lane alone", Turns { 0 }, false, true, false, {}, { Lane::Second, Turns { 0 } } },
        { "the second lane alone after a run of the first", Turns { 9 }, false, true, false, {},
            { Lane::Second, Turns { 0 } } },
        { "both: the first", Turns { 0 }, true, true, false, {}, { Lane::First, Turns { 1 } } },
        { "both, the second passed over once", Turns { 1 }, true, true, false, {}, { Lane::First, Turns { 2 } } },
        { "both, the second passed over all but once", Turns { MOST_PASSED_OVER - 1 }, true, true, false, {},
            { Lane::First, Turns { MOST_PASSED_OVER } } },
        { "both, the second passed over as often as it may be", Turns { MOST_PASSED_OVER }, true, true, false, {},
            { Lane::Second, Turns { 0, true, {} } } },

        // The time of the first lane's run: it begins at the first item
        // taken while the second waits.
        { "both: the first, its run beginning now", Turns { 0 }, true, true, false, t0,
            { Lane::First, Turns { 1, false, t0 } } },
        { "both, the first's run shorter than a turn", Turns { 3, false, t0 }, true, true, false,
            t0 + TURN_TIME - 1ms, { Lane::First, Turns { 4, false, t0 } } },
        { "both, the first's run as long as a turn after a few", Turns { 3, false, t0 }, true, true, false,
            t0 + TURN_TIME, { Lane::Second, Turns { 0, true, t0 + TURN_TIME } } },
        { "both, one costly item of the first held the receiver for a turn", Turns { 1, false, t0 }, true, true,
            false, t0 + 5s, { Lane::Second, Turns { 0, true, t0 + 5s } } },
        { "the second lane alone ends the first's run", Turns { 3, false, t0 }, false, true, false,
            t0 + TURN_TIME, { Lane::Second, Turns { 0 } } },
        { "the first lane alone ends the first's run", Turns { 3, false, t0 }, true, false, false,
            t0 + TURN_TIME, { Lane::First, Turns { 0 } } },

        // The second lane's turn.
        { "the second's turn goes on", seconds_turn, true, true, false, t0 + TURN_TIME - 1ms,
            { Lane::Second, seconds_turn } },
        { "the second's turn has lasted a turn's time", seconds_turn, true, true, false, t0 + TURN_TIME,
            { Lane::First, Turns { 1, false, t0 + TURN_TIME } } },
        { "the second's turn goes on past its time while the first is empty", seconds_turn, false, true, false,
            t0 + 1s, { Lane::Second, seconds_turn } },
        { "the second's turn ends once it is empty", seconds_turn, true, false, false, t0 + 1ms,
            { Lane::First, Turns { 0 } } },
        { "the second's turn ends when nothing waits", seconds_turn, false, false, false, t0 + 1ms,
            { std::nullopt, Turns { 0 } } },
        { "without time passing the second's turn lasts until it is empty", Turns { 0, true, {} }, true, true,
            false, {}, { Lane::Second, Turns { 0, true, {} } } },

        // The foremost lane, whatever the turns, which it leaves as they are.
        { "the foremost lane alone", Turns { 0 }, false, false, true, t0, { Lane::Foremost, Turns { 0 } } },
        { "the foremost lane before both", Turns { 0 }, true, true, true, t0, { Lane::Foremost, Turns { 0 } } },
        { "the foremost lane when the second's passed over as often as it may be",
            Turns { MOST_PASSED_OVER, false, t0 }, true, true, true, t0 + 1s,
            { Lane::Foremost, Turns { MOST_PASSED_OVER, false, t0 } } },
        { "the foremost lane in the second's turn", seconds_turn, false, true, true, t0 + 1ms,
            { Lane::Foremost, seconds_turn } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose(c.turns, { c.first, c.second, c.foremost }, c.now), c.expected) << c.what;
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

// Through the receiver, at the times it gives: while both lanes hold
// items, the first lane's items, each holding the receiver for 8 ms, leave
// the second lane its turn after three of them (24 ms), which lasts for 20
// of its items of 1 ms each; an item of the foremost lane sent meanwhile is
// the next taken, and the turns go on as they were.
TEST(EventQueue, TheSecondLaneGetsItsTurnByTheReceiversTimeAndTheForemostComesFirst)
{
    using namespace std::chrono_literals;
    const auto lane_of = [](const int& item) {
        if (item <= -1000) return event_queue::Lane::Foremost;
        return item < 0 ? event_queue::Lane::First : event_queue::Lane::Second;
    };
    auto [sender, receiver] = event_queue::make<int>(+lane_of);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(sender.send(-1 - i));
        ASSERT_TRUE(sender.send(i));
    }
    event_queue::Instant now = event_queue::Instant {} + 1h;
    std::string lanes;
    for (int received = 0; received < 52; ++received) {
        if (received == 26) {
            ASSERT_TRUE(sender.send(-1000));
        }
        const auto item = receiver.receive(std::nullopt, now);
        ASSERT_TRUE(item.has_value());
        if (*item <= -1000) {
            lanes += 'E';
        } else if (*item < 0) {
            lanes += 'F';
            now += 8ms;
        } else {
            lanes += 'S';
            now += 1ms;
        }
    }
    const std::string twenty(20, 'S');
    EXPECT_EQ(lanes, "FFF" + twenty + "FFF" + "E" + twenty + "FFF" + "SS");
}

} // namespace

} // namespace event_queue_test
