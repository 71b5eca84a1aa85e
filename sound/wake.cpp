/*
 * Passes wake-ups through a shared pending flag that the sender sets and the receiver clears, with
 * two more flags that tell each side when the other is gone.
 */
#include "sound/wake.hpp"

namespace sound::wake {

Sender::~Sender()
{
    if (!m_state) return;
    m_state->sender_gone.store(true);
    // sender_gone must be set first: pending wakes the receiver, which then checks sender_gone.
    m_state->pending.store(true);
    m_state->pending.notify_all();
}

Offer Sender::offer()
{
    if (m_state->receiver_gone.load()) return Offer::ReceiverGone;
    if (m_state->pending.exchange(true)) return Offer::AlreadyPending;
    m_state->pending.notify_one();
    return Offer::Sent;
}

Receiver::~Receiver()
{
    if (m_state) m_state->receiver_gone.store(true);
}

bool Receiver::wait()
{
    for (;;) {
        if (m_state->sender_gone.load()) return false;
        if (m_state->pending.exchange(false)) return true;
        m_state->pending.wait(false);
    }
}

std::pair<Sender, Receiver> make_channel()
{
    auto state = std::make_shared<State>();
    return { Sender(state), Receiver(state) };
}

} // namespace sound::wake
