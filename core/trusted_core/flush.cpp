/*
 * Carries the core's messages out to the interface and its helpers. The send methods write into
 * outboxes, and flush_outboxes hands these over, deals with helpers that stopped reading and
 * starts a channel that still lacks its decoder. Messages for a window go through send_to_window,
 * which uses announced_window to tell the interface which window they concern. A failed write to
 * the interface is returned as an error, while a failure on the sound helper's side costs only the
 * sound.
 */
#include "core/trusted_core/core.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/bookmark_pages.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/settings_requests.hpp"
#include "core/trusted_core/showing.hpp"
#include "core/trusted_core/update_notices.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

namespace {

using protocol::interface::to_interface::write_to_interface;

} // namespace

// Hidden and docked places carry just their mode. The last branch takes every other kind of place,
// so a new kind without x and y fails to compile here.
ToInterface::Remote remote_message(const settings::RemotePlace& remote)
{
    return std::visit(
        [](const auto& place) -> ToInterface::Remote {
            using Place = std::decay_t<decltype(place)>;
            using interface_types::remote::Mode;
            if constexpr (std::is_same_v<Place, settings::RemotePlace::Hidden>)
                return { .mode = Mode::Hidden };
            else if constexpr (std::is_same_v<Place, settings::RemotePlace::Docked>)
                return { .mode = Mode::Docked };
            else
                return { .x = place.x, .y = place.y, .mode = Mode::Floating };
        },
        remote.place);
}

// The message is only written to the outbox; it leaves with the next hand-over.
Done Core::send_to_interface(const ToInterface& message)
{
    auto written = write_to_interface(*interface_outbox, message);
    if (!written) return std::unexpected(fmt::format("cannot write to the interface: {}", written.error().display()));
    return {};
}

// With window 2 announced and window 3 selected, WindowNumber 3 goes out before the message, and
// the next message for window 3 goes alone. announced_window changes only after that write
// succeeded, so a failed announcement isn't taken as made.
Done Core::send_to_window(const ToInterface& message)
{
    if (session.window != announced_window) {
        TRY(send_to_interface(ToInterface { ToInterface::WindowNumber { .window = session.window } }));
        announced_window = session.window;
    }
    return send_to_interface(message);
}

// Messages for decoders are delivered even when there is no sound helper; audio is then dropped.
// The outputs are moved from, so the caller can't use them again.
void Core::deliver_sound(std::span<SoundOutput> outputs)
{
    for (SoundOutput& output : outputs) {
        if (auto* for_decoder = std::get_if<hearing::ForDecoder>(&output)) {
            feed_decoder(channels, sleep, for_decoder->channel, std::move(for_decoder->message));
            continue;
        }
        if (!sound || !sound->outbox) continue;
        (void)protocol::sound::write_to_sound(
            *sound->outbox, protocol::sound::ToSound { std::move(std::get<protocol::sound::Audio>(output)) });
    }
}

// Giving the decoder up makes the channel count as settled in flush_outboxes, which would
// otherwise go on trying to start it.
void channel_start_failed(
    ChannelLifecycle& channels, Telling& telling, std::uint32_t channel, std::string_view text)
{
    telling.report_limited(Refusal::ChannelNotStarted, channel, ConsoleLevel::Error, text);
    channels.give_up_decoder(channel);
}

// Sends the selected window everything it shows, one part after another. The window leaves
// pending_windows first, and the first failed send ends the sequence.
Done send_window_state(Core& core)
{
    core.pending_windows.erase(core.session.window);
    TRY(send_settings(core.sound, core, core.settings, core.settings_message));
    TRY(update_notice(core.update, core, core.settings.updates));
    TRY(show_active_tab(core));
    TRY(send_bar(core.library, core.session.bookmarks, core.settings, core));
    return core.send_to_window(ToInterface { remote_message(core.settings.remote) });
}

// The interface's outbox is handed over after the helpers' so that what their failures tell the
// user leaves in the same flush.
Done flush_outboxes(Core& core)
{
    // The list is taken before the loop because closing channels changes what it was made from.
    const std::vector<std::uint32_t> stopped = decoders_not_reading(core.channels);
    if (!stopped.empty()) {
        const Instant now = core.now();
        for (const std::uint32_t channel : stopped) {
            close_channel(core, channel);
            TRY(watch_decoder(core.channels, core, channel, now));
        }
    }
    hand_over_fetchers(core.channels);
    // A failed hand-over to the keyboard is ignored, unlike the two below.
    if (auto& keyboard = core.keyboard_link.keyboard; keyboard && keyboard->outbox)
        (void)keyboard->outbox->hand_over();
    // The helper is dropped before the window is told, so later audio finds no outbox and is
    // skipped.
    if (core.sound && core.sound->outbox && !core.sound->outbox->hand_over()) {
        core.report(std::nullopt, ConsoleLevel::Error, "no sound: the sound helper stopped reading");
        drop_sound(core.sound);
        TRY(tell_no_sound(core));
    }
    // At most one channel is started in a flush: with 2 of 5 tabs settled, start_channel is called
    // once and the others wait for later flushes.
    if (auto handed = core.interface_outbox->hand_over(); !handed)
        return std::unexpected(fmt::format("cannot write to the interface: {}", handed.error().display()));
    // Reopen: a channel given up counts as if it had its decoder.
    if (settled_channels(core.channels) < core.session.tab_count()) return start_channel(core);
    return {};
}

} // namespace brimtal::trusted_core
