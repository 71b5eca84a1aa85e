// The panels, pop-ups and menus of the browser window opened by keys and
// pointer presses on a private X server, with a scripted core, checked at
// pixels of the screenshots: a 1,440 x 900 window at the screen's top left
// (window and screen coordinates agree) without bookmarks bar, the pointer
// off it unless a test points. The screenshots are kept beside the test
// output.
#include "brimtal_base/testing/testdata.hpp"
#include "dock_menu/about.hpp"
#include "scripted_core.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimtal_interface::testing {
namespace panels_window_test {
namespace {

namespace to_core = protocol::interface::to_core;

struct Pixel {
    int x = 0;
    int y = 0;
    std::uint32_t colour = 0;
    const char* what = "";
};

void expect_pixels(const std::optional<Screen>& screen, const std::vector<Pixel>& pixels, const std::string& png)
{
    ASSERT_TRUE(screen) << png;
    for (const Pixel& p : pixels)
        EXPECT_EQ(screen->at(p.x, p.y), p.colour) << p.what << " at " << p.x << ", " << p.y << " in " << png;
}

bool remote_in_mode(const ToCore& message, std::uint8_t mode)
{
    const auto* change = std::get_if<ToCore::SettingChange>(&message.value);
    if (change == nullptr) return false;
    const auto* remote = std::get_if<to_core::SettingChange::Remote>(&change->change.value);
    return remote != nullptr && remote->mode == mode;
}

void end(Child& child)
{
    child.send(ToInterface { ToInterface::End {} });
    EXPECT_EQ(child.wait_exit(), 0);
}

TEST_F(ScriptedCore, HistoryPanelAndBookmarkPopupOnTheScreen)
{
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());
    using History = to_core::HistoryRequest;

    ASSERT_TRUE(keys(window, { "ctrl+h" }));
    until(*child, ToCore { ToCore::HistoryRequest { { History::Shown { true } } } });
    const std::string history = output_path("interface_history_panel.png");
    expect_pixels(showing(history, 310, 500, 0x3A3C42),
        { { 310, 500, 0x3A3C42, "the history panel's left edge" },
            { 945, 237, 0xF4F4F4, "the search field's ground" }, { 964, 228, 0x0C0C10, "\"Clear history…\"" } },
        history);
    ASSERT_TRUE(keys(window, { "ctrl+h" }));
    until(*child, ToCore { ToCore::HistoryRequest { { History::Shown { false } } } });

    // The star asks the core, whose answer opens the pop-up under it.
    ASSERT_TRUE(keys(window, { "ctrl+d" }));
    until(*child, ToCore { ToCore::StarPressed {} });
    child->send(ToInterface { ToInterface::Star {
        true, "Teefax 100", 1, { { 1, 0, "Bookmarks" }, { 2, 1, "News" }, { 3, 1, "Weather" } }, false } });
    const std::string popup = output_path("interface_bookmark_popup.png");
    expect_pixels(showing(popup, 888, 200, 0x3A3C42),
        { { 888, 200, 0x3A3C42, "the pop-up's left edge" }, { 1166, 243, 0x1A3CFF, "\"Done\"" },
            { 310, 500, 0x000000, "where the history panel was" } },
        popup);
    end(*child);
}

// History rows light up under the pointer, and the light follows it from
// one row to the next: rows 30 high from y 261, the panel from x 310.
TEST_F(ScriptedCore, HistoryRowsLightUnderThePointer)
{
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());
    using History = to_core::HistoryRequest;

    ASSERT_TRUE(keys(window, { "ctrl+h" }));
    until(*child, ToCore { ToCore::HistoryRequest { { History::Shown { true } } } });
    ToInterface::History page;
    page.total = 2;
    page.rows = { { 1, std::nullopt, "10:00", "Teefax", 0x100, "Index", "teefax:1/0", false },
        { 2, std::nullopt, "10:01", "Teefax", 0x101, "News", "teefax:1/1", false } };
    child->send(ToInterface { std::move(page) });

    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "700", "276" }));
    const std::string first = output_path("interface_history_first_row_lit.png");
    expect_pixels(showing(first, 340, 263, 0x24262B),
        { { 340, 263, 0x24262B, "the first row, lit" }, { 340, 293, 0x000000, "the second row" } }, first);
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "700", "306" }));
    const std::string second = output_path("interface_history_second_row_lit.png");
    expect_pixels(showing(second, 340, 293, 0x24262B),
        { { 340, 263, 0x000000, "the first row, no longer lit" }, { 340, 293, 0x24262B, "the second row, lit" } },
        second);
    end(*child);
}

TEST_F(ScriptedCore, ConsoleAndSettingsPanelOnTheScreen)
{
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());

    ASSERT_TRUE(keys(window, { "ctrl+shift+i" }));
    until(*child, ToCore { ToCore::ConsoleShown { true } });
    const std::string console = output_path("interface_console.png");
    expect_pixels(showing(console, 22, 645, 0x1A3CFF),
        { { 22, 645, 0x1A3CFF, "the Network tab, chosen" }, { 148, 645, 0x0C0C10, "the Packets tab" },
            { 720, 628, 0x5C6068, "the resize grip" } },
        console);
    ASSERT_TRUE(keys(window, { "ctrl+shift+i" }));
    until(*child, ToCore { ToCore::ConsoleShown { false } });

    // Settings open without a message; the tab request after it shows the key was taken.
    ASSERT_TRUE(keys(window, { "ctrl+comma", "ctrl+t" }));
    until(*child, ToCore { ToCore::NewTab {} });
    const std::string settings = output_path("interface_settings_panel.png");
    expect_pixels(showing(settings, 420, 500, 0x3A3C42),
        { { 420, 500, 0x3A3C42, "the settings panel's left edge" }, { 575, 250, 0x1A3CFF, "\"On\", chosen" },
            { 663, 250, 0x0C0C10, "\"Off\"" } },
        settings);
    end(*child);
}

TEST_F(ScriptedCore, RemoteMainMenuAndPhoneCardOnTheScreen)
{
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());

    // The remote docks and slides in over 200 ms.
    ASSERT_TRUE(keys(window, { "ctrl+shift+r" }));
    until_that(*child, [](const ToCore& m) { return remote_in_mode(m, 1); });
    const std::string remote = output_path("interface_remote_docked.png");
    expect_pixels(showing(remote, 1213, 454, 0xFF2222),
        { { 1213, 454, 0xFF2222, "the red key's frame" }, { 1235, 454, 0x0C0C10, "inside it, no red link" },
            { 1188, 475, 0x0C0C10, "the handle" } },
        remote);
    ASSERT_TRUE(keys(window, { "ctrl+shift+r" }));
    until_that(*child, [](const ToCore& m) { return remote_in_mode(m, 0); });

    // The menu button opens the main menu; the pointer over its third row.
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "1410", "71", "click", "1" }));
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "1300", "170" }));
    const std::string menu = output_path("interface_main_menu.png");
    expect_pixels(showing(menu, 1140, 160, 0x1A3CFF),
        { { 1140, 160, 0x1A3CFF, "the hovered row" }, { 1140, 110, 0x000000, "the first row" } }, menu);

    // "Phone keyboard", the twelfth of its 30-px rows, opens the card.
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "1300", "439", "click", "1" }));
    until(*child, ToCore { ToCore::PhonePanel { true } });
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "1590", "990" }));
    const std::string card = output_path("interface_phone_card.png");
    expect_pixels(showing(card, 734, 500, 0x3A3C42),
        { { 734, 500, 0x3A3C42, "the card's left edge" }, { 820, 300, 0x0C0C10, "the code's box" },
            { 1140, 160, 0x000000, "where the menu was" } },
        card);
    end(*child);
}


// The application menu's items whose key equivalents the window takes:
// each key, in its Ctrl form, and the request the core gets for it.
TEST_F(ScriptedCore, TheApplicationMenusKeysReachTheCore)
{
    using History = to_core::HistoryRequest;
    using Bookmarks = to_core::BookmarkRequest;
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());
    // Two tabs, the second shown, with steps back and forward to take.
    child->send(ToInterface { ToInterface::Tabs { 1,
        { { 0, 1, 0, "Index", "teefax" }, { 1, 2, 0, "News", "teefax" } } } });
    child->send(ToInterface { ToInterface::Strip { 0x06, "News", "teefax", "", interface_types::states::CertificateProblem::None } });

    struct Case {
        std::vector<std::string> keys;
        ToCore wanted;
    };
    const Case cases[] = {
        { { "ctrl+t" }, ToCore { ToCore::NewTab {} } },
        { { "ctrl+n" }, ToCore { ToCore::NewWindow { false } } },
        { { "ctrl+shift+n" }, ToCore { ToCore::NewPrivateTab {} } },
        { { "ctrl+shift+t" }, ToCore { ToCore::HistoryRequest { { History::Reopen {} } } } },
        { { "ctrl+w" }, ToCore { ToCore::CloseTab { 1 } } },
        { { "ctrl+shift+w" }, ToCore { ToCore::CloseWindow {} } },
        { { "ctrl+r" }, ToCore { ToCore::Reload {} } },
        { { "ctrl+shift+i" }, ToCore { ToCore::ConsoleShown { true } } },
        { { "ctrl+shift+i" }, ToCore { ToCore::ConsoleShown { false } } },
        { { "ctrl+bracketleft" }, ToCore { ToCore::Back {} } },
        { { "ctrl+bracketright" }, ToCore { ToCore::Forward {} } },
        { { "ctrl+shift+h" }, ToCore { ToCore::Home {} } },
        { { "ctrl+h" }, ToCore { ToCore::HistoryRequest { { History::Shown { true } } } } },
        { { "ctrl+h" }, ToCore { ToCore::HistoryRequest { { History::Shown { false } } } } },
        { { "ctrl+d" }, ToCore { ToCore::StarPressed {} } },
        { { "Escape", "ctrl+shift+o" }, ToCore { ToCore::BookmarkRequest { { Bookmarks::Shown { true } } } } },
        { { "ctrl+shift+o" }, ToCore { ToCore::BookmarkRequest { { Bookmarks::Shown { false } } } } },
        { { "ctrl+alt+Left" }, ToCore { ToCore::SelectTab { 0 } } },
        { { "ctrl+alt+Right" }, ToCore { ToCore::SelectTab { 0 } } },
        { { "ctrl+shift+b" }, ToCore { ToCore::BarRequest { { to_core::BarRequest::Shown { true } } } } },
        // The Edit menu in the address field: Select All, Copy and Paste
        // double the text; Cut takes it whole, so two pastes double it again.
        { { "ctrl+l" }, ToCore { ToCore::Editing { true } } },
        { { "x" }, ToCore { ToCore::AddressTyped { "x" } } },
        { { "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+v" }, ToCore { ToCore::AddressTyped { "xx" } } },
        { { "ctrl+a", "ctrl+x", "ctrl+v", "ctrl+v" }, ToCore { ToCore::AddressTyped { "xxxx" } } },
        { { "Escape", "Escape" }, ToCore { ToCore::Editing { false } } },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(keys(window, c.keys));
        const auto seen = until(*child, c.wanted);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.wanted) << c.keys.back();
    }
    end(*child);
}

// Without a menu bar the window's menu holds the application's own items:
// a new private window, moving the tab, the about box with the version the
// core gave, and quitting, which ends the interface in order.
TEST_F(ScriptedCore, TheWindowsMenuOpensTheAboutBoxAndQuits)
{
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());
    child->send(ToInterface { ToInterface::Update { "1.2.3", "Up to date", std::nullopt, false } });
    child->send(ToInterface { ToInterface::Tabs { 0, { { 0, 1, 0, "Index", "teefax" } } } });
    // The menu's rows are 30 px tall from y = 94, x 1,132 to 1,432.
    const auto choose = [&](int row) {
        EXPECT_TRUE(server->xdotool({ "mousemove", "--sync", "1410", "71", "click", "1" }));
        EXPECT_TRUE(server->xdotool(
            { "mousemove", "--sync", "1300", std::to_string(94 + 30 * row + 15), "click", "1" }));
    };
    choose(3);
    until(*child, ToCore { ToCore::NewWindow { true } });
    choose(4);
    until(*child, ToCore { ToCore::TabToNewWindow { 0, 0, 0 } });

    const std::string menu = output_path("interface_main_menu_about.png");
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "1410", "71", "click", "1" }));
    ASSERT_TRUE(server->xdotool({ "mousemove", "--sync", "1300", std::to_string(94 + 30 * 16 + 15) }));
    expect_pixels(showing(menu, 1140, 94 + 30 * 16 + 15, 0x1A3CFF),
        { { 1140, 94 + 30 * 16 + 15, 0x1A3CFF, "About Brimtal, hovered" },
            { 1140, 94 + 30 * 17 + 15, 0x000000, "Quit Brimtal below it" } },
        menu);
    ASSERT_TRUE(server->xdotool({ "click", "1" }));
    const std::string about = "about box: Brimtal|1.2.3|" + std::string(dock_menu::COPYRIGHT_LINE) + "\n";
    EXPECT_NE(child->error_until(about).find(about), std::string::npos)
        << child->error_until("\x01", 0, std::chrono::milliseconds(1));
    // The box is a card in the window, over its middle (540 by 196, its OK
    // button 24 in from the card's bottom right corner), until a key puts
    // it away; the window goes on drawing under it.
    const std::string card = output_path("interface_about_box.png");
    expect_pixels(showing(card, 880, 498, 0x1A3CFF),
        { { 880, 498, 0x1A3CFF, "the about card's OK button" }, { 470, 500, 0x000000, "the card's body" } }, card);
    ASSERT_TRUE(server->xdotool({ "windowfocus", "--sync", window }));
    ASSERT_TRUE(keys(window, { "Return" }));
    const std::string gone = output_path("interface_about_box_gone.png");
    expect_pixels(showing(gone, 880, 498, 0x000000), { { 880, 498, 0x000000, "no card once put away" } }, gone);
    // The window goes on afterwards.
    ASSERT_TRUE(keys(window, { "ctrl+t" }));
    until(*child, ToCore { ToCore::NewTab {} });

    // Quitting ends the output to the core, which then ends the interface.
    choose(17);
    while (child->next_message(std::chrono::seconds(20))) { }
    end(*child);
}

TEST_F(ScriptedCore, TheQuitKeyEndsTheInterfaceInOrder)
{
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(keys(window, { "ctrl+q" }));
    // The output to the core ends; the core's end then ends the interface.
    while (child->next_message(std::chrono::seconds(20))) { }
    EXPECT_NE(child->wait_exit(std::chrono::milliseconds(300)), 0) << "the interface ends only when told";
    end(*child);
}

// The window menu's Minimise (Ctrl+M) asks the window manager to iconify
// the window: under one (twm here; the test display has none of its own)
// the window becomes iconic. The manager may end while it is.
TEST_F(ScriptedCore, TheMinimiseKeyIconifiesTheWindowUnderAWindowManager)
{
    SKIP_WITHOUT_PROGRAMS("twm", "xprop");
    const std::string twm = brimtal_base::testing::program_path("twm");
    const auto child = start();
    const std::string window = focused_window(*child);
    ASSERT_FALSE(window.empty());
    const auto state_is = [&](std::string_view wanted) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            const auto text = run_capture({ "xprop", "-display", server->display(), "-id", window, "WM_STATE" });
            if (text && text->find(wanted) != std::string::npos) return true;
            usleep(50'000);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    };

    // The manager takes the window that is already there. Its fonts are
    // the server's own "fixed": its default ones are not installed.
    const std::string rc = output_path("minimise.twmrc");
    {
        std::ofstream out(rc);
        for (const char* what : { "TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont" })
            out << what << " \"fixed\"\n";
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    std::string display = server->display();
    std::string rc_path = rc;
    char* const arguments[] = { const_cast<char*>(twm.c_str()), const_cast<char*>("-display"), display.data(),
        const_cast<char*>("-f"), rc_path.data(), nullptr };
    pid_t manager = -1;
    const int spawned = posix_spawn(&manager, twm.c_str(), &quiet, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    EXPECT_TRUE(state_is("Normal")) << "the window manager did not take the window";
    ASSERT_TRUE(server->xdotool({ "windowfocus", "--sync", window }));
    ASSERT_TRUE(keys(window, { "ctrl+m" }));
    EXPECT_TRUE(state_is("Iconic")) << "the window was not minimised";

    // The manager ends, taking the frame it had put the window in: the
    // interface goes on (X errors about the frame are not its end), takes
    // keys and ends as it should.
    kill(manager, SIGTERM);
    waitpid(manager, nullptr, 0);
    ASSERT_TRUE(server->xdotool({ "windowmap", "--sync", window }));
    ASSERT_TRUE(server->xdotool({ "windowfocus", "--sync", window }));
    ASSERT_TRUE(keys(window, { "ctrl+t" }));
    until(*child, ToCore { ToCore::NewTab {} });
    end(*child);
}

} // namespace

} // namespace panels_window_test
} // namespace brimtal_interface::testing
