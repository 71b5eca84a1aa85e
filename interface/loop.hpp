// The main thread's event loop on SDL, and the proxy through which other
// threads hand it Incoming events. Events keep their posting order; a post
// after the loop ended fails at once and gives the event back.
#pragma once

#include "brimtal_base/event_queue.hpp"
#include "interface/incoming.hpp"

#include <SDL2/SDL_events.h>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brimtal_interface::app {
struct App;
}

namespace brimtal_interface::loop {

using Sender = brimtal_base::event_queue::Sender<incoming::Incoming>;
using Receiver = brimtal_base::event_queue::Receiver<incoming::Incoming>;

// What the proxies and the loop share beside the queue: whether the loop has
// ended, and whether a wake event stands in SDL's queue.
struct Shared {
    std::mutex mutex;
    bool ended = false;
    bool wake_pending = false; // a wake event is in SDL's queue
    std::uint32_t wake_type = 0;
};

class Proxy {
public:
    Proxy(std::shared_ptr<Shared> shared, Sender sender)
        : m_shared(std::move(shared))
        , m_sender(std::move(sender))
    {
    }
    // Hands the event to the loop and wakes it; once the loop has ended,
    // gives the event back.
    [[nodiscard]] std::expected<void, incoming::Incoming> post(incoming::Incoming&& event);

private:
    std::shared_ptr<Shared> m_shared;
    Sender m_sender;
};

using Clock = std::chrono::steady_clock;

// The window an SDL event belongs to: the window's own events, keys, text
// and the pointer; none for any other event.
[[nodiscard]] std::optional<std::uint32_t> window_of(const SDL_Event& event);

// Why the last EventLoop::open() failed, in plain words.
[[nodiscard]] std::string open_error();

// One per process, on the main thread: SDL's video and events.
class EventLoop {
public:
    // None when SDL's video cannot start, or when there is no display to
    // show a window on (open_error() says which).
    [[nodiscard]] static std::unique_ptr<EventLoop> open();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    [[nodiscard]] Proxy proxy() const { return Proxy(m_shared, m_sender); }

    // Runs until exit() is asked: resumed once, then each turn waits for
    // events, dispatches them and ends with about_to_wait. Afterwards every
    // post fails.
    void run(app::App& app);

    // The loop ends once the event being dispatched is done.
    void exit() { m_exit = true; }
    [[nodiscard]] bool exiting() const { return m_exit; }
    // Takes back an exit, for a loop that serves one App after another.
    void cancel_exit() { m_exit = false; }

    // Wait until this time at the next turn; none: until an event.
    void wait_until(std::optional<Clock::time_point> deadline) { m_deadline = deadline; }
    [[nodiscard]] std::optional<Clock::time_point> deadline() const { return m_deadline; }

    // The event that asks for one redraw of a window.
    [[nodiscard]] std::uint32_t redraw_type() const { return m_redraw_type; }

    // Hands the events posted so far to the App (what a wake event does);
    // stops when the loop is asked to end. For tests too.
    void deliver_posted(app::App& app);

    // Marks the loop ended: later posts fail, queued events are dropped.
    void end_posting();

private:
    explicit EventLoop(brimtal_base::event_queue::Queue<incoming::Incoming> queue)
        : m_sender(std::move(queue.sender))
        , m_receiver(std::move(queue.receiver))
    {
    }
    void dispatch(app::App& app, const SDL_Event& event);
    // Drops what is posted and not yet taken.
    void drop_posted();

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    Sender m_sender; // the one the proxies copy
    Receiver m_receiver;
    std::deque<incoming::Incoming> m_taken;
    std::uint32_t m_redraw_type = 0;
    bool m_exit = false;
    std::optional<Clock::time_point> m_deadline;
};

} // namespace brimtal_interface::loop
