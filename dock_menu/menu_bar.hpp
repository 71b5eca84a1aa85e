// The application's menus: seven menus of items, each with its key
// equivalent and what choosing it does. The table is the one place that
// names them; on Linux it is reached through the keyboard shortcuts and the
// in-window main menu rather than a global menu bar.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace dock_menu {

enum class KeyKind : std::uint8_t { Char, ArrowLeft, ArrowRight, None, Separator };

struct Key {
    KeyKind kind = KeyKind::None;
    std::string_view text; // Char only
};

enum class ActionKind : std::uint8_t {
    Key = 0,                // replay the key equivalent as a key press in the browser
    NewPrivateWindow = 1,
    MoveTabToNewWindow = 2,
    FullScreen = 3,
    Edit = 4,               // index: EditAction
    Standard = 5,           // index: StandardAction
};

enum class EditAction : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, SelectAll = 3 };

// The application-wide actions every desktop program has.
enum class StandardAction : std::uint8_t {
    About = 0,
    Hide = 1,
    HideOthers = 2,
    ShowAll = 3,
    Quit = 4,
    Minimise = 5,
    Zoom = 6,
};

struct Action {
    ActionKind kind = ActionKind::Key;
    std::uint8_t index = 0;

    [[nodiscard]] static constexpr Action key() { return { ActionKind::Key, 0 }; }
    [[nodiscard]] static constexpr Action edit(EditAction a) { return { ActionKind::Edit, static_cast<std::uint8_t>(a) }; }
    [[nodiscard]] static constexpr Action standard(StandardAction a)
    {
        return { ActionKind::Standard, static_cast<std::uint8_t>(a) };
    }
};

struct Item {
    Key key;
    bool shift = false;
    bool option = false;
    bool control = false;
    std::string_view title;
    Action action;
};

struct Menu {
    std::string_view title;
    std::span<const Item> items;
    bool windows_menu = false;
};

inline constexpr std::size_t MENU_COUNT = 7;
// Items that are not separators, numbered 0 to 34 in table order: an item's tag.
inline constexpr std::size_t ITEM_COUNT = 35;

extern const std::array<Menu, MENU_COUNT> MENU_BAR;

// The tags of the application's items that every desktop has.
inline constexpr std::int64_t ABOUT_TAG = 0;
inline constexpr std::int64_t QUIT_TAG = 5;
// The tags of the Window menu's items that the shell gives more keys.
inline constexpr std::int64_t SHOW_PREVIOUS_TAB_TAG = 32;
inline constexpr std::int64_t SHOW_NEXT_TAB_TAG = 33;

// The tag-th item that is not a separator, or nothing.
[[nodiscard]] const Item* menu_item(std::int64_t tag);

// The browser model's modifier word: Command always, Shift, and Option
// (Control is never passed: the only item with it, full screen, is not a
// key item).
inline constexpr std::uint32_t MODIFIER_COMMAND = 0x100;
inline constexpr std::uint32_t MODIFIER_SHIFT = 0x1;
inline constexpr std::uint32_t MODIFIER_OPTION = 0x10000;

struct KeyEquivalent {
    Key key;
    std::uint32_t modifiers = 0;
};

// The key and modifier word an item's key equivalent replays as; nothing
// for an item without a key, whatever modifiers it names.
[[nodiscard]] std::optional<KeyEquivalent> key_equivalent(const Item& item);

inline constexpr std::string_view ENTER_FULL_SCREEN = "Enter Full Screen";
inline constexpr std::string_view EXIT_FULL_SCREEN = "Exit Full Screen";

[[nodiscard]] constexpr std::string_view full_screen_title(bool full)
{
    return full ? EXIT_FULL_SCREEN : ENTER_FULL_SCREEN;
}

} // namespace dock_menu
