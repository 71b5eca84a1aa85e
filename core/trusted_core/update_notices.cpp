/*
 * Builds what the active window is told about updates and passes the settings on to the updater's
 * start. update_notice turns the status record into up to two messages: the announcement of an
 * offer, then the settings line, which goes out whether or not there is an offer. The announcement
 * depends on notice_due, which UpdateStatus::apply raises for a newly offered version and
 * update_notice lowers.
 */
#include "core/trusted_core/update_notices.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/updater_link.hpp"
#include "core/trusted_core/updates.hpp"
#include "protocol/interface/panels.hpp"
#include "protocol/text.hpp"
#include "update/mark.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

namespace {

// The version of this build, as its version mark names it.
constexpr std::string_view OWN_VERSION = "0.1.0";

} // namespace

std::string own_version_text()
{
    const auto own = update::mark::own(update::mark::own_mark_bytes());
    return own ? own->display() : std::string(OWN_VERSION);
}

std::string update_text(const UpdateStatus& status)
{
    if (status.state) return "This build carries no update keys, so it does not update itself";
    if (status.state_error) return fmt::format("Updates unavailable: {}", *status.state_error);
    return "This copy was not installed by the installer, so it does not update itself";
}

Done update_notice(UpdateStatus& status, Telling& telling, bool updates)
{
    // The flag stays raised while offer() gives nothing. It is lowered before the write, so a
    // notice whose write fails is not announced again by the next call.
    if (status.notice_due) {
        if (const std::optional<update::version::Version> offered = status.offer()) {
            status.notice_due = false;
            TRY(notice(telling, fmt::format("Brimtal {} is available: Install it in Settings", *offered)));
        }
    }
    const std::optional<update::version::Version> offered = status.offer();
    // The text can carry a parse error of the launcher's state, so it is cleaned and held to the
    // interface's limit before it is sent.
    ToInterface::Update message {
        .version = status.state ? status.state->running().display() : own_version_text(),
        .text
        = protocol::text::clean(update_text(status), protocol::interface::panels::MAX_UPDATE_TEXT_BYTES),
        .offered = offered ? std::optional(offered->display()) : std::nullopt,
        .automatic = updates,
    };
    return telling.to_window(ToInterface { std::move(message) });
}

void launch_updater(UpdateStatus& status, Broker* broker, const settings::Settings& settings,
    const EventSender& events, Instant now, Telling& telling)
{
    if (!broker) return;
    std::optional<std::string> proxy;
    if (settings.proxy) proxy = settings.proxy->url();
    start_updater(status, *broker, settings.updates, proxy, events, now, telling);
}

} // namespace brimtal::trusted_core
