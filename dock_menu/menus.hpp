// The menus at work on Linux. There is no global menu bar and no dock: the
// installers keep the callbacks that the interface's main loop gives, the
// setters keep the state those menus would show (tab rows, the full-screen
// title), and `choose` / `choose_menu_bar_item` make the
// choices a menu would make, for the in-window main menu and the keyboard
// shortcuts. Everything runs on the main thread (the thread whose id is the
// process id); calls from elsewhere do nothing.
#pragma once

#include "dock_menu/dock.hpp"
#include "dock_menu/menu_bar.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;

namespace dock_menu {

using MenuBarCallback = std::function<void(const Item&)>;
using DockCallback = std::function<void(const DockChoice&)>;

enum class Thread : std::uint8_t { Main, Other };

// The menus' state of one main thread: a slot per menu, each guarded
// against being entered again while in use.
struct Slots {
    struct MenuBar {
        bool installed = false;
        bool in_use = false;
        MenuBarCallback callback;
        std::string full_screen_title { ENTER_FULL_SCREEN };
    } menu_bar;
    struct Dock {
        bool installed = false;
        bool in_use = false;
        DockCallback callback;
        std::vector<DockRow> rows;
        std::size_t builds = 0; // how often the rows were rebuilt
    } dock;
};

// The calls on a given state, as the free functions below make them on the
// main thread's own.
void install_menu_bar(Slots& slots, Thread thread, MenuBarCallback callback);
void install_dock_menu(Slots& slots, Thread thread, DockCallback callback);
void set(Slots& slots, Thread thread, std::span<const DockRow> rows);
void set_full_screen(Slots& slots, Thread thread, bool full);
void choose(Slots& slots, Thread thread, std::int64_t tag);
void choose_menu_bar_item(Slots& slots, Thread thread, std::int64_t tag);

// The calling thread: Main when its id is the process id.
[[nodiscard]] Thread current_thread();
// The calling thread's own slots.
[[nodiscard]] Slots& thread_slots();

void install_menu_bar(MenuBarCallback callback);
void install_dock_menu(DockCallback callback);
void set(std::span<const DockRow> rows);
void set_full_screen(bool full);
void choose(std::int64_t tag);
void choose_menu_bar_item(std::int64_t tag);

// What a chosen standard item does on Linux: About shows the about card,
// which the window draws over its content (a system message box would
// hold the thread that draws the windows and reads the core's messages
// until it was closed);
// Minimise minimises the focused window; Zoom maximises it or restores it;
// Quit ends the program, which the caller does by ending its event loop
// (the core takes the interface's orderly end as the user's); Hide, Hide
// Others and Show All do nothing (desktops here have no application hiding).
enum class StandardEffect : std::uint8_t { ShowAbout, Minimise, Zoom, EndProgram, Nothing };

[[nodiscard]] StandardEffect standard_effect(StandardAction action);

// Carries out a chosen standard item on the focused window (may be none);
// showing the about card and ending the program are left to the caller.
[[nodiscard]] std::expected<void, std::string> perform_standard(StandardAction action, SDL_Window* focused);

} // namespace dock_menu
