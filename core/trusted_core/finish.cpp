/*
 * Brings a run of the core to its end in a fixed order: state is saved first, then the helpers are
 * stopped, and the interface gets its end message last. A window geometry still waiting is put
 * into the session before keep_session runs, or the session would be saved without it. Fetchers
 * stop before decoders, and both before the sound helper and the updater. Failed writes are
 * ignored here, so one failure doesn't keep the later steps from running.
 */
#include "core/trusted_core/bookmark_pages.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/save_settings.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/updater_link.hpp"
#include "core/trusted_core/session_keeping.hpp"

namespace brimtal::trusted_core {

void finish(Core core)
{
    // The geometry may belong to a window other than the selected one, so that window is selected
    // for the change and the noted one is selected again before the save. If it can't be selected,
    // the geometry is dropped.
    if (core.pending_geometry) {
        const PendingGeometry pending = *core.pending_geometry;
        core.pending_geometry.reset();
        const std::uint32_t noted = core.session.window;
        if (core.session.select_window(pending.window)) {
            if (core.session.geometry != pending.geometry) core.session.note_change();
            core.session.geometry = pending.geometry;
            (void)core.session.select_window(noted);
        }
    }
    // The last changes, and whatever could not be saved before.
    keep_session(
        core.kept_session, core.kept_session_changes, core.failed_saves, core, core.session, core.settings_folder);
    // Settings, bookmarks and history are written here only when an earlier save failed; otherwise
    // they are left alone.
    if (core.failed_saves.contains(KeptFile::Settings))
        save_settings(core.failed_saves, core.settings_message, core, core.settings, core.settings_folder);
    if (core.failed_saves.contains(KeptFile::Bookmarks))
        save_bookmarks(core.session.bookmarks, core.library, core.settings_folder, core.failed_saves, core);
    if (core.failed_saves.contains(KeptFile::History))
        save_history(core.history, core.settings_folder, core.failed_saves, core);
    cookies_at_exit(core.cookies, core.cookie_keeping, core.failed_saves, core, core.settings_folder);

    for (auto& [channel, fetcher] : core.channels.take_all_fetchers())
        stop_fetcher(std::move(fetcher));
    auto decoders = core.channels.take_all_decoders();
    for (auto& [channel, decoder] : decoders)
        stop_decoder(std::move(decoder));
    decoders.clear();

    if (core.sound) {
        ProcessHelper sound = std::move(*core.sound);
        core.sound.reset();
        // Quit has to be handed over before the outbox is dropped, and the outbox goes before the
        // helper is stopped.
        if (sound.outbox) {
            (void)protocol::sound::write_to_sound(*sound.outbox, protocol::sound::ToSound { protocol::sound::Quit {} });
            (void)sound.outbox->hand_over();
            sound.outbox.reset();
        }
        stop_helper(sound.child);
    }

    stop_updater(core.update);

    (void)core.send_to_interface(ToInterface { ToInterface::End {} });
    (void)core.interface_outbox->hand_over();
    // The rest goes with the core: the interface's writer ends once it has written the end.
}

} // namespace brimtal::trusted_core
