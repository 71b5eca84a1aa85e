// The App's loop turn, its window events and its redraw.
#include "interface/app.hpp"
#include "interface/model.hpp"
#include "interface/pacing.hpp"

#include <algorithm>
#include <limits>

namespace brimtal_interface::app {

void App::window_event(loop::EventLoop& loop, const SDL_WindowEvent& event)
{
    const auto found = window_ids.find(event.windowID);
    if (found == window_ids.end() || !switch_window(found->second)) return;
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focused_number = found->second;
        break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        report_geometry(loop);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        report_geometry(loop);
        request_redraw();
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        request_redraw();
        break;
    default:
        // Closing asks the core, and the pointer's entering and leaving reach the model: not built yet.
        break;
    }
}

void App::redraw_event(loop::EventLoop& loop, std::uint32_t window_id)
{
    const auto found = window_ids.find(window_id);
    if (found == window_ids.end() || !switch_window(found->second)) return;
    redraw(loop);
}

void App::redraw(loop::EventLoop&)
{
    if (!active->window) return;
    active->window->redraw_requested = false;
    const auto [width, height] = pixel_size();
    if (!pacing::drawable(width, height)) return;
    SDL_Window* window = active->window->window.get();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return;
    int logical_width = 0;
    int logical_height = 0;
    SDL_GetWindowSize(window, &logical_width, &logical_height);
    const double scale = logical_width > 0 ? static_cast<double>(width) / logical_width : 1.0;
    auto& painter = active->painter;
    painter.begin(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), scale);
    // The browser's drawing of the window is not built yet: its background.
    painter.fill({ 0, 0, width / scale, height / scale }, 0, interface_core::theme::rgb(WINDOW_BACKGROUND));
    const auto damage = painter.render();
    (void)damage;
    // The frame is 0x00RRGGBB rows; the surface takes it in its own format.
    if (SDL_ConvertPixels(static_cast<int>(width), static_cast<int>(height), SDL_PIXELFORMAT_RGB888,
            painter.frame.data(), static_cast<int>(width * 4), surface->format->format, surface->pixels,
            surface->pitch)
        == 0)
        SDL_UpdateWindowSurface(window);
    active->dirty = false;
    active->last_redraw = now();
}

void App::about_to_wait(loop::EventLoop& loop)
{
    // 1. What is queued for the core leaves now.
    if (const auto flushed = out->flush(); !flushed) {
        fail(loop, "cannot write to the trusted core: " + flushed.error().display());
        return;
    }
    // 2. Every window, the active one first.
    const std::uint32_t remembered = active_number;
    std::vector<std::uint32_t> numbers;
    numbers.reserve(parked.size() + 1);
    numbers.push_back(active_number);
    for (const auto& entry : parked)
        numbers.push_back(entry.first);
    std::optional<std::uint64_t> earliest;
    for (const std::uint32_t n : numbers) {
        if (!switch_window(n)) continue;
        const std::uint64_t at = now();
        if (model::settle(active->browser, at)) {
            apply_outputs(loop);
            if (const auto flushed = out->flush(); !flushed) {
                fail(loop, "cannot write to the trusted core: " + flushed.error().display());
                continue;
            }
            request_redraw();
        }
        if (!active->window) continue;
        const auto [width, height] = pixel_size();
        const pacing::Pace pace = pacing::pace(
            pacing::Window {
                .dirty = active->dirty,
                .last_redraw = active->last_redraw,
                .cap = model::typing_target(active->browser) ? pacing::TYPING_INTERVAL_MS
                                                             : pacing::CHANGE_INTERVAL_MS,
                .frame_interval = model::frame_interval(active->browser, at),
                .pixel_width = width,
                .pixel_height = height,
            },
            at);
        if (pace.redraw) request_redraw();
        if (pace.due) earliest = earliest ? std::min(*earliest, *pace.due) : *pace.due;
    }
    (void)switch_window(remembered);
    // 5. Sleep until the earliest deadline, or until an event.
    std::optional<loop::Clock::time_point> deadline;
    if (earliest) {
        const auto limit
            = std::chrono::duration_cast<std::chrono::milliseconds>(loop::Clock::time_point::max() - start)
                  .count();
        if (*earliest <= static_cast<std::uint64_t>(limit))
            deadline = start + std::chrono::milliseconds(*earliest);
    }
    loop.wait_until(deadline);
}

std::optional<std::string> ended(App app)
{
    // Errors are ignored: the process ends either way.
    (void)app.out->flush();
    std::optional<std::string> message = std::move(app.exit_message);
    return message;
}

} // namespace brimtal_interface::app
