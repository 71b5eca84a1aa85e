// A wake-up channel of capacity 1 that carries no data: the mixer bank
// offers wake-ups from the audio callback without ever waiting, and the
// watcher thread sleeps until one arrives. Several offers before the watcher
// runs collapse into one.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace sound::wake {

struct State {
    std::atomic<bool> pending { false };
    std::atomic<bool> sender_gone { false };
    std::atomic<bool> receiver_gone { false };
};

enum class Offer : std::uint8_t {
    Sent,
    AlreadyPending, // a wake-up is already waiting; this one is dropped
    ReceiverGone,
};

// The sending side; dropping it closes the channel.
class Sender {
public:
    explicit Sender(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    Sender(Sender&&) = default;
    Sender& operator=(Sender&&) = default;
    ~Sender();

    // Never waits and never allocates.
    Offer offer();

private:
    std::shared_ptr<State> m_state;
};

// The receiving side; dropping it makes every later offer fail.
class Receiver {
public:
    explicit Receiver(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&&) = default;
    ~Receiver();

    // Waits for a wake-up without limit; false once the sender is gone.
    [[nodiscard]] bool wait();

private:
    std::shared_ptr<State> m_state;
};

[[nodiscard]] std::pair<Sender, Receiver> make_channel();

} // namespace sound::wake
