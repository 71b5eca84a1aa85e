// Recording a tab's visit in the history once its page had the chance to
// arrive, so that the row keeps the page's own title.
#include "brimtal_base/try.hpp"
#include "core/calendar.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/showing.hpp"
#include "interface_types/channel.hpp"

#include <fmt/format.h>
#include <utility>

namespace brimtal::trusted_core {

namespace {

// The page's own title when the channel has one for it, else none: an
// address is never given as a title (the panels show titles in capitals,
// and the row shows its address beside it).
std::string visit_title(const session::tab::Tab& tab, const session::tab::Entry& entry)
{
    if (entry.address.page)
        if (const auto index = interface_types::channel::page_index(*entry.address.page);
            index && *index < tab.record.titles.size())
            if (const std::optional<std::string>& title = tab.record.titles[*index]; title && !title->empty())
                return *title;
    return {};
}

// Appends the visit's line to history.txt, rewriting the whole file once it
// holds more than twice as many lines as rows.
void keep_visit(history::History& history, const std::optional<std::filesystem::path>& settings_folder,
    std::set<KeptFile>& failed_saves, Telling& telling, std::string_view line)
{
    if (!settings_folder) return;
    const std::filesystem::path& folder = *settings_folder;
    // After a failed write the file lacks visits: it is written whole.
    if (failed_saves.contains(KeptFile::History)) {
        save_history(history, settings_folder, failed_saves, telling);
        return;
    }
    if (auto appended = history::History::append(folder, line); !appended) {
        save_failed(failed_saves, telling, KeptFile::History,
            fmt::format("history could not be written in {}: {}", folder.string(),
                appended.error().display(history::FILE_NAME)));
        return;
    }
    if (history.lines > 2 * static_cast<std::uint64_t>(history.rows.size()))
        save_history(history, settings_folder, failed_saves, telling);
}

} // namespace

Done record_visit(Core& core, std::size_t tab_index)
{
    if (tab_index >= core.session.tabs.size()) return {};
    session::tab::Tab& tab = core.session.tabs[tab_index];
    const session::tab::VisitKind kind = std::exchange(tab.visit_kind, session::tab::VisitKind::Recorded);
    if (kind == session::tab::VisitKind::Recorded) return {};
    if (tab.current >= tab.entries.size()) return {};
    session::tab::Entry& entry = tab.entries[tab.current];
    std::string title = visit_title(tab, entry);
    if (entry.title != title) {
        entry.title = title;
        core.session.note_change();
    }
    if (tab.is_private || entry.address.is_start_page()) return {};

    const LocalNow now = local_now(core.broker.get(), core);
    daily_expiry(core.history, core.library, core.settings_folder, core.failed_saves, core,
        calendar::local_day(now.seconds, now.offset));
    const history::Visit visit {
        .address = entry.address.text,
        .channel_title = entry.address.name,
        .title = std::move(title),
        .typed = kind == session::tab::VisitKind::Typed,
        .reload = tab.reloaded,
    };
    if (const std::optional<std::string> line = core.history.record(visit, now.seconds, now.offset))
        keep_visit(core.history, core.settings_folder, core.failed_saves, core, *line);
    return send_history_page(core.library, core.history, core.session, core.broker.get(), core);
}

Done record_ready_visits(Core& core)
{
    for (const std::size_t index : visit_candidates(core.session.tabs))
        TRY(record_visit(core, index));
    return {};
}

} // namespace brimtal::trusted_core
