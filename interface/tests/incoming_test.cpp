// Core messages and menu choices applied to the window they address.
#include "app_fixture.hpp"
#include "dock_menu/menus.hpp"
#include "draw_cpu/pages.hpp"

#include <algorithm>
#include <string>

namespace brimtal_interface::testing {
namespace incoming_test {
namespace {

using incoming::Incoming;
using interface_core::canvas::PageKey;
using protocol::interface::to_interface::ToInterface;
namespace wire = protocol::interface::to_interface;

// Adds nothing to the fixture; a class of its own gives these tests their own suite name.
class CoreEvents : public AppFixture { };

// Page numbers are hexadecimal digits as shown to the user, so 0x1A0 is the page that the trace
// lines print as 1A0.
const PageKey PAGE_1A0 { 3, 0x1A0 };

// Returns a reference into the menu table and not a copy, because a MenuBar event carries the
// item's address.
const dock_menu::Item& menu_item_titled(std::string_view title)
{
    for (const auto& menu : dock_menu::MENU_BAR)
        for (const auto& item : menu.items)
            if (item.title == title) return item;
    // ADD_FAILURE marks the test as failed but does not stop it, so some item still has to be
    // returned; the first one serves.
    ADD_FAILURE() << "no menu item " << title;
    return dock_menu::MENU_BAR[0].items[0];
}

Incoming strip_titled(std::string title)
{
    // Only the title is set; the other fields keep their defaults, so a strip sent this way
    // replaces whatever the window's strip held before.
    Incoming::Strip s;
    s.title = std::move(title);
    return Incoming { s };
}

TEST_F(CoreEvents, PageImagesBecomePicturesAgainstTheHeldFrame)
{
    open_first_window();
    const auto first = dots_with_row(0);
    // Encoded without a held frame, so the image stands alone and can be the first one for its
    // page. Its version is recorded in two places, with the held dots and in the browser's model,
    // and both have to agree.
    event(page_image(PAGE_1A0, 1, encoded(first)));
    ASSERT_TRUE(app->active->painter.pages.contains(PAGE_1A0));
    EXPECT_EQ(app->active->held_frames.at(PAGE_1A0).version, 1U);
    EXPECT_EQ(app->active->browser.frame_versions.at(PAGE_1A0), 1U);
    EXPECT_TRUE(app->active->dirty);

    // One changed row, sent as changes against the frame held.
    const auto second = dots_with_row(5);
    // The encoder is given the version and dots that the App now holds, so the changes can be
    // applied to them.
    const auto changes = encoded(second, protocol::frame::Held { 1, first });
    // With two colours of three bytes each, the form byte is at 1 + 3 * 2 + 1 = 8. Checking it
    // makes sure that the encoder really chose changes; a whole frame would pass the rest of the
    // test without using the held one.
    ASSERT_EQ(
        changes[1 + 3 * TWO_COLOURS.size() + 1], static_cast<std::uint8_t>(protocol::frame::Form::Changes));
    event(page_image(PAGE_1A0, 2, changes));
    EXPECT_FALSE(loop->exiting());
    EXPECT_EQ(app->active->held_frames.at(PAGE_1A0).version, 2U);
    // The held dots must become the new full frame and not just the changed row, since the next
    // changes will be applied to them.
    EXPECT_EQ(app->active->held_frames.at(PAGE_1A0).indices, second);
    EXPECT_EQ(app->active->browser.frame_versions.at(PAGE_1A0), 2U);
    // A row is 480 words, so 5 * 480 is the first dot of row 5. The mask drops the top byte and
    // leaves the colour. Row 5 is now white, and row 0, white in the first frame, must be back to
    // black.
    const auto words = draw_cpu::pages::words_of(app->active->painter.pages.at(PAGE_1A0).pixels.get());
    EXPECT_EQ(words[5 * 480] & 0xFFFFFF, 0xFFFFFFU);
    EXPECT_EQ(words[0] & 0xFFFFFF, 0U);
}

TEST_F(CoreEvents, ChangesForAPageHeldNowhereWaitForAWholeFrame)
{
    open_first_window();
    const auto held = dots_with_row(0);
    // The changes refer to version 3, which this App never received. Having no frame at all for
    // the page is not an error, unlike holding a different version: the image is passed over.
    event(page_image(PAGE_1A0, 4, encoded(dots_with_row(3), protocol::frame::Held { 3, held })));
    EXPECT_FALSE(loop->exiting());
    EXPECT_FALSE(app->exit_message);
    EXPECT_FALSE(app->active->painter.pages.contains(PAGE_1A0));
    // Nothing may be stored from the skipped image, or later changes could be applied to dots that
    // were never complete.
    EXPECT_TRUE(app->active->held_frames.empty());

    // A whole frame needs no earlier one, so the page recovers here, and its version 5 becomes the
    // base for what follows.
    event(page_image(PAGE_1A0, 5, encoded(dots_with_row(3))));
    EXPECT_TRUE(app->active->painter.pages.contains(PAGE_1A0));
    EXPECT_EQ(app->active->held_frames.at(PAGE_1A0).version, 5U);
}

TEST_F(CoreEvents, ChangesAgainstAnotherVersionEndTheProcess)
{
    open_first_window();
    const auto held = dots_with_row(0);
    event(page_image(PAGE_1A0, 7, encoded(held)));
    // The dots given as the base are the very ones held; only the version differs, 6 against the
    // held 7. The version number alone must therefore be enough to refuse the changes, as applying
    // them to other dots would give a wrong picture without any error.
    event(page_image(PAGE_1A0, 8, encoded(dots_with_row(1), protocol::frame::Held { 6, held })));
    EXPECT_TRUE(loop->exiting());
    EXPECT_EQ(app->exit_message, "bad page image from the trusted core: changes against a frame not held");
}

TEST_F(CoreEvents, UndecodableImagesEndTheProcessWithTheDecodersWord)
{
    open_first_window();
    auto frame = encoded(dots_with_row(0));
    // This is the same form byte at index 8 as in the first test. The rest of the frame stays as
    // encoded, so the decoder's complaint can only be about the form, and its words follow the
    // App's own prefix in the exit message.
    frame[1 + 3 * TWO_COLOURS.size() + 1] = 9; // no such form
    event(page_image(PAGE_1A0, 1, frame));
    EXPECT_EQ(app->exit_message, "bad page image from the trusted core: an unknown form");
}

TEST_F(CoreEvents, TraceLinesNameTimePageAndChannel)
{
    // Tracing is switched on in the App directly, before the window opens, but stderr is captured
    // only from the two events on.
    app->frame_trace = true;
    open_first_window();
    // The fixture's clock reads this value and its start is time zero, so the lines print exactly
    // 1234 ms.
    clock_ms = 1234;
    ::testing::internal::CaptureStderr();
    event(page_image(PAGE_1A0, 7, encoded(dots_with_row(0))));
    event(Incoming { Incoming::PageUpdated { 3, 0x1A0 } });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "brimtal-interface: at 1234 ms: frame 7 of page 1A0 of channel 3\n"
        "brimtal-interface: at 1234 ms: page 1A0 of channel 3 updated\n");
}

TEST_F(CoreEvents, MessagesGoToTheWindowTheLastWindowNumberNames)
{
    open_first_window();
    event(Incoming { Incoming::OpenWindow { 2, std::nullopt } });
    // Window 2 is active since it was opened, but the strip and tabs that follow belong to window
    // 1. The target stays in force until the next WindowNumber.
    event(Incoming { Incoming::WindowNumber { 1 } });
    event(strip_titled("first"));
    event(tabs(2, 1));
    event(Incoming { Incoming::WindowNumber { 2 } });
    event(strip_titled("second"));
    // Taking messages for window 1 must not leave it in front: the active window is still 2.
    EXPECT_EQ(app->active_number, 2U);
    EXPECT_EQ(app->active->browser.strip.title, "second");
    EXPECT_TRUE(app->active->tab_rows.empty());
    EXPECT_EQ(app->parked.at(1)->browser.strip.title, "first");
    EXPECT_EQ(app->parked.at(1)->tab_rows.size(), 2U);
    // The tab rows are kept twice, by the window and by its browser's tab strip, and one message
    // has to fill both.
    EXPECT_EQ(app->parked.at(1)->browser.tab_strip.tabs.size(), 2U);

    // A number without a window: its messages are dropped.
    event(Incoming { Incoming::WindowNumber { 9 } });
    // The target is now a number without a window. The strip must not fall back to the active
    // window or to the last valid target, so both titles are checked.
    event(strip_titled("nowhere"));
    EXPECT_EQ(app->active->browser.strip.title, "second");
    EXPECT_EQ(app->parked.at(1)->browser.strip.title, "first");
}

TEST_F(CoreEvents, TheSameSoundingTwiceChangesNothing)
{
    dock_menu::install_dock_menu([](const dock_menu::DockChoice&) {});
    open_first_window();
    // The one tab is on channel 7, the first channel that `tabs` gives out, which is the channel
    // reported as sounding below.
    event(tabs(1, 0));
    SDL_Window* window = app->active->window->window.get();
    // Opening the window and setting the tabs asked for redraws already. Both flags are cleared so
    // that a new request can only come from the Sounding event.
    app->active->window->redraw_requested = false;
    app->active->dirty = false;
    event(Incoming { Incoming::Sounding { { 7 } } });
    EXPECT_EQ(std::string(SDL_GetWindowTitle(window)), "Tab 0 \u2013 Audio playing \u2013 Brimtal");
    EXPECT_TRUE(app->active->window->redraw_requested);

    app->active->window->redraw_requested = false;
    // A title the App would never set itself acts as a marker: if the second, equal message
    // rebuilt the title, the marker would be gone.
    SDL_SetWindowTitle(window, "unchanged");
    event(Incoming { Incoming::Sounding { { 7 } } });
    EXPECT_EQ(std::string(SDL_GetWindowTitle(window)), "unchanged");
    EXPECT_FALSE(app->active->window->redraw_requested);
    EXPECT_FALSE(app->active->dirty);
}

TEST_F(CoreEvents, MenuKeyItemsReplayTheirKeyWithCommand)
{
    open_first_window();
    // Tab 1 of three is active, so there is a neighbour on both sides.
    event(tabs(3, 1));
    (void)written();
    // Option+Cmd+ArrowLeft: the previous tab.
    event(Incoming { Incoming::MenuBar { &menu_item_titled("Show Previous Tab") } });
    // Compared as raw bytes, which fixes the wire form of the choice as well as its meaning.
    EXPECT_EQ(written_bytes(), (std::vector<std::uint8_t> { 0x12, 0, 0, 0, 1, 0 }));
    event(Incoming { Incoming::MenuBar { &menu_item_titled("Show Next Tab") } });
    // The result is tab 2 and not tab 1, although the previous tab was just asked for. The App
    // only sends the request; its active tab stays 1 until the core answers with new tabs, so the
    // next one is 1 + 1 = 2.
    EXPECT_EQ(written(), (std::vector<ToCore> { ToCore { ToCore::SelectTab { 2 } } }));
    EXPECT_TRUE(app->active->dirty);
}

TEST_F(CoreEvents, MenuItemsByActionKind)
{
    open_first_window();
    event(Incoming { Incoming::MenuBar { &menu_item_titled("New Private Window") } });
    // The item carries the private choice itself, which arrives as the true in the message.
    EXPECT_EQ(written(), (std::vector<ToCore> { ToCore { ToCore::NewWindow { true } } }));

    event(tabs(3, 2));
    (void)written();
    event(Incoming { Incoming::MenuBar { &menu_item_titled("Move Tab to New Window") } });
    // The tab sent is the active one, 2 of the three set above.
    EXPECT_EQ(written(), (std::vector<ToCore> { ToCore { ToCore::TabToNewWindow { 2, 0, 0 } } }));
    // 256 is one more than a byte can hold. Nothing may be sent then, because cutting the number
    // down to a byte would move tab 0 instead.
    app->active->active_tab = 256;
    event(Incoming { Incoming::MenuBar { &menu_item_titled("Move Tab to New Window") } });
    EXPECT_TRUE(written().empty());
}

TEST_F(CoreEvents, DockChoicesGoStraightToTheCore)
{
    open_first_window();
    // The same limit as for moving a tab: 256 is dropped and 255, the largest byte, goes out. The
    // window has no tabs here, so the choice is not checked against the rows it shows.
    event(Incoming { Incoming::Dock { dock_menu::TabChoice { 256 } } });
    EXPECT_TRUE(written().empty());
    event(Incoming { Incoming::Dock { dock_menu::TabChoice { 255 } } });
    event(Incoming { Incoming::Dock { dock_menu::MuteAllChoice { true } } });
    EXPECT_EQ(written(),
        (std::vector<ToCore> { ToCore { ToCore::SelectTab { 255 } }, ToCore { ToCore::MuteAll { true } } }));
}

TEST_F(CoreEvents, TheUpdateMessageGivesTheAboutBoxItsVersion)
{
    open_first_window();
    Incoming::Update update;
    update.version = "1.4.2";
    event(Incoming { update });
    // The panel has no update until the core sends one, so its presence is checked before its
    // contents.
    const auto& shown = app->active->browser.settings_panel.update;
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->version, "1.4.2");
}

TEST_F(CoreEvents, ModelMessagesReachTheirSetters)
{
    open_first_window();
    Incoming::Strip strip;
    strip.title = "Ceefax";
    strip.certificate_problem = interface_types::states::CertificateProblem::None;
    event(Incoming { strip });
    // The strip is sent with None first and then with a problem, so the second check shows a later
    // strip replacing the earlier value.
    EXPECT_EQ(app->active->browser.strip.certificate_problem, interface_types::states::CertificateProblem::None);
    strip.certificate_problem = interface_types::states::CertificateProblem::UntrustedIssuer;
    event(Incoming { strip });
    EXPECT_EQ(app->active->browser.strip.certificate_problem,
              interface_types::states::CertificateProblem::UntrustedIssuer);

    wire::ToInterface::Controls controls;
    controls.page = 0x100;
    controls.subpage_count = 4;
    controls.chosen = 2;
    controls.fastext_keys = 0x1F;
    // Controls travel inside a PanelUpdate, while the strip, channel and links are events of their
    // own; each way has to reach the browser's model.
    event(Incoming { incoming::PanelUpdate { controls } });
    ASSERT_TRUE(app->active->browser.page_controls.controls);
    EXPECT_EQ(app->active->browser.page_controls.controls->subpage_count, 4);
    EXPECT_EQ(app->active->browser.page_controls.controls->chosen, 2);

    Incoming::Channel channel { interface_types::channel::Channel::empty() };
    // The channel is set to the one that PAGE_1A0 belongs to, 3, so the links that follow are for
    // a page of the shown channel.
    channel.channel.number = PAGE_1A0.channel;
    event(Incoming { channel });
    EXPECT_EQ(app->active->browser.channel.number, 3U);
    wire::HyperlinkUpdate::Links links;
    links.page = PAGE_1A0;
    links.image_version = 5;
    links.links.push_back(wire::LinkRecord { 3, 4, 5, 1, 1 });
    event(Incoming { wire::HyperlinkUpdate { links } });
    const auto& held = app->active->browser.links.at(PAGE_1A0);
    ASSERT_EQ(held.runs.size(), 1U);
    // The fields are checked by name because the wire record is filled by position, where its
    // small numbers could easily be swapped.
    EXPECT_EQ(held.runs[0].double_height, 1);
    EXPECT_EQ(held.runs[0].length, 5);
    // The links keep the version of the image they were sent for, which lets them be matched with
    // the picture held for the page.
    EXPECT_EQ(held.version, 5U);
}

// The typing switches as the core sets them: the fetcher's second input flag
// asks for every pointer move, and a measured latency rides in the sub-code.
TEST_F(CoreEvents, TypingSwitchesAndLatencyReachTheTypingState)
{
    open_first_window();
    Incoming::Typing typing;
    typing.page = PAGE_1A0;
    // The three switches are independent bits in one value, so each one has to be read by itself.
    typing.switches = wire::TYPING_TAKES_KEYS | wire::TYPING_POINTER_MOVES | wire::TYPING_LATENCY;
    typing.subcode = 42;
    event(Incoming { typing });
    ASSERT_TRUE(app->active->browser.typing);
    EXPECT_TRUE(app->active->browser.typing->active);
    EXPECT_TRUE(app->active->browser.typing->pointer_moves);
    EXPECT_EQ(app->active->browser.typing->echo_ms, 42);

    // The sub-code is still 42 in this message. Without the latency switch it is no measurement,
    // so the echo time has to be cleared and must not keep the old value or read 42 again.
    typing.switches = wire::TYPING_TAKES_KEYS;
    event(Incoming { typing });
    ASSERT_TRUE(app->active->browser.typing);
    EXPECT_FALSE(app->active->browser.typing->pointer_moves);
    EXPECT_EQ(app->active->browser.typing->echo_ms, std::nullopt);
}

TEST_F(CoreEvents, ConsoleBatchesAreHeldWhileThePanelIsClosed)
{
    open_first_window();
    Incoming::ConsoleUpdate batch;
    batch.channel = 7;
    // The last number of an entry chooses its ring: the first line goes to ring 2, the second to
    // ring 3.
    batch.entries = { { 0, { "page 100 arrived", 1'500, interface_types::console::Level::Information, 2 } },
        { 0, { "no sound: the sound helper ended", 61'005, interface_types::console::Level::Error, 3 } } };
    batch.figures = std::vector<interface_types::console::Figure> { { "Pages arrived", "1" } };
    event(Incoming { batch });
    // A reference, so the checks after each later event see the console as it is then.
    const auto& console = app->active->browser.console;
    EXPECT_FALSE(console.open);
    EXPECT_EQ(console.channel, 7U);
    ASSERT_EQ(console.rings[2].size(), 1U);
    ASSERT_EQ(console.rings[3].size(), 1U);
    EXPECT_EQ(console.rings[3][0],
        (interface_types::console::ConsoleEntry {
            "no sound: the sound helper ended", 61'005, interface_types::console::Level::Error, 3 }));
    EXPECT_EQ(console.figures, (std::vector<interface_types::console::Figure> { { "Pages arrived", "1" } }));

    // Lines of the same channel add up; a batch of another starts afresh.
    batch.figures.reset();
    // The same two lines are sent again without figures. Equal lines are kept as separate entries,
    // giving two in ring 3, and missing figures leave the earlier ones in place.
    event(Incoming { batch });
    EXPECT_EQ(console.rings[3].size(), 2U);
    EXPECT_EQ(console.figures.size(), 1U);
    batch.channel = 8;
    // Only the first entry is left, the one for ring 2. Ring 3 must therefore be empty after the
    // change of channel, and ring 2 must hold 1 line and not 3.
    batch.entries.resize(1);
    event(Incoming { batch });
    EXPECT_EQ(console.rings[2].size(), 1U);
    EXPECT_EQ(console.rings[3].size(), 0U);
    EXPECT_TRUE(console.figures.empty());
}

TEST_F(CoreEvents, HistoryAndCookiesPagesReachTheirPanels)
{
    open_first_window();
    wire::ToInterface::History history;
    history.search = "bbc";
    // The rows are one stretch of a longer list: starting at 100 of 102, the two rows are the last
    // ones.
    history.first = 100;
    history.total = 102;
    history.rows.push_back(protocol::interface::panels::HistoryRow { 7, "Today: Tuesday 29 February 2000", "10:15", "Index", 0x100,
        "teefax", "teefax/100", true });
    // A row without a day is different from one with an empty day, and the missing value has to
    // survive the conversion.
    history.rows.push_back(protocol::interface::panels::HistoryRow { 8, std::nullopt, "10:16", "News", 0, "", "teefax", false });
    history.closed.push_back(protocol::interface::panels::ClosedRow { 3, "Weather" });
    history.notice = "History cleared: 0 removed";
    event(Incoming { incoming::PanelUpdate { history } });
    const auto& browser = app->active->browser;
    ASSERT_TRUE(browser.history.history_view);
    const auto& page = *browser.history.history_view;
    EXPECT_EQ(page.search, "bbc");
    EXPECT_EQ(page.first, 100U);
    EXPECT_EQ(page.total, 102U);
    ASSERT_EQ(page.rows.size(), 2U);
    // The expected row is filled by position, so a change in the order of the fields has to be
    // followed here.
    EXPECT_EQ(page.rows[0],
        (interface_core::browser::history::Row { 7, "Today: Tuesday 29 February 2000", "10:15", "Index", 0x100,
            "teefax", "teefax/100", true }));
    EXPECT_EQ(page.rows[1].day, std::nullopt);
    EXPECT_EQ(page.closed, (std::vector<interface_core::browser::history::ClosedTab> { { 3, "Weather" } }));
    EXPECT_EQ(page.notice, "History cleared: 0 removed");

    wire::ToInterface::Cookies cookies;
    cookies.search = "tee";
    cookies.total = 1;
    cookies.rows.push_back(protocol::interface::panels::CookieRow { 4, 3, "teefax", 2, 80, "blocked" });
    cookies.cookie_total = 2;
    cookies.byte_total = 80;
    event(Incoming { incoming::PanelUpdate { cookies } });
    ASSERT_TRUE(browser.cookies_tab.cookies_rows);
    // The message sets no first row and no notices, so the expected value has 0 and empty texts in
    // their places.
    EXPECT_EQ(*browser.cookies_tab.cookies_rows,
        (interface_core::browser::cookies_tab::Rows {
            "tee", 0, 1, { { 4, 3, "teefax", 2, 80, "blocked" } }, 2, 80, "", "" }));
}

TEST_F(CoreEvents, SuggestionRowsKeepTheirTitleAndBookmarkStar)
{
    open_first_window();
    auto& browser = app->active->browser;
    // Puts the address field into editing with the same text as the answer's query, so the
    // suggestions belong to what is typed.
    browser.start_editing();
    browser.address_field.address.insert("news");
    wire::ToInterface::Suggestions answer;
    answer.query = "news";
    answer.rows.push_back(protocol::interface::panels::SuggestionRow { 41, "https://news.example/", "News bookmark", 1 });
    answer.rows.push_back(protocol::interface::panels::SuggestionRow { 42, "teefax/101", "", 0 });
    answer.rows.push_back(protocol::interface::panels::SuggestionRow { 43, "teefax/102", "Weather", 2 });
    event(Incoming { incoming::PanelUpdate { answer } });
    ASSERT_TRUE(browser.suggestions);
    EXPECT_EQ(browser.suggestions->rows, answer.rows);
    // Only the bookmark bit of the link flags gives a row its star.
    const auto& rows = browser.suggestions->rows;
    // The flags are 1, 0 and 2. The last is set but is not the bookmark bit, so testing the flags
    // for being nonzero would wrongly give that row a star.
    EXPECT_EQ((std::vector<bool> { rows[0].bookmarked(), rows[1].bookmarked(), rows[2].bookmarked() }),
        (std::vector<bool> { true, false, false }));
}

TEST_F(CoreEvents, AStepListKeepsWhereItsFurtherEntriesStart)
{
    open_first_window();
    wire::ToInterface::TabList list;
    list.forward = true;
    for (std::uint8_t i = 1; i <= 12; ++i)
        list.near.push_back(protocol::interface::panels::StepRow { i, 0x100, "Near", "" });
    // Twelve near entries and one far one. Comparing the whole list below shows that the far entry
    // stays in its own list and is not appended to the near ones.
    list.far.push_back(protocol::interface::panels::StepRow { 13, 0, "Far", "" });
    event(Incoming { incoming::PanelUpdate { list } });
    const auto& shown = app->active->browser.menus.step_list;
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, list);
}

TEST_F(CoreEvents, TheBookmarkPageReachesTheManager)
{
    open_first_window();
    namespace panels = protocol::interface::panels;
    namespace bookmarks = interface_core::browser::bookmarks;
    wire::ToInterface::Bookmarks sent;
    // The path and the folder list use the same names but different numbers, 1 and 2 against 3 and
    // 4, so mixing up the two lists would show.
    sent.path = { panels::FolderRow { 1, 0, "Bookmarks bar" }, panels::FolderRow { 2, 1, "News" } };
    sent.folders = { panels::FolderRow { 3, 0, "Bookmarks bar" }, panels::FolderRow { 4, 1, "News" } };
    sent.first_folder = 0;
    sent.folder_total = 2;
    sent.search = "fax";
    sent.items = { panels::ItemRow { 5, false, "Ceefax", "https://ceefax.example/", "Bookmarks bar / News" },
        panels::ItemRow { 6, true, "Old", "", "Other bookmarks" } };
    sent.first_item = 100;
    sent.item_total = 102;
    sent.undo_notice = "Removed Old";
    sent.notice = "2 imported into Imported";
    event(Incoming { incoming::PanelUpdate { sent } });
    const auto& browser = app->active->browser;
    ASSERT_TRUE(browser.bookmarks.bookmarks_view);
    EXPECT_EQ(*browser.bookmarks.bookmarks_view,
        (bookmarks::Page { { { 1, 0, "Bookmarks bar" }, { 2, 1, "News" } },
            { { 3, 0, "Bookmarks bar" }, { 4, 1, "News" } }, 0, 2, "fax",
            { { 5, false, "Ceefax", "https://ceefax.example/", "Bookmarks bar / News" },
                { 6, true, "Old", "", "Other bookmarks" } },
            100, 102, "Removed Old", "2 imported into Imported" }));
    // The offer to undo is shown from its arrival.
    ASSERT_TRUE(browser.bookmarks.bookmark_notice);
    // Of the two notices in the message, the one that offers to undo is shown here and not the
    // import result.
    EXPECT_EQ(browser.bookmarks.bookmark_notice->text, "Removed Old");
}

// The pop-up's offer to bookmark the whole channel and the depth of each
// folder come along with the Star message.
TEST_F(CoreEvents, TheStarMessageReachesThePopUp)
{
    open_first_window();
    wire::ToInterface::Star message;
    message.shown = true;
    message.name = "Teefax 100";
    message.folder = 7;
    message.folders = { { 1, 0, "Bookmarks" }, { 7, 2, "News" } };
    // This flag is what the pop-up takes as the offer to bookmark the whole channel.
    message.page = true;
    event(Incoming { incoming::PanelUpdate { message } });
    const auto& browser = app->active->browser;
    EXPECT_TRUE(browser.star.star_open);
    EXPECT_TRUE(browser.star.star_whole_channel);
    EXPECT_EQ(browser.star.star_folder, 7U);
    ASSERT_EQ(browser.star.star_folders.size(), 2U);
    EXPECT_EQ(browser.star.star_folders[1], (interface_core::browser::StarFolder { 7, 2, "News" }));

    // An empty message replaces the earlier one entirely, so the offer must not stay on from the
    // last page.
    event(Incoming { incoming::PanelUpdate { wire::ToInterface::Star {} } });
    EXPECT_FALSE(browser.star.star_whole_channel);
}

TEST_F(CoreEvents, SettingsUpdateAndRemoteReachThePanels)
{
    open_first_window();
    Incoming::Settings settings;
    settings.home = "https://teletext.example";
    settings.volume = 40;
    // The panel takes the proxy apart: the kind becomes the choice shown, and the port becomes
    // editable text, hence the string "1080" below.
    settings.proxy = protocol::interface::Proxy { protocol::interface::Proxy::Kind::Socks5, "socks.example", 1080 };
    settings.local_addresses = { "10.0.0.7" };
    settings.cookie_mode = interface_types::settings::CookieMode::Block;
    event(Incoming { settings });
    const auto& browser = app->active->browser;
    ASSERT_TRUE(browser.settings_panel.settings);
    EXPECT_EQ(browser.settings_panel.settings->volume, 40);
    EXPECT_EQ(browser.settings_panel.settings->cookie_mode, interface_types::settings::CookieMode::Block);
    EXPECT_EQ(browser.settings_panel.settings->local_addresses, std::vector<std::string> { "10.0.0.7" });
    EXPECT_EQ(browser.settings_panel.proxy_kind_shown, interface_core::browser::settings_panel::Kind::Socks5);
    EXPECT_EQ(browser.settings_field(interface_core::browser::settings_panel::Field::ProxyPort).text, "1080");

    Incoming::Update update;
    update.version = "1.4.2";
    update.offered = "1.5.0";
    event(Incoming { update });
    ASSERT_TRUE(browser.settings_panel.update);
    EXPECT_EQ(browser.settings_panel.update->offered, "1.5.0");

    event(Incoming { incoming::PanelUpdate { wire::ToInterface::Remote { 300, 16'384, interface_types::remote::Mode::Floating } } });
    // The place is held in the model's own type, so both numbers and the mode have to be carried
    // over.
    EXPECT_EQ(browser.remote.remote_place,
        (interface_core::browser::remote::Place { 300, 16'384, interface_core::browser::remote::Mode::Floating }));
}

} // namespace

} // namespace incoming_test
} // namespace brimtal_interface::testing
