// The core's event channel: the base library's event queue, with the
// sender shared by the threads that send and the receiver owned by the
// loop.
#pragma once

#include "brimtal_base/event_queue.hpp"

#include <memory>

namespace brimtal::trusted_core::channel {

using brimtal_base::event_queue::ReceiveError;
using brimtal_base::event_queue::Receiver;
using brimtal_base::event_queue::Sender;

template <typename T> struct Pair {
    std::shared_ptr<Sender<T>> sender;
    std::unique_ptr<Receiver<T>> receiver;
};

template <typename T> [[nodiscard]] Pair<T> make()
{
    auto [sender, receiver] = brimtal_base::event_queue::make<T>();
    return { std::make_shared<Sender<T>>(std::move(sender)), std::make_unique<Receiver<T>>(std::move(receiver)) };
}

} // namespace brimtal::trusted_core::channel
