/*
 * Runs at most one updater process, whose link in status.updater is what the other calls go by.
 * start_updater fills it and sends the first Check; tell_updater writes to it and, when a message
 * cannot be encoded or written, ends it through stop_updater. The end of the updater's output
 * leads to the same stop. A caller must therefore look at status.updater again after each message
 * it sends.
 */
#include "core/trusted_core/updater_link.hpp"

#include "confine/unix/descriptors.hpp"
#include "core/trusted_core/children.hpp"
#include "core/trusted_core/readers.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <vector>

namespace brimtal::trusted_core {

namespace {

using Instant = UpdateClock::time_point;

// The next daily check after `now`; none when the clock cannot count that far.
std::optional<Instant> next_day(Instant now)
{
    if (now.time_since_epoch() > UpdateClock::duration::max() - CHECK_PERIOD) return std::nullopt;
    return now + CHECK_PERIOD;
}

void report_to_launcher(const UpdateStatus& status, confine::broker::client::Broker* broker)
{
    if (!broker || !status.state) return;
    if (auto told = broker->healthy(); !told)
        fmt::print(stderr, "brimtal: the launcher was not told the version is healthy: {}\n", told.error());
    else
        fmt::print(stderr, "brimtal: the version is healthy\n");
}

} // namespace

void start_updater(UpdateStatus& status, confine::broker::client::Broker& broker, bool updates,
    const std::optional<std::string>& proxy, const EventSender& events, Instant now, Telling& telling)
{
    if (!updates || !status.state || status.updater) return;
    std::vector<std::string> arguments;
    if (proxy) arguments = { "--proxy", *proxy };
    auto spawned = broker.spawn(Program::Updater, arguments, false);
    if (!spawned) {
        const std::string text = spawned.error().display();
        telling.report_limited(Refusal::UpdaterNotStarted, std::nullopt, ConsoleLevel::Error,
            fmt::format("the updater cannot start: {}", text));
        status.failure = text;
        return;
    }
    confine::broker::client::Spawned child = std::move(*spawned);
    if (!child.stdin_fd.is_open() || !child.stdout_fd.is_open()) {
        // Nothing can be said to it or heard from it: closed, ended and waited for.
        child.stdin_fd.reset();
        child.stdout_fd.reset();
        stop_helper(child);
        return;
    }
    // Ids count up from 1 and are not reused, so an event still queued from a stopped link carries
    // an older id and from_running_updater turns it down.
    const std::uint64_t id = ++status.updater_serial;
    // The output goes to the reader before the child moves into the link; the link keeps only the
    // input for writing.
    read_updater(child.stdout_fd.release(), events, id);
    // The link must be in the record before the Check, since tell_updater writes through it.
    status.updater = UpdaterLink { .child = std::move(child), .id = id };
    tell_updater(status, update::wire::ToUpdater { update::wire::ToUpdater::Check {} });
    // A Check that could not be written has already stopped the link, and then no daily check may
    // be set.
    if (status.updater) status.next_check = next_day(now);
}

void tell_updater(UpdateStatus& status, const update::wire::ToUpdater& message)
{
    if (!status.updater) return;
    const auto frame = update::wire::encode_to_updater(message);
    std::string problem;
    if (!frame)
        problem = frame.error().display();
    else if (auto written = confine::unix::descriptors::write_all(status.updater->child.stdin_fd.get(), *frame);
        !written)
        problem = written.error().display();
    else
        return;
    fmt::print(stderr, "brimtal: cannot reach the updater: {}\n", problem);
    stop_updater(status);
}

void stop_updater(UpdateStatus& status)
{
    status.next_check.reset();
    if (!status.updater) return;
    // The link is taken out first, so the record shows no updater by the time its input is closed
    // and the process is waited for.
    UpdaterLink link = std::move(*status.updater);
    status.updater.reset();
    link.child.stdin_fd.reset();
    stop_helper(link.child);
}

void on_updater_ended(UpdateStatus& status, const std::optional<std::string>& error)
{
    if (error) fmt::print(stderr, "brimtal: the updater ended: {}\n", *error);
    // Its output has ended, but the process may live on: it is ended and waited for.
    stop_updater(status);
    // A clean end counts as a failure too, since the updater is expected to run until it is
    // stopped.
    status.failure = error.value_or("the updater ended");
}

void download_offered(UpdateStatus& status)
{
    const std::optional<update::version::Version> offered = status.offer();
    if (!offered) return;
    // From here offer() gives none for this version, so a second request during the download sends
    // nothing.
    status.downloading = offered;
    status.notice_due = false;
    tell_updater(status, update::wire::ToUpdater { update::wire::ToUpdater::Download { *offered } });
}

void report_healthy(UpdateStatus& status, confine::broker::client::Broker* broker, Instant now)
{
    if (status.next_check && now >= *status.next_check && status.updater) {
        // Set before the Check is sent: a failed write stops the updater and clears next_check,
        // and setting it afterwards would leave a check due without an updater. The day counts
        // from `now`, so a call three days late sends one Check, not three.
        status.next_check = next_day(now);
        tell_updater(status, update::wire::ToUpdater { update::wire::ToUpdater::Check {} });
    }
    const std::optional<Instant> due = healthy_due(status);
    if (!due || now < *due) return;
    // Set whatever the launcher answers, so a report that fails is not repeated at every later
    // call.
    status.healthy_reported = true;
    report_to_launcher(status, broker);
}

bool from_running_updater(const UpdateStatus& status, std::uint64_t id)
{
    return status.updater && status.updater->id == id;
}

} // namespace brimtal::trusted_core
