// The player's decisions, apart from its threads: one pure function of what
// the player knows and what it has just seen, giving what it knows next,
// what it wishes of the output and what it tells. The loop feeds it every
// observation in the order they happened (the frames it watches, the
// answers the output's thread queues for it, the bound of an open), so that
// nothing depends on the loop looking in time.
//
// The output opens when frames come, and closes after IDLE_CLOSE without
// one. Frames that come while no output takes them are dropped at the
// output's pace. An open that fails, or that has not come back within
// OPEN_BOUND, is told once as an unusable output (the helper tells the
// core, which tells the user there is no sound), until an output opens
// again; while frames still come, a failed open is tried again every
// RETRY_EVERY, and in any case at the next sound. An output lost while it
// plays is opened again at once, and its failures within LOST_GRACE are not
// told: a sound server that restarts is back within it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimtal::launcher::player {

using Clock = std::chrono::steady_clock;

// How long an open may stay unanswered before the user is told there is
// no sound: a sound server answers an open within a second even on a
// loaded machine, and one that has not in 5 s is held (stopped, or
// wedged), which the user should hear of as they would of a failure.
inline constexpr std::chrono::seconds OPEN_BOUND { 5 };
// How long after an output was lost a failed reopen is not told: a sound
// server that restarts, slowly on a loaded machine, is back within it.
inline constexpr std::chrono::seconds LOST_GRACE { 5 };
// After a loss the output is asked again at once, and its failures within
// LOST_GRACE are not told; a reopen that is held is told once, when it has
// not come back within OPEN_BOUND. A grace longer than the bound would
// swallow that one word, and the user would never hear that the output
// did not come back.
static_assert(LOST_GRACE <= OPEN_BOUND, "a held reopen after a loss must be told");
// How often an output that could not be opened is tried again while
// frames come: often enough that a server that comes back is heard soon,
// seldom enough that one that is gone costs nothing.
inline constexpr std::chrono::seconds RETRY_EVERY { 1 };

// What the player is doing with the output.
enum class State : std::uint8_t {
    Idle,     // no output and none asked for; waiting for frames
    Opening,  // an open is asked and frames come: they are dropped meanwhile
    Held,     // an open is asked and the frames stopped: its answer is waited for
    Open,     // the output takes the frames
    Dropping, // frames come and the last open failed: they are dropped
    Ended,    // the launcher ends
};
inline constexpr std::size_t STATES = 6;

// What the player saw.
enum class Seen : std::uint8_t {
    FramesCame,    // the helper wrote frames
    FramesStopped, // no frame for IDLE_CLOSE
    Opened,        // the open asked for came back with an output
    OpenFailed,    // the open asked for came back without one, and why
    Lost,          // the open output stopped: the sound server went away
    OpenNotBack,   // the open asked for has not come back within OPEN_BOUND
    HelperEnded,   // the sound helper ended, or another took its place
    Ending,        // the launcher ends
};
inline constexpr std::size_t SEEN_KINDS = 8;

struct Observation {
    Seen seen = Seen::FramesCame;
    Clock::time_point at {};
    std::string why; // why an open failed
};

// What the output's thread is asked to do.
enum class Wish : std::uint8_t {
    None,
    Open,  // open the output for the helper's frames
    Close, // close the output, or the one an open still out brings
};

// What the player tells.
enum class TellKind : std::uint8_t {
    Nothing,
    Unusable, // the helper is told the output cannot be used, and the line said
    Line,     // a line for standard error alone
};

struct Tell {
    TellKind kind = TellKind::Nothing;
    std::string line; // after "brimtal: "

    friend bool operator==(const Tell&, const Tell&) = default;
};

inline constexpr std::string_view LOST_LINE = "audio output: the audio output was lost";
inline constexpr std::string_view BACK_LINE = "audio output: the audio output is back";
inline constexpr std::string_view NOT_BACK_LINE = "audio output: the audio output has not opened within 5 s";
static_assert(OPEN_BOUND == std::chrono::seconds(5), "NOT_BACK_LINE names the bound");

// What the player knows between observations.
struct Decisions {
    State state = State::Idle;
    bool traced = false;              // every failed open is said, not only the one told
    bool told = false;                // unusable was told since an output last opened
    bool bound_passed = false;        // the open asked for was not back within OPEN_BOUND
    Clock::time_point asked_at {};    // when the last open was asked for
    Clock::time_point quiet_until {}; // failures before this are not told (after a loss)

    friend bool operator==(const Decisions&, const Decisions&) = default;
};

struct Step {
    Decisions decisions;
    Wish wish = Wish::None;
    Tell tell;
};

[[nodiscard]] Step next(const Decisions& decisions, const Observation& observation);

// When the open asked for passes OPEN_BOUND, while it is out and has not
// yet: the one time the loop must look without a frame or a word from the
// output's thread.
[[nodiscard]] std::optional<Clock::time_point> bound_at(const Decisions& decisions);

} // namespace brimtal::launcher::player
