#include "brimtal_base/event_queue.hpp"

#include <chrono>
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

} // namespace

} // namespace event_queue_test
