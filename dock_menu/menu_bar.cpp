/*
 * Holds the constant menu tables and the two lookups over them. A tag is not stored in an item: it
 * is the item's position among the non-separators, counted through the menus in MENU_BAR order.
 * Adding, removing or moving an item therefore shifts the tags after it, and the tag constants in
 * the header and the numbers beside the rows must follow. menu_item turns a tag into a pointer
 * into these tables, and key_equivalent turns an item into the key and modifier word to replay.
 */
#include "dock_menu/menu_bar.hpp"

namespace dock_menu {

namespace {

// Recognised by its key kind alone; count_items and menu_item skip it, so it takes no tag.
constexpr Item SEPARATOR { .key = { KeyKind::Separator, {} }, .title = {}, .action = {} };

// The three flags are positional, shift then option then control. SHIFT and OPTION are both plain
// true, so the place of the argument decides the modifier and not its name: an option-only item
// needs false before OPTION.
constexpr Item item(std::string_view title, Key key, Action action, bool shift = false, bool option = false,
    bool control = false)
{
    return { .key = key, .shift = shift, .option = option, .control = control, .title = title, .action = action };
}

// Key keeps a view and no copy, so the text must outlive the tables, as the string literals passed
// here do.
constexpr Key ch(std::string_view text)
{
    return { KeyKind::Char, text };
}

constexpr Key NO_KEY { KeyKind::None, {} };
constexpr Key LEFT { KeyKind::ArrowLeft, {} };
constexpr Key RIGHT { KeyKind::ArrowRight, {} };
constexpr bool SHIFT = true;
constexpr bool OPTION = true;

// Replays the item's own key equivalent, so an item with this action needs a real key. The items
// without one carry an action that names its effect.
constexpr Action KEY = Action::key();

//                         title                      key        action                                           shift  option  control
constexpr Item APP[] = {
    item("About Brimtal",           NO_KEY,   Action::standard(StandardAction::About)),                          // 0
    SEPARATOR,
    item("Settings\u2026",          ch(","),  KEY),                                                              // 1
    SEPARATOR,
    item("Hide Brimtal",            ch("h"),  Action::standard(StandardAction::Hide)),                           // 2
    item("Hide Others",             ch("h"),  Action::standard(StandardAction::HideOthers),  false, OPTION),     // 3
    item("Show All",                NO_KEY,   Action::standard(StandardAction::ShowAll)),                        // 4
    SEPARATOR,
    item("Quit Brimtal",            ch("q"),  Action::standard(StandardAction::Quit)),                           // 5
};

// New Private Window has no key to replay, hence its own action kind instead of KEY.
constexpr Item FILE_MENU[] = {
    item("New Tab",                 ch("t"),  KEY),                                                              // 6
    item("New Window",              ch("n"),  KEY),                                                              // 7
    item("New Private Tab",         ch("n"),  KEY,                                           SHIFT),             // 8
    item("New Private Window",      NO_KEY,   { ActionKind::NewPrivateWindow, 0 }),                              // 9
    SEPARATOR,
    item("Open Location\u2026",     ch("l"),  KEY),                                                              // 10
    item("Reopen Closed Tab",       ch("t"),  KEY,                                           SHIFT),             // 11
    SEPARATOR,
    item("Close Tab",               ch("w"),  KEY),                                                              // 12
    item("Close Window",            ch("w"),  KEY,                                           SHIFT),             // 13
};

constexpr Item EDIT[] = {
    item("Cut",                     ch("x"),  Action::edit(EditAction::Cut)),                                    // 14
    item("Copy",                    ch("c"),  Action::edit(EditAction::Copy)),                                   // 15
    item("Paste",                   ch("v"),  Action::edit(EditAction::Paste)),                                  // 16
    item("Select All",              ch("a"),  Action::edit(EditAction::SelectAll)),                              // 17
};

// Full screen is the one item with control set, as the third flag. Reload and Remote Control share
// "r" and differ only by shift.
constexpr Item VIEW[] = {
    item("Reload",                  ch("r"),  KEY),                                                              // 18
    SEPARATOR,
    item("Enter Full Screen",       ch("f"),  { ActionKind::FullScreen, 0 },                 false, false, true), // 19
    SEPARATOR,
    item("Bookmarks Bar",           ch("b"),  KEY,                                           SHIFT),             // 20
    item("Overview of All Pages",   ch("e"),  KEY,                                           SHIFT),             // 21
    item("Remote Control",          ch("r"),  KEY,                                           SHIFT),             // 22
    item("Developer Console",       ch("i"),  KEY,                                           false, OPTION),     // 23
};

// Home takes shift because Command with a plain "h" already hides the program and the option form
// hides the others.
constexpr Item HISTORY[] = {
    item("Back",                    ch("["),  KEY),                                                              // 24
    item("Forward",                 ch("]"),  KEY),                                                              // 25
    item("Home",                    ch("h"),  KEY,                                           SHIFT),             // 26
    SEPARATOR,
    item("Show All History",        ch("y"),  KEY),                                                              // 27
};

constexpr Item BOOKMARKS[] = {
    item("Bookmark This Page\u2026", ch("d"), KEY),                                                              // 28
    item("Bookmark Manager",        ch("b"),  KEY,                                           false, OPTION),     // 29
};

// The closing separator takes no tag, so it leaves the numbering and ITEM_COUNT as they are.
constexpr Item WINDOW[] = {
    item("Minimise",                ch("m"),  Action::standard(StandardAction::Minimise)),                       // 30
    item("Zoom",                    NO_KEY,   Action::standard(StandardAction::Zoom)),                           // 31
    SEPARATOR,
    item("Show Previous Tab",       LEFT,     KEY,                                           false, OPTION),     // 32
    item("Show Next Tab",           RIGHT,    KEY,                                           false, OPTION),     // 33
    item("Move Tab to New Window",  NO_KEY,   { ActionKind::MoveTabToNewWindow, 0 }),                            // 34
    SEPARATOR,
};

// Adds 1 for an item and 0 for a separator: APP has nine entries, three of them separators, and
// gives 6.
constexpr std::size_t count_items(std::span<const Item> items)
{
    std::size_t n = 0;
    for (const Item& i : items) n += i.key.kind != KeyKind::Separator;
    return n;
}

// The sum is 6 + 8 + 4 + 6 + 4 + 2 + 5 = 35. This catches an added or dropped item at compile
// time, but not two items that changed places, which alters tags while keeping the total.
static_assert(count_items(APP) + count_items(FILE_MENU) + count_items(EDIT) + count_items(VIEW)
        + count_items(HISTORY) + count_items(BOOKMARKS) + count_items(WINDOW)
    == ITEM_COUNT);

} // namespace

// The order here is part of the numbering, since menu_item walks the menus in this sequence. Each
// entry holds a span over its table above, not a copy.
const std::array<Menu, MENU_COUNT> MENU_BAR { {
    { "Brimtal", APP, false },
    { "File", FILE_MENU, false },
    { "Edit", EDIT, false },
    { "View", VIEW, false },
    { "History", HISTORY, false },
    { "Bookmarks", BOOKMARKS, false },
    { "Window", WINDOW, true },
} };

// Counts through the menus until the tag-th item. Tag 6 passes the six items of the first menu and
// stops at New Tab. The pointer leads into a static table, so it stays valid and the caller must
// not delete it.
const Item* menu_item(std::int64_t tag)
{
    if (tag < 0) return nullptr;
    std::int64_t seen = 0;
    for (const Menu& menu : MENU_BAR)
        for (const Item& i : menu.items) {
            if (i.key.kind == KeyKind::Separator) continue;
            // Compares before counting up, so tag 0 matches the first item.
            if (seen++ == tag) return &i;
        }
    return nullptr;
}

// Command is set from the start and the flags are added as bits: Show Previous Tab has option, so
// it gives 0x100 | 0x10000 = 0x10100.
std::optional<KeyEquivalent> key_equivalent(const Item& item)
{
    if (item.key.kind == KeyKind::None || item.key.kind == KeyKind::Separator) return std::nullopt;
    std::uint32_t modifiers = MODIFIER_COMMAND;
    if (item.shift) modifiers |= MODIFIER_SHIFT;
    if (item.option) modifiers |= MODIFIER_OPTION;
    return KeyEquivalent { item.key, modifiers };
}

} // namespace dock_menu
