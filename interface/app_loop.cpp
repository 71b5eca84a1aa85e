// The App's loop turn and its redraw.
#include "interface/app.hpp"
#include "interface/model.hpp"
#include "interface/pacing.hpp"
#include "interface_core/browser/draw/frame.hpp"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace brimtal_interface::app {

using protocol::interface::to_core::ToCore;

void App::redraw_event(loop::EventLoop& loop, std::uint32_t window_id)
{
    const auto found = window_ids.find(window_id);
    if (found == window_ids.end() || !switch_window(found->second)) return;
    redraw(loop);
}

namespace {

// Asks the system for every page of a new surface in one call: the frame
// that follows writes all of them, and taken one page fault at a time
// (some 1,300 for a 1440 x 900 window) they cost the first frame more than
// its drawing. Only a hint: where it fails the pages come as they are
// written.
void prepare_pages(const SDL_Surface& surface)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(surface.pixels);
    const auto bytes = static_cast<std::uintptr_t>(surface.pitch) * static_cast<std::uintptr_t>(surface.h);
    const std::uintptr_t first = start / page * page;
    (void)::madvise(reinterpret_cast<void*>(first), start + bytes - first, MADV_POPULATE_WRITE);
}

// The window's frame buffer: its surface, sized to the frame.
SDL_Surface* frame_buffer(Window& window, std::uint32_t width, std::uint32_t height)
{
    // SDL makes the surface again once the window's size changed.
    SDL_Surface* surface = SDL_GetWindowSurface(window.window.get());
    if (surface == nullptr || surface->pixels == nullptr) return nullptr;
    if (static_cast<std::uint32_t>(surface->w) != width || static_cast<std::uint32_t>(surface->h) != height)
        return nullptr;
    if (surface->pixels != window.prepared_pixels) {
        prepare_pages(*surface);
        window.prepared_pixels = surface->pixels;
    }
    return surface;
}

// Copies the painter's frame (0x00RRGGBB rows) into the surface.
bool copy_frame(const draw_cpu::Painter& painter, SDL_Surface* surface)
{
    const std::size_t row_bytes = std::size_t { painter.width } * 4;
    if (surface->format->format == SDL_PIXELFORMAT_RGB888
        && static_cast<std::size_t>(surface->pitch) == row_bytes) {
        painter.copy_to(
            { static_cast<std::uint32_t*>(surface->pixels), std::size_t { painter.width } * painter.height });
        return true;
    }
    return SDL_ConvertPixels(painter.width, painter.height, SDL_PIXELFORMAT_RGB888, painter.frame.data(),
               static_cast<int>(row_bytes), surface->format->format, surface->pixels, surface->pitch)
        == 0;
}

void trace(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::chrono::nanoseconds since(loop::Clock::time_point t0)
{
    return std::max(loop::Clock::now() - t0, loop::Clock::duration::zero());
}

} // namespace

PresentRects present_rects(std::span<const draw_cpu::damage::DeviceBox> boxes)
{
    PresentRects out;
    for (const auto& box : boxes) {
        if (box.x0 >= box.x1 || box.y0 >= box.y1 || out.count == out.held.size()) continue;
        out.held[out.count++] = SDL_Rect { box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0 };
    }
    return out;
}

std::string trace_duration(std::chrono::nanoseconds duration)
{
    const std::int64_t ns = std::max<std::int64_t>(duration.count(), 0);
    struct Unit {
        std::int64_t size;
        int digits;
        std::string_view name;
    };
    static constexpr Unit UNITS[] { { 1'000'000'000, 9, "s" }, { 1'000'000, 6, "ms" },
        { 1'000, 3, "\u00b5s" }, { 1, 0, "ns" } };
    for (const Unit& unit : UNITS) {
        if (ns < unit.size && unit.size != 1) continue;
        std::string text = fmt::format("{}", ns / unit.size);
        if (unit.digits > 0 && ns % unit.size != 0) {
            std::string fraction = fmt::format("{:0{}}", ns % unit.size, unit.digits);
            while (fraction.back() == '0')
                fraction.pop_back();
            text += '.';
            text += fraction;
        }
        text += unit.name;
        return text;
    }
    std::unreachable();
}

void App::redraw(loop::EventLoop& loop)
{
    const std::uint64_t at = now();
    if (!active->window) return;
    const auto [width, height] = pixel_size();
    // A size that cannot be drawn leaves the window dirty; a resize draws it.
    if (!pacing::drawable(width, height)) {
        active->window->redraw_requested = false;
        return;
    }
    SDL_Window* window = active->window->window.get();
    SDL_Surface* surface = frame_buffer(*active->window, width, height);
    active->last_redraw = at;
    active->dirty = false;
    auto& painter = active->painter;
    // A frame the system asked for repaints the whole window.
    if (!active->window->redraw_requested) painter.full_redraw = true;
    active->window->redraw_requested = false;

    const auto t0 = loop::Clock::now();
    painter.begin(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), scale_factor());
    interface_core::browser::draw::draw_browser(
        active->browser, painter, at, width / painter.scale, height / painter.scale);
    const draw_cpu::damage::Damage damage = painter.render();
    if (damage.empty()) {
        if (frame_trace)
            trace(fmt::format(
                "brimtal-interface: frame at {} ms: drawn {}, unchanged\n", at, trace_duration(since(t0))));
        apply_outputs(loop);
        return;
    }
    const auto drawn = since(t0);
    // The surface is the presenter's buffer; without one nothing is shown,
    // and the next frame shows the whole window, not only its own damage.
    if (surface == nullptr) {
        painter.full_redraw = true;
        return;
    }
    const bool copied_ok = copy_frame(painter, surface);
    const auto copied = since(t0);
    const PresentRects rects = present_rects(damage.boxes());
    const bool presented = copied_ok
        && SDL_UpdateWindowSurfaceRects(window, rects.held.data(), static_cast<int>(rects.count)) == 0;
    if (!presented) painter.full_redraw = true; // what this frame changed is shown with the next
    if (presented && !first_present_at) {
        first_present_at = at;
        send_to_core(loop, ToCore { ToCore::FirstFrame {} });
        (void)out->flush();
    }
    if (frame_trace) {
        std::uint64_t pixels = 0;
        for (const auto& box : damage.boxes())
            pixels += box.area();
        trace(fmt::format("brimtal-interface: frame at {} ms: drawn {}, rendered {}, presented {}, {}x{}, "
                          "damage {} boxes, {} pixels, age {}\n",
            at, trace_duration(drawn),
            trace_duration(std::max(copied - drawn, std::chrono::nanoseconds::zero())),
            trace_duration(std::max(since(t0) - copied, std::chrono::nanoseconds::zero())), width, height,
            damage.count, static_cast<std::uint32_t>(std::min<std::uint64_t>(pixels, UINT32_MAX)), 0));
        if (presented) trace_shown(at);
    }
    apply_outputs(loop);
}

// What the frame just shown drew of the steps and the wait, told when it
// changed: the Back and Forward buttons (none in a frame without the
// toolbar, in full screen; the next frame with them tells them again) and
// the words of the card over a page on its way, or its going.
void App::trace_shown(std::uint64_t at)
{
    using interface_core::browser::STRIP_CAN_GO_BACK;
    using interface_core::browser::STRIP_CAN_GO_FORWARD;
    const interface_core::browser::Browser& browser = active->browser;
    if (browser.regions.back == interface_core::geometry::Rect {}) {
        active->traced_steps.reset();
    } else {
        const auto steps
            = static_cast<std::uint8_t>(browser.strip.flags & (STRIP_CAN_GO_BACK | STRIP_CAN_GO_FORWARD));
        if (active->traced_steps != steps) {
            active->traced_steps = steps;
            trace(fmt::format("brimtal-interface: at {} ms: steps shown: back {}, forward {}\n", at,
                (steps & STRIP_CAN_GO_BACK) != 0 ? "on" : "off",
                (steps & STRIP_CAN_GO_FORWARD) != 0 ? "on" : "off"));
        }
    }
    const auto words = interface_core::browser::draw::awaited_words(browser);
    const std::string_view card = words ? words->view() : std::string_view {};
    if (card == active->traced_card) return;
    active->traced_card.assign(card);
    if (words)
        trace(fmt::format("brimtal-interface: at {} ms: card shown: \"{}\"\n", at, card));
    else
        trace(fmt::format("brimtal-interface: at {} ms: card gone\n", at));
}

double App::scale_factor() const
{
    if (!active->window) return 1.0;
    int logical_width = 0;
    int logical_height = 0;
    SDL_GetWindowSize(active->window->window.get(), &logical_width, &logical_height);
    const auto [width, height] = pixel_size();
    return logical_width > 0 && width > 0 ? static_cast<double>(width) / logical_width : 1.0;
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
