// The core's event channel: the base library's event queue, with the
// sender shared by the threads that send and the receiver owned by the
// loop.
//
// It has two lanes. The first carries what a person or the system waits
// on: the interface's messages and its end, the launcher's answers (the
// cookie key, what came of opening a web address, another browser's
// bookmarks read) and the signal that asks the core to end. The second
// carries the children's messages and their ends, each child's in the
// order it sent them, its end after its last message. The loop takes the
// first lane first (passing the second over at most a handful of times in
// a row), so that a child flooding the core with messages, each of which
// it may rightly send, never keeps the window waiting behind them.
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
