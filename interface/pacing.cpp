#include "interface/pacing.hpp"

#include <limits>

namespace brimtal_interface::pacing {

Pace pace(const Window& w, std::uint64_t now)
{
    if (!drawable(w.pixel_width, w.pixel_height)) return {};
    std::uint64_t interval = 0;
    if (w.frame_interval) {
        interval = *w.frame_interval;
        if (w.dirty && w.cap < interval) interval = w.cap;
    } else if (w.dirty) {
        interval = w.cap;
    } else {
        return {};
    }
    const std::uint64_t since = now > w.last_redraw ? now - w.last_redraw : 0;
    const std::uint64_t due = w.last_redraw > std::numeric_limits<std::uint64_t>::max() - interval
        ? std::numeric_limits<std::uint64_t>::max()
        : w.last_redraw + interval;
    return Pace { since >= interval, due };
}

} // namespace brimtal_interface::pacing
