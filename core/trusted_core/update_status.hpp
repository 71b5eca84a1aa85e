// What the core knows of updates: the launcher's state, the updater link,
// the versions the updater offered, downloaded and staged, and the one-time
// report that the running version is healthy. The operations on the record
// itself live here; the link's starts, writes and stops in updater_link.hpp.
#pragma once

#include "confine/broker/client.hpp"
#include "update/state.hpp"
#include "update/version.hpp"
#include "update/wire.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brimtal::trusted_core {

using UpdateClock = std::chrono::steady_clock;

// The updater is asked for news this often while it runs.
inline constexpr std::chrono::seconds CHECK_PERIOD { 86'400 };
// The healthy report is made this long after the interface is ready.
inline constexpr std::chrono::seconds HEALTHY_DELAY { 2 };
// An interface first ready later than this after the start never makes
// the version healthy in this run: the start was too slow to count.
inline constexpr std::chrono::seconds HEALTHY_READY_LIMIT { 30 };

// The running updater: its process and its input, written directly.
struct UpdaterLink {
    confine::broker::client::Spawned child;
    std::uint64_t id = 0; // the stamp of its reader's events
};

struct UpdateStatus {
    std::optional<std::int64_t> last_check {}; // seconds since 1970 of the last Checked
    std::optional<update::state::State> state {};
    std::optional<std::string> state_error {}; // why the launcher's state was not one
    std::optional<UpdaterLink> updater {};
    std::uint64_t updater_serial = 0; // the last updater link's id
    // The last failure of a check, a download or the updater itself.
    std::optional<std::string> failure {};
    // The first helper failure before the healthy report; it withholds the report.
    std::optional<std::string> start_fault {};
    UpdateClock::time_point started {};
    // When the interface first reported a frame drawn; later reports change nothing.
    std::optional<UpdateClock::time_point> interface_ready {};
    bool settings_read = true; // the settings file was read without error at start
    bool healthy_reported = false;
    std::optional<UpdateClock::time_point> next_check {};
    std::optional<update::version::Version> newest {};
    std::optional<update::version::Version> downloading {};
    std::optional<update::version::Version> staged {};
    std::optional<update::version::Version> noticed {}; // last announced as available
    bool notice_due = false;                            // a new offer not announced yet

    // When the timed work is due: the daily check while an updater runs,
    // and the healthy report 2 s after the interface was ready.
    [[nodiscard]] std::optional<UpdateClock::time_point> deadline() const;
    // A message of the updater; `now_s` is seconds since 1970.
    void apply(const update::wire::FromUpdater& message, std::int64_t now_s);
    // The version the user may install: newer than the running one, not
    // bad, and not already downloading or staged.
    [[nodiscard]] std::optional<update::version::Version> offer() const;
};

// A new status from the launcher's state file. A broker that refuses (the
// program was not installed by the installer) leaves no state and no error.
[[nodiscard]] UpdateStatus read_launcher_state(
    confine::broker::client::Broker& broker, bool settings_read, UpdateClock::time_point now);

// The instant of the healthy report while one is still to be made: 2 s
// after the interface was ready, when that came in time, the settings were
// read and no helper failed.
[[nodiscard]] std::optional<UpdateClock::time_point> healthy_due(const UpdateStatus& status);

// Marks a helper failure before the healthy report; only the first counts.
void record_fault(UpdateStatus& status, std::string_view text);

} // namespace brimtal::trusted_core
