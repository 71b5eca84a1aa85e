// The core's event channel: the base library's event queue, with the
// sender shared by the threads that send and the receiver owned by the
// loop.
//
// It has three lanes. The foremost carries the signal that asks the core
// to end, and the interface reader's word that the interface's output has
// ended (the user quit) ahead of its messages still waiting: it is taken
// before anything else waiting, so that SIGTERM or a quit ends the run at
// once whatever floods the core. The first carries what a
// person or the system waits on: the interface's messages and its end, the
// launcher's answers (the cookie key, what came of opening a web address,
// another browser's bookmarks read). The second carries the children's
// messages and their ends, each child's in the order it sent them, its end
// after its last message. The loop takes the first lane before the second,
// so that a child flooding the core with messages, each of which it may
// rightly send, never keeps the window waiting behind them; but the
// children get their turn after a handful of the first lane's items or
// 20 ms of them, whichever comes first, and keep it for up to 20 ms, so
// that costly requests of the interface leave the children about half of
// the loop's time (the queue's `choose`, at the time the loop read for its
// turn).
//
// The phone keyboard's keys travel with the children. The keyboard is a
// helper process like the decoders, outside this repository, relaying what
// is typed on a phone over the network: it may send as much as it likes,
// and in the first lane it could hold back the window's own requests and
// the user's quit. A person typing on a phone waits for at most the
// children's share, which is short.
#pragma once

#include "brimtal_base/event_queue.hpp"

#include <concepts>
#include <memory>

namespace brimtal::trusted_core {

struct CoreEvent;

// The lane of one event of the core (event_channel.cpp).
[[nodiscard]] brimtal_base::event_queue::Lane lane_of(const CoreEvent& event);

namespace channel {

using brimtal_base::event_queue::Lane;
using brimtal_base::event_queue::ReceiveError;
using brimtal_base::event_queue::Receiver;
using brimtal_base::event_queue::Sender;

template <typename T> struct Pair {
    std::shared_ptr<Sender<T>> sender;
    std::unique_ptr<Receiver<T>> receiver;
};

// The core's events travel in their lanes; anything else in one.
template <typename T> [[nodiscard]] Pair<T> make()
{
    brimtal_base::event_queue::LaneOf<T> lanes = nullptr;
    if constexpr (std::same_as<T, CoreEvent>) lanes = &trusted_core::lane_of;
    auto [sender, receiver] = brimtal_base::event_queue::make<T>(lanes);
    return { std::make_shared<Sender<T>>(std::move(sender)),
        std::make_unique<Receiver<T>>(std::move(receiver)) };
}

} // namespace channel

} // namespace brimtal::trusted_core
