// The settings panel: the core's settings shown in a centred box, its four
// text fields, and every edit sent to the core as one change.
#include "interface_core/browser/browser.hpp"
#include "interface_core/white_space.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace interface_core::browser {

namespace {

using K = Key::Kind;
using R = KeyRole;
using S = output::SettingChange;
using settings_panel::Field;
using settings_panel::Kind;
using geometry::Point;
using geometry::Rect;

// One change for the core: a whole change or one of its kinds.
template <typename Change> void push_change(Browser& browser, Change change)
{
    browser.push_output(Output::SettingChange { S { std::move(change) } });
}

// The focus leaves the fields: the typed text gives way to the core's values.
void drop_focus(Browser& browser)
{
    // Without this check a second Editing false would go out for a focus that had already ended.
    if (browser.settings_panel.settings_focus == Field::None) return;
    // The focus must be cleared before the refresh, which skips the fields being edited and would
    // leave the typed text standing.
    browser.settings_panel.settings_focus = Field::None;
    browser.push_output(Output::Editing { false });
    browser.refresh_settings_fields();
}

void focus_field(Browser& browser, Field field)
{
    // Editing true is sent only when focus enters from outside; moving from one field to another
    // sends nothing.
    if (browser.settings_panel.settings_focus == Field::None) browser.push_output(Output::Editing { true });
    browser.settings_panel.settings_focus = field;
    editor::Editor& editor = browser.settings_field(field);
    editor.place(editor.text.size(), false);
}

// The trimmed text of the local address field, which is emptied.
std::string take_local_address(Browser& browser)
{
    editor::Editor& field = browser.settings_field(Field::LocalAddress);
    // The text is copied out before the field is emptied, so an address can be taken only once.
    std::string address = trimmed(field);
    field.set_text({});
    return address;
}

std::uint8_t shown_volume(const Browser& browser)
{
    return browser.settings_panel.settings ? browser.settings_panel.settings->volume
                                           : settings_panel::MAX_VOLUME;
}

// What a press on a control does, read before the focus drops.
struct Action {
    // The change has meaning only with Change and the kind only with ChooseKind; a default Action
    // does nothing.
    enum class Is : std::uint8_t { Nothing, Change, ChooseKind };
    Is is = Is::Nothing;
    S change;
    Kind kind = Kind::None;
};

template <typename Change> Action change(Change value)
{
    return Action { Action::Is::Change, S { std::move(value) }, Kind::None };
}

// The control under the point other than the close button and the fields.
Action classify(Browser& browser, Point p)
{
    // The caller runs this before drop_focus, because the proxy and local address are read from
    // the fields and the refresh would put the core's proxy values back over the typed ones.
    // Pressing the allow button also empties the address field.
    const settings_panel::SettingsRegions& drawn = browser.settings_panel.settings_regions;
    if (geometry::contains(drawn.use_this_page, p)) return change(S::HomeFromChannel {});
    if (geometry::contains(drawn.restore, p)) return change(S::Restore { true });
    if (geometry::contains(drawn.home_at_start, p)) return change(S::Restore { false });
    for (const settings_panel::CookieModeHit& hit : drawn.cookie_modes)
        if (geometry::contains(hit.rect, p)) return change(S::Cookies { hit.mode });
    if (geometry::contains(drawn.check_updates, p)) return change(S::Updates { true });
    if (geometry::contains(drawn.no_update_checks, p)) return change(S::Updates { false });
    if (geometry::contains(drawn.sound_on, p)) return change(S::Sound { true });
    if (geometry::contains(drawn.sound_off, p)) return change(S::Sound { false });
    const std::uint8_t volume = shown_volume(browser);
    // Stepping down stops at 0: 25 gives 15, and 7 gives 0 instead of wrapping round as a byte.
    if (geometry::contains(drawn.quieter, p))
        return change(S::Volume { static_cast<std::uint8_t>(volume > settings_panel::VOLUME_STEP ? volume - settings_panel::VOLUME_STEP : 0) });
    // The sum is computed and capped as an int, so it cannot overflow a byte before the limit
    // applies.
    if (geometry::contains(drawn.louder, p))
        return change(S::Volume { static_cast<std::uint8_t>(std::min<int>(settings_panel::MAX_VOLUME, volume + settings_panel::VOLUME_STEP)) });
    if (geometry::contains(drawn.apply_proxy, p)) return change(browser.proxy_from_fields());
    if (geometry::contains(drawn.allow_local, p))
        return change(S::AllowLocal { take_local_address(browser) });
    for (const settings_panel::AllowedHit& hit : drawn.allowed)
        if (geometry::contains(hit.rect, p)) {
            // The index travels as one byte. Without this check 256 would be cut to 0 and forbid
            // the first address instead.
            if (hit.index > settings_panel::MAX_ALLOWED_INDEX) return {};
            return change(S::ForbidLocal { static_cast<std::uint8_t>(hit.index) });
        }
    for (const settings_panel::KindHit& hit : drawn.kinds)
        if (geometry::contains(hit.rect, p)) return Action { Action::Is::ChooseKind, {}, hit.kind };
    return {};
}

// A field's value decimal into a small buffer: the port of a proxy.
void show_port(editor::Editor& field, std::uint16_t port)
{
    // A 16-bit port has at most five digits, so the conversion always fits and its error code
    // needs no check.
    std::array<char, 8> digits {};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), port);
    // to_chars writes no terminating zero, so the length comes from the end pointer it returns.
    field.set_text(std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
}

} // namespace

namespace settings_panel {

void SettingsRegions::clear()
{
    fields.clear();
    kinds.clear();
    allowed.clear();
    cookie_modes.clear();
    // A rectangle added to the struct must be listed here too, or its old position would survive a
    // clear.
    for (Rect* rect : { &close, &use_this_page, &sound_on, &sound_off, &quieter, &louder, &apply_proxy,
             &allow_local, &restore, &home_at_start, &manage_cookies, &check_updates, &no_update_checks, &install })
        *rect = Rect {};
}

Rect panel_box(const Rect& content)
{
    // In a content area 1000 wide and 500 high, starting at 0, the box is 600 wide, from x 200 to
    // 800, and takes the full height from 0 to 500.
    const double width = std::min(content.x1 - content.x0, PANEL_MAX_WIDTH);
    const double height = std::min(content.y1 - content.y0, PANEL_MAX_HEIGHT);
    const double cx = (content.x0 + content.x1) / 2;
    const double cy = (content.y0 + content.y1) / 2;
    return Rect { cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2 };
}

std::uint16_t read_port(std::string_view text)
{
    text = white_space::trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    // A lone "+" ends here and reads 0, the same result as a typed "0", so callers cannot tell the
    // two apart.
    if (text.empty()) return 0;
    std::uint32_t port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after each digit keeps the number small enough that the next multiplication
        // cannot overflow, however long the text. "65536" is refused at its last digit, while
        // "080" reads 80.
        if (port > 0xFFFF) return 0;
    }
    return static_cast<std::uint16_t>(port);
}

} // namespace settings_panel

editor::Editor& Browser::settings_field(Field field)
{
    // Field::None is 255 and is capped to index 3, the local address field, so the lookup stays
    // inside the array. Callers that care must test for None themselves.
    return settings_panel
        .settings_fields[std::min<std::size_t>(std::to_underlying(field), settings_panel::FIELD_COUNT - 1)];
}

const editor::Editor& Browser::settings_field(Field field) const
{
    return settings_panel
        .settings_fields[std::min<std::size_t>(std::to_underlying(field), settings_panel::FIELD_COUNT - 1)];
}

void Browser::set_settings(settings_panel::Settings message)
{
    settings_panel.settings = std::move(message);
    // A message that arrives while someone is typing leaves the text of the focused field alone.
    refresh_settings_fields();
}

void Browser::set_update(settings_panel::Update message)
{
    settings_panel.update = std::move(message);
}

void Browser::toggle_settings()
{
    if (settings_panel.settings_open) {
        // Closing goes through drop_focus, so a focused field also sends its Editing false.
        settings_panel.settings_open = false;
        drop_focus(*this);
        return;
    }
    // One floating panel at a time.
    close_panels();
    settings_panel.settings_open = true;
    suggestions.reset();
    stop_editing();
    // Discards what was left from the last time, such as a proxy kind chosen but not applied:
    // closing without a focused field does not refresh.
    refresh_settings_fields();
}

void Browser::refresh_settings_fields()
{
    if (!settings_panel.settings) return;
    if (settings_panel.settings_focus != Field::Home)
        settings_field(Field::Home).set_text(settings_panel.settings->home);
    // Host, port and kind are held back together while either proxy field is focused, so a
    // half-typed proxy is not mixed with the core's values. The local address is not touched here
    // at all.
    if (settings_panel.settings_focus == Field::ProxyHost
        || settings_panel.settings_focus == Field::ProxyPort)
        return;
    settings_panel.proxy_kind_shown = settings_panel.settings->proxy.kind;
    const bool proxy = settings_panel.settings->proxy.kind != Kind::None;
    settings_field(Field::ProxyHost)
        .set_text(proxy ? std::string_view(settings_panel.settings->proxy.host) : std::string_view());
    if (proxy) show_port(settings_field(Field::ProxyPort), settings_panel.settings->proxy.port);
    else settings_field(Field::ProxyPort).set_text({});
}

output::SettingChange Browser::proxy_from_fields() const
{
    // With no proxy chosen, whatever the host and port fields hold is ignored.
    if (settings_panel.proxy_kind_shown == Kind::None) return S { S::Proxy {} };
    // An unreadable port is sent as 0, so "80a" does not stop the change from going out.
    return S { S::Proxy { { settings_panel.proxy_kind_shown, trimmed(settings_field(Field::ProxyHost)),
        settings_panel::read_port(settings_field(Field::ProxyPort).text) } } };
}

Handled Browser::settings_keys(const Key& key, bool shift)
{
    if (!settings_panel.settings_open) return Handled::GoesOn;
    if (settings_panel.settings_focus == Field::None) {
        // With no field focused only Escape is used, to close the panel; with one focused, Escape
        // just leaves the field.
        if (key.kind != K::Escape) return Handled::GoesOn;
        toggle_settings();
        return Handled::Used;
    }
    const Field field = settings_panel.settings_focus;
    switch (role_of(key.kind)) {
    case R::Enter: {
        // The change is built before drop_focus, whose refresh would replace the typed text with
        // the core's old values.
        S committed;
        switch (field) {
        case Field::Home: committed = S { S::Home { trimmed(settings_field(Field::Home)) } }; break;
        case Field::ProxyHost:
        case Field::ProxyPort: committed = proxy_from_fields(); break;
        case Field::LocalAddress:
        // None was handled above and is listed only to complete the switch.
        case Field::None: committed = S { S::AllowLocal { take_local_address(*this) } }; break;
        }
        drop_focus(*this);
        push_change(*this, std::move(committed));
        return Handled::Used;
    }
    case R::Escape:
        drop_focus(*this);
        return Handled::Used;
    case R::Tab: {
        const std::size_t index = std::to_underlying(field);
        // The count is added before 1 is taken off, so the index does not go below zero: Shift+Tab
        // from Home gives (0 + 4 - 1) % 4 = 3, the local address. Tab from there wraps back to 0.
        const std::size_t next = shift ? (index + settings_panel::FIELD_COUNT - 1) % settings_panel::FIELD_COUNT
                                       : (index + 1) % settings_panel::FIELD_COUNT;
        focus_field(*this, static_cast<Field>(next));
        return Handled::Used;
    }
    case R::Edits:
        edit_field(settings_field(field), key, shift);
        return Handled::Used;
    }
    // Each role above returns, so a new KeyRole needs its own case; reaching this point is
    // undefined behaviour.
    std::unreachable();
}

Handled Browser::settings_press()
{
    if (!settings_panel.settings_open || !pointer) return Handled::GoesOn;
    const Point p = *pointer;
    const settings_panel::SettingsRegions& drawn = settings_panel.settings_regions;
    if (geometry::contains(drawn.close, p)) {
        toggle_settings();
        return Handled::Used;
    }
    // Fields are tested before the focus is dropped, so moving from host to port keeps the typed
    // host.
    for (const settings_panel::FieldHit& hit : drawn.fields)
        if (hit.field != Field::None && geometry::contains(hit.rect, p)) {
            focus_field(*this, hit.field);
            return Handled::Used;
        }
    // These two act at once and leave the focus alone.
    if (geometry::contains(drawn.manage_cookies, p)) {
        open_console_cookies();
        return Handled::Used;
    }
    if (geometry::contains(drawn.install, p)) {
        push_output(Output::InstallUpdate {});
        return Handled::Used;
    }
    Action action = classify(*this, p);
    drop_focus(*this);
    switch (action.is) {
    case Action::Is::Nothing: break;
    case Action::Is::Change: push_change(*this, std::move(action.change)); break;
    case Action::Is::ChooseKind:
        // This must follow drop_focus, whose refresh would set the kind back to the core's.
        // Choosing None is sent at once, while other kinds wait for the apply button or Enter,
        // when host and port are read.
        settings_panel.proxy_kind_shown = action.kind;
        if (action.kind == Kind::None) push_change(*this, S::Proxy {});
        break;
    }
    // A press outside the box still ends the editing but goes on to whatever else may want it; one
    // on a blank part of the box is used up.
    return geometry::contains(settings_panel::panel_box(content), p) ? Handled::Used : Handled::GoesOn;
}

void Browser::settings_tips(TipsUi& list) const
{
    if (!settings_panel.settings_open) return;
    list.add(settings_panel.settings_regions.close,
        { "Close settings (", ctrl_shortcuts ? "Ctrl+," : "Cmd+,", ")" });
    list.add(settings_panel.settings_regions.quieter, "Quieter");
    list.add(settings_panel.settings_regions.louder, "Louder");
    for (const settings_panel::AllowedHit& hit : settings_panel.settings_regions.allowed)
        list.add(hit.rect, "Stop allowing this local address");
}

} // namespace interface_core::browser
