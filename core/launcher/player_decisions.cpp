/*
 * Turns one observation at a time into the knowledge to keep, a wish for the output and a line to
 * tell. It reads no clock and touches no thread or output: the time comes in with the observation.
 * The function next picks by state, then by what was seen, and hands a copy of the decisions to a
 * small builder, so the caller's own value stays as it was. The caller therefore has to keep the
 * returned decisions and pass them to the following call. Between calls, told and quiet_until
 * settle whether a failure is said, and asked_at times both the bound and the retries.
 */
#include "core/launcher/player_decisions.hpp"

#include <utility>

namespace brimtal::launcher::player {

namespace {

Step stay(const Decisions& decisions)
{
    return Step { decisions, Wish::None, {} };
}

Step move_to(Decisions decisions, State state)
{
    decisions.state = state;
    return Step { decisions, Wish::None, {} };
}

// The time of asking starts both the bound and the wait before a retry. Clearing bound_passed lets
// bound_at give a time for this open even when the previous one overran.
Step ask_to_open(Decisions decisions, Clock::time_point at)
{
    decisions.state = State::Opening;
    decisions.asked_at = at;
    decisions.bound_passed = false;
    return Step { decisions, Wish::Open, {} };
}

// An output that is not wanted (any more) is closed, or the one an open
// still out brings.
Step close_into(Decisions decisions, State state)
{
    decisions.state = state;
    return Step { decisions, Wish::Close, {} };
}

// An output opened: it is said to be back where it was told unusable.
Tell back(Decisions& decisions)
{
    if (!decisions.told) return {};
    decisions.told = false;
    return Tell { TellKind::Line, std::string(BACK_LINE) };
}

// The line that the output is back depends on told alone, so it is said even when the state passed
// in has the output closed at once.
Step opened(Decisions decisions, State state)
{
    Tell tell = back(decisions);
    decisions.state = state;
    return Step { decisions, state == State::Open ? Wish::None : Wish::Close, std::move(tell) };
}

// An open that failed or has not come back: told once, but not within the
// grace after a loss; with the trace on, said every time.
Tell unusable(Decisions& decisions, std::string line, Clock::time_point at)
{
    // The comparison is strict: an output lost at 10 s and asked for again at once is quiet until
    // 15 s, and its bound also falls at 15 s, so a reopen still out then is told.
    const bool quiet = at < decisions.quiet_until;
    // A failure within the grace leaves told false, so the first one after the grace is still
    // told.
    if (!quiet && !decisions.told) {
        decisions.told = true;
        return Tell { TellKind::Unusable, std::move(line) };
    }
    if (decisions.traced) return Tell { TellKind::Line, std::move(line) };
    return {};
}

// An open asked for at 0 s, told as not back at 5 s and failing at 7 s is not told a second time;
// only the trace says it.
Step failed(Decisions decisions, const Observation& observation, State state)
{
    Tell tell = unusable(decisions, "audio output: " + observation.why, observation.at);
    decisions.state = state;
    return Step { decisions, Wish::None, std::move(tell) };
}

Step not_back(Decisions decisions, Clock::time_point at)
{
    // The state is kept, since the open is still out and its answer still counts. Without this
    // mark bound_at would go on giving a time already past.
    decisions.bound_passed = true;
    Tell tell = unusable(decisions, std::string(NOT_BACK_LINE), at);
    return Step { decisions, Wish::None, std::move(tell) };
}

// The output stopped while it played: it is opened again at once, and its
// failures are not told within the grace.
Step lost(Decisions decisions, Clock::time_point at)
{
    decisions.told = false;
    // Set before ask_to_open, which copies the decisions into the step it returns.
    decisions.quiet_until = at + LOST_GRACE;
    Step step = ask_to_open(decisions, at);
    step.tell = Tell { TellKind::Line, std::string(LOST_LINE) };
    return step;
}

// A new helper has been told nothing yet.
Step helper_ended(Decisions decisions, Wish wish)
{
    decisions.state = State::Idle;
    decisions.told = false;
    decisions.bound_passed = false;
    // The clock's zero time ends any grace, so a new helper hears of its first failure. The trace
    // setting is kept.
    decisions.quiet_until = {};
    return Step { decisions, wish, {} };
}

Step ending(Decisions decisions)
{
    decisions.state = State::Ended;
    return Step { decisions, Wish::Close, {} };
}

} // namespace

// No switch has a default, so a new State or Seen needs its case here: a value that no case
// returns for reaches std::unreachable, which is undefined behaviour.
Step next(const Decisions& decisions, const Observation& observation)
{
    const Clock::time_point at = observation.at;
    switch (decisions.state) {
    case State::Idle:
        switch (observation.seen) {
        case Seen::FramesCame:
            return ask_to_open(decisions, at);
        case Seen::FramesStopped:
            return stay(decisions);
        case Seen::Opened:
            // A helper can end while an open is out, which leads to Idle; the output that open
            // brings later is closed here.
            return close_into(decisions, State::Idle);
        case Seen::OpenFailed:
            return stay(decisions);
        case Seen::Lost:
            return stay(decisions);
        case Seen::OpenNotBack:
            return stay(decisions);
        case Seen::HelperEnded:
            return helper_ended(decisions, Wish::None);
        case Seen::Ending:
            return ending(decisions);
        }
        break;
    case State::Opening:
        switch (observation.seen) {
        case Seen::FramesCame:
            return stay(decisions);
        case Seen::FramesStopped:
            // The time of asking is kept: with an open asked for at 0 s, frames that stop at 2 s
            // and return at 3 s leave the bound at 5 s, and no second open is wished.
            return move_to(decisions, State::Held);
        case Seen::Opened:
            return opened(decisions, State::Open);
        case Seen::OpenFailed:
            return failed(decisions, observation, State::Dropping);
        // An output lost before this open was asked for: this open is still out.
        case Seen::Lost:
            return stay(decisions);
        case Seen::OpenNotBack:
            return not_back(decisions, at);
        case Seen::HelperEnded:
            return helper_ended(decisions, Wish::Close);
        case Seen::Ending:
            return ending(decisions);
        }
        break;
    case State::Held:
        switch (observation.seen) {
        case Seen::FramesCame:
            return move_to(decisions, State::Opening);
        case Seen::FramesStopped:
            return stay(decisions);
        // Back after the sound ended: closed at once, opened again at the next.
        case Seen::Opened:
            return opened(decisions, State::Idle);
        case Seen::OpenFailed:
            return failed(decisions, observation, State::Idle);
        case Seen::Lost:
            return stay(decisions);
        case Seen::OpenNotBack:
            return not_back(decisions, at);
        case Seen::HelperEnded:
            return helper_ended(decisions, Wish::Close);
        case Seen::Ending:
            return ending(decisions);
        }
        break;
    case State::Open:
        switch (observation.seen) {
        case Seen::FramesCame:
            return stay(decisions);
        case Seen::FramesStopped:
            return close_into(decisions, State::Idle);
        case Seen::Opened:
            return stay(decisions);
        case Seen::OpenFailed:
            return stay(decisions);
        case Seen::Lost:
            return lost(decisions, at);
        case Seen::OpenNotBack:
            return stay(decisions);
        case Seen::HelperEnded:
            return helper_ended(decisions, Wish::Close);
        case Seen::Ending:
            return ending(decisions);
        }
        break;
    case State::Dropping:
        switch (observation.seen) {
        case Seen::FramesCame:
            // Counted from the asking, not the failure: asked at 10 s and failed at 10.3 s, a
            // frame at 10.9 s is dropped and one at 11 s asks again.
            if (at - decisions.asked_at >= RETRY_EVERY) return ask_to_open(decisions, at);
            return stay(decisions);
        case Seen::FramesStopped:
            // From Idle the next frame asks at once, however recent the last attempt.
            return move_to(decisions, State::Idle);
        case Seen::Opened:
            return close_into(decisions, State::Dropping);
        case Seen::OpenFailed:
            return stay(decisions);
        case Seen::Lost:
            return stay(decisions);
        case Seen::OpenNotBack:
            return stay(decisions);
        case Seen::HelperEnded:
            return helper_ended(decisions, Wish::None);
        case Seen::Ending:
            return ending(decisions);
        }
        break;
    case State::Ended:
        // The wish to close was given on entering this state, so later answers change nothing.
        return stay(decisions);
    }
    std::unreachable();
}

std::optional<Clock::time_point> bound_at(const Decisions& decisions)
{
    // Held counts too, so an open that hangs is told even after its sound has stopped.
    const bool open_out = decisions.state == State::Opening || decisions.state == State::Held;
    if (!open_out || decisions.bound_passed) return std::nullopt;
    return decisions.asked_at + OPEN_BOUND;
}

} // namespace brimtal::launcher::player
