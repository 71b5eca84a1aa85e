/*
 * Carries a settings change through the core: settings::apply decides, an accepted change is
 * saved, the parts it concerns are told, and the page is sent again. The message in
 * core.settings_message links these steps, since a refusal or a failed save writes it and
 * send_settings puts it on the page. Only the active window gets the page at once; the others are
 * noted in pending_windows.
 */
#include "core/trusted_core/settings_requests.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/save_settings.hpp"
#include "core/trusted_core/settings.hpp"
#include "core/trusted_core/update_notices.hpp"
#include "core/trusted_core/updater_link.hpp"
#include "core/trusted_core/updates.hpp"
#include "protocol/interface/panels.hpp"
#include "protocol/text.hpp"

namespace brimtal::trusted_core {

namespace {

using protocol::interface::to_core::SettingChange;
namespace panels = protocol::interface::panels;

// A default message stands for no proxy. The host is cleaned and held to the wire's byte limit, so
// the page can show a shorter host than the settings hold.
protocol::interface::Proxy proxy_message(const std::optional<brimtal::settings::proxy::Proxy>& proxy)
{
    using Kind = protocol::interface::Proxy::Kind;
    if (!proxy) return {};
    return {
        .kind = proxy->kind == brimtal::settings::proxy::Kind::Http ? Kind::Http : Kind::Socks5,
        .host = protocol::text::clean(proxy->host, protocol::interface::MAX_PROXY_HOST_BYTES),
        .port = proxy->port,
    };
}

// The settings page, then the history page that shows beside it.
Done send_settings_pages(std::optional<ProcessHelper>& sound, Telling& telling,
    const brimtal::settings::Settings& settings, const std::optional<std::string>& settings_message)
{
    TRY(send_settings(sound, telling, settings, settings_message));
    // The history page is sent again with the history page's own work.
    return {};
}

// The active tab's channel without its page, when it has a current entry.
std::optional<std::string_view> active_channel_text(const session::Session& session)
{
    const session::tab::Tab* tab = session.active_tab();
    if (!tab || !tab->current_entry()) return std::nullopt;
    return tab->current_entry()->address.channel_text();
}

} // namespace

// A refusal returns early with its text on the page: nothing is saved, no other window is marked
// and no other part is told. After an accepted change the parts are chosen by the kind of change,
// not by whether the value differs, so picking the same cookie mode again still runs
// cookie_mode_changed.
Done change_setting(Core& core, const SettingChange& change)
{
    settings::Outcome outcome = settings::apply(core.settings, change, active_channel_text(core.session));
    if (auto* refused = std::get_if<settings::Refused>(&outcome)) {
        core.settings_message = std::move(refused->text);
        return send_settings_pages(core.sound, core, core.settings, core.settings_message);
    }
    // This notice goes out as a message of its own further down; settings_message is left to
    // refusals and failed saves.
    const std::optional<std::string> shown = std::move(std::get<settings::Accepted>(outcome).notice);
    // Cleared before the save, because save_settings writes it on failure; clearing it afterwards
    // would lose that message.
    core.settings_message.reset();
    save_settings(core.failed_saves, core.settings_message, core, core.settings, core.settings_folder);
    mark_other_windows(core.session.window_numbers(), core.session.window, core.pending_windows);

    if (std::holds_alternative<SettingChange::Cookies>(change.value))
        cookie_mode_changed(
            core.cookies, core.cookie_keeping, core, core.settings.cookies, core.settings_folder, core.now());
    if (const auto* updates = std::get_if<SettingChange::Updates>(&change.value)) {
        if (updates->on)
            launch_updater(core.update, core.broker.get(), core.settings, core.events, core.now(), core);
        else
            stop_updater(core.update);
        // A failed send leaves the function here, with the settings already saved and the updater
        // already started or stopped.
        TRY(update_notice(core.update, core, core.settings.updates));
    }
    if (shown) TRY(notice(core, Refusal::SettingNotice, *shown));
    if (std::holds_alternative<SettingChange::Remote>(change.value))
        TRY(core.send_to_window(ToInterface { remote_message(core.settings.remote) }));
    return send_settings_pages(core.sound, core, core.settings, core.settings_message);
}

Done send_settings(std::optional<ProcessHelper>& sound, Telling& telling, const brimtal::settings::Settings& settings,
    const std::optional<std::string>& settings_message)
{
    // The result of the write is dropped, so a failure towards the sound helper does not keep the
    // page from being sent.
    if (sound && sound->outbox)
        (void)protocol::sound::write_to_sound(*sound->outbox,
            protocol::sound::ToSound {
                protocol::sound::Sound { .enabled = settings.sound, .volume = settings.volume } });
    std::optional<std::string> message;
    // Cleans a copy and leaves the message set, so a later sending carries it again unless it was
    // cleared in between.
    if (settings_message) message = protocol::text::clean(*settings_message, panels::MAX_SETTINGS_NOTICE_BYTES);
    // The cookie mode is cast by its number, so CookieMode and cookies::Mode must number the same
    // modes alike.
    return telling.to_window(ToInterface { ToInterface::Settings {
        .home = protocol::text::clean(settings.home, panels::MAX_HOME_BYTES),
        .sound = settings.sound,
        .volume = settings.volume,
        .proxy = proxy_message(settings.proxy),
        .local_addresses = allowed_texts(settings.allow_local),
        .restore = settings.restore,
        .cookie_mode = static_cast<interface_types::settings::CookieMode>(settings.cookies),
        .notice = std::move(message),
    } });
}

// With windows 1, 2 and 3 and 2 active, 1 and 3 are added. As a set, pending holds a window once
// however many changes pass before it is selected; an active window already in it is not taken
// out.
void mark_other_windows(
    std::span<const std::uint32_t> windows, std::uint32_t active, std::set<std::uint32_t>& pending)
{
    for (const std::uint32_t window : windows)
        if (window != active) pending.insert(window);
}

} // namespace brimtal::trusted_core
