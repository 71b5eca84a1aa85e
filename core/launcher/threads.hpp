// The launcher's threads under one owner. The launcher is the one process
// outside confinement, and some of its threads wait on parties it does not
// control: the player on the sound server, the key asker on the secret
// store, an opener's wait on a web browser. Each is started through the
// owner, with every signal blocked (signals to the launcher go to its main
// thread) and a way to ask it to end. At the launcher's end every thread
// is asked at once and all are waited for together within one bound; a
// thread still held then (in a call into a library that waits on a sound
// server, say) is left behind, and the launcher ends without it.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace brimtal::launcher::threads {

// How long the launcher's end waits for its threads, all together.
inline constexpr std::chrono::milliseconds END_LIMIT { 1'000 };

struct Shared;

class Owner {
public:
    Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    // Ends what still runs, as stop(END_LIMIT) does.
    ~Owner();

    // Runs `work` on a thread of its own. `ask_to_end`, called on the
    // ending thread, makes the work return soon (a byte on its wake-up
    // pipe, a cancelled request); without it the work is only waited for.
    // An error, and the work not run, when no thread can be had or the
    // owner has ended.
    [[nodiscard]] std::expected<void, std::string> start(
        std::function<void()> work, std::function<void()> ask_to_end = {});

    // Asks every thread to end and waits at most `limit` for them all;
    // later starts are refused. Returns how many threads were left behind.
    std::size_t stop(std::chrono::milliseconds limit);

    // The threads that have not ended yet.
    [[nodiscard]] std::size_t running() const;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace brimtal::launcher::threads
