#include "core/trusted_core/windows.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/timers.hpp"

#include <utility>

namespace brimtal::trusted_core {

namespace {

// The active window's view, taken out of the Core.
ViewState take_view(Core& core)
{
    return ViewState { std::exchange(core.frames, frames::Frames {}), std::exchange(core.visible_pages, {}) };
}

// Takes up the view parked under `number`, or an empty one.
void take_up_view(Core& core, std::uint32_t number)
{
    auto node = core.parked_views.extract(number);
    if (!node) {
        core.frames = frames::Frames {};
        core.visible_pages = {};
        return;
    }
    core.frames = std::move(node.mapped().frames);
    core.visible_pages = std::move(node.mapped().visible);
}

} // namespace

void park_view(Core& core, std::uint32_t number)
{
    core.parked_views.insert_or_assign(number, take_view(core));
}

bool select_window(Core& core, std::uint32_t number)
{
    const std::uint32_t old = core.session.window;
    if (number == old) return true;
    if (!core.session.select_window(number)) return false;
    auto node = core.parked_views.extract(number);
    if (!node) {
        park_view(core, old);
        return true;
    }
    // The node of the window taken up carries the parked one: once both
    // windows have an entry, a switch allocates nothing.
    std::swap(core.frames, node.mapped().frames);
    std::swap(core.visible_pages, node.mapped().visible);
    core.parked_views.erase(old);
    node.key() = old;
    core.parked_views.insert(std::move(node));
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
    take_up_view(core, core.session.window);
    core.pending_windows.erase(closed);
    TRY(core.send_to_interface(ToInterface { ToInterface::CloseWindow { .window = closed } }));
    if (core.announced_window == closed) core.announced_window = 0;
    TRY(start_channel(core));
    TRY(send_history_page(core));
    return true;
}

void note_geometry(Core& core, const interface_types::session::WindowGeometry& geometry)
{
    core.pending_geometry = PendingGeometry {
        .window = core.session.window, .geometry = geometry, .due = later(core.now(), GEOMETRY_DELAY)
    };
}

} // namespace brimtal::trusted_core
