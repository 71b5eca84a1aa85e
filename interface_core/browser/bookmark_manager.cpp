// The bookmark manager: folders, search, the edit row for adding, naming,
// importing and changing, moving by dragging or through the move menu,
// removing with undo, sorting and exporting. The core owns the bookmarks;
// the manager turns presses, keys and the wheel into requests.
#include "interface_core/browser/browser.hpp"
#include "interface_core/white_space.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace interface_core::browser {

namespace {

using K = Key::Kind;
using R = KeyRole;
using B = output::BookmarkRequest;
using bookmarks::EditMode;
using bookmarks::RowKind;
using geometry::Point;

// Every request of the manager leaves through here; the B:: type passed in says which request it
// is.
template <typename Request> void push_bookmarks(Browser& browser, Request request)
{
    browser.push_output(Output::BookmarkRequest { { std::move(request) } });
}

// The editor of a field index; none for NO_FIELD.
editor::Editor* field_editor(Browser& browser, std::uint8_t field)
{
    // The pointer leads into the browser's own state and holds only as long as that Browser stays
    // in place.
    if (field == bookmarks::FIELD_SEARCH) return &browser.bookmarks.bookmark_search;
    if (field == bookmarks::FIELD_NAME) return &browser.bookmarks.bookmark_name;
    if (field == bookmarks::FIELD_ADDRESS) return &browser.bookmarks.bookmark_address;
    return nullptr;
}

// Closing or opening: no field, edit, move menu or drag survives.
void reset_manager(Browser& browser)
{
    // Goes through bookmark_unfocus instead of setting the field, so that Editing false is sent
    // when a field had the keyboard.
    browser.bookmark_unfocus();
    browser.bookmarks.bookmark_edit.reset();
    browser.bookmarks.bookmark_row_menu.reset();
    browser.bookmarks.bookmark_drag.reset();
}

// A first row moved by the wheel, within 0 and the pane's last row.
std::uint32_t wheeled(std::uint32_t first, std::uint32_t total, double pixels)
{
    // An empty list counts as having last row 0, which avoids wrapping below zero.
    const std::uint32_t last = total > 0 ? total - 1 : 0;
    // Only the sign of the distance matters; each call moves WHEEL_ROWS rows. With 3 rows, first 8
    // of 10 goes to 9, not 11. The sum is made in 64 bits so that it cannot wrap before it is
    // capped.
    if (pixels > 0)
        return first < last
            ? static_cast<std::uint32_t>(std::min<std::uint64_t>(last, std::uint64_t { first } + WHEEL_ROWS))
            : first;
    // Upwards, 5 becomes 2 and 2 becomes 0. A distance of 0 would land here too, which is why
    // bookmark_wheel returns before calling with it.
    return first > WHEEL_ROWS ? first - WHEEL_ROWS : 0;
}

// Where a dragged row lands: a folder under the pointer, else a row of the
// shown folder; elsewhere nothing.
void drop(Browser& browser, const bookmarks::Drag& drag, Point p)
{
    const bookmarks::BookmarksRegions& drawn = browser.bookmarks.bookmarks_regions;
    for (const bookmarks::FolderHit& chip : drawn.chips)
        if (geometry::contains(chip.rect, p)) {
            // A folder dropped on itself sends nothing, yet the drop ends here and is not tried on
            // the rows.
            if (chip.id != drag.id) push_bookmarks(browser, B::Move { drag.id, chip.id, B::AT_END });
            return;
        }
    // The shown folder is the last of the path, and calling back() on an empty path would be
    // undefined.
    if (!browser.bookmarks.bookmarks_view || browser.bookmarks.bookmarks_view->path.empty()) return;
    const std::uint32_t shown_folder = browser.bookmarks.bookmarks_view->path.back().number;
    for (std::size_t index = 0; index < drawn.items.size(); ++index)
        if (geometry::contains(drawn.items[index].row, p)) {
            // The index counts drawn rows, so the page's first row is added to get the place in
            // the folder: index 2 with first_item 40 is position 42. A position that reaches
            // AT_END is sent as AT_END.
            const std::uint64_t position
                = index + std::uint64_t { browser.bookmarks.bookmarks_view->first_item };
            push_bookmarks(browser,
                B::Move { drag.id, shown_folder,
                    position < B::AT_END ? static_cast<std::uint32_t>(position) : B::AT_END });
            return;
        }
}

// Presses on the manager's buttons and rows once the focus is dropped.
void press_controls(Browser& browser, Point p, std::uint8_t new_tab)
{
    const bookmarks::BookmarksRegions& drawn = browser.bookmarks.bookmarks_regions;
    // The edit row's rectangles come from the last frame, so they count only while an edit still
    // exists.
    if (browser.bookmarks.bookmark_edit && geometry::contains(drawn.cancel, p)) {
        browser.bookmarks.bookmark_edit.reset();
        return;
    }
    if (browser.bookmarks.bookmark_notice && geometry::contains(drawn.undo, p)) {
        // Cleared at once, without waiting for the core's next page, so a second press cannot send
        // Restore again for this notice.
        browser.bookmarks.bookmark_notice.reset();
        push_bookmarks(browser, B::Restore {});
        return;
    }
    // The id is 0 here and in the next two cases, since commit_bookmark_edit reads it only in mode
    // Change.
    if (geometry::contains(drawn.add_bookmark, p))
        return browser.start_bookmark_edit(EditMode::Add, 0, {}, {});
    if (geometry::contains(drawn.new_folder, p))
        return browser.start_bookmark_edit(EditMode::NewFolder, 0, {}, {});
    if (geometry::contains(drawn.import_file, p))
        return browser.start_bookmark_edit(EditMode::Import, 0, {}, {});
    if (geometry::contains(drawn.sort_by_name, p)) return push_bookmarks(browser, B::Sort {});
    if (geometry::contains(drawn.export_file, p)) return push_bookmarks(browser, B::Export {});
    for (const bookmarks::FolderHit& chip : drawn.chips)
        if (geometry::contains(chip.rect, p)) return push_bookmarks(browser, B::OpenFolder { chip.id });
    for (const bookmarks::ItemControls& row : drawn.items) {
        if (!geometry::contains(row.row, p)) continue;
        if (row.kind == RowKind::Plain) return;
        // The buttons are tested before the row is armed below; otherwise a press on one of them
        // would start a click or drag of the row.
        if (geometry::contains(row.remove, p)) return push_bookmarks(browser, B::Remove { row.id });
        if (geometry::contains(row.move, p)) {
            // Nothing is sent yet: the next bookmark_press picks the target or closes the menu.
            browser.bookmarks.bookmark_row_menu = row.id;
            return;
        }
        if (geometry::contains(row.edit, p)) {
            if (!browser.bookmarks.bookmarks_view) return;
            const auto& items = browser.bookmarks.bookmarks_view->items;
            // The row drawn last may be gone from a page that arrived since; the edit then does
            // not start.
            const auto item = std::ranges::find(items, row.id, &bookmarks::Item::number);
            if (item != items.end())
                browser.start_bookmark_edit(EditMode::Change, row.id, item->name, item->address);
            return;
        }
        // Only arms the row. bookmark_released decides by the distance moved whether this was a
        // click or a drag.
        browser.bookmarks.bookmark_drag = bookmarks::Drag { row.id, row.kind, p, new_tab != 0 };
        return;
    }
}

} // namespace

void Browser::set_bookmarks(bookmarks::Page page, std::uint64_t now_ms)
{
    // An unchanged text keeps its first time, so pages that repeat the notice do not prolong it.
    // This must come before the page is moved from below.
    if (page.undo_notice.empty()) {
        bookmarks.bookmark_notice.reset();
    } else if (!bookmarks.bookmark_notice || bookmarks.bookmark_notice->text != page.undo_notice) {
        bookmarks.bookmark_notice = bookmarks::Notice { page.undo_notice, now_ms };
    }
    bookmarks.bookmarks_view = std::move(page);
}

void Browser::toggle_bookmarks()
{
    // Settled once at the start, since the steps below depend on it and the flag itself is set
    // only after them.
    const bool opening = !bookmarks.bookmarks_open;
    if (opening) close_panels();
    reset_manager(*this);
    // Each opening starts with an empty search field; closing leaves the text in place.
    if (opening) bookmarks.bookmark_search.set_text({});
    bookmarks.bookmarks_open = opening;
    push_bookmarks(*this, B::Shown { bookmarks.bookmarks_open });
}

void Browser::bookmark_focus(std::uint8_t field)
{
    editor::Editor* editor = field_editor(*this, field);
    if (!editor) return;
    // Editing true is sent only when no field had the keyboard; moving from name to address sends
    // nothing.
    if (bookmarks.bookmarks_focus == bookmarks::NO_FIELD) push_output(Output::Editing { true });
    bookmarks.bookmarks_focus = field;
    editor->place(editor->text.size(), false);
}

void Browser::bookmark_unfocus()
{
    // Makes repeated calls harmless: Editing false goes out once for each time the focus is lost.
    if (bookmarks.bookmarks_focus == bookmarks::NO_FIELD) return;
    bookmarks.bookmarks_focus = bookmarks::NO_FIELD;
    push_output(Output::Editing { false });
}

void Browser::start_bookmark_edit(
    EditMode mode, std::uint32_t id, std::string_view name, std::string_view address)
{
    // The texts are set before the focus, because bookmark_focus places the caret by the length of
    // the text.
    bookmarks.bookmark_name.set_text(name);
    bookmarks.bookmark_address.set_text(address);
    bookmarks.bookmark_edit = bookmarks::Edit { mode, id };
    bookmark_focus(mode == EditMode::Import ? bookmarks::FIELD_ADDRESS : bookmarks::FIELD_NAME);
}

void Browser::commit_bookmark_edit()
{
    if (!bookmarks.bookmark_edit) return;
    // Copied because the edit is reset before its mode and id are used.
    const bookmarks::Edit edit = *bookmarks.bookmark_edit;
    std::string name = trimmed(bookmarks.bookmark_name);
    std::string address = trimmed(bookmarks.bookmark_address);
    // The row closes and Editing false goes out before the request. Nothing is checked here, so an
    // empty name or address is sent as it is.
    bookmarks.bookmark_edit.reset();
    bookmark_unfocus();
    switch (edit.mode) {
    case EditMode::Add:
        push_bookmarks(*this, B::Add { std::move(name), std::move(address) });
        return;
    case EditMode::NewFolder:
        push_bookmarks(*this, B::AddFolder { std::move(name) });
        return;
    case EditMode::Import:
        push_bookmarks(*this, B::Import { std::move(address) });
        return;
    case EditMode::Change:
        push_bookmarks(*this, B::Edit { edit.id, std::move(name), std::move(address) });
        return;
    }
    // Each mode returns above; a new EditMode needs its own case, since reaching this point is
    // undefined behaviour.
    std::unreachable();
}

Handled Browser::bookmark_keys(const Key& key, std::uint32_t modifiers)
{
    if (!bookmarks.bookmarks_open) return Handled::GoesOn;
    editor::Editor* field = field_editor(*this, bookmarks.bookmarks_focus);
    if (!field) {
        // Without a focused field only Escape is used. It drops the move menu together with the
        // edit or, when there is no edit, closes the manager.
        if (key.kind != K::Escape) return Handled::GoesOn;
        bookmarks.bookmark_row_menu.reset();
        if (bookmarks.bookmark_edit)
            bookmarks.bookmark_edit.reset();
        else
            toggle_bookmarks();
        return Handled::Used;
    }
    const bool in_search = bookmarks.bookmarks_focus == bookmarks::FIELD_SEARCH;
    switch (role_of(key.kind)) {
    case R::Enter:
        // The search was already sent as it was typed, so Enter merely leaves the field.
        if (in_search || !bookmarks.bookmark_edit)
            bookmark_unfocus();
        else
            commit_bookmark_edit();
        return Handled::Used;
    case R::Escape:
        bookmark_unfocus();
        // Escape in a name or address field also gives up the edit; in the search field it keeps
        // both the text and any open edit.
        if (!in_search) bookmarks.bookmark_edit.reset();
        return Handled::Used;
    case R::Tab:
        // Only Add and Change use both fields, so Tab switches between them there; in other cases
        // it is swallowed.
        if (!in_search && bookmarks.bookmark_edit
            && (bookmarks.bookmark_edit->mode == EditMode::Add
                || bookmarks.bookmark_edit->mode == EditMode::Change))
            bookmark_focus(bookmarks.bookmarks_focus == bookmarks::FIELD_NAME ? bookmarks::FIELD_ADDRESS
                                                                              : bookmarks::FIELD_NAME);
        return Handled::Used;
    case R::Edits:
        break;
    }
    // The text before the key is kept so that a key that only moves the caret sends no search.
    if (in_search) field_before.assign(field->text);
    edit_field(*field, key, modifiers & SHIFT);
    if (in_search && field->text != field_before) push_bookmarks(*this, B::Search { trimmed(*field) });
    return Handled::Used;
}

void Browser::bookmark_press(std::uint8_t new_tab)
{
    // With no known pointer position, a point outside the window stands in for it.
    const Point p = pointer.value_or(Point { -1, -1 });
    const bookmarks::BookmarksRegions& drawn = bookmarks.bookmarks_regions;
    // Copied before the reset, since any press closes the move menu, whether it hits a target or
    // not, and never reaches the controls beneath.
    const std::optional<std::uint32_t> menu_row = bookmarks.bookmark_row_menu;
    bookmarks.bookmark_row_menu.reset();
    if (menu_row) {
        for (const bookmarks::FolderHit& target : drawn.move_targets)
            if (geometry::contains(target.rect, p)) {
                push_bookmarks(*this, B::Move { *menu_row, target.id, B::AT_END });
                break;
            }
        return;
    }
    if (geometry::contains(drawn.close, p)) {
        toggle_bookmarks();
        return;
    }
    // The fields come before the unfocus below, so going from one to another does not send Editing
    // false and then true.
    if (geometry::contains(drawn.search, p)) return bookmark_focus(bookmarks::FIELD_SEARCH);
    if (bookmarks.bookmark_edit && geometry::contains(drawn.name, p))
        return bookmark_focus(bookmarks::FIELD_NAME);
    if (bookmarks.bookmark_edit && geometry::contains(drawn.address, p))
        return bookmark_focus(bookmarks::FIELD_ADDRESS);
    if (bookmarks.bookmark_edit && geometry::contains(drawn.save, p)) return commit_bookmark_edit();
    bookmark_unfocus();
    press_controls(*this, p, new_tab);
}

void Browser::bookmark_released()
{
    if (!bookmarks.bookmark_drag) return;
    const bookmarks::Drag drag = *bookmarks.bookmark_drag;
    bookmarks.bookmark_drag.reset();
    // Without a pointer position the press point is used, which makes the release a click.
    const Point p = pointer.value_or(drag.at);
    // More than DRAG_PIXELS along either axis makes a drag; exactly that many is still a click.
    const bool moved = std::abs(p.x - drag.at.x) > pointer::DRAG_PIXELS
        || std::abs(p.y - drag.at.y) > pointer::DRAG_PIXELS;
    if (moved) return drop(*this, drag, p);
    switch (drag.kind) {
    case RowKind::Folder:
        push_bookmarks(*this, B::OpenFolder { drag.id });
        return;
    case RowKind::Bookmark:
        push_bookmarks(*this, B::Open { drag.id, drag.new_tab });
        // Opening in the same tab closes the manager, after the Open request has gone out; a new
        // tab leaves it open.
        if (!drag.new_tab && bookmarks.bookmarks_open) toggle_bookmarks();
        return;
    case RowKind::Plain:
        return;
    }
    std::unreachable();
}

bool Browser::bookmark_wheel(double pixels)
{
    const Point p = pointer.value_or(Point { -1, -1 });
    if (!bookmarks.bookmarks_open || !geometry::contains(bookmarks.bookmarks_regions.panel, p)) return false;
    // Over the panel the wheel counts as used even with nothing to scroll, so what lies beneath
    // does not move.
    if (!bookmarks.bookmarks_view || pixels == 0) return true;
    // Starts from the page's current rows, as only one pane scrolls at a time: the folders under
    // the pointer, else the items.
    B::Window window { bookmarks.bookmarks_view->first_folder, bookmarks.bookmarks_view->first_item };
    if (geometry::contains(bookmarks.bookmarks_regions.folder_pane, p))
        window.first_folder_row
            = wheeled(window.first_folder_row, bookmarks.bookmarks_view->folder_total, pixels);
    else
        window.first_item_row = wheeled(window.first_item_row, bookmarks.bookmarks_view->item_total, pixels);
    // At either end of a list nothing changes and nothing is asked. The view is left alone until
    // the core's next page, so wheel steps made before it start from the same rows.
    if (window.first_folder_row != bookmarks.bookmarks_view->first_folder
        || window.first_item_row != bookmarks.bookmarks_view->first_item)
        push_bookmarks(*this, window);
    return true;
}

} // namespace interface_core::browser
