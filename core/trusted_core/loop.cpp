#include "core/trusted_core/core.hpp"

#include "brimtal_base/try.hpp"

namespace brimtal::trusted_core {

namespace {

// The longest single wait; the loop then asks the timers again.
constexpr Clock::duration LONGEST_WAIT = std::chrono::hours(1);

// The page changes held for the interface that are due, the timers, then
// the flush.
Done after_turn(Core& core)
{
    TRY(send_due_page_updates(core));
    TRY(core.tick());
    return flush_outboxes(core);
}

// The timers' deadline, or the held page changes' when sooner.
Instant next_deadline(const Core& core)
{
    const Instant timers = core.next_deadline();
    const std::optional<Instant> changes = core.page_updates.next_due();
    return changes && *changes < timers ? *changes : timers;
}

} // namespace

std::optional<std::string> run_loop(Core& core, EventReceiver& events)
{
    while (true) {
        // The turn's time: the wait's start, and the time the channel's
        // lanes take their turns by.
        const Instant now = core.now();
        Clock::duration wait = next_deadline(core) - now;
        if (wait < Clock::duration::zero()) wait = Clock::duration::zero();
        if (wait > LONGEST_WAIT) wait = LONGEST_WAIT;
        auto event = events.receive(Clock::now() + wait, now);
        if (!event) {
            switch (event.error()) {
            case channel::ReceiveError::Disconnected:
                return std::nullopt;
            case channel::ReceiveError::TimedOut:
                if (auto turned = after_turn(core); !turned) return turned.error();
                continue;
            }
            std::unreachable();
        }
        const Handled handled = core.handle(std::move(*event));
        if (!handled) return handled.error();
        if (auto turned = after_turn(core); !turned) return turned.error();
        if (!*handled) return std::nullopt;
    }
}

} // namespace brimtal::trusted_core
