// The sound helper's events on their way from its threads to its loop: the
// base library's event queue.
#pragma once

#include "brimtal_base/event_queue.hpp"

namespace sound::events {

using brimtal_base::event_queue::Receiver;
using brimtal_base::event_queue::Sender;

template <typename T> [[nodiscard]] brimtal_base::event_queue::Queue<T> make_channel()
{
    return brimtal_base::event_queue::make<T>();
}

} // namespace sound::events
