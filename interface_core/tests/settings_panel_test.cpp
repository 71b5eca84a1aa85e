/*
 * Tests the settings panel: its text fields, its buttons, its keyboard handling and the changes it
 * sends. Settings arrive through set_settings and fill the fields, while a user's change only
 * queues an Output. The panel then goes on showing the last message until a new one arrives, apart
 * from text being typed and a proxy kind just chosen. Gaining or losing the keyboard is reported
 * as an Editing output, which comes before the change when one press or key causes both. The Panel
 * helper opens the panel with hand-placed controls, so no drawing is needed.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/tests/model_support.hpp"

#include <gtest/gtest.h>

namespace interface_core::browser {
namespace settings_panel_test {
namespace {

using model_support::drain;
using model_support::out;
using K = Key::Kind;
using S = output::SettingChange;
using interface_types::settings::CookieMode;
using settings_panel::Field;
using settings_panel::Kind;

// Wraps one kind of setting change in the Output the browser queues, so that the expected lists
// stay short.
Output change(auto kind)
{
    return Output { Output::SettingChange { S { std::move(kind) } } };
}

// The settings most tests start from. Fields return to these values when the focus drops, so many
// expectations below repeat them, such as port 3128.
settings_panel::Settings message()
{
    settings_panel::Settings settings;
    settings.home = "https://teletext.example/100";
    settings.proxy.kind = Kind::Http;
    settings.proxy.host = "proxy.example";
    settings.proxy.port = 3128;
    settings.local_addresses = { "192.168.1.2" };
    settings.volume = 60;
    return settings;
}

// The panel open over a 1200 by 900 content area, its controls drawn where
// the panel's drawing puts them (panel box 300..900 by 84..816).
struct Panel {
    Browser browser = Browser::create(true, 0);

    explicit Panel(bool with_message = true)
    {
        // The box is 600 by 732 and centred: (1200 - 600) / 2 gives the left edge 300, and (900 -
        // 732) / 2 gives the top edge 84.
        browser.content = { 0, 0, 1200, 900 };
        // Passing false leaves the browser as it is before the first Settings message, which the
        // volume test needs.
        if (with_message) browser.set_settings(message());
        browser.toggle_settings();
        // Drops whatever the setup queued, so a test sees just the outputs of its own steps.
        drain(browser);
        settings_panel::SettingsRegions& r = browser.settings_panel.settings_regions;
        r.close = { 848, 104, 880, 136 };
        r.fields = { { Field::Home, { 450, 150, 742, 182 } }, { Field::ProxyHost, { 450, 278, 694, 310 } },
            { Field::ProxyPort, { 702, 278, 792, 310 } }, { Field::LocalAddress, { 450, 450, 792, 482 } } };
        r.use_this_page = { 750, 150, 880, 182 };
        r.sound_on = { 450, 194, 530, 226 };
        r.sound_off = { 538, 194, 618, 226 };
        r.quieter = { 752, 194, 784, 226 };
        r.louder = { 848, 194, 880, 226 };
        r.kinds = { { Kind::None, { 450, 238, 530, 270 } }, { Kind::Http, { 538, 238, 618, 270 } },
            { Kind::Socks5, { 626, 238, 706, 270 } } };
        r.apply_proxy = { 800, 278, 880, 310 };
        r.restore = { 450, 322, 570, 354 };
        r.home_at_start = { 578, 322, 698, 354 };
        r.cookie_modes = { { CookieMode::Keep, { 450, 366, 546, 398 } },
            { CookieMode::OnClose, { 554, 366, 650, 398 } }, { CookieMode::Block, { 658, 366, 754, 398 } } };
        r.manage_cookies = { 750, 366, 880, 398 };
        r.check_updates = { 450, 410, 546, 442 };
        r.no_update_checks = { 554, 410, 650, 442 };
        r.install = { 750, 410, 880, 442 };
        r.allow_local = { 800, 450, 880, 482 };
        // The first number is the address's index and not its place in this list. Index 300 is
        // there to try one that is too large to send.
        r.allowed = { { 0, { 600, 490, 626, 516 } }, { 300, { 700, 490, 726, 516 } } };
    }

    Handled press(const geometry::Rect& rect)
    {
        return press_at((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2);
    }
    Handled press_at(double x, double y)
    {
        // press_overlays acts at the last pointer position, so the move has to come first.
        browser.pointer_moved(0, x, y);
        // This also throws away outputs left from earlier steps. A test that presses a field and
        // then a button therefore sees the button's outputs without the Editing { true } of the
        // field.
        drain(browser);
        return browser.press_overlays(0, 0);
    }
    const geometry::Rect& field(Field f) const
    {
        // Looks the field up among the drawn ones. One that is not there yields the close button's
        // rectangle, and pressing that would shut the panel.
        for (const settings_panel::FieldHit& hit : browser.settings_panel.settings_regions.fields)
            if (hit.field == f) return hit.rect;
        return browser.settings_panel.settings_regions.close;
    }
    // Hands the whole text over as a single typed key, so a string such as "/200" arrives in one
    // step.
    void type(std::string_view text) { browser.key(Key::typed(text), 0, 0); }
    void key(K kind, std::uint32_t modifiers = 0) { browser.key(Key::of(kind), modifiers, 0); }
    const std::string& text(Field f) const { return browser.settings_field(f).text; }
};

TEST(SettingsPanel, VolumeStepsStayWithinTheRange)
{
    struct Case {
        std::optional<std::uint8_t> volume; // none: no Settings message yet
        bool louder;
        std::uint8_t sent;
    };
    // A step is 10 and the result stays within 0 to 100: 95 goes up to 100 and 5 goes down to 0.
    // At 100 a louder press still sends 100. Before any message the volume counts as 100, so
    // quieter sends 90.
    const Case cases[] = {
        { 95, true, 100 }, { 5, false, 0 }, { 60, false, 50 }, { 100, true, 100 },
        { std::nullopt, false, 90 }, { std::nullopt, true, 100 },
    };
    for (const Case& c : cases) {
        Panel panel(false);
        if (c.volume) {
            settings_panel::Settings settings = message();
            settings.volume = *c.volume;
            panel.browser.set_settings(settings);
        }
        const settings_panel::SettingsRegions& r = panel.browser.settings_panel.settings_regions;
        EXPECT_EQ(panel.press(c.louder ? r.louder : r.quieter), Handled::Used);
        // In the failure text 255 marks the cases without a message, since it lies outside the
        // volume range.
        EXPECT_EQ(drain(panel.browser), std::vector<Output> { change(S::Volume { c.sent }) })
            << int(c.volume.value_or(255)) << c.louder;
    }
}

TEST(SettingsPanel, ProxyFromFieldsReadsThePortStrictly)
{
    struct Case {
        std::string_view port;
        std::uint16_t read;
    };
    // Spaces around the port and one leading plus are accepted. The rest must be digits up to
    // 65535; anything else, including an empty text, a space inside or a second plus, reads as 0.
    const Case cases[] = {
        { "+8080", 8080 }, { " 8080 ", 8080 }, { "65535", 65535 }, { "0", 0 }, { "80a", 0 }, { "+", 0 },
        { "", 0 }, { "70000", 0 }, { "65536", 0 }, { "-80", 0 }, { "8 0", 0 }, { "++80", 0 },
    };
    Browser browser = Browser::create(true, 0);
    browser.settings_panel.proxy_kind_shown = Kind::Socks5;
    // The spaces and the tab around the host must be gone from the result.
    browser.settings_field(Field::ProxyHost).set_text("  proxy.example \t");
    for (const Case& c : cases) {
        browser.settings_field(Field::ProxyPort).text = c.port;
        EXPECT_EQ(browser.proxy_from_fields(), (S { S::Proxy { { Kind::Socks5, "proxy.example", c.read } } })) << c.port;
    }
    browser.settings_panel.proxy_kind_shown = Kind::None;
    // With kind None the host and port still in the fields are ignored and an empty proxy comes
    // out.
    EXPECT_EQ(browser.proxy_from_fields(), (S { S::Proxy {} }));
}

TEST(SettingsPanel, ApplyReadsTheTypedPortThenDropsTheFocus)
{
    Panel panel;
    EXPECT_EQ(panel.text(Field::ProxyPort), "3128");
    panel.press(panel.field(Field::ProxyPort));
    EXPECT_EQ(drain(panel.browser), std::vector<Output> { out(Output::Editing { true }) });
    // The press leaves the caret at the end of 3128, so four Backspaces empty the field.
    panel.key(K::Backspace);
    panel.key(K::Backspace);
    panel.key(K::Backspace);
    panel.key(K::Backspace);
    panel.type("81");
    EXPECT_EQ(panel.text(Field::ProxyPort), "81");

    panel.press(panel.browser.settings_panel.settings_regions.apply_proxy);
    // The typed 81 must be read before the focus drops, because dropping it puts 3128 back into
    // the field. The Editing output still comes first in the queue.
    EXPECT_EQ(drain(panel.browser),
        (std::vector<Output> { out(Output::Editing { false }), change(S::Proxy { { Kind::Http, "proxy.example", 81 } }) }));
    EXPECT_EQ(panel.browser.settings_panel.settings_focus, Field::None);
    // Until the core answers, the field shows the message's port again.
    EXPECT_EQ(panel.text(Field::ProxyPort), "3128");
}

TEST(SettingsPanel, AMessageKeepsTheTextBeingTyped)
{
    Panel panel;
    panel.press(panel.field(Field::Home));
    panel.type("/200");
    settings_panel::Settings next = message();
    next.home = "https://elsewhere.example";
    next.proxy.kind = Kind::Socks5;
    next.proxy.host = "socks.example";
    next.proxy.port = 1080;
    panel.browser.set_settings(next);
    // Home has the focus, so the new home address does not overwrite it. The proxy fields have no
    // focus and follow the message at once.
    EXPECT_EQ(panel.text(Field::Home), "https://teletext.example/100/200");
    EXPECT_EQ(panel.text(Field::ProxyHost), "socks.example");
    EXPECT_EQ(panel.text(Field::ProxyPort), "1080");
    EXPECT_EQ(panel.browser.settings_panel.proxy_kind_shown, Kind::Socks5);

    // While host or port is typed in, the proxy stays as typed; home follows.
    panel.key(K::Tab);
    panel.browser.set_settings(message());
    EXPECT_EQ(panel.text(Field::Home), "https://teletext.example/100");
    EXPECT_EQ(panel.text(Field::ProxyHost), "socks.example");
    EXPECT_EQ(panel.browser.settings_panel.proxy_kind_shown, Kind::Socks5);

    // No proxy empties both.
    panel.key(K::Escape);
    next.proxy.kind = Kind::None;
    next.proxy.host.clear();
    next.proxy.port = 0;
    panel.browser.set_settings(next);
    EXPECT_EQ(panel.text(Field::ProxyHost), "");
    EXPECT_EQ(panel.text(Field::ProxyPort), "");
}

TEST(SettingsPanel, TabWalksTheFieldsWithTheCaretAtTheEnd)
{
    Panel panel;
    panel.press(panel.field(Field::Home));
    drain(panel.browser);
    // Puts the caret of the host field at the start, so the test can tell that Tab moves it to the
    // end.
    panel.browser.settings_field(Field::ProxyHost).place(0, false);
    // The order is a ring: after the local address Tab comes back to Home, and Shift+Tab from Home
    // goes to the local address.
    const Field forward[] = { Field::ProxyHost, Field::ProxyPort, Field::LocalAddress, Field::Home };
    for (const Field expected : forward) {
        panel.key(K::Tab);
        EXPECT_EQ(panel.browser.settings_panel.settings_focus, expected);
        const editor::Editor& field = panel.browser.settings_field(expected);
        EXPECT_EQ(field.caret, field.text.size());
        // With anchor and caret at the same spot nothing is selected, so the next letter adds to
        // the text instead of replacing it.
        EXPECT_EQ(field.anchor, field.text.size());
    }
    panel.key(K::Tab, SHIFT);
    EXPECT_EQ(panel.browser.settings_panel.settings_focus, Field::LocalAddress);
    panel.key(K::Tab, SHIFT);
    EXPECT_EQ(panel.browser.settings_panel.settings_focus, Field::ProxyPort);
    // Moving between fields keeps the keyboard in the panel.
    EXPECT_TRUE(drain(panel.browser).empty());
    EXPECT_EQ(panel.browser.focused_editor(), &panel.browser.settings_field(Field::ProxyPort));
}

TEST(SettingsPanel, EnterCommitsTheFocusedField)
{
    {
        // Each block uses a fresh panel, because Enter drops the focus and resets the field.
        Panel panel;
        panel.press(panel.field(Field::Home));
        panel.browser.settings_field(Field::Home).set_text("  https://mine.example  ");
        drain(panel.browser);
        panel.key(K::Enter);
        EXPECT_EQ(drain(panel.browser),
            (std::vector<Output> { out(Output::Editing { false }), change(S::Home { "https://mine.example" }) }));
        // The sent address is trimmed, but the field shows the old home until a message confirms
        // the new one.
        EXPECT_EQ(panel.text(Field::Home), "https://teletext.example/100");
    }
    {
        Panel panel;
        panel.press(panel.field(Field::ProxyHost));
        panel.type(".net");
        drain(panel.browser);
        panel.key(K::Enter);
        // Enter in the host field sends the whole proxy, so the kind and the untouched port 3128
        // go along.
        EXPECT_EQ(drain(panel.browser), (std::vector<Output> { out(Output::Editing { false }),
                                            change(S::Proxy { { Kind::Http, "proxy.example.net", 3128 } }) }));
    }
    {
        Panel panel;
        panel.press(panel.field(Field::LocalAddress));
        panel.type(" fd00::1 ");
        drain(panel.browser);
        panel.key(K::Enter);
        EXPECT_EQ(drain(panel.browser),
            (std::vector<Output> { out(Output::Editing { false }), change(S::AllowLocal { "fd00::1" }) }));
        // The local address field is an entry box for one more address, so it is emptied after
        // sending.
        EXPECT_EQ(panel.text(Field::LocalAddress), "");
    }
}

TEST(SettingsPanel, EscapeDropsTheFocusThenClosesThePanel)
{
    Panel panel;
    panel.press(panel.field(Field::Home));
    panel.type("xyz");
    drain(panel.browser);
    panel.key(K::Escape);
    EXPECT_EQ(drain(panel.browser), std::vector<Output> { out(Output::Editing { false }) });
    // The first Escape undoes the typing and leaves the panel open. The second finds no focused
    // field and closes the panel, which queues nothing as the keyboard was already given back.
    EXPECT_EQ(panel.text(Field::Home), "https://teletext.example/100");
    EXPECT_TRUE(panel.browser.settings_panel.settings_open);
    panel.key(K::Escape);
    EXPECT_FALSE(panel.browser.settings_panel.settings_open);
    EXPECT_TRUE(drain(panel.browser).empty());
    // With the panel closed its keys go on to the page.
    EXPECT_EQ(panel.browser.settings_keys(Key::of(K::Escape), false), Handled::GoesOn);
}

TEST(SettingsPanel, ControlsPushTheirChanges)
{
    struct Case {
        // A pointer to member lets the table name a control while each case presses it on its own
        // new panel.
        geometry::Rect settings_panel::SettingsRegions::*rect;
        Output output;
    };
    using R = settings_panel::SettingsRegions;
    const Case cases[] = {
        { &R::use_this_page, change(S::HomeFromChannel {}) },
        { &R::restore, change(S::Restore { true }) },
        { &R::home_at_start, change(S::Restore { false }) },
        { &R::check_updates, change(S::Updates { true }) },
        { &R::no_update_checks, change(S::Updates { false }) },
        { &R::sound_on, change(S::Sound { true }) },
        { &R::sound_off, change(S::Sound { false }) },
        { &R::install, out(Output::InstallUpdate {}) },
    };
    for (const Case& c : cases) {
        Panel panel;
        EXPECT_EQ(panel.press(panel.browser.settings_panel.settings_regions.*c.rect), Handled::Used);
        EXPECT_EQ(drain(panel.browser), std::vector<Output> { c.output });
    }
    Panel panel;
    panel.press(panel.browser.settings_panel.settings_regions.cookie_modes[2].rect);
    EXPECT_EQ(drain(panel.browser), std::vector<Output> { change(S::Cookies { CookieMode::Block }) });
    panel.press(panel.browser.settings_panel.settings_regions.allowed[0].rect);
    EXPECT_EQ(drain(panel.browser), std::vector<Output> { change(S::ForbidLocal { 0 }) });
    // An index the change cannot carry sends nothing.
    EXPECT_EQ(panel.press(panel.browser.settings_panel.settings_regions.allowed[1].rect), Handled::Used);
    EXPECT_TRUE(drain(panel.browser).empty());
}

TEST(SettingsPanel, AllowAndProxyKinds)
{
    Panel panel;
    // The field is pressed first so that typing reaches it; allow_local then takes the trimmed
    // text and drops the focus.
    panel.press(panel.field(Field::LocalAddress));
    panel.type("  10.0.0.7 ");
    panel.press(panel.browser.settings_panel.settings_regions.allow_local);
    EXPECT_EQ(drain(panel.browser),
        (std::vector<Output> { out(Output::Editing { false }), change(S::AllowLocal { "10.0.0.7" }) }));
    EXPECT_EQ(panel.text(Field::LocalAddress), "");

    const auto& kinds = panel.browser.settings_panel.settings_regions.kinds;
    panel.press(kinds[2].rect);
    // Choosing Socks5 only changes the kind shown, and nothing is sent yet. None needs no host or
    // port, so choosing it below is sent at once.
    EXPECT_TRUE(drain(panel.browser).empty());
    EXPECT_EQ(panel.browser.settings_panel.proxy_kind_shown, Kind::Socks5);
    panel.press(kinds[0].rect);
    EXPECT_EQ(drain(panel.browser), std::vector<Output> { change(S::Proxy {}) });
    EXPECT_EQ(panel.browser.settings_panel.proxy_kind_shown, Kind::None);

    // A kind chosen while the host is typed in survives the focus dropping.
    panel.press(panel.field(Field::ProxyHost));
    panel.press(kinds[2].rect);
    EXPECT_EQ(drain(panel.browser), std::vector<Output> { out(Output::Editing { false }) });
    // Dropping the focus restores the fields from the message, whose kind is Http. The kind just
    // chosen must not be reset along with them.
    EXPECT_EQ(panel.browser.settings_panel.proxy_kind_shown, Kind::Socks5);
}

TEST(SettingsPanel, ManageOpensTheCookiesTabAtOnce)
{
    Panel panel;
    panel.press(panel.browser.settings_panel.settings_regions.manage_cookies);
    const std::vector<Output> outputs = drain(panel.browser);
    // The size is asserted first because the lines below index into the list. The console has to
    // be shown before its cookies are asked for.
    ASSERT_EQ(outputs.size(), 2U);
    EXPECT_EQ(outputs[0], out(Output::ConsoleShown { true }));
    EXPECT_EQ(outputs[1], out(Output::CookiesRequest { { output::CookiesRequest::Shown { true } } }));
    EXPECT_TRUE(panel.browser.cookies_panel_open());
    EXPECT_FALSE(panel.browser.settings_panel.settings_open);
}

TEST(SettingsPanel, PressesInsideTheBoxAreUsedOutsideGoOn)
{
    Panel panel;
    panel.press(panel.field(Field::Home));
    panel.type("abc");
    // An empty spot in the panel drops the focus and the typed text.
    EXPECT_EQ(panel.press_at(320, 700), Handled::Used);
    EXPECT_EQ(drain(panel.browser), std::vector<Output> { out(Output::Editing { false }) });
    EXPECT_EQ(panel.text(Field::Home), "https://teletext.example/100");
    // The box spans 300..900 by 84..816, so 299 is just outside. The bottom edge does not belong
    // to it, so y 816 is outside too.
    EXPECT_EQ(panel.press_at(299, 700), Handled::GoesOn);
    EXPECT_EQ(panel.press_at(600, 816), Handled::GoesOn);
    EXPECT_EQ(panel.press(panel.browser.settings_panel.settings_regions.close), Handled::Used);
    EXPECT_FALSE(panel.browser.settings_panel.settings_open);
    // This content area is 500 by 400, smaller than the panel's full size, so the box shrinks to
    // fill it exactly.
    EXPECT_EQ(settings_panel::panel_box({ 100, 100, 600, 500 }), (geometry::Rect { 100, 100, 600, 500 }));
}

TEST(SettingsPanel, OpeningAndClosingHandTheKeyboardOver)
{
    Browser browser = Browser::create(true, 0);
    browser.start_editing();
    drain(browser);
    // Opening the panel takes the keyboard from the address field. No panel field gets the focus
    // yet, so focused_editor returns null.
    browser.key(Key::typed(","), COMMAND, 0);
    EXPECT_TRUE(browser.settings_panel.settings_open);
    EXPECT_FALSE(browser.address_field.editing);
    EXPECT_EQ(drain(browser), std::vector<Output> { out(Output::Editing { false }) });
    EXPECT_EQ(browser.focused_editor(), nullptr);

    // Sets the focus directly, without an output, so the Editing { false } below can only come
    // from closing the panel.
    browser.settings_panel.settings_focus = Field::ProxyHost;
    browser.key(Key::typed(","), COMMAND | SHIFT, 0);
    EXPECT_FALSE(browser.settings_panel.settings_open);
    EXPECT_EQ(browser.settings_panel.settings_focus, Field::None);
    EXPECT_EQ(drain(browser), std::vector<Output> { out(Output::Editing { false }) });

    // Editing the address closes the panel; so does any other floating panel.
    browser.toggle_settings();
    browser.start_editing();
    EXPECT_FALSE(browser.settings_panel.settings_open);
    browser.stop_editing();
    browser.toggle_settings();
    // The two panels exclude each other in both directions: showing the history closes the
    // settings, and opening the settings closes the history.
    browser.show_history(true);
    EXPECT_FALSE(browser.settings_panel.settings_open);
    browser.toggle_settings();
    EXPECT_FALSE(browser.history.history_open);
}

TEST(SettingsPanel, AKeyThroughAFieldAllocatesNothing)
{
    Panel panel;
    panel.press(panel.field(Field::Home));
    drain(panel.browser);
    // Room for the outputs is reserved and the keys are built before counting starts, so neither
    // can add an allocation to the count.
    panel.browser.outputs.reserve(4);
    const Key letter = Key::typed("e");
    const Key backspace = Key::of(K::Backspace);
    const Key tab = Key::of(K::Tab);
    const std::size_t before = brimtal_base::testing::allocation_count();
    // Each pass sends a letter, a Backspace and a Tab to the next of the four fields, so 100
    // passes visit each field 25 times.
    for (int i = 0; i < 100; ++i) {
        panel.browser.key(letter, 0, 0);
        panel.browser.key(backspace, 0, 0);
        panel.browser.key(tab, 0, 0);
    }
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

} // namespace

} // namespace settings_panel_test
} // namespace interface_core::browser
