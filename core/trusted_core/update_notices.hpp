// What the user sees of updates: the settings page's line with the running
// version and the offered one, the "is available" notice once per offered
// version, and the updater started from the core's start or the settings.
#pragma once

#include "core/trusted_core/core.hpp"

#include <string>
#include <string_view>

namespace brimtal::trusted_core {

// This program's own version, shown when no launcher state names the running one.
[[nodiscard]] std::string own_version_text();

// The settings page's line about updates.
[[nodiscard]] std::string update_text(const UpdateStatus& status);

// Announces a new offer once, then sends the active window the update line
// with the settings' switch for automatic updates (`updates`); the error is
// a failed write to the interface.
[[nodiscard]] Done update_notice(UpdateStatus& status, Telling& telling, bool updates);

// Starts the updater under the settings' switch and proxy, when there is a
// broker (none only in tests); its reader sends its events, and a start
// failure is told through `telling`.
void launch_updater(UpdateStatus& status, Broker* broker, const settings::Settings& settings,
    const EventSender& events, Instant now, Telling& telling);

} // namespace brimtal::trusted_core
