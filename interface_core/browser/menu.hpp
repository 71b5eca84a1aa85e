// The main menu's items and the back/forward list shown after a hold or a
// secondary press on Back or Forward.
#pragma once

#include "interface_core/geometry.hpp"
#include "interface_types/steps.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_core::browser::menu {

enum class Item : std::uint8_t {
    NewTab = 0,
    NewWindow = 1,
    NewPrivateTab = 2,
    NewPrivateWindow = 3,
    MoveTabToNewWindow = 4,
    ReopenClosedTab = 5,
    ShowAllHistory = 6,
    BookmarkManager = 7,
    BookmarksBar = 8,
    Overview = 9,
    BookmarkThisPage = 10,
    PhoneKeyboard = 11,
    DeveloperConsole = 12,
    RemoteControl = 13,
    FullScreen = 14,
    Settings = 15,
    // The application's own items: on desktops without a menu bar or a
    // dock the window's menu is where they are chosen.
    About = 16,
    Quit = 17,
};

// The items in the order the menu shows them.
inline constexpr std::size_t ITEM_COUNT = 18;

// One drawn item of the main menu.
struct Hit {
    Item item = Item::NewTab;
    geometry::Rect rect;

    friend bool operator==(const Hit&, const Hit&) = default;
};

// The core's TabList message: the back or forward list.
using interface_types::steps::StepList;

// The main menu, and the back/forward list while it shows.
struct Menus {
    bool menu_open = false;
    // The item the keys have walked to while the menu is open.
    std::optional<std::size_t> menu_focus;
    std::optional<StepList> step_list;
    // The about card over the window, until a key or a press puts it away.
    bool about_open = false;
};
using interface_types::steps::StepRow;

// One drawn entry of the back/forward list.
struct StepHit {
    std::uint8_t steps = 1;
    geometry::Rect rect;

    friend bool operator==(const StepHit&, const StepHit&) = default;
};

} // namespace interface_core::browser::menu
