#include "core/trusted_core/windows.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/timers.hpp"

#include <utility>

namespace brimtal::trusted_core {

namespace {

// The active window's view, taken out of its place (left empty).
ViewState take_view(frames::Frames& frames, VisiblePages& visible)
{
    return ViewState { std::exchange(frames, frames::Frames {}), std::exchange(visible, {}) };
}

// Takes up the view parked under `number`, or an empty one, as the active
// window's.
void take_up_view(ParkedViews& parked, frames::Frames& frames, VisiblePages& visible, std::uint32_t number)
{
    auto node = parked.extract(number);
    if (!node) {
        frames = frames::Frames {};
        visible = {};
        return;
    }
    frames = std::move(node.mapped().frames);
    visible = std::move(node.mapped().visible);
}

} // namespace

void park_view(ParkedViews& parked, frames::Frames& frames, VisiblePages& visible, std::uint32_t number)
{
    parked.insert_or_assign(number, take_view(frames, visible));
}

bool select_window(session::Session& session, ParkedViews& parked, frames::Frames& frames,
    VisiblePages& visible, std::uint32_t number)
{
    const std::uint32_t old = session.window;
    if (number == old) return true;
    if (!session.select_window(number)) return false;
    auto node = parked.extract(number);
    if (!node) {
        park_view(parked, frames, visible, old);
        return true;
    }
    // The node of the window taken up carries the parked one: once both
    // windows have an entry, a switch allocates nothing.
    std::swap(frames, node.mapped().frames);
    std::swap(visible, node.mapped().visible);
    parked.erase(old);
    node.key() = old;
    parked.insert(std::move(node));
    return true;
}

RequestOutcome close_window(Core& core)
{
    // The only window stays in the session for the next start.
    if (core.session.windows.empty()) return false;
    if (const auto told = std::exchange(core.visible_pages.told, std::nullopt))
        feed_decoder(core.channels, core.sleep, *told, protocol::decoder::to::Pages {});
    const std::uint32_t closed = core.session.window;
    if (!core.session.close_window()) return false;
    take_up_view(core.parked_views, core.frames, core.visible_pages, core.session.window);
    core.pending_windows.erase(closed);
    TRY(core.send_to_interface(ToInterface { ToInterface::CloseWindow { .window = closed } }));
    if (core.announced_window == closed) core.announced_window = 0;
    TRY(start_channel(core));
    TRY(send_history_page(core.library, core.history, core.session, core.broker.get(), core));
    return true;
}

void note_geometry(std::optional<PendingGeometry>& pending, std::uint32_t window, Instant now,
    const interface_types::session::WindowGeometry& geometry)
{
    pending = PendingGeometry { .window = window, .geometry = geometry, .due = later(now, GEOMETRY_DELAY) };
}

} // namespace brimtal::trusted_core
