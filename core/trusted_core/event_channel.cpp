#include "core/trusted_core/event_channel.hpp"

#include "brimtal_base/overloaded.hpp"
#include "core/trusted_core/events.hpp"

namespace brimtal::trusted_core {

brimtal_base::event_queue::Lane lane_of(const CoreEvent& event)
{
    using brimtal_base::event_queue::Lane;
    return std::visit(brimtal_base::Overloaded {
                          // A message travels in the lane of its sender.
                          [](const event::Budgeted& budgeted) {
                              return budgeted.event ? lane_of(*budgeted.event) : Lane::Second;
                          },
                          [](const event::Interface&) { return Lane::First; },
                          [](const event::InterfaceEnded&) { return Lane::First; },
                          [](const event::Ending&) { return Lane::First; },
                          [](const event::CookieKey&) { return Lane::First; },
                          [](const event::WebOpened&) { return Lane::First; },
                          [](const event::BookmarksRead&) { return Lane::First; },
                          // The children's messages and ends: decoders, fetchers,
                          // the phone keyboard, the sound helper, the updater.
                          [](const auto&) { return Lane::Second; },
                      },
        event.value);
}

} // namespace brimtal::trusted_core
