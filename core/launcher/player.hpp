// The player: threads of the launcher that hold the browser's only
// connection to the desktop's sound server. The sound helper, confined
// with no socket at all, writes its mix to a pipe as frames of one fixed
// format (protocol/sound_frames.hpp); the player hands them to the audio
// output as they are and looks at nothing in them.
//
// The output opens when frames come, and its data callback reads the pipe,
// so that the output paces the mixer. What the player does is decided by
// one pure function (player_decisions.hpp) of what it knows and what it
// saw; the threads only watch and act.
//
// Two threads: the player's loop, which waits on the pipes, on the words
// of the output's thread and on the times its decisions need (the pace of
// frames it drops, the end of a sound, an open's bound), and decides; and
// the output's, which alone calls the audio library to open, check and
// close the output, never under the lock the launcher's end takes, and
// queues what came of it for the loop. A sound server that
// accepts and never answers holds only the output's thread: the loop goes
// on taking (and dropping) the frames, tells the helper after OPEN_BOUND
// that the output cannot be used, and the launcher's end leaves the held
// thread behind.
//
// A new sound helper gets new pipes, and the player answers on the second
// whether it can play at all: where the audio library cannot be found, it
// cannot, which ends the helper, and the core tells the user there is no
// sound. Nothing is opened at a helper's start.
#pragma once

#include "brimtal_base/descriptor.hpp"
#include "core/launcher/threads.hpp"

#include <expected>
#include <memory>
#include <string>

namespace brimtal::launcher::player {

using brimtal_base::descriptor::Descriptor;

// A sound helper's ends of its two pipes.
struct HelperEnds {
    Descriptor frames;  // the write end of the frames
    Descriptor verdict; // the read end of the player's answers
};

// What the player's threads and its callers share.
struct Shared;

class Player {
public:
    // The threads start, through `owner`, with the first helper.
    explicit Player(threads::Owner& owner);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    // Asks the threads to end; the owner waits for them.
    ~Player();

    // New pipes for a sound helper about to start: its ends, while the
    // player takes the others in place of a previous helper's. The first
    // call starts the threads.
    [[nodiscard]] std::expected<HelperEnds, std::string> make_helper_pipes();

private:
    threads::Owner& m_owner;
    std::shared_ptr<Shared> m_shared;
    bool m_started = false;
};

// Asks the player's threads to end at once: the loop returns, and the
// output's thread closes the output unless a call into the audio library
// holds it.
void ask_to_end(Shared& shared);

} // namespace brimtal::launcher::player
