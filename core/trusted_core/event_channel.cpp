#include "core/trusted_core/event_channel.hpp"

#include "brimtal_base/every_kind.hpp"
#include "core/trusted_core/events.hpp"

namespace brimtal::trusted_core {

namespace {

using brimtal_base::event_queue::Lane;

// Every kind of event names its lane: a kind added later must say which.
struct LaneOfKind {
    // A message travels in the lane of its sender.
    Lane operator()(const event::Budgeted& budgeted) const
    {
        return budgeted.event ? lane_of(*budgeted.event) : Lane::Second;
    }

    // The signal that asks the core to end, and the user's quit told ahead
    // of the interface's messages still waiting, before everything.
    Lane operator()(const event::Ending&) const { return Lane::Foremost; }
    Lane operator()(const event::InterfaceQuit&) const { return Lane::Foremost; }

    // What a person or the system waits on: the interface, the launcher's answers.
    Lane operator()(const event::Interface&) const { return Lane::First; }
    Lane operator()(const event::InterfaceEnded&) const { return Lane::First; }
    Lane operator()(const event::CookieKey&) const { return Lane::First; }
    Lane operator()(const event::WebOpened&) const { return Lane::First; }
    Lane operator()(const event::BookmarksRead&) const { return Lane::First; }

    // The children's messages and ends: decoders, fetchers, the phone
    // keyboard, the sound helper, the updater.
    Lane operator()(const event::Decoder&) const { return Lane::Second; }
    Lane operator()(const event::DecoderEnded&) const { return Lane::Second; }
    Lane operator()(const event::Fetcher&) const { return Lane::Second; }
    Lane operator()(const event::FetcherEnded&) const { return Lane::Second; }
    Lane operator()(const event::Keyboard&) const { return Lane::Second; }
    Lane operator()(const event::KeyboardEnded&) const { return Lane::Second; }
    Lane operator()(const event::Sound&) const { return Lane::Second; }
    Lane operator()(const event::SoundEnded&) const { return Lane::Second; }
    Lane operator()(const event::Updater&) const { return Lane::Second; }
    Lane operator()(const event::UpdaterEnded&) const { return Lane::Second; }
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<LaneOfKind, decltype(CoreEvent::value)>);

} // namespace

brimtal_base::event_queue::Lane lane_of(const CoreEvent& event)
{
    return std::visit(LaneOfKind {}, event.value);
}

} // namespace brimtal::trusted_core
