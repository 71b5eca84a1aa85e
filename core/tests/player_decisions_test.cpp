// The player's decisions as a table: every state met by every observation,
// with no library, pipe or thread; then runs of observations as the loop
// feeds them, an output lost at its first look, an open that never comes
// back, and failed reopens within the grace after a loss and after it.
#include "core/launcher/player_decisions.hpp"

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace player_decisions_test {

namespace {

using namespace brimtal::launcher::player;
using namespace std::chrono_literals;
using enum State;
using enum Seen;
using enum TellKind;

// When the open the rows start from was asked for.
const Clock::time_point ASKED { std::chrono::hours(1) };

const char* name_of(State state)
{
    constexpr std::array names { "Idle", "Opening", "Held", "Open", "Dropping", "Ended" };
    static_assert(names.size() == STATES);
    return names[static_cast<std::size_t>(state)];
}

const char* name_of(Seen seen)
{
    constexpr std::array names { "FramesCame", "FramesStopped", "Opened", "OpenFailed", "Lost", "OpenNotBack",
        "HelperEnded", "Ending" };
    static_assert(names.size() == SEEN_KINDS);
    return names[static_cast<std::size_t>(seen)];
}

// What the player knows before a row: in `state`, the open asked for at
// ASKED, and what the row names besides.
enum class Before : std::uint8_t {
    Plain,
    Told,        // unusable was told
    Quiet,       // an output was lost at ASKED: within the grace
    TracedTold,  // the trace is on, and unusable was told
    BoundPassed, // the open was not back within the bound
};

Decisions known(State state, Before before = Before::Plain)
{
    Decisions decisions;
    decisions.state = state;
    decisions.asked_at = ASKED;
    decisions.told = before == Before::Told || before == Before::TracedTold;
    decisions.traced = before == Before::TracedTold;
    decisions.bound_passed = before == Before::BoundPassed;
    if (before == Before::Quiet) decisions.quiet_until = ASKED + LOST_GRACE;
    return decisions;
}

struct Case {
    State from;
    Seen seen;
    Clock::duration after; // since ASKED
    Before before;
    State to;
    Wish wish;
    TellKind tell;
    std::string_view line = {}; // the line told, where one is
};

constexpr auto SOON = 100ms;
const std::string FAILED_LINE = "audio output: no audio output device: refused";

// Each state, every observation; then the rows whose answer turns on what
// the player knows besides its state.
const std::vector<Case> CASES = {
    // From Idle: frames open the output; nothing else is out to answer.
    { Idle, FramesCame, SOON, Before::Plain, Opening, Wish::Open, Nothing },
    { Idle, FramesStopped, SOON, Before::Plain, Idle, Wish::None, Nothing },
    { Idle, Opened, SOON, Before::Plain, Idle, Wish::Close, Nothing },
    { Idle, OpenFailed, SOON, Before::Plain, Idle, Wish::None, Nothing },
    { Idle, Lost, SOON, Before::Plain, Idle, Wish::None, Nothing },
    { Idle, OpenNotBack, SOON, Before::Plain, Idle, Wish::None, Nothing },
    { Idle, HelperEnded, SOON, Before::Told, Idle, Wish::None, Nothing },
    { Idle, Ending, SOON, Before::Plain, Ended, Wish::Close, Nothing },
    // From Opening.
    { Opening, FramesCame, SOON, Before::Plain, Opening, Wish::None, Nothing },
    // The sound stopped while the open is out: its answer is waited for.
    { Opening, FramesStopped, SOON, Before::Plain, Held, Wish::None, Nothing },
    { Opening, Opened, SOON, Before::Plain, Open, Wish::None, Nothing },
    { Opening, Opened, SOON, Before::Told, Open, Wish::None, Line, BACK_LINE },
    { Opening, OpenFailed, SOON, Before::Plain, Dropping, Wish::None, Unusable, FAILED_LINE },
    { Opening, OpenFailed, SOON, Before::Told, Dropping, Wish::None, Nothing },
    { Opening, OpenFailed, SOON, Before::TracedTold, Dropping, Wish::None, Line, FAILED_LINE },
    // A failed reopen within the grace after a loss is not told; after it, it is.
    { Opening, OpenFailed, LOST_GRACE - SOON, Before::Quiet, Dropping, Wish::None, Nothing },
    { Opening, OpenFailed, LOST_GRACE, Before::Quiet, Dropping, Wish::None, Unusable, FAILED_LINE },
    // A loss of an output before this open: the open is still out.
    { Opening, Lost, SOON, Before::Plain, Opening, Wish::None, Nothing },
    { Opening, OpenNotBack, OPEN_BOUND, Before::Plain, Opening, Wish::None, Unusable, NOT_BACK_LINE },
    { Opening, OpenNotBack, OPEN_BOUND, Before::Told, Opening, Wish::None, Nothing },
    { Opening, HelperEnded, SOON, Before::Told, Idle, Wish::Close, Nothing },
    { Opening, Ending, SOON, Before::Plain, Ended, Wish::Close, Nothing },
    // From Held: the open is out, no frame comes.
    { Held, FramesCame, SOON, Before::Plain, Opening, Wish::None, Nothing },
    { Held, FramesStopped, SOON, Before::Plain, Held, Wish::None, Nothing },
    // Back after the sound stopped: closed at once.
    { Held, Opened, SOON, Before::Plain, Idle, Wish::Close, Nothing },
    { Held, Opened, OPEN_BOUND + 1s, Before::Told, Idle, Wish::Close, Line, BACK_LINE },
    { Held, OpenFailed, SOON, Before::Plain, Idle, Wish::None, Unusable, FAILED_LINE },
    { Held, OpenFailed, SOON, Before::BoundPassed, Idle, Wish::None, Unusable, FAILED_LINE },
    { Held, Lost, SOON, Before::Plain, Held, Wish::None, Nothing },
    { Held, OpenNotBack, OPEN_BOUND, Before::Plain, Held, Wish::None, Unusable, NOT_BACK_LINE },
    { Held, HelperEnded, SOON, Before::Plain, Idle, Wish::Close, Nothing },
    { Held, Ending, SOON, Before::Plain, Ended, Wish::Close, Nothing },
    // From Open.
    { Open, FramesCame, SOON, Before::Plain, Open, Wish::None, Nothing },
    { Open, FramesStopped, SOON, Before::Plain, Idle, Wish::Close, Nothing },
    { Open, Opened, SOON, Before::Plain, Open, Wish::None, Nothing },
    { Open, OpenFailed, SOON, Before::Plain, Open, Wish::None, Nothing },
    // Lost, at its first look too: opened again at once.
    { Open, Lost, SOON, Before::Plain, Opening, Wish::Open, Line, LOST_LINE },
    { Open, OpenNotBack, SOON, Before::Plain, Open, Wish::None, Nothing },
    { Open, HelperEnded, SOON, Before::Plain, Idle, Wish::Close, Nothing },
    { Open, Ending, SOON, Before::Plain, Ended, Wish::Close, Nothing },
    // From Dropping: tried again while the frames come, every RETRY_EVERY.
    { Dropping, FramesCame, RETRY_EVERY - SOON, Before::Told, Dropping, Wish::None, Nothing },
    { Dropping, FramesCame, RETRY_EVERY, Before::Told, Opening, Wish::Open, Nothing },
    { Dropping, FramesStopped, SOON, Before::Told, Idle, Wish::None, Nothing },
    { Dropping, Opened, SOON, Before::Plain, Dropping, Wish::Close, Nothing },
    { Dropping, OpenFailed, SOON, Before::Plain, Dropping, Wish::None, Nothing },
    { Dropping, Lost, SOON, Before::Plain, Dropping, Wish::None, Nothing },
    { Dropping, OpenNotBack, SOON, Before::Plain, Dropping, Wish::None, Nothing },
    { Dropping, HelperEnded, SOON, Before::Told, Idle, Wish::None, Nothing },
    { Dropping, Ending, SOON, Before::Plain, Ended, Wish::Close, Nothing },
    // From Ended nothing happens.
    { Ended, FramesCame, SOON, Before::Plain, Ended, Wish::None, Nothing },
    { Ended, FramesStopped, SOON, Before::Plain, Ended, Wish::None, Nothing },
    { Ended, Opened, SOON, Before::Plain, Ended, Wish::None, Nothing },
    { Ended, OpenFailed, SOON, Before::Plain, Ended, Wish::None, Nothing },
    { Ended, Lost, SOON, Before::Plain, Ended, Wish::None, Nothing },
    { Ended, OpenNotBack, SOON, Before::Plain, Ended, Wish::None, Nothing },
    { Ended, HelperEnded, SOON, Before::Plain, Ended, Wish::None, Nothing },
    { Ended, Ending, SOON, Before::Plain, Ended, Wish::None, Nothing },
};

Observation observed(Seen seen, Clock::time_point at)
{
    return Observation { seen, at, seen == OpenFailed ? "no audio output device: refused" : "" };
}

TEST(PlayerDecisions, EveryStateAnswersEveryObservation)
{
    std::set<std::pair<State, Seen>> met;
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message()
            << name_of(c.from) << " + " << name_of(c.seen) << " after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(c.after).count() << " ms, before "
            << static_cast<int>(c.before));
        met.emplace(c.from, c.seen);
        const Decisions before = known(c.from, c.before);
        const Step step = next(before, observed(c.seen, ASKED + c.after));
        EXPECT_STREQ(name_of(step.decisions.state), name_of(c.to));
        EXPECT_EQ(step.wish, c.wish);
        EXPECT_EQ(step.tell.kind, c.tell);
        if (c.tell != Nothing) {
            EXPECT_EQ(step.tell.line, c.line);
        }
        // Unusable is told once, until an output opens again.
        if (c.tell == Unusable) {
            EXPECT_TRUE(step.decisions.told);
        }
        if (c.tell == Line && c.line == BACK_LINE) {
            EXPECT_FALSE(step.decisions.told);
        }
        // A new helper has been told nothing.
        if (c.seen == HelperEnded && c.from != Ended) {
            EXPECT_FALSE(step.decisions.told);
            EXPECT_EQ(step.decisions.quiet_until, Clock::time_point {});
        }
        // An open asked for is asked now, and its bound runs from now.
        if (c.wish == Wish::Open) {
            EXPECT_EQ(step.decisions.asked_at, ASKED + c.after);
            EXPECT_EQ(bound_at(step.decisions), ASKED + c.after + OPEN_BOUND);
        }
        // The bound is told at most once an open.
        if (c.seen == OpenNotBack && (c.from == Opening || c.from == Held)) {
            EXPECT_EQ(bound_at(step.decisions), std::nullopt);
        }
    }
    for (std::size_t s = 0; s < STATES; ++s)
        for (std::size_t k = 0; k < SEEN_KINDS; ++k)
            EXPECT_TRUE(met.contains({ static_cast<State>(s), static_cast<Seen>(k) }))
                << "no row for " << name_of(static_cast<State>(s)) << " + " << name_of(static_cast<Seen>(k));
}

// The loop feeds observations one after another; each step is checked.
struct Expected {
    Seen seen;
    Clock::duration at; // since the run's start
    State to;
    Wish wish;
    TellKind tell;
};

void run_through(const std::vector<Expected>& steps, const Decisions& start = {})
{
    const Clock::time_point zero { std::chrono::hours(2) };
    Decisions decisions = start;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Expected& e = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << ": " << name_of(e.seen) << " at "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(e.at).count()
                                        << " ms in " << name_of(decisions.state));
        const Step step = next(decisions, observed(e.seen, zero + e.at));
        EXPECT_STREQ(name_of(step.decisions.state), name_of(e.to));
        EXPECT_EQ(step.wish, e.wish);
        EXPECT_EQ(step.tell.kind, e.tell);
        decisions = step.decisions;
    }
}

// The output's thread opens the output and finds it stopped at its first
// look, before the loop has heard of the open: both are heard, in order,
// and the output is opened again; then again at the next sound.
TEST(PlayerDecisions, AnOutputLostAtItsFirstLookIsOpenedAgainAndAtTheNextSound)
{
    run_through({
        { FramesCame, 0ms, Opening, Wish::Open, Nothing },
        { Opened, 40ms, Open, Wish::None, Nothing },
        { Lost, 41ms, Opening, Wish::Open, Line },
        { FramesCame, 50ms, Opening, Wish::None, Nothing },
        { Opened, 90ms, Open, Wish::None, Nothing },
        { FramesStopped, 3s, Idle, Wish::Close, Nothing },
        { FramesCame, 10s, Opening, Wish::Open, Nothing },
        { Opened, 10s + 40ms, Open, Wish::None, Nothing },
    });
}

// An open that never comes back: the frames stop, the bound passes and the
// helper is told once; the open that comes back after all is closed at
// once, and the next sound opens the output again.
TEST(PlayerDecisions, AnOpenNotBackWithinTheBoundIsToldOnceAndClosedWhenItComesBack)
{
    run_through({
        { FramesCame, 0ms, Opening, Wish::Open, Nothing },
        { FramesCame, 1s, Opening, Wish::None, Nothing },
        { FramesStopped, 3s, Held, Wish::None, Nothing },
        { OpenNotBack, OPEN_BOUND, Held, Wish::None, Unusable },
        { FramesCame, 8s, Opening, Wish::None, Nothing },
        { FramesStopped, 10s, Held, Wish::None, Nothing },
        { Opened, 20s, Idle, Wish::Close, Line },
        { FramesCame, 30s, Opening, Wish::Open, Nothing },
        { OpenFailed, 30s + 10ms, Dropping, Wish::None, Unusable },
    });
}

// An output lost while it plays is tried again each RETRY_EVERY while the
// frames come: failures within LOST_GRACE are not told, the first after
// it is, and no later one.
TEST(PlayerDecisions, FailedReopensAreToldOnceOnlyAfterTheGrace)
{
    Decisions open;
    open.state = Open;
    std::vector<Expected> steps { { Lost, 0ms, Opening, Wish::Open, Line } };
    for (auto at = RETRY_EVERY; at < LOST_GRACE + 3 * RETRY_EVERY; at += RETRY_EVERY) {
        const bool first_after_grace = at >= LOST_GRACE && at < LOST_GRACE + RETRY_EVERY;
        steps.push_back({ FramesCame, at, Opening, Wish::Open, Nothing });
        steps.push_back(
            { OpenFailed, at + 50ms, Dropping, Wish::None, first_after_grace ? Unusable : Nothing });
        steps.push_back({ FramesCame, at + 500ms, Dropping, Wish::None, Nothing });
    }
    // The first failure comes at once.
    steps.insert(steps.begin() + 1, { OpenFailed, 20ms, Dropping, Wish::None, Nothing });
    run_through(steps, open);
}

} // namespace

} // namespace player_decisions_test
