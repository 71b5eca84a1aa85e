/*
 * Keeps the rules of the update record: when its timed work is due, which version may be offered
 * and whether this run can count as healthy. The updater's messages enter through apply, and
 * offer() derives the offered version afresh from the fields apply sets. deadline merges the daily
 * check with healthy_due into the one instant to wake at.
 */
#include "core/trusted_core/update_status.hpp"

#include "brimtal_base/overloaded.hpp"

#include <fmt/format.h>
#include <variant>

namespace brimtal::trusted_core {

namespace {

using Instant = UpdateClock::time_point;

using brimtal_base::Overloaded;

// `from + step`, or none when the addition would overflow.
std::optional<Instant> plus(Instant from, UpdateClock::duration step)
{
    // The step is taken from the maximum instead of added to `from`, so the test itself cannot
    // overflow for the positive steps used here.
    if (from.time_since_epoch() > UpdateClock::duration::max() - step) return std::nullopt;
    return from + step;
}

// The interface was ready soon enough after the start for the version to count as healthy.
bool ready_in_time(const UpdateStatus& status, Instant ready)
{
    const std::optional<Instant> limit = plus(status.started, HEALTHY_READY_LIMIT);
    // A limit beyond the clock's range cannot be missed. The bound is inclusive: ready exactly 30
    // s after the start still counts.
    return !limit || ready <= *limit;
}

} // namespace

std::optional<Instant> healthy_due(const UpdateStatus& status)
{
    // Once the report is made this gives none, so deadline() no longer wakes the core for it.
    if (status.healthy_reported || !status.settings_read || status.start_fault || !status.interface_ready)
        return std::nullopt;
    if (!ready_in_time(status, *status.interface_ready)) return std::nullopt;
    return plus(*status.interface_ready, HEALTHY_DELAY);
}

std::optional<Instant> UpdateStatus::deadline() const
{
    std::optional<Instant> earliest;
    if (updater && next_check) earliest = next_check;
    if (const std::optional<Instant> healthy = healthy_due(*this); healthy && (!earliest || *healthy < *earliest))
        earliest = healthy;
    return earliest;
}

void UpdateStatus::apply(const update::wire::FromUpdater& message, std::int64_t now_s)
{
    using update::wire::FromUpdater;
    std::visit(Overloaded {
                   [&](const FromUpdater::Checked& checked) {
                       newest = checked.newest;
                       last_check = now_s;
                       failure.reset();
                       const std::optional<update::version::Version> offered = offer();
                       // offer() already sees the `newest` set above. The comparison with
                       // `noticed` keeps a later check that finds the same version from announcing
                       // it twice.
                       if (offered && offered != noticed) {
                           noticed = offered;
                           notice_due = true;
                       }
                   },
                   [&](const FromUpdater::Staged& ready) {
                       // Only the version being downloaded can become staged. offer() leaves out
                       // both, so the version is not offered again when it passes from one field
                       // to the other.
                       if (downloading != ready.version) return;
                       downloading.reset();
                       staged = ready.version;
                       notice_due = false;
                   },
                   [&](const FromUpdater::Failed& failed) {
                       // With `downloading` empty, offer() can give the version again for another
                       // try; `noticed` is kept, so no second notice follows.
                       downloading.reset();
                       failure = failed.reason;
                   },
               },
        message.value);
}

std::optional<update::version::Version> UpdateStatus::offer() const
{
    if (!state || !newest) return std::nullopt;
    if (*newest <= state->running() || state->is_bad(*newest)) return std::nullopt;
    // `newest` holds a value here, so an empty `staged` or `downloading` never equals it.
    if (newest == staged || newest == downloading) return std::nullopt;
    return newest;
}

UpdateStatus read_launcher_state(confine::broker::client::Broker& broker, bool settings_read, Instant now)
{
    UpdateStatus status { .started = now, .settings_read = settings_read };
    // A refusal: no launcher of the installer started this program.
    const auto bytes = broker.update_state();
    if (!bytes) return status;
    auto state = update::state::State::parse(*bytes);
    if (!state)
        status.state_error = fmt::format("the launcher's state is not one: {}", state.error().display());
    else
        status.state = std::move(*state);
    return status;
}

void record_fault(UpdateStatus& status, std::string_view text)
{
    // A fault after the report changes nothing, as the version was already called healthy.
    if (status.healthy_reported || status.start_fault) return;
    status.start_fault = std::string(text);
}

} // namespace brimtal::trusted_core
