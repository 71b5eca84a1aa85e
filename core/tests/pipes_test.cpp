#include "core/frames/frames.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/pipes/budget.hpp"
#include "core/pipes/outbox.hpp"
#include "core/pipes/reader.hpp"
#include "core/trusted_core/events.hpp"
#include "core/trusted_core/readers.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/keyboard.hpp"
#include "protocol/sound.hpp"
#include "update/wire.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <span>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pipes_test {

namespace {

using namespace std::chrono_literals;
using brimtal::budget::Budget;
using brimtal::budget::LIMIT_BYTES;
using brimtal::budget::MESSAGE_CHARGE_BYTES;
using brimtal::outbox::FlushError;
using brimtal::outbox::Outbox;

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
};

// A thread that writes all of `bytes` to `fd`, as far as the pipe takes
// them, and closes it.
std::thread writing_all(int fd, std::span<const std::uint8_t> bytes)
{
    return std::thread([fd, bytes] {
        std::span<const std::uint8_t> left = bytes;
        while (!left.empty()) {
            const ssize_t n = ::write(fd, left.data(), left.size());
            if (n <= 0) break;
            left = left.subspan(static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
}

// True when the other thread is still blocked after a short while.
template <typename T> bool still_blocked(std::future<T>& f)
{
    return f.wait_for(50ms) == std::future_status::timeout;
}

class Pipes : public testing::Test {
protected:
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(Pipes, BudgetLetsOneOversizeMessagePassAlone)
{
    auto budget = brimtal::budget::make_budget();
    auto big = std::make_optional(budget->take(20 * 1024 * 1024));
    auto small = std::async(std::launch::async, [&] { return budget->take(1); });
    EXPECT_TRUE(still_blocked(small));
    big.reset();
    EXPECT_EQ(small.get().bytes(), 1u);
    EXPECT_EQ(budget->in_flight(), 0u);
}

TEST_F(Pipes, BudgetLimitIsSixteenMebibytes)
{
    auto budget = brimtal::budget::make_budget();
    auto most = std::make_optional(budget->take(LIMIT_BYTES - 10));
    auto ten = budget->take(10);
    EXPECT_EQ(budget->in_flight(), LIMIT_BYTES);
    {
        auto drop = std::move(ten);
    }
    auto eleven = std::async(std::launch::async, [&] { return budget->take(11); });
    EXPECT_TRUE(still_blocked(eleven));
    most.reset();
    EXPECT_EQ(eleven.get().bytes(), 11u);

    // A ticket for more than is in flight leaves nothing in flight.
    auto other = brimtal::budget::make_budget();
    {
        brimtal::budget::Ticket forged(other, 100);
    }
    EXPECT_EQ(other->in_flight(), 0u);
}

TEST_F(Pipes, StuckWriterOverflowsTheOutbox)
{
    Pipe pipe;
    auto outbox = brimtal::outbox::open(pipe.write);
    const std::vector<std::uint8_t> ten_mib(10 * 1024 * 1024, 7);
    EXPECT_TRUE(outbox->hand_over()); // nothing pending
    outbox->write(ten_mib);
    EXPECT_TRUE(outbox->hand_over());
    EXPECT_EQ(outbox->pending_bytes(), 0u);
    outbox->write(ten_mib);
    EXPECT_EQ(outbox->hand_over(), std::unexpected(FlushError { FlushError::Kind::HasStoppedReading }));
    EXPECT_EQ(outbox->hand_over().error().display(), "the process stopped reading");
    outbox->write(ten_mib);
    EXPECT_EQ(outbox->flush(), std::unexpected(protocol::io::IoError::system(EPIPE)));
    ::close(pipe.read); // lets the stuck writer fail and end
}

TEST_F(Pipes, ClosedAndBrokenOutboxes)
{
    auto shared = std::make_shared<brimtal::outbox::Shared>();
    Outbox closed(shared);
    shared->lock()->closed = true;
    EXPECT_EQ(closed.hand_over().error().display(), "the pipe was closed");

    Pipe pipe;
    ::close(pipe.read);
    auto outbox = brimtal::outbox::open(pipe.write);
    const std::array<std::uint8_t, 3> bytes { 1, 2, 3 };
    outbox->write(bytes);
    ASSERT_TRUE(outbox->hand_over());
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!outbox->shared()->lock()->broken && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(outbox->hand_over().error().display(), "the process stopped reading");
    EXPECT_EQ(outbox->shared()->lock()->queued, 0u);
}

// What still waits in an outbox shrinks as the child reads, a slice at a
// time, not only once a whole buffer went in: a child that reads slowly
// through a large buffer is seen reading.
TEST_F(Pipes, AnOutboxsQueueShrinksAsTheChildReadsThroughABuffer)
{
    Pipe pipe;
    auto outbox = brimtal::outbox::open(pipe.write);
    constexpr std::size_t SIZE = 1 << 20;
    constexpr std::size_t READ = SIZE / 4;
    outbox->write(std::vector<std::uint8_t>(SIZE, 0x5A));
    ASSERT_TRUE(outbox->hand_over());
    EXPECT_EQ(outbox->pending_bytes(), 0u);
    EXPECT_LE(outbox->queued_bytes(), SIZE);
    std::vector<std::uint8_t> into(READ);
    std::size_t read = 0;
    while (read < READ) {
        const ssize_t n = ::read(pipe.read, into.data() + read, READ - read);
        ASSERT_GT(n, 0);
        read += static_cast<std::size_t>(n);
    }
    // At least the whole slices the child has read are counted out.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (outbox->queued_bytes() > SIZE - READ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_LE(outbox->queued_bytes(), SIZE - READ);
    EXPECT_FALSE(outbox->drained());
    ::close(pipe.read); // lets the stuck writer fail and end
    const auto broken = std::chrono::steady_clock::now() + 5s;
    while (!outbox->shared()->lock()->broken && std::chrono::steady_clock::now() < broken)
        std::this_thread::sleep_for(1ms);
    // The bytes of a broken pipe are gone: none is still on its way.
    EXPECT_EQ(outbox->queued_bytes(), 0u);
}

TEST_F(Pipes, DroppedOutboxIsDrainedInOrderThenClosed)
{
    Pipe pipe;
    auto outbox = brimtal::outbox::open(pipe.write);
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> chunk(10'000 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
        auto written = protocol::decoder::write_to_decoder(*outbox, protocol::decoder::to::Data { chunk });
        ASSERT_TRUE(written);
        if (i % 3 == 0) {
            ASSERT_TRUE(outbox->hand_over());
        }
    }
    // What the decoder writer puts on the wire, message by message.
    protocol::io::MemorySink reference;
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> chunk(10'000 + static_cast<std::size_t>(i), static_cast<std::uint8_t>(i));
        ASSERT_TRUE(protocol::decoder::write_to_decoder(reference, protocol::decoder::to::Data { chunk }));
    }
    outbox.reset(); // the last chunks are still pending: dropping hands them over
    std::vector<std::uint8_t> got;
    std::array<std::uint8_t, 65536> buffer;
    while (true) {
        const ssize_t n = ::read(pipe.read, buffer.data(), buffer.size());
        ASSERT_GE(n, 0);
        if (n == 0) break; // the writer closed the pipe
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
    ::close(pipe.read);
    EXPECT_EQ(got, reference.bytes);
}

// What a reader thread hands the main loop in these tests.
struct Queue {
    struct Item {
        std::optional<protocol::decoder::FromDecoder> message;
        brimtal::budget::Ticket ticket;
        std::optional<brimtal::reader::EndReason> ended;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Item> items;

    void push(Item item)
    {
        {
            std::lock_guard lock(mutex);
            items.push_back(std::move(item));
        }
        ready.notify_one();
    }
    std::optional<Item> pop(std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(mutex);
        if (!ready.wait_for(lock, limit, [&] { return !items.empty(); })) return std::nullopt;
        Item item = std::move(items.front());
        items.pop_front();
        return item;
    }
};

void start_reader(int fd, Queue& queue, std::atomic<bool>* receiving = nullptr)
{
    std::thread([fd, &queue, receiving] {
        brimtal::reader::run(
            fd, [](protocol::io::ByteSource& source) { return protocol::decoder::read_from_decoder(source); },
            [&](protocol::decoder::FromDecoder message, brimtal::budget::Ticket ticket) {
                if (receiving && !*receiving) return false;
                queue.push({ std::move(message), std::move(ticket), std::nullopt });
                return true;
            },
            [&](brimtal::reader::EndReason reason) {
                queue.push({ std::nullopt, {}, std::move(reason) });
            });
    }).detach();
}

TEST_F(Pipes, ReaderTicketsCountWholeFramesAndEndsOnce)
{
    Pipe pipe;
    Queue queue;
    start_reader(pipe.read, queue);
    protocol::io::FdSink sink(pipe.write);
    ASSERT_TRUE(protocol::decoder::write_to_core(sink, protocol::decoder::from::Started {}));
    ASSERT_TRUE(protocol::decoder::write_to_core(sink, protocol::decoder::from::PageAdded { 0x100, "News" }));
    const std::string long_title(40, 't');
    ASSERT_TRUE(protocol::decoder::write_to_core(sink, protocol::decoder::from::PageAdded { 0x100, long_title }));
    ASSERT_TRUE(sink.flush());
    // A ticket is what the decoded message holds and the charge of its
    // carriers: nothing for the first two, a block for the long title.
    auto started = queue.pop();
    ASSERT_TRUE(started && started->message);
    EXPECT_EQ(started->ticket.bytes(), MESSAGE_CHARGE_BYTES);
    auto added = queue.pop();
    ASSERT_TRUE(added && added->message);
    EXPECT_EQ(added->ticket.bytes(), MESSAGE_CHARGE_BYTES);
    auto titled = queue.pop();
    ASSERT_TRUE(titled && titled->message);
    ASSERT_EQ(std::get<protocol::decoder::from::PageAdded>(*titled->message).title, long_title);
    EXPECT_EQ(titled->ticket.bytes(), brimtal::budget::message_cost(brimtal::reader::held_bytes(*titled->message)));
    EXPECT_GE(titled->ticket.bytes(), MESSAGE_CHARGE_BYTES + 48 + 16) << "40 bytes and the end, in steps of 16, and a header";
    // Half a header, then the end.
    const std::array<std::uint8_t, 7> broken { 'N', 0, 0, 0, 9, 1, 2 };
    ASSERT_EQ(::write(pipe.write, broken.data(), broken.size()), 7);
    ::close(pipe.write);
    auto end = queue.pop();
    ASSERT_TRUE(end && end->ended);
    ASSERT_TRUE(end->ended->has_value());
    EXPECT_NE(end->ended->value().find("pipe input or output failed"), std::string::npos) << **end->ended;
    EXPECT_FALSE(queue.pop(100ms));
}

// A reader that tells of its output's end ahead (the interface's, so that
// the user's quit is not held back by a flood of requests before it): the
// end is told once, and ahead of the end event that follows the last
// message. With the budget spent and more messages still in the pipe, it is
// told within a few looks of the child closing its side, while every message
// still waits, not once they are all handled.
TEST_F(Pipes, AReaderTellsOfItsOutputsEndAheadOfTheMessagesStillWaiting)
{
    const std::string title(40, 't');
    protocol::io::MemorySink one;
    ASSERT_TRUE(protocol::decoder::write_to_core(one, protocol::decoder::from::PageAdded { 0x100, title }));
    const protocol::decoder::FromDecoder decoded { protocol::decoder::from::PageAdded { 0x100, title } };
    const std::uint64_t cost = brimtal::budget::message_cost(brimtal::reader::held_bytes(decoded));
    const std::size_t allowed = static_cast<std::size_t>(LIMIT_BYTES / cost);
    struct Case {
        const char* what;
        bool past_the_budget;
        bool trickling; // the loop lets a message through every few ms meanwhile
    };
    for (const Case c : { Case { "an end read in turn", false, false },
             Case { "an end behind a spent budget", true, false },
             Case { "an end behind a budget the loop frees now and then", true, true } }) {
        SCOPED_TRACE(c.what);
        Pipe pipe;
        struct Seen {
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<brimtal::budget::Ticket> held;
            std::size_t delivered = 0;
            int told_ahead = 0;
            std::size_t delivered_when_told = 0;
            bool ended = false;
            bool ended_before_told = false;
        } seen;
        std::thread reader([&] {
            brimtal::reader::run(
                pipe.read,
                [](protocol::io::ByteSource& source) { return protocol::decoder::read_from_decoder(source); },
                [&](protocol::decoder::FromDecoder, brimtal::budget::Ticket ticket) {
                    std::lock_guard lock(seen.mutex);
                    seen.held.push_back(std::move(ticket));
                    ++seen.delivered;
                    seen.changed.notify_all();
                    return true;
                },
                [&](brimtal::reader::EndReason) {
                    std::lock_guard lock(seen.mutex);
                    seen.ended = true;
                    seen.ended_before_told = seen.told_ahead == 0;
                    seen.changed.notify_all();
                },
                [&] {
                    std::lock_guard lock(seen.mutex);
                    ++seen.told_ahead;
                    seen.delivered_when_told = seen.delivered;
                    seen.changed.notify_all();
                });
        });
        // Whole messages (each well under the pipe's atomic size) until the
        // reader has stopped at its budget and the pipe is full.
        ASSERT_EQ(::fcntl(pipe.write, F_SETFL, O_NONBLOCK), 0);
        std::size_t written = 0;
        const std::size_t least = c.past_the_budget ? allowed + 1 : 3;
        int refused_in_a_row = 0;
        while (written < least || (c.past_the_budget && refused_in_a_row < 20)) {
            const ssize_t n = ::write(pipe.write, one.bytes.data(), one.bytes.size());
            if (n == static_cast<ssize_t>(one.bytes.size())) {
                ++written;
                refused_in_a_row = 0;
                continue;
            }
            ASSERT_TRUE(n < 0 && errno == EAGAIN) << "a write of " << n;
            ++refused_in_a_row;
            std::this_thread::sleep_for(10ms);
        }
        ::close(pipe.write);
        std::unique_lock lock(seen.mutex);
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        auto next_let_through = std::chrono::steady_clock::now();
        while (seen.told_ahead == 0 && std::chrono::steady_clock::now() < give_up) {
            seen.changed.wait_for(lock, 5ms);
            if (!c.trickling || seen.held.empty() || std::chrono::steady_clock::now() < next_let_through) continue;
            seen.held.erase(seen.held.begin());
            next_let_through += 5ms;
        }
        EXPECT_GT(seen.told_ahead, 0) << "the end was not told ahead; " << seen.delivered << " of " << written
                                      << " delivered";
        if (c.past_the_budget) {
            if (!c.trickling) {
                EXPECT_EQ(seen.delivered_when_told, allowed) << "told while the budget was spent";
            }
            EXPECT_LT(seen.delivered_when_told, written);
            EXPECT_FALSE(seen.ended);
        }
        // Handled at last, the rest follow, then the end in its turn.
        std::vector<brimtal::budget::Ticket> handled = std::move(seen.held);
        seen.held.clear();
        lock.unlock();
        handled.clear();
        lock.lock();
        ASSERT_TRUE(seen.changed.wait_for(lock, 20s, [&] {
            if (!seen.held.empty()) {
                std::vector<brimtal::budget::Ticket> more = std::move(seen.held);
                seen.held.clear();
            }
            return seen.ended;
        }));
        EXPECT_EQ(seen.delivered, written);
        EXPECT_EQ(seen.told_ahead, 1);
        EXPECT_FALSE(seen.ended_before_told);
        lock.unlock();
        reader.join();
    }
}

TEST_F(Pipes, ReaderOfASilentChildEndsWithoutReason)
{
    Pipe pipe;
    Queue queue;
    start_reader(pipe.read, queue);
    ::close(pipe.write);
    auto end = queue.pop();
    ASSERT_TRUE(end && end->ended);
    EXPECT_FALSE(end->ended->has_value());
    EXPECT_FALSE(queue.pop(100ms));
}

TEST_F(Pipes, ReaderStopsQuietlyOnceTheLoopIsGone)
{
    Pipe pipe;
    Queue queue;
    std::atomic<bool> receiving = false;
    start_reader(pipe.read, queue, &receiving);
    protocol::io::FdSink sink(pipe.write);
    ASSERT_TRUE(protocol::decoder::write_to_core(sink, protocol::decoder::from::Started {}));
    ASSERT_TRUE(sink.flush());
    EXPECT_FALSE(queue.pop(200ms));
    ::close(pipe.write);
    EXPECT_FALSE(queue.pop(200ms)); // and no end event
}

// What a message waiting for the main loop holds of the core's memory at
// the least: what the decoded message holds on the heap, and the two events
// that carry it (the channel's and the one boxed in it), each with the
// allocator's header.
std::uint64_t held_memory(std::uint64_t held_bytes)
{
    return held_bytes + 2 * (sizeof(brimtal::trusted_core::CoreEvent) + 16);
}

// What the decoder's message in a frame holds on the heap once decoded.
std::uint64_t decoded_held_bytes(std::span<const std::uint8_t> frame)
{
    protocol::io::MemorySource source(frame);
    const auto message = protocol::decoder::read_from_decoder(source);
    EXPECT_TRUE(message && *message);
    return message && *message ? brimtal::reader::held_bytes(**message) : 0;
}

// A child writing many small messages, a few large ones, or both, to a
// loop that handles none: its reader stops at the budget, and what it let
// through then holds no more of the core's memory than the budget's bound,
// however small the messages. (Counted by their wire bytes alone, the
// smallest messages let 2.4 million through, some 1 GB.)
TEST_F(Pipes, AChildsWaitingMessagesStopAtTheBudgetsMemory)
{
    protocol::io::MemorySink small;
    ASSERT_TRUE(protocol::decoder::write_to_core(small, protocol::decoder::from::PageUpdated { 0x100 }));
    protocol::io::MemorySink large;
    const std::array<protocol::frame::Rgb, 2> palette { { { 0, 0, 0 }, { 255, 255, 255 } } };
    const std::vector<std::uint8_t> dots(protocol::frame::DOTS, 1);
    ASSERT_TRUE(protocol::decoder::frame::write_frame_to_core(large, 0x100, palette, 0, dots));
    const std::uint64_t small_held = decoded_held_bytes(small.bytes);
    const std::uint64_t large_held = decoded_held_bytes(large.bytes);
    EXPECT_GE(large_held, dots.size()) << "a page image holds its dots";
    struct Case {
        const char* what;
        std::size_t small;
        std::size_t large; // written after the small ones
    };
    const Case cases[] = {
        { "many small messages", 40'000, 0 },
        { "a few large messages", 0, 80 },
        { "small messages, then large ones", 30'000, 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> stream;
        std::vector<std::uint64_t> sizes; // what each decoded message holds
        for (std::size_t i = 0; i < c.small + c.large; ++i) {
            const std::vector<std::uint8_t>& message = i < c.small ? small.bytes : large.bytes;
            stream.insert(stream.end(), message.begin(), message.end());
            sizes.push_back(i < c.small ? small_held : large_held);
        }
        // The messages the budget lets through while none is handled.
        std::size_t allowed = 0;
        for (std::uint64_t in_flight = 0; allowed < sizes.size(); ++allowed) {
            const std::uint64_t cost = brimtal::budget::message_cost(sizes[allowed]);
            if (in_flight != 0 && in_flight + cost > LIMIT_BYTES) break;
            in_flight += cost;
        }
        ASSERT_LT(allowed, sizes.size()) << "the case does not reach the bound";

        // The loop holds every ticket until told to let them go.
        struct Held {
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<brimtal::budget::Ticket> tickets;
            std::size_t delivered = 0;
            bool letting_go = false;
            bool ended = false;
        } held;
        Pipe pipe;
        std::thread reader([&, fd = pipe.read] {
            brimtal::reader::run(
                fd, [](protocol::io::ByteSource& source) { return protocol::decoder::read_from_decoder(source); },
                [&](protocol::decoder::FromDecoder, brimtal::budget::Ticket ticket) {
                    std::lock_guard lock(held.mutex);
                    ++held.delivered;
                    if (!held.letting_go) held.tickets.push_back(std::move(ticket));
                    held.changed.notify_all();
                    return true;
                },
                [&](brimtal::reader::EndReason) {
                    std::lock_guard lock(held.mutex);
                    held.ended = true;
                    held.changed.notify_all();
                });
        });
        std::thread writer = writing_all(pipe.write, stream);

        std::unique_lock lock(held.mutex);
        EXPECT_TRUE(held.changed.wait_for(lock, 20s, [&] { return held.delivered >= allowed; }));
        // Given time to let every message through, it stops at the bound.
        (void)held.changed.wait_for(lock, 200ms, [&] { return held.delivered == sizes.size(); });
        EXPECT_EQ(held.delivered, allowed);
        std::uint64_t memory = 0;
        for (std::size_t i = 0; i < held.delivered && i < sizes.size(); ++i)
            memory += held_memory(sizes[i]);
        EXPECT_LE(memory, LIMIT_BYTES) << held.delivered << " messages waiting";
        std::uint64_t taken = 0;
        for (const brimtal::budget::Ticket& ticket : held.tickets)
            taken += ticket.bytes();
        EXPECT_LE(taken, LIMIT_BYTES);

        // Handled at last, the rest follow, and the reader ends.
        held.letting_go = true;
        std::vector<brimtal::budget::Ticket> handled = std::move(held.tickets);
        lock.unlock();
        handled.clear();
        lock.lock();
        EXPECT_TRUE(held.changed.wait_for(lock, 20s, [&] { return held.ended; }));
        EXPECT_EQ(held.delivered, sizes.size());
        lock.unlock();
        writer.join();
        reader.join();
    }
}

// What a child's flood of one message left waiting, once its reader stopped:
// how many it let through, and the bytes the process held then beyond what
// it held before the reader started.
struct Flooded {
    std::size_t delivered = 0;
    std::int64_t held_bytes = 0;
};

// A child's catalogue as the core reads it: what one message's ticket is
// (its frame decoded), and a flood of a stream of them through the real
// reader into the core's event channel, carried as the core's readers carry
// them (each boxed in an event with its ticket, in an event of the channel),
// with no loop handling any.
struct Catalogue {
    std::function<std::uint64_t(std::span<const std::uint8_t> frame)> ticket;
    std::function<Flooded(std::span<const std::uint8_t> stream, std::size_t messages, std::size_t allowed)> flood;
};

template <typename Read, typename Wrap> Catalogue catalogue(Read read, Wrap wrap)
{
    Catalogue c;
    c.ticket = [read](std::span<const std::uint8_t> frame) -> std::uint64_t {
        protocol::io::MemorySource source(frame);
        const auto message = read(source);
        EXPECT_TRUE(message && *message);
        if (!message || !*message) return 0;
        return brimtal::budget::message_cost(brimtal::reader::held_bytes(**message));
    };
    c.flood = [read, wrap](std::span<const std::uint8_t> stream, std::size_t messages, std::size_t allowed) {
        using brimtal::trusted_core::CoreEvent;
        auto events = brimtal::trusted_core::channel::make<CoreEvent>();
        struct Held {
            std::mutex mutex;
            std::condition_variable changed;
            std::size_t delivered = 0;
            bool ended = false;
        } held;
        Pipe pipe;
        const auto live_before = static_cast<std::int64_t>(brimtal_base::testing::live_bytes());
        std::thread reader([&, fd = pipe.read] {
            brimtal::reader::run(
                fd, read,
                [&](auto message, brimtal::budget::Ticket ticket) {
                    auto boxed = std::make_unique<CoreEvent>(CoreEvent { wrap(std::move(message)) });
                    const bool sent = events.sender->send(
                        CoreEvent { brimtal::trusted_core::event::Budgeted { std::move(boxed), std::move(ticket) } });
                    std::lock_guard lock(held.mutex);
                    ++held.delivered;
                    held.changed.notify_all();
                    return sent;
                },
                [&](brimtal::reader::EndReason) {
                    std::lock_guard lock(held.mutex);
                    held.ended = true;
                    held.changed.notify_all();
                });
        });
        std::thread writer = writing_all(pipe.write, stream);

        Flooded flooded;
        {
            std::unique_lock lock(held.mutex);
            EXPECT_TRUE(held.changed.wait_for(lock, 60s, [&] { return held.delivered >= allowed; }));
            // Given time to let every message through, it stops at the bound.
            (void)held.changed.wait_for(lock, 200ms, [&] { return held.delivered == messages; });
            flooded.delivered = held.delivered;
            flooded.held_bytes = static_cast<std::int64_t>(brimtal_base::testing::live_bytes()) - live_before;
        }
        // Handled at last, the rest follow, and the reader ends.
        for (std::size_t received = 0; received < messages; ++received)
            if (!events.receiver->receive(std::chrono::steady_clock::now() + 60s)) break;
        {
            std::unique_lock lock(held.mutex);
            EXPECT_TRUE(held.changed.wait_for(lock, 60s, [&] { return held.ended; }));
            EXPECT_EQ(held.delivered, messages);
        }
        writer.join();
        reader.join();
        return flooded;
    };
    return c;
}

template <typename Message, typename Write>
std::vector<std::uint8_t> frame_of(const Message& message, Write write)
{
    protocol::io::MemorySink sink;
    const auto written = write(sink, message);
    EXPECT_TRUE(written) << (written ? "" : written.error().display());
    return sink.bytes;
}

// Each child catalogue's messages that hold most of the core's memory for
// their bytes on the wire (empty texts and small numbers, each a 32- or
// 40-byte element once decoded; several texts just past the room inside a
// string; the longest lists and texts), a child writing one of them over
// and over to a loop that handles none: its reader stops at the budget,
// and what waits then holds no more of the process's memory than the
// budget and the one message the reader holds while it waits for room.
// Counted by their frames and the carriers alone, a fetcher's 1,000 empty
// contents entries let some 180 MiB wait, a decoder's 64 untitled sub-pages
// some 70 MiB.
TEST_F(Pipes, EachCataloguesCostliestMessagesStopAtTheBudgetsMemory)
{
    using namespace brimtal::trusted_core;
    namespace decoder = protocol::decoder;
    namespace fetcher = protocol::fetcher;
    namespace to_core = protocol::interface::to_core;
    namespace keyboard = protocol::keyboard;
    namespace sound = protocol::sound;
    using update::wire::FromUpdater;

    const Catalogue decoders = catalogue(
        [](protocol::io::ByteSource& s) { return decoder::read_from_decoder(s); },
        [](decoder::FromDecoder m) { return event::Decoder { std::move(m), 1, 1 }; });
    const Catalogue fetchers = catalogue(
        [](protocol::io::ByteSource& s) { return fetcher::read_from_fetcher(s); },
        [](fetcher::FromFetcher m) { return event::Fetcher { std::move(m), 1, 1 }; });
    const Catalogue interfaces = catalogue(
        [](protocol::io::ByteSource& s) { return to_core::read_from_interface(s); },
        [](to_core::ToCore m) { return event::Interface { std::move(m) }; });
    const Catalogue updaters = catalogue([](protocol::io::ByteSource& s) { return read_from_updater(s); },
        [](FromUpdater m) { return event::Updater { std::move(m), 1 }; });
    const Catalogue sound_helpers = catalogue(
        [](protocol::io::ByteSource& s) { return sound::read_from_sound(s); },
        [](sound::FromSound m) { return event::Sound { std::move(m) }; });
    const Catalogue keyboards = catalogue(
        [](protocol::io::ByteSource& s) { return keyboard::read_from_keyboard(s); },
        [](keyboard::FromKeyboard m) { return event::Keyboard { std::move(m), 1 }; });

    const auto from_decoder = [](const decoder::FromDecoder& m) {
        return frame_of(m, [](protocol::io::ByteSink& sink, const decoder::FromDecoder& m) {
            return decoder::write_to_core(sink, m);
        });
    };
    const auto from_fetcher = [](const fetcher::FromFetcher& m) {
        return frame_of(m, [](protocol::io::ByteSink& sink, const fetcher::FromFetcher& m) {
            return fetcher::write_from_fetcher(sink, m);
        });
    };
    const auto from_keyboard = [](const keyboard::FromKeyboard& m) {
        return frame_of(m, [](protocol::io::ByteSink& sink, const keyboard::FromKeyboard& m) {
            return keyboard::write_from_keyboard(sink, m);
        });
    };

    decoder::from::Contents untitled { 0x100, {} };
    for (std::uint16_t i = 0; i < decoder::MAX_SUBPAGES; ++i) untitled.entries.push_back({ i, "" });
    decoder::from::Links links;
    links.links.assign(decoder::MAX_LINKS, decoder::from::Link {});
    links.number_links.assign(decoder::MAX_NUMBER_LINKS, decoder::from::NumberLink {});
    links.controls.assign(decoder::MAX_CONTROLS, brimtal_base::page::Area { 0, 0, 1, 1 });
    links.pointer_areas.assign(decoder::MAX_POINTER_AREAS, brimtal_base::page::Area { 0, 0, 1, 1 });
    const std::string sixteen(16, 's'); // the shortest text with a block of its own
    std::vector<std::uint32_t> sources(sound::MAX_ACTIVE_SOURCES);
    for (std::uint32_t i = 0; i < sources.size(); ++i) sources[i] = i + 1;
    protocol::io::MemorySink active;
    ASSERT_TRUE(sound::write_from_sound(active, sources));
    protocol::io::MemorySink visible;
    ASSERT_TRUE(to_core::write_to_core(visible,
        to_core::ToCore { to_core::ToCore::Visible {
            std::vector<brimtal_base::page::PageKey>(to_core::MAX_VISIBLE_PAGES, { 1, 0x100 }) } }));

    struct Case {
        const char* what;
        const Catalogue& catalogue;
        std::vector<std::uint8_t> frame;
    };
    const Case cases[] = {
        { "a fetcher's 1,000 empty contents entries", fetchers,
            from_fetcher(fetcher::from::Entries { std::vector<fetcher::Entry>(fetcher::MAX_ENTRIES) }) },
        { "a fetcher's aliases and services, all empty", fetchers,
            from_fetcher(fetcher::from::Aliases { std::vector<fetcher::Alias>(fetcher::MAX_ALIASES),
                std::vector<fetcher::Service>(fetcher::MAX_SERVICES) }) },
        { "a fetcher's cookie of four texts", fetchers,
            from_fetcher(fetcher::from::SetCookie {
                sixteen, sixteen, fetcher::from::SET_COOKIE_THIRD_TEXT, sixteen, sixteen }) },
        { "a fetcher's cookie request", fetchers,
            from_fetcher(fetcher::from::CookieRequest { 1, sixteen, sixteen, true, true }) },
        { "a fetcher's exchange", fetchers,
            from_fetcher(fetcher::from::Exchange { "GET", sixteen, 200, 1, 1 }) },
        { "a decoder's 64 untitled sub-pages", decoders, from_decoder(untitled) },
        { "a decoder's links, all empty", decoders, from_decoder(links) },
        { "a decoder's bookmark", decoders,
            from_decoder(decoder::from::Bookmark { decoder::bookmarks::Bookmark { sixteen, sixteen } }) },
        { "the interface's 2,048 visible pages", interfaces, visible.bytes },
        { "the updater's longest failure", updaters,
            update::wire::encode_from_updater(
                FromUpdater { FromUpdater::Failed { std::string(update::wire::MAX_REASON_BYTES, 'r'), 1 } }) },
        { "the sound helper's 64 sounding sources", sound_helpers, active.bytes },
        { "the phone keyboard's largest QR code", keyboards,
            from_keyboard(keyboard::from::Qr { keyboard::MAX_QR_SIZE,
                std::vector<std::uint8_t>(keyboard::qr_module_bytes(keyboard::MAX_QR_SIZE), 1), "12345678" }) },
    };
    // Beside the messages, the reader's budget and the two threads' own
    // records live while it waits.
    constexpr std::int64_t READER_BYTES = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t ticket = c.catalogue.ticket(c.frame);
        ASSERT_GT(ticket, MESSAGE_CHARGE_BYTES) << "the message holds nothing";
        const std::size_t allowed = std::max<std::size_t>(1, LIMIT_BYTES / ticket);
        const std::size_t messages = allowed + allowed / 4 + 2;
        std::vector<std::uint8_t> stream;
        stream.reserve(c.frame.size() * messages);
        for (std::size_t i = 0; i < messages; ++i) stream.insert(stream.end(), c.frame.begin(), c.frame.end());

        const Flooded flooded = c.catalogue.flood(stream, messages, allowed);
        EXPECT_EQ(flooded.delivered, allowed);
        EXPECT_LE(flooded.held_bytes, static_cast<std::int64_t>(LIMIT_BYTES + ticket) + READER_BYTES)
            << flooded.delivered << " messages waiting";
    }
}

// A child process on two pipes, as the core runs one.
struct Child {
    pid_t pid = -1;
    int input = -1;  // the core writes here
    int output = -1; // the core reads here
};

Child spawn(const char* program)
{
    Pipe in;
    Pipe out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    Child child;
    char* const argv[] = { const_cast<char*>(program), nullptr };
    if (posix_spawn(&child.pid, program, &actions, nullptr, argv, environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in.read);
    ::close(out.write);
    child.input = in.write;
    child.output = out.read;
    return child;
}

enum class Images : std::uint8_t { OnePerChunk, AsDecoded };

// Sends the arte recording through `program` on real pipes, as the core
// does, and hands each frame to the pacing for a visible key: what leaves
// must decode to the decoder's dots, version 0 first, each later image
// against the one sent before it.
void recording_reaches_the_interface(const char* program, Images expect)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test012-arte-fr.ts");
    const std::string recording = BRIMTAL_TESTDATA_DIR "/ts/tsduck-test012-arte-fr.ts";
    std::ifstream file(recording, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << recording;
    const std::vector<std::uint8_t> stream((std::istreambuf_iterator<char>(file)), {});
    ASSERT_FALSE(stream.empty()) << "cannot read " << recording;

    Child child = spawn(program);
    ASSERT_GT(child.pid, 0);
    Queue queue;
    start_reader(child.output, queue);
    auto outbox = brimtal::outbox::open(child.input);
    namespace to = protocol::decoder::to;
    ASSERT_TRUE(protocol::decoder::write_to_decoder(*outbox, to::Pages { { 0x100 } }));
    std::size_t chunks = 0;
    for (std::size_t at = 0; at < stream.size(); at += 65536, ++chunks) {
        const auto part = std::span(stream).subspan(at, std::min<std::size_t>(65536, stream.size() - at));
        ASSERT_TRUE(protocol::decoder::write_to_decoder(*outbox, to::Data { { part.begin(), part.end() } }));
    }
    ASSERT_TRUE(protocol::decoder::write_to_decoder(*outbox, to::End {}));
    ASSERT_TRUE(outbox->hand_over());
    outbox.reset(); // the input closes once written, and the decoder ends

    const brimtal::frames::PageKey key { 3, 0x100 };
    brimtal::frames::Frames frames;
    frames.set_visible(std::span(&key, 1));
    auto now = std::chrono::steady_clock::time_point {} + 1h;
    std::optional<std::uint32_t> receiver_id;
    std::vector<std::uint8_t> held(protocol::frame::DOTS), next(protocol::frame::DOTS);
    std::vector<std::uint8_t> sent_copy, held_copy;
    std::size_t images = 0, sent = 0;
    auto receive = [&](const brimtal::frames::Outgoing& out, const std::vector<std::uint8_t>& expected) {
        EXPECT_EQ(out.version, receiver_id ? *receiver_id + 1 : 0u);
        std::optional<protocol::frame::Held> previous;
        if (receiver_id) previous = protocol::frame::Held { *receiver_id, held };
        auto decoded = protocol::frame::decode(
            out.bytes, previous, std::span<std::uint8_t, protocol::frame::DOTS>(next));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(next, expected);
        std::swap(held, next);
        receiver_id = out.version;
        ++sent;
    };
    bool ended = false;
    while (!ended) {
        auto item = queue.pop();
        ASSERT_TRUE(item) << "the decoder went silent";
        if (item->ended) {
            EXPECT_FALSE(item->ended->has_value());
            ended = true;
            break;
        }
        auto* image = std::get_if<protocol::decoder::from::Frame>(&*item->message);
        if (!image) continue;
        ++images;
        now += 7ms;
        for (const auto& out : frames.due(now))
            receive(out, held_copy);
        std::vector<std::uint8_t> copy = image->dots;
        auto out = frames.accept(key, { image->palette, image->screen, std::move(image->dots) }, now);
        if (out)
            receive(*out, copy);
        else if (frames.is_held(key))
            held_copy = std::move(copy);
    }
    for (const auto& out : frames.due(now + 1s))
        receive(out, held_copy);
    if (expect == Images::OnePerChunk) {
        EXPECT_EQ(images, chunks);
        EXPECT_LT(sent, images);
    }
    EXPECT_GT(images, 0u);
    EXPECT_GT(sent, 0u);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Pipes, RecordingThroughAFakeDecoderReachesTheInterfaceIntact)
{
    recording_reaches_the_interface(BRIMTAL_FAKE_DECODER, Images::OnePerChunk);
}

TEST_F(Pipes, RecordingThroughTheDecoderReachesTheInterfaceIntact)
{
    ::unsetenv("BRIMTAL_CONFINEMENT"); // run unconfined, as a test program
    recording_reaches_the_interface(BRIMTAL_DECODER, Images::AsDecoded);
}

} // namespace

} // namespace pipes_test
