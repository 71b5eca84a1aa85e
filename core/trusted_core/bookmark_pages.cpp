// The bookmark manager, the star dialog, the bookmarks bar, and importing
// and exporting bookmark files.
#include "core/trusted_core/bookmark_pages.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/page.hpp"
#include "brimtal_base/try.hpp"
#include "core/address/address.hpp"
#include "core/calendar.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/save_settings.hpp"
#include "core/trusted_core/settings_requests.hpp"
#include "core/trusted_core/updates.hpp"
#include "protocol/decoder/bookmarks.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <utility>

namespace brimtal::trusted_core {

namespace {

namespace to_core = protocol::interface::to_core;
namespace panels = protocol::interface::panels;
using Request = to_core::BookmarkRequest;
using bookmarks::Id;

// A place past any folder's end.
constexpr std::size_t AT_END = std::numeric_limits<std::uint32_t>::max();

// Status texts can carry paths, item names and error messages, so each one is cleaned and held to
// the byte limit before it is kept for the page.
std::string status_text(std::string_view text)
{
    return protocol::text::clean(text, LIBRARY_STATUS_LIMIT_BYTES);
}

// Only records the text and sends nothing. The calling arm goes on to bookmarks_changed, which
// shows it beside the unchanged tree. A save that fails there replaces it.
void refused(LibraryState& state, bookmarks::Refusal refusal)
{
    state.bookmark_status = status_text(bookmarks::message(refusal));
}

// The id a row of the manager stands for, when that item still exists.
std::optional<Id> existing(
    const bookmarks::Bookmarks& tree, const RowMap<std::uint32_t>& rows, std::uint32_t row)
{
    // Row numbers come back from the interface and may be out of date: the number may be unknown,
    // or its item removed since the row was sent. Both give nothing, so callers may dereference
    // tree.item of the returned id without a check of their own.
    const std::uint32_t* id = rows.find(row);
    if (!id || !tree.item(*id)) return std::nullopt;
    return *id;
}

// New items go into the shown folder, or "Other bookmarks" while the page is hidden.
Id target_folder(const LibraryState& state)
{
    // Whether bookmark_search holds a value, not what text it holds, tells if the manager is
    // shown. An empty string means shown without a search.
    return state.bookmark_search ? state.bookmark_folder : bookmarks::OTHER;
}

// The names of the folders down to the item's own, joined by " / ".
std::string folder_path(const bookmarks::Bookmarks& tree, const bookmarks::Item& item)
{
    std::string joined;
    for (const Id id : tree.path(item.parent)) {
        const bookmarks::Item* folder = tree.item(id);
        if (!folder) break;
        // The separator goes in only once there is text before it, so folders A and B give "A / B"
        // with none at either end.
        if (!joined.empty()) joined.append(" / ");
        joined.append(folder->name);
    }
    return protocol::text::clean(joined, LIBRARY_NAME_LIMIT_BYTES);
}

std::vector<panels::ItemRow> bar_rows(
    const bookmarks::Bookmarks& tree, std::span<const Id> ids, RowMap<std::uint32_t>& rows)
{
    std::vector<panels::ItemRow> made;
    made.reserve(ids.size());
    // Ids without an item are passed over, so the result may be shorter than the list given. The
    // path stays empty because bar rows do not show one.
    for (const Id id : ids)
        if (const bookmarks::Item* item = tree.item(id)) made.push_back(bookmark_row(*item, {}, rows));
    return made;
}

bool names_page(std::string_view address)
{
    // An address that does not parse counts as naming no page.
    const auto parsed = address::parse(address);
    return parsed && parsed->page.has_value();
}

// The name the star gives the page in view: the channel's name (its host
// or file name, never its whole address), with the page number and its
// title when the channel lists one.
std::string star_name(const session::tab::Tab& tab, const session::tab::Entry& entry)
{
    // The title is used only when the page number maps to an index inside the title list and the
    // title there is present and not empty. The number is written as at least three hex digits, so
    // page 0x1F reads "01F". When a check fails, the name stands alone.
    const auto& record = tab.record;
    if (entry.address.page)
        if (const auto index = brimtal_base::page::page_index(*entry.address.page);
            index && *index < record.titles.size() && record.titles[*index] && !record.titles[*index]->empty())
            return protocol::text::clean(
                fmt::format("{} {:03X} {}", entry.address.name, *entry.address.page, *record.titles[*index]),
                LIBRARY_NAME_LIMIT_BYTES);
    return protocol::text::clean(entry.address.name, LIBRARY_NAME_LIMIT_BYTES);
}

// One arm for each kind of manager request, built afresh per request. The arms change the tree or
// the view state and then call bookmarks_changed, except where the page is hidden or a bookmark is
// opened. The field core must stay first, because the initialisers of state and tree read it.
struct ManagerArms {
    Core& core;
    LibraryState& state = core.library;
    bookmarks::Bookmarks& tree = core.session.bookmarks;

    Done operator()(const Request::Shown& shown) const
    {
        // Hiding drops the search value, which stops send_bookmarks_page from sending, and empties
        // the row map so that late requests with old row numbers find nothing. The tree is
        // untouched, so nothing is saved.
        if (!shown.shown) {
            state.bookmark_search.reset();
            state.bookmark_rows.clear();
            return {};
        }
        // The empty string marks the page as shown with no search. The view starts at the top of
        // the bar's folder, while bookmark_removed is left alone, so an undo is still on offer
        // after the page is closed and opened again.
        state.bookmark_search = std::string();
        state.bookmark_first_folder = 0;
        state.bookmark_first_item = 0;
        state.bookmark_folder = bookmarks::BAR;
        state.bookmark_status.clear();
        return bookmarks_changed(core);
    }
    Done operator()(const Request::OpenFolder& open) const
    {
        // The row may be from the path, the folder list or the items, since they share one map.
        // Opening a folder ends a search and goes to the top of its items, but keeps the position
        // in the folder list. A row that is no folder changes nothing.
        if (state.bookmark_search)
            if (const auto id = existing(tree, state.bookmark_rows, open.item);
                id && tree.item(*id)->is_folder()) {
                state.bookmark_search = std::string();
                state.bookmark_first_item = 0;
                state.bookmark_folder = *id;
            }
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Window& window) const
    {
        // The rows are stored as asked for, even past the end. send_bookmarks_page limits them
        // against the lists as they are when the page is built.
        if (state.bookmark_search) {
            state.bookmark_first_folder = window.first_folder_row;
            state.bookmark_first_item = window.first_item_row;
        }
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Search& search) const
    {
        // The results are a different list, so the old item position would mean nothing in it. An
        // empty text leads back to the contents of the open folder.
        if (state.bookmark_search) {
            state.bookmark_search = protocol::text::clean(search.text, LIBRARY_NAME_LIMIT_BYTES);
            state.bookmark_first_item = 0;
        }
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Open& open) const
    {
        const auto id = existing(tree, state.bookmark_rows, open.item);
        if (!id || !tree.item(*id)->address) return {};
        // Copied out of the tree, so the text stays valid whatever the call below does to the
        // bookmarks.
        const std::string address = *tree.item(*id)->address;
        return open_from_library(core, address, open.new_tab);
    }
    Done operator()(const Request::Edit& edit) const
    {
        // A row that no longer stands for an item is passed over without a status, and the page is
        // still sent again, which gives the interface current row numbers.
        if (const auto id = existing(tree, state.bookmark_rows, edit.item))
            if (auto edited = tree.edit(*id, edit.name, edit.address); !edited) refused(state, edited.error());
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Move& move) const
    {
        // Both rows are resolved before anything moves, so a move with either one gone leaves the
        // tree as it was.
        const auto id = existing(tree, state.bookmark_rows, move.item);
        const auto folder = existing(tree, state.bookmark_rows, move.folder);
        if (id && folder)
            if (auto moved = tree.move_to(*id, *folder, move.place); !moved) refused(state, moved.error());
        return bookmarks_changed(core);
    }
    Done operator()(const Request::AddFolder& add) const
    {
        if (auto added = tree.add_folder(target_folder(state), add.name); !added) refused(state, added.error());
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Add& add) const
    {
        if (auto added = tree.add(target_folder(state), add.name, add.address); !added)
            refused(state, added.error());
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Remove& remove) const
    {
        // Only the latest removal can be undone, as each one replaces the item kept before it.
        // When the tree removes nothing, the earlier undo and the status stay.
        if (const auto id = existing(tree, state.bookmark_rows, remove.item))
            if (std::optional<bookmarks::Removed> removed = tree.remove(*id)) {
                state.bookmark_status.clear();
                state.bookmark_removed = std::move(removed);
            }
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Restore&) const
    {
        // The kept item is taken out of the state before the attempt, so a second restore finds
        // nothing to do, and a refused one cannot be tried again.
        if (std::optional<bookmarks::Removed> removed = std::exchange(state.bookmark_removed, std::nullopt))
            if (auto restored = tree.restore(std::move(*removed)); !restored) refused(state, restored.error());
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Sort&) const
    {
        // Sorts the folder that new items would go into, which is the open one even while search
        // results are listed.
        tree.sort(target_folder(state));
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Import& import) const
    {
        // For another browser's file this text is provisional: on_bookmarks_read replaces it when
        // the decoder's result arrives.
        state.bookmark_status = status_text(import_file(import.path));
        return bookmarks_changed(core);
    }
    Done operator()(const Request::Export&) const
    {
        state.bookmark_status = status_text(export_file());
        return bookmarks_changed(core);
    }

    // Gives the status text for every outcome, failure or success. A file in this browser's own
    // format is merged into the tree before returning, while a Netscape-style file is handed to a
    // decoder and nothing is imported yet.
    std::string import_file(std::string_view path) const
    {
        if (!core.broker) return std::string(NOT_A_BOOKMARKS_FILE);
        // The path is passed as its raw bytes, with an explicit length and no text decoding. The
        // view borrows from path, which outlives the call.
        const auto* path_bytes = reinterpret_cast<const std::uint8_t*>(path.data());
        auto read = core.broker->read_source({ path_bytes, path.size() });
        // The broker's reason names nothing the user can act on here.
        if (!read) return std::string(NOT_A_BOOKMARKS_FILE);
        std::vector<std::uint8_t> bytes = std::move(*read);
        // Checked before the format is looked at, so the limit holds for both kinds of file.
        if (bytes.size() > bookmarks::FILE_LIMIT_BYTES) return std::string(TOO_LARGE_FOR_BOOKMARKS);
        // This test comes before the own-format reader, which does not fail on foreign lines but
        // counts them as dropped.
        if (protocol::decoder::bookmarks::is_netscape_bookmarks(bytes)) {
            auto started = read_foreign_bookmarks(*core.broker, std::move(bytes), core.events);
            if (!started) return fmt::format("Not imported: {}", started.error());
            return std::string(READING_FOREIGN);
        }
        const bookmarks::Loaded loaded = bookmarks::Bookmarks::read(protocol::text::decode_lossy(bytes));
        // A result of two items or fewer counts as holding no bookmarks, so an import needs at
        // least a third. on_bookmarks_read uses the same threshold.
        if (loaded.bookmarks.items.size() <= 2) return std::string(NOT_OWN_FORMAT);
        auto imported = tree.import(loaded.bookmarks);
        if (!imported) return bookmarks::message(imported.error());
        // Unreadable lines do not stop an import, they are only reported: 12 imported with 3
        // dropped reads "12 imported into Imported; 3 lines of the file were not bookmarks".
        if (loaded.dropped.count() != 0)
            return fmt::format("{} imported into Imported; {} lines of the file were not bookmarks", *imported,
                loaded.dropped.count());
        return fmt::format("{} imported into Imported", *imported);
    }

    std::string export_file() const
    {
        // The export goes beside the settings, so without a settings folder there is nowhere to
        // write it.
        if (!core.settings_folder) return std::string(NO_EXPORT_FOLDER);
        // The day passed to the export is the user's local one, worked out from the seconds and
        // the offset together. Near midnight it can differ from the day in UTC.
        const LocalNow now = local_now(core.broker.get(), core);
        const std::string day = calendar::day_text(calendar::local_day(now.seconds, now.offset));
        auto written = tree.export_to(*core.settings_folder, day);
        if (!written) return fmt::format("Not exported: {}", written.error().display(*core.settings_folder));
        return fmt::format("Exported to {}", written->string());
    }
};
// A request kind added without an arm here stops the build.
static_assert(brimtal_base::every_kind::HandlesEveryKind<ManagerArms, decltype(to_core::BookmarkRequest::value)>);

// Arms for the star dialog's requests. The item must be an existing bookmark, which
// on_star_request checks first, so the arms dereference tree.item(item) directly. They send
// nothing themselves: the caller runs bookmarks_changed afterwards, and clearing star_item is what
// hides the dialog.
struct StarArms {
    LibraryState& state;
    bookmarks::Bookmarks& tree;
    Id item;

    void operator()(const to_core::StarRequest::Save& save) const
    {
        (void)tree.edit(item, save.name, {});
        const std::uint32_t* folder = state.star_rows.find(save.folder);
        // Without the test for the same parent, saving just a new name would move the bookmark to
        // the end of its own folder.
        if (!folder || *folder == tree.item(item)->parent) return;
        // The folder is remembered only after the move succeeds, and on_star_pressed then puts the
        // next new bookmark there.
        if (tree.move_to(item, *folder, AT_END)) state.star_folder = *folder;
    }
    // Replaces an address that names a page with the text of its channel. A bookmark with no
    // address, or one that does not parse, is left as it is.
    void operator()(const to_core::StarRequest::WholeChannel&) const
    {
        const bookmarks::Item& bookmark = *tree.item(item);
        if (!bookmark.address) return;
        const auto parsed = address::parse(*bookmark.address);
        if (!parsed) return;
        // Copied first, because bookmark refers into the tree and the edit below writes to that
        // same item.
        const std::string name = bookmark.name;
        (void)tree.edit(item, name, parsed->channel_text());
    }
    // This removal is not put into bookmark_removed, so the manager's undo still stands for the
    // last removal made there.
    void operator()(const to_core::StarRequest::Remove&) const
    {
        (void)tree.remove(item);
        state.star_item.reset();
    }
    void operator()(const to_core::StarRequest::Done&) const { state.star_item.reset(); }
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<StarArms, decltype(to_core::StarRequest::value)>);

} // namespace

protocol::interface::panels::FolderRow folder_row(
    const bookmarks::Item& folder, std::uint32_t depth, RowMap<std::uint32_t>& rows)
{
    // The depth is limited before it is narrowed to eight bits: 300 becomes 255, where a plain
    // cast would wrap it to 44.
    return { .number = rows.add(folder.id),
        .depth = static_cast<std::uint8_t>(std::min<std::uint32_t>(depth, std::numeric_limits<std::uint8_t>::max())),
        .name = protocol::text::clean(folder.name, LIBRARY_NAME_LIMIT_BYTES) };
}

protocol::interface::panels::ItemRow bookmark_row(
    const bookmarks::Item& item, std::string path, RowMap<std::uint32_t>& rows)
{
    // The path is taken as it comes, so the caller must have cleaned it. folder_path does so, and
    // the bar passes an empty one.
    return { .number = rows.add(item.id),
        .folder = item.is_folder(),
        .name = protocol::text::clean(item.name, LIBRARY_NAME_LIMIT_BYTES),
        .address = item.address ? clamp_address(*item.address) : std::string(),
        .path = std::move(path) };
}

std::span<const bookmarks::Id> first_children(const bookmarks::Bookmarks& bookmarks, bookmarks::Id folder)
{
    // The result is a view, not a copy, so it must be used before the tree changes.
    const std::span<const Id> all = bookmarks.children_of(folder);
    return all.first(std::min(all.size(), BOOKMARK_PAGE_ROWS));
}

void save_bookmarks(const bookmarks::Bookmarks& bookmarks, LibraryState& state,
    const std::optional<std::filesystem::path>& folder, std::set<KeptFile>& failed_saves, Telling& telling)
{
    // With no settings folder the bookmarks live in memory only, and this counts neither as a
    // failed save nor as a successful one.
    if (!folder) return;
    if (auto saved = bookmarks.save(*folder); !saved) {
        save_failed(failed_saves, telling, KeptFile::Bookmarks,
            fmt::format("the bookmarks could not be written in {}: {}", folder->string(),
                saved.error().display(bookmarks::FILE_NAME)));
        // Overwrites whatever the request had put in the status. A successful save leaves the
        // status alone, so the request's own message reaches the page.
        state.bookmark_status = status_text(BOOKMARKS_NOT_SAVED);
        return;
    }
    save_succeeded(failed_saves, telling, KeptFile::Bookmarks);
}

// The save comes first and the manager page last, so a failed save is already in the status when
// the page is built. A failed save does not stop the updates, but the first failed send does, and
// the views after it are not sent.
Done bookmarks_changed(Core& core)
{
    save_bookmarks(core.session.bookmarks, core.library, core.settings_folder, core.failed_saves, core);
    // Only the current window is sent its views now. The others are noted in pending_windows.
    mark_other_windows(core.session.window_numbers(), core.session.window, core.pending_windows);
    TRY(core.send_to_window(ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) }));
    TRY(send_bar(core.library, core.session.bookmarks, core.settings, core));
    TRY(send_star(core.library, core.session.bookmarks, core));
    return send_bookmarks_page(core.library, core.session.bookmarks, core);
}

Done send_bookmarks_page(LibraryState& state, const bookmarks::Bookmarks& tree, Telling& telling)
{
    if (!state.bookmark_search) return {};
    // The open folder may have just been removed, itself or along with a folder above it. The view
    // then falls back to the bar's folder.
    if (!tree.item(state.bookmark_folder)) state.bookmark_folder = bookmarks::BAR;
    // Numbers from the page sent before stop working here. The path, the folder list and the items
    // all add to this one map, so a request can name a row from any of them.
    state.bookmark_rows.clear();

    panels::Bookmarks page;
    const std::vector<Id> path = tree.path(state.bookmark_folder);
    page.path.reserve(path.size());
    for (std::size_t depth = 0; depth < path.size(); ++depth)
        if (const bookmarks::Item* folder = tree.item(path[depth]))
            page.path.push_back(folder_row(*folder, static_cast<std::uint32_t>(depth), state.bookmark_rows));

    const std::vector<std::pair<Id, std::uint32_t>> folders = tree.folders();
    // The asked-for row is limited to the list's length, compared in 64 bits so that neither side
    // is narrowed. With 250 folders, row 200 gives the range 200 to 250, and row 400 becomes 250,
    // an empty range.
    const std::size_t first_folder
        = static_cast<std::size_t>(std::min<std::uint64_t>(state.bookmark_first_folder, folders.size()));
    // The subtraction cannot wrap, because first_folder is never above the size.
    const std::size_t folders_end = first_folder + std::min(BOOKMARK_PAGE_ROWS, folders.size() - first_folder);
    page.folders.reserve(folders_end - first_folder);
    for (std::size_t i = first_folder; i < folders_end; ++i)
        if (const bookmarks::Item* folder = tree.item(folders[i].first))
            page.folders.push_back(folder_row(*folder, folders[i].second, state.bookmark_rows));

    const bool searching = !state.bookmark_search->empty();
    // Owns the search results that items views below, so it has to live as long as items is in
    // use.
    std::vector<Id> found;
    std::span<const Id> items;
    if (searching) {
        found = tree.search(*state.bookmark_search);
        items = found;
    } else {
        items = tree.children_of(state.bookmark_folder);
    }
    // The same limiting as for the folders, over the search results or the open folder's children.
    const std::size_t first_item
        = static_cast<std::size_t>(std::min<std::uint64_t>(state.bookmark_first_item, items.size()));
    const std::size_t items_end = first_item + std::min(BOOKMARK_PAGE_ROWS, items.size() - first_item);
    page.items.reserve(items_end - first_item);
    // Search results can come from many folders, so each row then carries its folder path. In a
    // plain folder view the path is left empty.
    for (std::size_t i = first_item; i < items_end; ++i)
        if (const bookmarks::Item* item = tree.item(items[i]))
            page.items.push_back(
                bookmark_row(*item, searching ? folder_path(tree, *item) : std::string(), state.bookmark_rows));

    page.search = *state.bookmark_search;
    // The notice is sent with every page for as long as a removed item is kept, and goes once it
    // is restored.
    if (state.bookmark_removed) page.undo_notice = status_text(fmt::format("Removed {}", state.bookmark_removed->name));
    page.notice = state.bookmark_status;
    // The limited positions are sent back, not the ones asked for, along with the full list
    // lengths, so the interface learns where the window really lies.
    page.first_folder = saturated_u32(first_folder);
    page.folder_total = saturated_u32(folders.size());
    page.first_item = saturated_u32(first_item);
    page.item_total = saturated_u32(items.size());
    return telling.to_window(ToInterface { std::move(page) });
}

Done send_star(LibraryState& state, const bookmarks::Bookmarks& tree, Telling& telling)
{
    state.star_rows.clear();
    // The bookmark may have been removed elsewhere, for example in the manager, while the dialog
    // was open. Clearing star_item then keeps a later request from acting on it.
    const bookmarks::Item* bookmark = state.star_item ? tree.item(*state.star_item) : nullptr;
    if (!bookmark) {
        state.star_item.reset();
        return telling.to_window(ToInterface { panels::Star {} });
    }
    panels::Star star { .shown = true,
        .name = protocol::text::clean(bookmark->name, LIBRARY_NAME_LIMIT_BYTES),
        .folder = 0,
        .folders = {},
        .page = bookmark->address && names_page(*bookmark->address) };
    const std::vector<std::pair<Id, std::uint32_t>> folders = tree.folders();
    // The dialog has no paging, so folders past the first BOOKMARK_PAGE_ROWS are not listed. If
    // the bookmark's own folder is among those, star.folder keeps its 0.
    const std::size_t count = std::min(folders.size(), BOOKMARK_PAGE_ROWS);
    star.folders.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (const bookmarks::Item* folder = tree.item(folders[i].first)) {
            star.folders.push_back(folder_row(*folder, folders[i].second, state.star_rows));
            if (folder->id == bookmark->parent) star.folder = star.folders.back().number;
        }
    return telling.to_window(ToInterface { std::move(star) });
}

Done send_bar(LibraryState& state, const bookmarks::Bookmarks& tree, const settings::Settings& settings,
    Telling& telling)
{
    // Cleared even when the bar is hidden, so row numbers from an earlier bar no longer find
    // anything.
    state.bar_rows.clear();
    panels::Bar bar { .shown = settings.bar, .entries = {}, .open = std::nullopt };
    if (settings.bar) {
        bar.entries = bar_rows(tree, first_children(tree, bookmarks::BAR), state.bar_rows);
        // An open folder that has been removed since is simply not shown. The bar goes out without
        // a menu.
        const bookmarks::Item* open = state.bar_open_folder ? tree.item(*state.bar_open_folder) : nullptr;
        if (open && open->is_folder()) {
            // The menu's folder and entries are numbered in the same map as the bar's own, so the
            // bar requests can name rows of either.
            const std::uint32_t row = state.bar_rows.add(open->id);
            bar.open = panels::OpenFolder { .folder = row,
                .entries = bar_rows(tree, first_children(tree, open->id), state.bar_rows) };
        }
    }
    return telling.to_window(ToInterface { std::move(bar) });
}

Done on_bookmark_request(Core& core, protocol::interface::to_core::BookmarkRequest&& request)
{
    return std::visit(ManagerArms { core }, request.value);
}

Done on_star_request(Core& core, protocol::interface::to_core::StarRequest&& request)
{
    LibraryState& state = core.library;
    const bookmarks::Item* bookmark
        = state.star_item ? core.session.bookmarks.item(*state.star_item) : nullptr;
    // This check is what StarArms relies on. When it fails the tree has not changed, so only the
    // hidden dialog is sent and nothing is saved.
    if (!bookmark || bookmark->is_folder()) {
        state.star_item.reset();
        return send_star(state, core.session.bookmarks, core);
    }
    std::visit(StarArms { state, core.session.bookmarks, bookmark->id }, request.value);
    return bookmarks_changed(core);
}

Done on_bar_request(Core& core, const protocol::interface::to_core::BarRequest& request)
{
    using Bar = to_core::BarRequest;
    LibraryState& state = core.library;
    return std::visit(brimtal_base::Overloaded {
                          [&](const Bar::Shown& shown) -> Done {
                              // This changes a setting and not the tree, so it saves the settings
                              // and sends just the bar, without going through bookmarks_changed.
                              core.settings.bar = shown.shown;
                              save_settings(
                                  core.failed_saves, core.settings_message, core, core.settings, core.settings_folder);
                              // Every other window shows the bar as it is now when it is next selected.
                              mark_other_windows(
                                  core.session.window_numbers(), core.session.window, core.pending_windows);
                              return send_bar(state, core.session.bookmarks, core.settings, core);
                          },
                          [&](const Bar::Folder& folder) -> Done {
                              // No item, or a row that is no longer known, closes the menu.
                              const std::uint32_t* id = folder.item ? state.bar_rows.find(*folder.item) : nullptr;
                              state.bar_open_folder = id ? std::optional<std::uint32_t>(*id) : std::nullopt;
                              return send_bar(state, core.session.bookmarks, core.settings, core);
                          },
                          [&](const Bar::Open& open) -> Done {
                              state.bar_open_folder.reset();
                              // The row must be looked up before send_bar, which clears bar_rows
                              // and numbers everything anew. Afterwards the same number could
                              // stand for another item.
                              const std::uint32_t* id = state.bar_rows.find(open.item);
                              const bookmarks::Item* item = id ? core.session.bookmarks.item(*id) : nullptr;
                              TRY(send_bar(state, core.session.bookmarks, core.settings, core));
                              // A folder has no address, so opening one ends here with the menu
                              // closed.
                              if (!item || !item->address) return {};
                              const std::string address = *item->address;
                              return open_from_library(core, address, open.new_tab);
                          },
                      },
        request.value);
}

Done on_star_pressed(Core& core)
{
    const session::tab::Tab* tab = core.session.active_tab();
    if (!tab) return {};
    const session::tab::Entry* entry = tab->current_entry();
    if (!entry) return {};
    LibraryState& state = core.library;
    bookmarks::Bookmarks& tree = core.session.bookmarks;
    // An address that is already bookmarked is not added twice: the dialog opens on the existing
    // bookmark, and with the tree unchanged nothing is saved.
    if (const std::optional<Id> found = tree.find(entry->address.text)) {
        state.star_item = *found;
        return send_star(state, core.session.bookmarks, core);
    }
    const std::string name = star_name(*tab, *entry);
    // The folder last chosen in the dialog may have been removed since, in which case the bookmark
    // goes into the fallback folder.
    const bookmarks::Item* chosen = state.star_folder ? tree.item(*state.star_folder) : nullptr;
    const Id folder = chosen && chosen->is_folder() ? chosen->id : bookmarks::OTHER;
    const std::string address = entry->address.text;
    auto added = tree.add(folder, name, address);
    // A refusal is told as a notice instead of a manager status, since the manager page may not be
    // shown. The dialog does not open.
    if (!added) return notice(core, Refusal::StarRefused, bookmarks::message(added.error()));
    // Set before bookmarks_changed, whose send_star then opens the dialog on the new bookmark.
    state.star_item = *added;
    return bookmarks_changed(core);
}

// Finishes the import that import_file handed to the decoder, and replaces its provisional status
// with the outcome. The bookmarks are first built into a tree of their own and then merged in one
// call.
Done on_bookmarks_read(Core& core, BookmarkReading&& reading)
{
    LibraryState& state = core.library;
    if (!reading) {
        state.bookmark_status = status_text(fmt::format("Not imported: {}", reading.error()));
        return bookmarks_changed(core);
    }
    const bookmarks::FromEntries built = bookmarks::Bookmarks::from_entries(reading->entries);
    // Adds the entries skipped while building the tree to the count the reading reports. The sum
    // is made in 64 bits so it cannot wrap at 32, then capped at 4294967295.
    const std::uint64_t left_out = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(built.skipped) + reading->count, std::numeric_limits<std::uint32_t>::max());
    std::string status;
    // Tested before the import, so a file with nothing usable leaves the tree untouched and gets
    // its own message.
    if (built.bookmarks.items.size() <= 2) {
        status = NONE_TO_OPEN;
    } else if (auto imported = core.session.bookmarks.import(built.bookmarks); !imported) {
        status = bookmarks::message(imported.error());
    } else if (left_out != 0) {
        status = fmt::format(
            "{} imported into Imported; {}, left out, not channel addresses or too deep", *imported, left_out);
    } else {
        status = fmt::format("{} imported into Imported", *imported);
    }
    state.bookmark_status = status_text(status);
    return bookmarks_changed(core);
}

} // namespace brimtal::trusted_core
