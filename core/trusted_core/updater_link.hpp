// The core's link to `brimtal-updater`: started through the broker when the
// installer's launcher runs this program and updates are on, asked once a
// day whether a newer version exists, told which version to download, and
// ended by kill and wait. Its input is written directly on the main thread
// (messages of at most 517 bytes); its output has a reader thread whose
// events carry the link's id.
#pragma once

#include "confine/broker/client.hpp"
#include "core/trusted_core/events.hpp"
#include "core/trusted_core/telling.hpp"
#include "core/trusted_core/update_status.hpp"
#include "update/wire.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brimtal::trusted_core {

// Starts the updater when updates are on, the launcher's state was read and
// none runs; "--proxy" and the proxy's address go with a proxy. A start
// failure is told (a request can bring it about again and again) and kept
// as the failure.
void start_updater(UpdateStatus& status, confine::broker::client::Broker& broker, bool updates,
    const std::optional<std::string>& proxy, const EventSender& events, UpdateClock::time_point now,
    Telling& telling);
// One message to the running updater; one that cannot be written stops it.
void tell_updater(UpdateStatus& status, const update::wire::ToUpdater& message);
// Takes the link out, closes its input, kills and waits for the updater.
void stop_updater(UpdateStatus& status);
// The updater's output ended, cleanly or with the reader's error text: it
// is ended and waited for, and the end is kept as the failure.
void on_updater_ended(UpdateStatus& status, const std::optional<std::string>& error);
// The offered version, if any, becomes the one downloading.
void download_offered(UpdateStatus& status);
// The timed work: the daily check, and once per run the healthy report to
// the launcher when the interface was ready in time and no helper failed.
void report_healthy(UpdateStatus& status, confine::broker::client::Broker* broker, UpdateClock::time_point now);

// True when an updater event comes from the running link.
[[nodiscard]] bool from_running_updater(const UpdateStatus& status, std::uint64_t id);

} // namespace brimtal::trusted_core
