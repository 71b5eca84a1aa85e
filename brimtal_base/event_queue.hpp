// The queue that hands events from threads to a loop: unbounded, so that a
// sending thread never waits for the loop; any number of senders, one
// receiver. A send fails once the receiver is gone. A receive waits, until
// a deadline when given one, and tells a time-out from the last sender
// going away.
//
// Items travel in one of three lanes, chosen for each item by the function
// the queue was made with (without one, every item takes the second lane).
// Within a lane, what was sent before is received first. The foremost lane
// is taken before everything else: it is for the item that ends the loop.
// The first lane is taken before the second, except that the second gets a
// turn once it was passed over MOST_PASSED_OVER times in a row, or for
// TURN_TIME, whichever comes first, and keeps it until it is empty or has
// held the receiver for TURN_TIME (`choose`). So the few urgent items (a
// person's key) never wait behind a flood of ordinary ones, and a flood of
// urgent ones, or a few costly ones, still leave the ordinary ones about
// half of the time. Time is what the receiver says it is at each receive:
// the queue reads no clock of its own.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brimtal_base::event_queue {

enum class ReceiveError : std::uint8_t { TimedOut, Disconnected };

enum class Lane : std::uint8_t { First, Second, Foremost };
inline constexpr std::size_t LANES = 3;

using Instant = std::chrono::steady_clock::time_point;

// The second lane, holding items, waits for at most this many items of the
// first in a row, or for at most TURN_TIME of them: the first lane's
// senders are few and their items mostly cheap to handle, so an ordinary
// item waits for at most a handful of them, while an urgent item waits
// for at most the one being handled, or for the second lane's turn.
inline constexpr std::uint32_t MOST_PASSED_OVER = 16;
// How long the first lane's items may hold the receiver while the second
// lane waits, and how long the second lane's turn lasts at most.
inline constexpr std::chrono::milliseconds TURN_TIME { 20 };

// What the receiver remembers between receives: how many items of the
// first lane it took in a row while the second lane held items, whether
// the second lane has its turn, and since when (the receiver's time at the
// receive that began the run of the first lane, or the second's turn).
struct Turns {
    std::uint32_t passed_over = 0;
    bool seconds_turn = false;
    Instant since {};
    friend bool operator==(const Turns&, const Turns&) = default;
};

// Which lanes hold items now.
struct Waiting {
    bool first = false;
    bool second = false;
    bool foremost = false;
};

// The lane to take an item from (none when every lane is empty) and what
// to remember for the next receive.
struct Choice {
    std::optional<Lane> lane;
    Turns turns;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// The lane to take from at the receiver's time `now`. The foremost lane
// comes before everything, whatever the turns. Otherwise the second lane
// keeps its turn while it holds items and either the first lane is empty
// or the turn has lasted less than TURN_TIME; the first lane is taken
// while it holds items, until the second lane, waiting, was passed over
// MOST_PASSED_OVER times in a row or for TURN_TIME since the first of
// them, when the second lane's turn begins.
[[nodiscard]] constexpr Choice choose(Turns turns, Waiting waiting, Instant now = {})
{
    if (waiting.foremost) return { Lane::Foremost, turns };
    // One lane or none holds items: it is taken, in its turn if it has one.
    if (!waiting.first) {
        if (!waiting.second) return { std::nullopt, Turns {} };
        return { Lane::Second, turns.seconds_turn ? turns : Turns {} };
    }
    if (!waiting.second) return { Lane::First, Turns {} };
    // Both hold items.
    if (turns.seconds_turn) {
        if (now - turns.since < TURN_TIME) return { Lane::Second, turns };
        return { Lane::First, Turns { 1, false, now } };
    }
    if (turns.passed_over == 0) return { Lane::First, Turns { 1, false, now } };
    if (turns.passed_over < MOST_PASSED_OVER && now - turns.since < TURN_TIME)
        return { Lane::First, Turns { turns.passed_over + 1, false, turns.since } };
    return { Lane::Second, Turns { 0, true, now } };
}

// The lane an item travels in.
template <typename T> using LaneOf = Lane (*)(const T&);

template <typename T> struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::array<std::deque<T>, LANES> lanes;
    Turns turns;
    LaneOf<T> lane_of = nullptr; // none: the second lane
    std::size_t senders = 0;
    bool receiving = true;

    [[nodiscard]] bool empty() const { return lanes[0].empty() && lanes[1].empty() && lanes[2].empty(); }
};

// One sender; a copy is another, counted apart. A moved-from sender (and a
// copy of one) sends nothing and does not count.
template <typename T> class Sender {
public:
    explicit Sender(std::shared_ptr<State<T>> state)
        : m_state(std::move(state))
    {
        if (!m_state) return;
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    Sender(const Sender& other)
        : Sender(other.m_state)
    {
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender()
    {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            --m_state->senders;
        }
        m_state->ready.notify_all();
    }

    // False when the receiver is gone or this sender was moved from; the
    // item is dropped.
    [[nodiscard]] bool send(T item) const
    {
        if (!m_state) return false;
        // The lane is chosen before the lock: a look at the item alone.
        const Lane lane = m_state->lane_of ? m_state->lane_of(item) : Lane::Second;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiving) return false;
            m_state->lanes[static_cast<std::size_t>(lane)].push_back(std::move(item));
        }
        m_state->ready.notify_one();
        return true;
    }

private:
    std::shared_ptr<State<T>> m_state;
};

template <typename T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<State<T>> state)
        : m_state(std::move(state))
    {
    }
    Receiver(Receiver&& other) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver()
    {
        if (!m_state) return;
        std::array<std::deque<T>, LANES> left;
        std::lock_guard lock(m_state->mutex);
        m_state->receiving = false;
        left.swap(m_state->lanes); // freed once the lock is released
    }

    // The next item, of the lane `choose` gives at the receiver's time
    // `now`; TimedOut once the deadline has passed with none (at once for
    // a deadline in the past); Disconnected once every sender is gone and
    // nothing is left. Without a deadline it waits for either. A receive
    // that waited for an item chooses at the time it was given, before
    // its wait: the turn it begins seems to have begun earlier, and ends
    // sooner, never later. A receiver that gives no time never sees a
    // turn's time pass: only the count ends the first lane's, and the
    // second lane keeps its turn until it is empty.
    [[nodiscard]] std::expected<T, ReceiveError> receive(
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt, Instant now = {})
    {
        std::unique_lock lock(m_state->mutex);
        while (m_state->empty()) {
            if (m_state->senders == 0) return std::unexpected(ReceiveError::Disconnected);
            if (!deadline) {
                m_state->ready.wait(lock);
            } else if (m_state->ready.wait_until(lock, *deadline) == std::cv_status::timeout
                       && m_state->empty()) {
                return std::unexpected(
                    m_state->senders == 0 ? ReceiveError::Disconnected : ReceiveError::TimedOut);
            }
        }
        const auto& lanes = m_state->lanes;
        const Choice choice = choose(m_state->turns,
            { !lanes[static_cast<std::size_t>(Lane::First)].empty(),
                !lanes[static_cast<std::size_t>(Lane::Second)].empty(),
                !lanes[static_cast<std::size_t>(Lane::Foremost)].empty() },
            now);
        // Field by field: a copy of the whole would load at once what was
        // just stored in parts, which the processor cannot forward, and
        // waits for (some 4 ns a receive).
        m_state->turns.passed_over = choice.turns.passed_over;
        m_state->turns.seconds_turn = choice.turns.seconds_turn;
        m_state->turns.since = choice.turns.since;
        std::deque<T>& lane = m_state->lanes[static_cast<std::size_t>(*choice.lane)];
        T item = std::move(lane.front());
        lane.pop_front();
        return item;
    }

private:
    std::shared_ptr<State<T>> m_state;
};

template <typename T> struct Queue {
    Sender<T> sender;
    Receiver<T> receiver;
};

// A queue whose items all travel in one lane, or in the lane `lane_of`
// gives each (a plain function: it runs on every sending thread).
template <typename T> [[nodiscard]] Queue<T> make(LaneOf<T> lane_of = nullptr)
{
    auto state = std::make_shared<State<T>>();
    state->lane_of = lane_of;
    return { Sender<T>(state), Receiver<T>(std::move(state)) };
}

} // namespace brimtal_base::event_queue
