#include "core/trusted_core/core.hpp"

#include "brimtal_base/try.hpp"

namespace brimtal::trusted_core {

namespace {

// The longest single wait; the loop then asks the timers again.
constexpr Clock::duration LONGEST_WAIT = std::chrono::hours(1);

} // namespace

Done end_turn(Core& core)
{
    TRY(core.tick());
    return flush_outboxes(core);
}

std::optional<std::string> run_loop(Core& core, EventReceiver& events)
{
    while (true) {
        // The turn's time: the wait's start, and the time the channel's
        // lanes take their turns by.
        const Instant now = core.now();
        Clock::duration wait = core.next_deadline() - now;
        if (wait < Clock::duration::zero()) wait = Clock::duration::zero();
        if (wait > LONGEST_WAIT) wait = LONGEST_WAIT;
        auto event = events.receive(Clock::now() + wait, now);
        if (!event) {
            switch (event.error()) {
            case channel::ReceiveError::Disconnected:
                return std::nullopt;
            case channel::ReceiveError::TimedOut:
                if (auto turned = end_turn(core); !turned) return turned.error();
                continue;
            }
            std::unreachable();
        }
        const Handled handled = core.handle(std::move(*event));
        if (!handled) return handled.error();
        if (auto turned = end_turn(core); !turned) return turned.error();
        if (!*handled) return std::nullopt;
    }
}

} // namespace brimtal::trusted_core
