// The keyboard focus among a window's text fields, and the address field:
// starting and ending editing, its keys and the core's suggestions.
#include "interface_core/browser/browser.hpp"
#include "interface_core/white_space.hpp"

#include <algorithm>
#include <cctype>

namespace interface_core::browser {

namespace {

using K = Key::Kind;

// Works byte by byte, so the result has the same length as the input and offsets into one fit the
// other.
std::string lower_ascii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool suggestions_shown(const Browser& browser)
{
    return browser.suggestions && !browser.suggestions->rows.empty();
}

// Drops the suggestions and ends editing, pushing Editing 0 when it was on.
void end_editing(Browser& browser)
{
    // The choice, the rows and the refusal are dropped even when editing is already off; only the
    // output depends on a change from on to off.
    browser.address_field.suggestion_chosen = false;
    browser.suggestions.reset();
    browser.address_field.refusal.clear();
    if (!browser.address_field.editing) return;
    browser.address_field.editing = false;
    browser.push_output(Output::Editing { false });
}

// In UTF-8 each byte of a character after its first has the form 10xxxxxx: "é" is C3 A9, and A9 &
// C0 gives 80.
bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

// The order of the checks is the priority: the first open panel with a focused field wins. The
// address field comes last, so it can still be in editing while another field is the focused one.
// Null when no field has the focus.
editor::Editor* Browser::focused_editor()
{
    if (star.star_open && star.star_name_focus) return &star.star_name;
    if (history.history_open && history.history_search_focus) return &history.history_search;
    if (cookies_panel_open() && cookies_tab.cookie_search_focus) return &cookies_tab.cookie_search;
    if (console.open && console.search_focus) return &console.search;
    if (bookmarks.bookmarks_open) {
        if (bookmarks.bookmarks_focus == bookmarks::FIELD_SEARCH) return &bookmarks.bookmark_search;
        if (bookmarks.bookmarks_focus == bookmarks::FIELD_NAME) return &bookmarks.bookmark_name;
        if (bookmarks.bookmarks_focus == bookmarks::FIELD_ADDRESS) return &bookmarks.bookmark_address;
    }
    if (settings_panel.settings_open && settings_panel.settings_focus != settings_panel::Field::None)
        return &settings_field(settings_panel.settings_focus);
    if (address_field.editing) return &address_field.address;
    return nullptr;
}

std::optional<std::string> Browser::selected_text()
{
    const editor::Editor* field = focused_editor();
    if (!field || !field->has_selection()) return std::nullopt;
    const auto [start, end] = field->selection();
    return field->text.substr(start, end - start);
}

// The text is copied before Backspace removes it. With no selection no key is sent, as Backspace
// would then delete a single character.
std::optional<std::string> Browser::cut(std::uint64_t now_ms)
{
    auto text = selected_text();
    if (text) key(Key::of(K::Backspace), 0, now_ms);
    return text;
}

bool Browser::paste_text(std::string_view text, std::uint64_t now_ms)
{
    if (!focused_editor()) return false;
    return key(Key::typed(text), 0, now_ms);
}

// The settings are toggled first because a focused field there would come before the address field
// in focused_editor. When editing is already on, the text and selection are left alone.
void Browser::start_editing()
{
    if (settings_panel.settings_open) toggle_settings();
    if (address_field.editing) return;
    address_field.sent.reset();
    open_address_field(*this, strip.address);
}

void Browser::stop_editing()
{
    end_editing(*this);
}

void Browser::set_suggestions(Suggestions answer)
{
    // An answer counts only for the text now in the field: one for "ex" that arrives after "exa"
    // was typed is dropped.
    if (!address_field.editing || answer.query != address_field.address.text) return;
    const std::size_t typed = address_field.address.text.size();
    const bool at_end = address_field.address.caret == typed && address_field.address.anchor == typed;
    // Completes only with the caret at the end and nothing selected, and when the completion is
    // longer than the typed text and begins with it, ignoring case.
    if (at_end && !address_field.deleting && answer.completion.size() > typed
        && lower_ascii(answer.completion).starts_with(lower_ascii(address_field.address.text))) {
        // The completion replaces the typed text and its added part is left selected, so that
        // typing on overwrites it. For "exa" and "example.org" the anchor is 3 and the caret 11,
        // selecting "mple.org". No AddressTyped is pushed, so a completion asks for no further
        // suggestions.
        address_field.address.select_all();
        address_field.address.insert(answer.completion);
        std::size_t anchor = std::min(typed, address_field.address.text.size());
        // Steps back to a character's first byte, so the selection never starts inside a
        // character.
        while (anchor > 0 && anchor < address_field.address.text.size()
            && is_continuation(address_field.address.text[anchor]))
            --anchor;
        address_field.address.anchor = anchor;
        address_field.address.caret = address_field.address.text.size();
    }
    // The old index belonged to the previous rows.
    address_field.suggestion_chosen = false;
    if (answer.rows.empty()) suggestions.reset();
    else suggestions = std::move(answer);
}

// Selecting everything lets the first typed character replace the old address. Editing is pushed
// on every call, even when it was already on.
void open_address_field(Browser& browser, std::string_view text)
{
    browser.address_field.editing = true;
    browser.address_field.address.set_text(text);
    browser.address_field.address.select_all();
    browser.address_field.address_scroll = 0;
    browser.push_output(Output::Editing { true });
}

// Returns false only for Tab, which changes nothing here and is left to the caller.
bool address_key(Browser& browser, const Key& key, bool shift)
{
    editor::Editor& field = browser.address_field.address;
    const std::string before = field.text;
    switch (key.kind) {
    case K::Text: field.insert(key.text); break;
    case K::Enter: {
        const bool row_chosen = browser.address_field.suggestion_chosen && suggestions_shown(browser)
            && browser.address_field.suggestion_index < browser.suggestions->rows.size();
        // The row's number is copied out now, because end_editing drops the suggestions.
        const std::optional<std::uint32_t> chosen_id = row_chosen
            ? std::optional(browser.suggestions->rows[browser.address_field.suggestion_index].number)
            : std::nullopt;
        end_editing(browser);
        browser.address_field.sent.reset();
        // A chosen row is opened by its number and leaves sent empty; otherwise the trimmed text
        // is sent and remembered. Blank text opens nothing, though editing has ended.
        if (chosen_id) {
            browser.push_output(Output::OpenSuggestion { *chosen_id, false });
        } else if (const std::string_view text = white_space::trim(field.text); !text.empty()) {
            browser.address_field.sent = std::string(text);
            browser.push_output(Output::OpenAddress { std::string(text) });
        }
        break;
    }
    case K::Escape: end_editing(browser); break;
    case K::Backspace: field.backspace(); break;
    case K::Delete: field.delete_forward(); break;
    case K::Left: field.left(shift); break;
    case K::Right: field.right(shift); break;
    case K::Up:
        if (!suggestions_shown(browser)) {
            field.place(0, shift);
            break;
        }
        // Up goes round through a state with no row chosen: with three rows, none, 2, 1, 0, none.
        // In that state Enter opens the field's own text.
        if (!browser.address_field.suggestion_chosen) {
            browser.address_field.suggestion_chosen = true;
            browser.address_field.suggestion_index = browser.suggestions->rows.size() - 1;
        } else if (browser.address_field.suggestion_index == 0) {
            browser.address_field.suggestion_chosen = false;
        } else {
            --browser.address_field.suggestion_index;
        }
        break;
    case K::Down:
        if (!suggestions_shown(browser)) {
            field.place(field.text.size(), shift);
            break;
        }
        if (!browser.address_field.suggestion_chosen) {
            browser.address_field.suggestion_chosen = true;
            browser.address_field.suggestion_index = 0;
        } else {
            // Stepping past the last row chooses none, and the next Down starts again at row 0.
            ++browser.address_field.suggestion_index;
            browser.address_field.suggestion_chosen
                = browser.address_field.suggestion_index < browser.suggestions->rows.size();
        }
        break;
    case K::Home: field.place(0, shift); break;
    case K::End: field.place(field.text.size(), shift); break;
    case K::Tab: return false;
    }
    // Comparing the text means caret moves, and a Backspace with nothing to delete, are not
    // reported.
    if (browser.address_field.editing && field.text != before) {
        browser.address_field.refusal.clear();
        // Keeps set_suggestions from completing after a deletion; otherwise going from "exam" to
        // "exa" could bring the deleted letters straight back.
        browser.address_field.deleting = key.kind == K::Backspace || key.kind == K::Delete;
        browser.address_field.suggestion_chosen = false;
        browser.push_output(Output::AddressTyped { field.text });
    }
    return true;
}

} // namespace interface_core::browser
