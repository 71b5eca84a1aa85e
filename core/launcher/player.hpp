// The player: a thread of the launcher that holds the browser's only
// connection to the desktop's sound server. The sound helper, confined
// with no socket at all, writes its mix to a pipe as frames of one fixed
// format (protocol/sound_frames.hpp); the player hands them to the audio
// output as they are and looks at nothing in them.
//
// The output opens when frames come, and its data callback reads the pipe,
// so that the output paces the mixer. It closes after IDLE_CLOSE without a
// frame (the sound server's sink goes idle, and nothing runs while nothing
// plays), and opens again with the next frames, also after the sound
// server has ended and come back. Frames that come while the output cannot
// be opened are taken at the output's pace and dropped, the helper is told
// once (and tells the core, which tells the user there is no sound), and
// the output is tried again every second while the sound goes on, and at
// the next sound.
//
// A new sound helper gets new pipes, and the player answers on the second
// whether it can play at all: where the audio library cannot be found, it
// cannot, which ends the helper, and the core tells the user there is no
// sound. Nothing is opened at a helper's start.
#pragma once

#include "brimtal_base/descriptor.hpp"

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brimtal::launcher::player {

using brimtal_base::descriptor::Descriptor;

// A sound helper's ends of its two pipes.
struct HelperEnds {
    Descriptor frames;  // the write end of the frames
    Descriptor verdict; // the read end of the player's answer
};

// What the player's thread and its callers share.
struct Shared;

class Player {
public:
    Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    // Ends the thread, closing the output and the pipes.
    ~Player();

    // New pipes for a sound helper about to start: its ends, while the
    // player takes the others in place of a previous helper's. The thread
    // starts with the first, with every signal blocked.
    [[nodiscard]] std::expected<HelperEnds, std::string> connect();

private:
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace brimtal::launcher::player
