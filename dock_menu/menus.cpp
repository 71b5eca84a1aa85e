/*
 * Keeps the callbacks and shown state of the two menus and passes choices on to the callbacks. The
 * overloads that take Slots and a Thread do the work; the shorter ones fill in the calling
 * thread's own slots and kind. A menu must be installed before its setter or its choices have an
 * effect, and a call that comes too early is dropped without a report. The standard actions stand
 * apart: they use no slots and act only on the window given.
 */
#include "dock_menu/menus.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <utility>

#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace dock_menu {

namespace {

// Marks a slot in use for one call; a call that finds it in use does nothing.
class Guard {
public:
    // Notes whether the flag was free before setting it; callers must check entered() before
    // touching the slot.
    explicit Guard(bool& in_use)
        : m_in_use(in_use)
        , m_entered(!in_use)
    {
        if (m_entered) m_in_use = true;
    }
    ~Guard()
    {
        // Only the guard that took the flag clears it, so a refused inner call leaves the outer
        // one's hold in place. This also runs when a callback throws.
        if (m_entered) m_in_use = false;
    }
    // A copy would clear the flag while the first guard still held it.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    [[nodiscard]] bool entered() const { return m_entered; }

private:
    bool& m_in_use;
    bool m_entered;
};

bool same_rows(std::span<const DockRow> a, std::span<const DockRow> b)
{
    return std::ranges::equal(a, b);
}

} // namespace

// The first installation on the main thread wins; later ones leave its callback in place.
void install_menu_bar(Slots& slots, Thread thread, MenuBarCallback callback)
{
    if (thread != Thread::Main || slots.menu_bar.installed) return;
    Guard guard(slots.menu_bar.in_use);
    if (!guard.entered()) return;
    slots.menu_bar.installed = true;
    slots.menu_bar.callback = std::move(callback);
    slots.menu_bar.full_screen_title = ENTER_FULL_SCREEN;
}

void install_dock_menu(Slots& slots, Thread thread, DockCallback callback)
{
    if (thread != Thread::Main || slots.dock.installed) return;
    Guard guard(slots.dock.in_use);
    if (!guard.entered()) return;
    slots.dock.installed = true;
    slots.dock.callback = std::move(callback);
    slots.dock.rows.clear();
    ++slots.dock.builds; // the first build shows only the mute row
}

void set(Slots& slots, Thread thread, std::span<const DockRow> rows)
{
    if (thread != Thread::Main || !slots.dock.installed) return;
    Guard guard(slots.dock.in_use);
    // Compares all fields of each row, so a change of the active tab alone also counts as a
    // rebuild.
    if (!guard.entered() || same_rows(slots.dock.rows, rows)) return;
    slots.dock.rows.assign(rows.begin(), rows.end());
    ++slots.dock.builds;
}

void set_full_screen(Slots& slots, Thread thread, bool full)
{
    if (thread != Thread::Main || !slots.menu_bar.installed) return;
    Guard guard(slots.menu_bar.in_use);
    if (!guard.entered()) return;
    slots.menu_bar.full_screen_title = full_screen_title(full);
}

void choose(Slots& slots, Thread thread, std::int64_t tag)
{
    if (thread != Thread::Main || !slots.dock.installed) return;
    Guard guard(slots.dock.in_use);
    if (!guard.entered()) return;
    const auto choice = choice_for(slots.dock.rows, tag);
    // Runs with the dock slot still in use: a set or choose on the dock from inside the callback
    // is dropped, so the rows cannot change under it. The menu bar has its own flag and stays
    // usable.
    if (choice && slots.dock.callback) slots.dock.callback(*choice);
}

void choose_menu_bar_item(Slots& slots, Thread thread, std::int64_t tag)
{
    if (thread != Thread::Main || !slots.menu_bar.installed) return;
    const Item* item = menu_item(tag);
    if (item == nullptr) return;
    Guard guard(slots.menu_bar.in_use);
    if (!guard.entered()) return;
    if (slots.menu_bar.callback) slots.menu_bar.callback(*item);
}

Thread current_thread()
{
    // On Linux the first thread of a process has the process id as its thread id.
    return ::syscall(SYS_gettid) == ::getpid() ? Thread::Main : Thread::Other;
}

Slots& thread_slots()
{
    // Each thread gets its own slots, so the in_use flags need no lock.
    thread_local Slots slots;
    return slots;
}

void install_menu_bar(MenuBarCallback callback)
{
    install_menu_bar(thread_slots(), current_thread(), std::move(callback));
}

void install_dock_menu(DockCallback callback)
{
    install_dock_menu(thread_slots(), current_thread(), std::move(callback));
}

void set(std::span<const DockRow> rows)
{
    set(thread_slots(), current_thread(), rows);
}

void set_full_screen(bool full)
{
    set_full_screen(thread_slots(), current_thread(), full);
}

void choose(std::int64_t tag)
{
    choose(thread_slots(), current_thread(), tag);
}

void choose_menu_bar_item(std::int64_t tag)
{
    choose_menu_bar_item(thread_slots(), current_thread(), tag);
}

// Hands every enumerator to an effect. A value outside the enum would reach std::unreachable,
// which is undefined behaviour, so an action cast from an index must lie in 0 to 6.
StandardEffect standard_effect(StandardAction action)
{
    switch (action) {
    case StandardAction::About: return StandardEffect::ShowAbout;
    case StandardAction::Minimise: return StandardEffect::Minimise;
    case StandardAction::Zoom: return StandardEffect::Zoom;
    case StandardAction::Quit: return StandardEffect::EndProgram;
    case StandardAction::Hide:
    case StandardAction::HideOthers:
    case StandardAction::ShowAll: return StandardEffect::Nothing;
    }
    std::unreachable();
}

// Success does not mean that something happened: About, Quit and a missing window return it too.
// The caller has to look at standard_effect to handle the first two itself.
std::expected<void, std::string> perform_standard(StandardAction action, SDL_Window* focused)
{
    switch (standard_effect(action)) {
    case StandardEffect::Minimise:
        if (focused != nullptr) SDL_MinimizeWindow(focused);
        return {};
    case StandardEffect::Zoom:
        if (focused == nullptr) return {};
        // The window's present state decides, so choosing Zoom on a maximised window restores it.
        if ((SDL_GetWindowFlags(focused) & SDL_WINDOW_MAXIMIZED) != 0) SDL_RestoreWindow(focused);
        else SDL_MaximizeWindow(focused);
        return {};
    case StandardEffect::ShowAbout: // the window draws its own card
    case StandardEffect::EndProgram: // the caller's event loop ends
    case StandardEffect::Nothing: return {};
    }
    std::unreachable();
}

} // namespace dock_menu
