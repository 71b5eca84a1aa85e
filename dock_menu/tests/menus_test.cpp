/*
 * Checks the menu table and its tags, the dock rows, the slots with their callbacks, the about
 * text and the standard effects. Most menu tests pass a local Slots and a Thread value, so they
 * can act as the main or another thread without starting one and share no state. The thread test
 * instead uses real threads and the per-thread slots. Tags and modifier words are mostly written
 * as plain numbers, so a shifted table fails here even if the header's constants were changed
 * along with it.
 */
#include "dock_menu/about.hpp"
#include "dock_menu/dock.hpp"
#include "dock_menu/menu_bar.hpp"
#include "dock_menu/menus.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace dock_menu {
namespace menus_test {
namespace {

// Turns a null item into "(none)", so tags out of range can sit in the same list of cases as real
// ones.
std::string title_of(std::int64_t tag)
{
    const Item* item = menu_item(tag);
    return item ? std::string(item->title) : "(none)";
}

TEST(MenuBar, TableAndTags)
{
    ASSERT_EQ(MENU_BAR.size(), 7u);
    const char* titles[] = { "Brimtal", "File", "Edit", "View", "History", "Bookmarks", "Window" };
    for (std::size_t i = 0; i < MENU_BAR.size(); ++i) {
        EXPECT_EQ(MENU_BAR[i].title, titles[i]);
        // Only the last of the seven menus, index 6, is flagged as the windows menu.
        EXPECT_EQ(MENU_BAR[i].windows_menu, i == 6);
    }
    struct Case {
        std::int64_t tag;
        const char* title;
    };
    // Takes tags from every menu, with 34 as the last valid one and 35 and -1 just outside either
    // end.
    const Case cases[] = {
        { 0, "About Brimtal" }, { 1, "Settings\u2026" }, { 5, "Quit Brimtal" }, { 6, "New Tab" },
        { 9, "New Private Window" }, { 17, "Select All" }, { 19, "Enter Full Screen" }, { 27, "Show All History" },
        { 29, "Bookmark Manager" }, { 32, "Show Previous Tab" }, { 34, "Move Tab to New Window" },
        { 35, "(none)" }, { -1, "(none)" },
    };
    for (const auto& c : cases) EXPECT_EQ(title_of(c.tag), c.title) << c.tag;
    // Exactly one full-screen item.
    std::size_t full_screen = 0;
    // Dereferences without a null check, so it relies on all 35 tags naming an item.
    for (std::int64_t tag = 0; tag < 35; ++tag) full_screen += menu_item(tag)->action.kind == ActionKind::FullScreen;
    EXPECT_EQ(full_screen, 1u);
}

TEST(MenuBar, KeyEquivalents)
{
    const auto previous = key_equivalent(*menu_item(32));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->key.kind, KeyKind::ArrowLeft);
    // Command 0x100 plus option 0x10000; shift would have added 0x1.
    EXPECT_EQ(previous->modifiers, 0x10100u);
    const auto hide_others = key_equivalent(*menu_item(3));
    ASSERT_TRUE(hide_others);
    EXPECT_EQ(hide_others->key.text, "h");
    // The same word as for tag 32, so it is the key that tells the two apart.
    EXPECT_EQ(hide_others->modifiers, 0x10100u);
    EXPECT_EQ(key_equivalent(*menu_item(8))->modifiers, 0x101u); // New Private Tab: Shift+Cmd+n
    EXPECT_EQ(key_equivalent(*menu_item(6))->modifiers, 0x100u);
    // Full screen names Control, which is never passed.
    EXPECT_EQ(key_equivalent(*menu_item(19))->modifiers, 0x100u);
    // No key, no equivalent, whatever modifiers an item names.
    Item no_key { .key = { KeyKind::None, {} }, .shift = true, .option = true, .control = true, .title = "x", .action = {} };
    // All three modifiers are set, which shows that the key kind alone decides.
    EXPECT_FALSE(key_equivalent(no_key));
    EXPECT_FALSE(key_equivalent(*menu_item(0)));
}

TEST(Dock, RowsTitlesAndChoices)
{
    // Both sounding and muted are set, and only the muted mark appears.
    EXPECT_EQ(row_title({ "News", false, true, true }), "\U0001F507 News");
    EXPECT_EQ(row_title({ "News", false, true, false }), "\U0001F50A News");
    EXPECT_EQ(row_title({ "News", true, false, false }), "News");

    // The rows differ in their active flag, which has no part in the mute test.
    const std::vector<DockRow> all_muted { { "a", true, false, true }, { "b", false, false, true } };
    EXPECT_EQ(mute_row_title(all_muted), "Unmute All Tabs");
    // The choice carries the new state and not the present one: all are muted, so mute is false.
    EXPECT_EQ(choice_for(all_muted, -1), DockChoice { MuteAllChoice { false } });
    const std::vector<DockRow> one_unmuted { { "a", true, false, true }, { "b", false, false, false } };
    EXPECT_EQ(mute_row_title(one_unmuted), "Mute All Tabs");
    EXPECT_EQ(choice_for(one_unmuted, -1), DockChoice { MuteAllChoice { true } });
    EXPECT_EQ(mute_row_title({}), "Mute All Tabs");
    EXPECT_FALSE(has_separator({}));
    EXPECT_TRUE(has_separator(one_unmuted));
    // With no rows the mute row still answers, and it asks to mute.
    EXPECT_EQ(choice_for({}, -1), DockChoice { MuteAllChoice { true } });
    EXPECT_EQ(choice_for(one_unmuted, 1), DockChoice { TabChoice { 1 } });
    // Two rows make 0 and 1 the valid tags, so 2 is the first one past the end.
    EXPECT_FALSE(choice_for(one_unmuted, 2));
    // Negative, but not the mute row's tag, so it names nothing.
    EXPECT_FALSE(choice_for(one_unmuted, -2));
}

TEST(Menus, SettersKeepTheirStateAndRebuildOnlyOnChange)
{
    Slots slots;
    std::vector<DockChoice> chosen;
    install_dock_menu(slots, Thread::Main, [&](const DockChoice& c) { chosen.push_back(c); });
    // Installing counts as the first build, before any rows are set.
    EXPECT_EQ(slots.dock.builds, 1u);
    const std::vector<DockRow> rows { { "a", true, false, false }, { "b", false, true, false } };
    set(slots, Thread::Main, rows);
    set(slots, Thread::Main, rows);
    EXPECT_EQ(slots.dock.builds, 2u) << "the same rows twice rebuild once";
    auto changed = rows;
    // Only one field of one row changes, which is enough for a third build.
    changed[1].muted = true;
    set(slots, Thread::Main, changed);
    EXPECT_EQ(slots.dock.builds, 3u);

    // Of the four choices two reach the callback. Tag 2 is past the two rows and -5 is no row's
    // tag. The mute choice asks to mute because row "a" is still unmuted.
    choose(slots, Thread::Main, 1);
    choose(slots, Thread::Main, -1);
    choose(slots, Thread::Main, 2);
    choose(slots, Thread::Main, -5);
    EXPECT_EQ(chosen, (std::vector<DockChoice> { TabChoice { 1 }, MuteAllChoice { true } }));

    std::vector<std::string> items;
    install_menu_bar(slots, Thread::Main, [&](const Item& i) { items.emplace_back(i.title); });
    EXPECT_EQ(slots.menu_bar.full_screen_title, "Enter Full Screen");
    set_full_screen(slots, Thread::Main, true);
    EXPECT_EQ(slots.menu_bar.full_screen_title, "Exit Full Screen");
    set_full_screen(slots, Thread::Main, false);
    EXPECT_EQ(slots.menu_bar.full_screen_title, "Enter Full Screen");
    choose_menu_bar_item(slots, Thread::Main, 32);
    // 35 and -1 name no item, so the callback hears only of tag 32.
    choose_menu_bar_item(slots, Thread::Main, 35);
    choose_menu_bar_item(slots, Thread::Main, -1);
    EXPECT_EQ(items, std::vector<std::string> { "Show Previous Tab" });
}

TEST(Menus, OnlyTheFirstInstallationOnTheMainThreadKeepsItsCallback)
{
    Slots slots;
    int first = 0, second = 0, other = 0;
    // A refused installation must leave the slot free, or the main thread's one below could not
    // succeed.
    install_menu_bar(slots, Thread::Other, [&](const Item&) { ++other; });
    EXPECT_FALSE(slots.menu_bar.installed);
    install_menu_bar(slots, Thread::Main, [&](const Item&) { ++first; });
    // Ignored because the slot is already installed; the counts below show that the first callback
    // stays.
    install_menu_bar(slots, Thread::Main, [&](const Item&) { ++second; });
    choose_menu_bar_item(slots, Thread::Main, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(other, 0);
    // Nothing happens off the main thread.
    choose_menu_bar_item(slots, Thread::Other, 0);
    EXPECT_EQ(first, 1);

    int dock_other = 0;
    install_dock_menu(slots, Thread::Other, [&](const DockChoice&) { ++dock_other; });
    EXPECT_FALSE(slots.dock.installed);
}

TEST(Menus, AChoiceWhileTheSlotIsInUseDoesNothing)
{
    Slots slots;
    int calls = 0;
    // The callback chooses the same item again while the outer call holds the slot. Without the
    // guard this would recurse without end; with it the inner call returns at once and calls stays
    // at 1.
    install_menu_bar(slots, Thread::Main, [&](const Item&) {
        ++calls;
        choose_menu_bar_item(slots, Thread::Main, 6); // re-entered from the callback
    });
    choose_menu_bar_item(slots, Thread::Main, 6);
    EXPECT_EQ(calls, 1);
}

TEST(Menus, TheThreadWhoseIdIsTheProcessIdIsMain)
{
    EXPECT_EQ(current_thread(), Thread::Main);
    // Starts as Main, so the check below passes only if the other thread really wrote its answer.
    // The join makes the value ready to read.
    Thread seen = Thread::Main;
    std::thread([&] { seen = current_thread(); }).join();
    EXPECT_EQ(seen, Thread::Other);
    // The free functions on another thread change nothing of the main thread's slots.
    int calls = 0;
    // The other thread reaches its own slots and is refused there as well. The check then reads
    // this thread's slots, so it also relies on no test installing a menu bar through the short
    // overload on the main thread.
    std::thread([&] { install_menu_bar([&](const Item&) { ++calls; }); }).join();
    EXPECT_FALSE(thread_slots().menu_bar.installed);
}

TEST(About, Text)
{
    // Empty parts add no newline, so the name stands alone.
    EXPECT_EQ(about_text("", ""), "Brimtal");
    EXPECT_EQ(about_text("2.0", ""), "Brimtal\n2.0");
    EXPECT_EQ(about_text("", COPYRIGHT_LINE), "Brimtal\n" + std::string(COPYRIGHT_LINE));
    // The size is in bytes, so a character outside ASCII counts as more than one.
    EXPECT_EQ(COPYRIGHT_LINE.size(), 65u);
}

TEST(Standard, EffectsOnLinux)
{
    EXPECT_EQ(standard_effect(StandardAction::About), StandardEffect::ShowAbout);
    EXPECT_EQ(standard_effect(StandardAction::Minimise), StandardEffect::Minimise);
    EXPECT_EQ(standard_effect(StandardAction::Zoom), StandardEffect::Zoom);
    EXPECT_EQ(standard_effect(StandardAction::Quit), StandardEffect::EndProgram);
    for (auto a : { StandardAction::Hide, StandardAction::HideOthers, StandardAction::ShowAll })
        EXPECT_EQ(standard_effect(a), StandardEffect::Nothing);
    // The window's menu chooses these two by their tags.
    EXPECT_EQ(menu_item(ABOUT_TAG)->action.kind, ActionKind::Standard);
    // The index means something only together with the kind: 0 is About among the standard actions
    // but Cut among the edit actions.
    EXPECT_EQ(menu_item(ABOUT_TAG)->action.index, static_cast<std::uint8_t>(StandardAction::About));
    // Quit is 4, which no edit action uses, as those end at 3.
    EXPECT_EQ(menu_item(QUIT_TAG)->action.index, static_cast<std::uint8_t>(StandardAction::Quit));
    // The window's keys choose these two by their tags.
    EXPECT_EQ(menu_item(SHOW_PREVIOUS_TAB_TAG)->title, "Show Previous Tab");
    // Ties the named constants to the titles, so moving either item in the table without updating
    // its tag fails here.
    EXPECT_EQ(menu_item(SHOW_NEXT_TAB_TAG)->title, "Show Next Tab");
}

} // namespace

} // namespace menus_test
} // namespace dock_menu

