// The model's outputs leaving for the core, tearing off tabs, the open-page
// report, edit actions and the clipboard.
#include "app_fixture.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/utf8.hpp"
#include "dock_menu/menus.hpp"
#include "interface/outputs.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace brimtal_interface::testing {
namespace outputs_test {
namespace {

using interface_core::browser::output::Output;
using interface_core::browser::output::WindowAction;
using interface_core::canvas::PageKey;
using interface_types::session::WindowGeometry;
using Bytes = std::vector<std::uint8_t>;

// Runs outputs along the App's own path: they are queued in the active window's model,
// apply_outputs() drains them, and the bytes written for the core come back for comparison. A test
// that causes other traffic first reads it away, so that only the drained outputs' bytes are left
// to compare.
class Outputs : public AppFixture {
protected:
    // Queues the outputs in the active model and drains them.
    Bytes drained(std::vector<Output> queued)
    {
        // The queue belongs to the active window, so a test that switches windows must make the
        // intended one active before calling this.
        for (auto& o : queued)
            app->active->browser.outputs.push_back(std::move(o));
        app->apply_outputs(*loop);
        // Outputs that send nothing must leave the queue as well, or the next drain would handle
        // them again.
        EXPECT_TRUE(app->active->browser.outputs.empty());
        return written_bytes();
    }
};

TEST_F(Outputs, VisibleWithNoPagesDropsEveryPictureAndHeldFrame)
{
    open_first_window();
    // The low digit of the page number picks the row of dots, so 0x101 gets row 1, and 0x100 and
    // 0x1A0 get row 0.
    for (std::uint16_t page : { 0x100, 0x101, 0x1A0 })
        app->user_event(*loop, page_image({ 3, page }, 1, encoded(dots_with_row(page & 0xF))));
    // Without three stored pictures the later counts would prove nothing about dropping, so the
    // test stops here if they are not in place.
    ASSERT_EQ(app->active->painter.pages.size(), 3U);
    (void)written_bytes();

    // The kind 0x10 is followed by a four-byte length, 8, then a two-byte count of 1, the channel
    // 3 in four bytes and the page 0x0101 in two, high byte first. Naming one page as visible also
    // removes the other two pictures and their held frames.
    EXPECT_EQ(drained({ Output { Output::Visible { { { 3, 0x101 } } } } }),
        (Bytes { 0x10, 0, 0, 0, 8, 0, 1, 0, 0, 0, 3, 0x01, 0x01 }));
    EXPECT_EQ(app->active->painter.pages.size(), 1U);
    EXPECT_TRUE(app->active->held_frames.contains(PageKey { 3, 0x101 }));
    EXPECT_EQ(app->active->held_frames.size(), 1U);

    // An empty list is still sent, as a body of two bytes holding the count 0, so the core learns
    // that no page is visible.
    EXPECT_EQ(drained({ Output { Output::Visible {} } }), (Bytes { 0x10, 0, 0, 0, 2, 0, 0 }));
    EXPECT_TRUE(app->active->painter.pages.empty());
    EXPECT_TRUE(app->active->held_frames.empty());
}

TEST_F(Outputs, ValuesOverAByteSendNothing)
{
    // No window yet: a close action is still sent.
    struct Case {
        const char* label;
        Output output;
        Bytes bytes;
    };
    // Tab indexes and places travel as one byte, so 255 leaves as 0xFF while 256 and 300 send
    // nothing, rather than being cut down to 0 and 44, which would name another tab. Maximise,
    // drag and tear off have no window to act on here and send nothing either.
    const Case cases[] = {
        { "select 256", Output { Output::SelectTab { 256 } }, {} },
        { "select 255", Output { Output::SelectTab { 255 } }, { 0x12, 0, 0, 0, 1, 0xFF } },
        { "close tab 300", Output { Output::CloseTab { 300 } }, {} },
        { "mute tab 256", Output { Output::MuteTab { 256 } }, {} },
        { "place (3, 300)", Output { Output::PlaceTab { 3, 300 } }, {} },
        { "close window", Output { Output::Window { WindowAction::Close } }, { 0x4D, 0, 0, 0, 0 } },
        { "maximise", Output { Output::Window { WindowAction::Maximise } }, {} },
        { "drag", Output { Output::Window { WindowAction::Drag } }, {} },
        { "tear off", Output { Output::TearOffTab { 10, 10, 0 } }, {} },
    };
    for (const auto& c : cases) {
        // The expected bytes hold only without a window, so this is checked again before each case
        // in case an earlier one opened one.
        ASSERT_FALSE(app->active->window);
        EXPECT_EQ(drained({ c.output }), c.bytes) << c.label;
    }
}

// Each kind of output becomes the message of its own kind, or none where the
// App acts on it: one case of every kind, in the order of their tags.
TEST(MessageFor, EveryKindOfOutputHasItsMessage)
{
    using namespace interface_core::browser::output;
    using protocol::interface::to_core::Kind;
    const PageKey key { 3, 0x100 };
    // Rows stand in the order of the variant's alternatives, because the loop uses a row's index
    // as its tag. A new kind of output needs its row at the same position. An empty kind marks an
    // output that makes no message.
    const std::vector<std::pair<Output, std::optional<Kind>>> cases {
        { Output { Output::Visible { { key } } }, Kind::Visible },
        { Output { Output::FollowLink { key, 4, 0x0203 } }, Kind::FollowLink },
        { Output { Output::SelectTab { 2 } }, Kind::SelectTab },
        { Output { Output::CloseTab { 2 } }, Kind::CloseTab },
        { Output { Output::NewTab {} }, Kind::NewTab },
        { Output { Output::OpenAddress { "ttx://example" } }, Kind::OpenAddress },
        { Output { Output::Back {} }, Kind::Back },
        { Output { Output::Forward {} }, Kind::Forward },
        { Output { Output::StarPressed {} }, Kind::StarPressed },
        { Output { Output::Home {} }, Kind::Home },
        { Output { Output::Reload {} }, Kind::Reload },
        { Output { Output::PageControl { { PageControl::Reveal {} } } }, Kind::PageControl },
        { Output { Output::PlaceTab { 1, 2 } }, Kind::PlaceTab },
        { Output { Output::HistoryRequest { { HistoryRequest::Shown { true } } } }, Kind::HistoryRequest },
        { Output { Output::CookiesRequest { { CookiesRequest::DeleteAll {} } } }, Kind::CookiesRequest },
        { Output { Output::BookmarkRequest { { BookmarkRequest::Sort {} } } }, Kind::BookmarkRequest },
        { Output { Output::StarRequest { { StarRequest::Save { "News", 4 } } } }, Kind::StarRequest },
        { Output { Output::BarRequest { { BarRequest::Folder { 9 } } } }, Kind::BarRequest },
        { Output { Output::AddressTyped { "ttx" } }, Kind::AddressTyped },
        { Output { Output::OpenSuggestion { 5, true } }, Kind::OpenSuggestion },
        { Output { Output::StepList { true } }, Kind::StepList },
        { Output { Output::GoSteps { false, 3 } }, Kind::GoSteps },
        { Output { Output::NewPrivateTab {} }, Kind::NewPrivateTab },
        { Output { Output::NewWindow { true } }, Kind::NewWindow },
        { Output { Output::TearOffTab { 10, 10, 0 } }, std::nullopt }, // the App places the tab
        { Output { Output::MoveTabToNewWindow {} }, Kind::TabToNewWindow },
        { Output { Output::SettingChange { { SettingChange::Updates { true } } } }, Kind::SettingChange },
        { Output { Output::InstallUpdate {} }, Kind::InstallUpdate },
        { Output { Output::ConsoleShown { true } }, Kind::ConsoleShown },
        { Output { Output::MuteTab { 2 } }, Kind::MuteTab },
        { Output { Output::MuteAll { true } }, Kind::MuteAll },
        { Output { Output::Window { WindowAction::Minimise } }, std::nullopt }, // the App's window
        { Output { Output::Editing { true } }, Kind::Editing },
        { Output { Output::PointAt { 1, key, 4, 7, 2 } }, Kind::PointAt },
        { Output { Output::PagePressed { 1, key, 2, 3, 4, 5 } }, Kind::PagePressed },
        { Output { Output::OpenPage { 0x123, 1, key, 4 } }, Kind::OpenPage },
        { Output { Output::PromptAccept { 8 } }, Kind::PromptAccept },
        { Output { Output::PromptRefuse { 8 } }, Kind::PromptRefuse },
        { Output { Output::TerminalInput { key, 6, { Intent::Text { "hi" } } } }, Kind::TerminalInput },
        { Output { Output::PhonePanel { true } }, Kind::PhonePanel },
        { Output { Output::PhoneFinish {} }, Kind::PhoneFinish },
        { Output { Output::Quit {} }, std::nullopt },
        { Output { Output::EndWait { key } }, Kind::EndWait },
    };
    // Fails as soon as an output kind is added without a row, so the table cannot fall behind the
    // variant.
    ASSERT_EQ(cases.size(), std::variant_size_v<decltype(Output::value)>);
    for (std::size_t tag = 0; tag < cases.size(); ++tag) {
        // A copy is taken because message_for() is given the output by move and the table is
        // const.
        auto [output, kind] = cases[tag];
        ASSERT_EQ(output.tag(), tag);
        const auto message = outputs::message_for(std::move(output), 0);
        // Stops on a mismatch, so that below a message present also means that there is an
        // expected kind to dereference.
        ASSERT_EQ(message.has_value(), kind.has_value()) << "output tag " << tag;
        if (message) {
            EXPECT_EQ(protocol::interface::to_core::kind_of(*message), std::to_underlying(*kind)) << tag;
        }
    }
}

// Unlike the test of kinds, this one sends the outputs through the drain and reads the bytes back
// as messages, so writing and reading must agree as well.
TEST_F(Outputs, EveryOutputWithAMessageMakesOneTheCoreReads)
{
    using namespace interface_core::browser::output;
    const PageKey key { 3, 0x100 };
    const std::vector<Output> all {
        Output { Output::FollowLink { key, 4, 0x0203 } },
        Output { Output::NewTab {} },
        Output { Output::OpenAddress { "ttx://example" } },
        Output { Output::Back {} },
        Output { Output::Forward {} },
        Output { Output::StarPressed {} },
        Output { Output::Home {} },
        Output { Output::Reload {} },
        Output { Output::PageControl { { interface_core::browser::output::PageControl::SubPage { 0x100, 0x0002 } } } },
        Output { Output::PageControl { { interface_core::browser::output::PageControl::Step { true } } } },
        Output { Output::HistoryRequest { { HistoryRequest::Reopen { 2 } } } },
        Output { Output::StarRequest { { StarRequest::Save { "News", 4 } } } },
        Output { Output::BarRequest { { BarRequest::Folder { 9 } } } },
        Output { Output::AddressTyped { "ttx" } },
        Output { Output::OpenSuggestion { 5, true } },
        Output { Output::StepList { true } },
        Output { Output::GoSteps { false, 3 } },
        Output { Output::NewPrivateTab {} },
        Output { Output::NewWindow { true } },
        Output { Output::InstallUpdate {} },
        Output { Output::ConsoleShown { true } },
        Output { Output::MuteAll { true } },
        Output { Output::Editing { true } },
        Output { Output::PointAt { 1, key, 4, 7, 2 } },
        Output { Output::PointAt {} },
        Output { Output::PagePressed { 1, key, 2, 3, 4, 5 } },
        Output { Output::OpenPage { 0x123, 1, key, 4 } },
        Output { Output::PromptAccept { 8 } },
        Output { Output::PromptRefuse { 8 } },
        Output { Output::TerminalInput { key, 6, { Intent::Text { "hi" } } } },
        Output { Output::PhonePanel { true } },
        Output { Output::PhoneFinish {} },
    };
    // Equal sizes mean that no output in the list was dropped or sent twice, and they make the
    // fixed indexes below valid. Those indexes are positions in the list, so a row inserted there
    // shifts them.
    const auto read = messages_in(drained(all));
    ASSERT_EQ(read.size(), all.size());
    // The code 0x0203 is split with its low byte first, giving 3 and then 2.
    EXPECT_EQ(read[0], (ToCore { ToCore::FollowLink { { key, 4, { 3, 2 } } } }));
    EXPECT_EQ(read[8],
        (ToCore {
            ToCore::PageControl { { protocol::interface::to_core::PageControl::SubPage { 0x100, 2 } } } }));
    EXPECT_EQ(read[12],
        (ToCore { ToCore::BarRequest { { protocol::interface::to_core::BarRequest::Folder { 9 } } } }));
    EXPECT_EQ(read[25], (ToCore { ToCore::PagePressed { ToCore::Press { key, { 2, 3, 4, 5 }, true } } }));
    // The message carries the page 0x123, the key and the 4; the 1 that stands before the key in
    // the output is not among its values.
    EXPECT_EQ(read[26], (ToCore { ToCore::OpenPage { 0x123, ToCore::ChosenOn { key, 4 } } }));
    // The drain changes the App too and does not only write messages: ime_forced is set once this
    // list has been applied.
    EXPECT_TRUE(app->active->ime_forced);
}

TEST_F(Outputs, SettingChangesLeaveAsTheirWireKinds)
{
    using interface_core::browser::settings_panel::Kind;
    using M = interface_core::browser::output::SettingChange;
    using W = protocol::interface::to_core::SettingChange;
    using protocol::interface::Proxy;
    // The model and the protocol each have their own SettingChange type. This wraps the model's,
    // and wire() below wraps the protocol's, so the two lists can be read side by side.
    const auto change = [](auto kind) { return Output { Output::SettingChange { M { std::move(kind) } } }; };
    const std::vector<Output> all {
        change(M::Home { "https://teletext.example" }),
        change(M::HomeFromChannel {}),
        change(M::Sound { true }),
        change(M::Volume { 90 }),
        change(M::Proxy { { Kind::Http, "proxy.example", 8080 } }),
        change(M::Proxy {}),
        change(M::AllowLocal { "10.0.0.7" }),
        change(M::ForbidLocal { 3 }),
        change(M::Restore { false }),
        change(M::Cookies { interface_types::settings::CookieMode::OnClose }),
        change(M::Remote { 2, 1200, 106 }),
        change(M::Updates { true }),
    };
    const auto read = messages_in(drained(all));
    const auto wire = [](auto kind) { return ToCore { ToCore::SettingChange { W { std::move(kind) } } }; };
    // Whole lists are compared, so the order and number of messages count too. A proxy change
    // without values is not skipped: it arrives as a default Proxy.
    EXPECT_EQ(read,
        (std::vector<ToCore> {
            wire(W::Home { "https://teletext.example" }),
            wire(W::HomeFromChannel {}),
            wire(W::Sound { true }),
            wire(W::Volume { 90 }),
            wire(W::Proxy { Proxy { Proxy::Kind::Http, "proxy.example", 8080 } }),
            wire(W::Proxy { Proxy {} }),
            wire(W::AllowLocal { "10.0.0.7" }),
            wire(W::ForbidLocal { 3 }),
            wire(W::Restore { false }),
            wire(W::Cookies { interface_types::settings::CookieMode::OnClose }),
            wire(W::Remote { 2, 1200, 106 }),
            wire(W::Updates { true }),
        }));
}

TEST_F(Outputs, EveryHistoryRequestGoesToTheCore)
{
    using interface_core::browser::output::HistoryRequest;
    using interface_types::library::ClearRange;
    using C = protocol::interface::to_core::HistoryRequest;
    // Pairs the model's request with the protocol's. Reopen without an index must arrive still
    // without one, not as index 0.
    const std::vector<std::pair<HistoryRequest, C>> cases {
        { { HistoryRequest::Shown { true } }, { C::Shown { true } } },
        { { HistoryRequest::Search { "bbc", 40 } }, { C::Search { "bbc", 40 } } },
        { { HistoryRequest::Open { 3, true } }, { C::Open { 3, true } } },
        { { HistoryRequest::Remove { { 1, 2 } } }, { C::Remove { { 1, 2 } } } },
        { { HistoryRequest::SameHost { 4 } }, { C::SameHost { 4 } } },
        { { HistoryRequest::Unstar { 5 } }, { C::Unstar { 5 } } },
        { { HistoryRequest::Clear { ClearRange::Last24Hours } }, { C::Clear { ClearRange::Last24Hours } } },
        { { HistoryRequest::ClearCookies { ClearRange::LastHour } },
            { C::ClearCookies { ClearRange::LastHour } } },
        { { HistoryRequest::Reopen { std::nullopt } }, { C::Reopen { std::nullopt } } },
    };
    for (const auto& [request, message] : cases) {
        // Each request is drained by itself, so a wrong or missing message is tied to its own row
        // and not to a shift in a longer list.
        const auto read = messages_in(drained({ Output { Output::HistoryRequest { request } } }));
        ASSERT_EQ(read.size(), 1U);
        EXPECT_EQ(read[0], (ToCore { ToCore::HistoryRequest { message } }));
    }
}

TEST_F(Outputs, EveryCookiesRequestGoesToTheCore)
{
    using interface_core::browser::output::CookiesRequest;
    using C = protocol::interface::to_core::CookiesRequest;
    // Block appears with both values of its flag, so a conversion that fixed the flag to one value
    // would fail.
    const std::vector<std::pair<CookiesRequest, C>> cases {
        { { CookiesRequest::Shown { true } }, { C::Shown { true } } },
        { { CookiesRequest::Search { "bbc", 100 } }, { C::Search { "bbc", 100 } } },
        { { CookiesRequest::Delete { 7 } }, { C::Delete { 7 } } },
        { { CookiesRequest::Block { 8, true } }, { C::Block { 8, true } } },
        { { CookiesRequest::Block { 8, false } }, { C::Block { 8, false } } },
        { { CookiesRequest::DeleteAll {} }, { C::DeleteAll {} } },
    };
    for (const auto& [request, message] : cases) {
        const auto read = messages_in(drained({ Output { Output::CookiesRequest { request } } }));
        ASSERT_EQ(read.size(), 1U);
        EXPECT_EQ(read[0], (ToCore { ToCore::CookiesRequest { message } }));
    }
}

TEST_F(Outputs, EveryBookmarkRequestGoesToTheCore)
{
    using interface_core::browser::output::BookmarkRequest;
    using C = protocol::interface::to_core::BookmarkRequest;
    // AT_END has no field of its own in the message: it travels as the index 0xFFFFFFFF, so that
    // value must keep its meaning on both sides. Text such as titles, addresses and the import
    // path must arrive unchanged.
    const std::vector<std::pair<BookmarkRequest, C>> cases {
        { { BookmarkRequest::Shown { true } }, { C::Shown { true } } },
        { { BookmarkRequest::OpenFolder { 4 } }, { C::OpenFolder { 4 } } },
        { { BookmarkRequest::Window { 100, 200 } }, { C::Window { 100, 200 } } },
        { { BookmarkRequest::Search { "news" } }, { C::Search { "news" } } },
        { { BookmarkRequest::Open { 5, true } }, { C::Open { 5, true } } },
        { { BookmarkRequest::Edit { 6, "Ceefax", "https://ceefax.example/" } },
            { C::Edit { 6, "Ceefax", "https://ceefax.example/" } } },
        { { BookmarkRequest::Move { 7, 2, BookmarkRequest::AT_END } }, { C::Move { 7, 2, 0xFFFFFFFF } } },
        { { BookmarkRequest::AddFolder { "News" } }, { C::AddFolder { "News" } } },
        { { BookmarkRequest::Add { "Teefax", "https://teefax.example/" } },
            { C::Add { "Teefax", "https://teefax.example/" } } },
        { { BookmarkRequest::Remove { 8 } }, { C::Remove { 8 } } },
        { { BookmarkRequest::Restore {} }, { C::Restore {} } },
        { { BookmarkRequest::Sort {} }, { C::Sort {} } },
        { { BookmarkRequest::Import { "/home/user/bookmarks.html" } }, { C::Import { "/home/user/bookmarks.html" } } },
        { { BookmarkRequest::Export {} }, { C::Export {} } },
    };
    for (const auto& [request, message] : cases) {
        const auto read = messages_in(drained({ Output { Output::BookmarkRequest { request } } }));
        ASSERT_EQ(read.size(), 1U);
        EXPECT_EQ(read[0], (ToCore { ToCore::BookmarkRequest { message } }));
    }
}

// Compares the allocations of a whole drain with those of writing its messages directly. The model
// and App are first used once, so that storage they keep between drains does not count.
TEST_F(Outputs, TheDrainAllocatesNothingBeyondItsMessages)
{
    open_first_window();
    (void)drained({ Output { Output::Back {} } }); // the queues have their storage
    // Returns how many allocations happen while the given work runs. Anything that should not
    // count, such as filling the queue, has to stay outside the call.
    const auto allocations_of = [&](const auto& work) {
        const std::size_t before = brimtal_base::testing::allocation_count();
        work();
        return brimtal_base::testing::allocation_count() - before;
    };
    // What writing the two messages costs by itself.
    protocol::io::MemorySink sink;
    // Reserved ahead so that growth of the sink is not counted. The App's own stream gets the same
    // 64 bytes below, which keeps the two measurements alike.
    sink.bytes.reserve(64);
    const std::size_t writing = allocations_of([&] {
        (void)protocol::interface::to_core::write_to_core(sink, ToCore { ToCore::Back {} });
        (void)protocol::interface::to_core::write_to_core(sink, ToCore { ToCore::SelectTab { 3 } });
    });
    out->bytes.reserve(64);
    // Only the first two of these outputs make a message. The values 256 and 300 do not fit in a
    // byte, and the drag concerns the window alone, so handling those three must cost no
    // allocation.
    for (const Output& o : { Output { Output::Back {} }, Output { Output::SelectTab { 3 } },
             Output { Output::SelectTab { 256 } }, Output { Output::PlaceTab { 3, 300 } },
             Output { Output::Window { WindowAction::Drag } } })
        app->active->browser.outputs.push_back(o);
    EXPECT_EQ(allocations_of([&] { app->apply_outputs(*loop); }), writing);
    EXPECT_EQ(written().size(), 2U);
}

TEST_F(Outputs, TearingOffATab)
{
    open_first_window();
    // A window with one tab keeps it.
    app->active->tab_rows.resize(1);
    // Nothing is sent, and no geometry is kept for a new window either.
    EXPECT_TRUE(drained({ Output { Output::TearOffTab { 5000, 5000, 0 } } }).empty());
    EXPECT_FALSE(app->next_window_geometry);

    // Window 5's strip takes it, at the place its model names.
    app->user_event(*loop, incoming::Incoming { incoming::Incoming::OpenWindow { 5, std::nullopt } });
    // Opening window 5 made it the active one. Switching back parks it, which is why its model is
    // then looked up among the parked windows.
    ASSERT_TRUE(app->switch_window(1));
    auto& five = app->parked.at(5)->browser;
    // A region this large makes the drop land on window 5's strip without the test having to know
    // where the windows are on the screen.
    five.regions.strip = { -100'000, -100'000, 100'000, 100'000 };
    five.tab_strip.tabs.resize(2);
    (void)written();
    // After a switch the stream must first name the window that speaks. Sending something
    // unrelated and reading it away keeps that announcement out of the bytes compared next.
    app->send_to_core(*loop, ToCore { ToCore::NewTab {} }); // window 1 announced
    (void)written();
    // The six bytes of the body are the tab's index 0, the window 5 in four bytes, and the place
    // 2, which equals the number of tabs in that strip and so is its end.
    EXPECT_EQ(drained({ Output { Output::TearOffTab { 40, 10, 0 } } }),
        (Bytes { 0x4C, 0, 0, 0, 6, 0, 0, 0, 0, 5, 2 }));
    EXPECT_FALSE(app->next_window_geometry);

    // Dropped on no strip, from a window with two tabs: a new window.
    five.regions.strip = {};
    app->active->tab_rows.resize(2);
    // Gives the new window its size: 1200 by 800 is copied from here, while the position comes
    // from the drop point.
    app->active->reported_geometry = WindowGeometry { 0, 0, 1200, 800, false };
    EXPECT_EQ(messages_in(drained({ Output { Output::TearOffTab { 40, 30, 1 } } })),
        (std::vector<ToCore> { ToCore { ToCore::TabToNewWindow { 1, 0, 0 } } }));
    // The geometry stays in the App after the message has gone, ready for the window that the core
    // opens in answer.
    ASSERT_TRUE(app->next_window_geometry);
    EXPECT_EQ(app->next_window_geometry->width, 1200U);
    EXPECT_FALSE(app->next_window_geometry->full_screen);

    // An index over 255 is dropped.
    EXPECT_TRUE(drained({ Output { Output::TearOffTab { 40, 30, 256 } } }).empty());
}

TEST(TornOff, GeometryOfTheNewWindow)
{
    const WindowGeometry reported { 0, 0, 1200, 800, false };
    // The drop point moves 20 up and left and is then rounded: 500.4 gives 480.4 and so 480, and
    // 300.6 gives 280.6 and so 281.
    EXPECT_EQ(
        app::torn_off_geometry(500.4, 300.6, reported), (WindowGeometry { 480, 281, 1200, 800, false }));
    // Halves round away from zero, and only after the shift: 19.5 becomes -0.5 and then -1, where
    // rounding first would give 0. Likewise -0.5 becomes -20.5 and then -21.
    EXPECT_EQ(app::torn_off_geometry(-0.5, 19.5, reported), (WindowGeometry { -21, -1, 1200, 800, false }));
    // Without a reported geometry the size falls back to 1 by 1, and the position is still worked
    // out.
    EXPECT_EQ(app::torn_off_geometry(100, 100, std::nullopt), (WindowGeometry { 80, 80, 1, 1, false }));
    // A position far outside the range of a 32-bit integer gives no geometry at all, whereas NaN
    // is taken as 0 with no shift, and the other coordinate is worked out as usual.
    EXPECT_FALSE(app::torn_off_geometry(1e12, 0, reported));
    EXPECT_EQ(
        app::torn_off_geometry(std::nan(""), 50, reported), (WindowGeometry { 0, 30, 1200, 800, false }));
}

TEST_F(Outputs, TheOpenPageIsReportedWhenItChanges)
{
    open_first_window();
    auto& browser = app->active->browser;
    browser.channel.number = 3;
    browser.page_list.selected = 0;
    // No output is queued here: the drain itself compares the open page with the last one
    // reported. Entry 0 of the list on channel 3 comes out as page 0x100.
    EXPECT_EQ(messages_in(drained({})),
        (std::vector<ToCore> { ToCore { ToCore::PageOption { PageKey { 3, 0x100 } } } }));
    EXPECT_TRUE(drained({}).empty());
    browser.page_list.selected.reset();
    // Losing the selection is a change too and is sent once, as a message with an empty body. The
    // drain after it sends nothing.
    EXPECT_EQ(drained({}), (Bytes { 0x15, 0, 0, 0, 0 }));
    EXPECT_TRUE(drained({}).empty());
}

TEST_F(Outputs, FullScreenFollowsTheModel)
{
    // The menu bar has to exist before the drains, because the test reads the title they give its
    // full-screen item. The callback does nothing, as no item is chosen.
    dock_menu::install_menu_bar([](const dock_menu::Item&) {});
    open_first_window();
    // A borrowed pointer: the App's window owns it, so it must not be used after the reset near
    // the end of the test.
    SDL_Window* window = app->active->window->window.get();
    auto& browser = app->active->browser;
    browser.screen.full_screen = 0;
    (void)drained({});
    // Full and empty say whether the model's full screen has been applied. The value inside says
    // whether the window was already full screen before, which decides if leaving must undo it.
    ASSERT_TRUE(app->active->full_screen_applied);
    EXPECT_FALSE(*app->active->full_screen_applied); // the shell made it
    EXPECT_EQ(dock_menu::thread_slots().menu_bar.full_screen_title, "Exit Full Screen");
    browser.screen.full_screen = interface_core::browser::WINDOWED;
    (void)drained({});
    EXPECT_FALSE(app->active->full_screen_applied);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0U);
    EXPECT_EQ(dock_menu::thread_slots().menu_bar.full_screen_title, "Enter Full Screen");

    // A window in the system's full screen already stays there when the
    // model leaves full screen.
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0
        && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) {
        browser.screen.full_screen = 0;
        (void)drained({});
        ASSERT_TRUE(app->active->full_screen_applied);
        // True records that the system's full screen came first. That is why the window keeps its
        // full-screen flag after the model returns to WINDOWED, though the record itself is
        // cleared.
        EXPECT_TRUE(*app->active->full_screen_applied);
        EXPECT_TRUE(app->active->full_screen_seen);
        browser.screen.full_screen = interface_core::browser::WINDOWED;
        (void)drained({});
        EXPECT_FALSE(app->active->full_screen_applied);
        EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0U);
    }

    // Without a window nothing is recorded: the next drain tries again.
    app->active->window.reset();
    browser.screen.full_screen = 0;
    (void)drained({});
    EXPECT_FALSE(app->active->full_screen_applied);
}

TEST(Clipboard, TextsAreCutOnACharacterBoundary)
{
    const std::string ascii(5000, 'a');
    EXPECT_EQ(brimtal_base::utf8::cut(ascii, app::CLIPBOARD_LIMIT_BYTES).size(), 4000U);
    // The two bytes of é take offsets 3,999 and 4,000, so a cut at 4,000 would keep only its first
    // byte. The cut steps back to 3,999 and drops the character whole.
    std::string accented(3999, 'a');
    accented += "\xC3\xA9"; // é from byte 3,999
    accented += std::string(1000, 'b');
    EXPECT_EQ(brimtal_base::utf8::cut(accented, app::CLIPBOARD_LIMIT_BYTES).size(), 3999U);
    EXPECT_EQ(brimtal_base::utf8::cut("short", app::CLIPBOARD_LIMIT_BYTES), "short");
}

TEST_F(Outputs, PasteTakesAtMost4000BytesAndCopyWithoutSelectionDoesNothing)
{
    open_first_window();
    // The test puts 5,000 bytes in and checks only what is read back, so it holds the limit for
    // the round trip without saying which of the two calls does the cutting.
    ASSERT_TRUE(app->set_clipboard_text(std::string(5000, 'a')));
    auto text = app->clipboard_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 4000U);
    std::string accented(3999, 'a');
    accented += "\xC3\xA9";
    accented += std::string(1000, 'b');
    ASSERT_TRUE(app->set_clipboard_text(accented));
    text = app->clipboard_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 3999U);

    // A page that takes keys gets the cut text as one paste.
    typing_on_page_100();
    auto& browser = app->active->browser;
    // Both ways of pasting below need a page that takes keys, so the test stops here if there is
    // none.
    ASSERT_TRUE(browser.typing_target());
    ASSERT_TRUE(app->set_clipboard_text(std::string(5000, 'a')));
    // The two ways in, the edit action and paste_into_terminal(), are tried with different
    // clipboard texts, so the sizes tell the pastes apart.
    EXPECT_TRUE(app->edit_action(dock_menu::EditAction::Paste));
    ASSERT_TRUE(app->set_clipboard_text(accented));
    EXPECT_TRUE(app->paste_into_terminal());
    // Both pastes are still waiting at this point, and a drain with nothing added sends them
    // together in the order they were made.
    const auto sent = messages_in(drained({}));
    // Other messages are passed over, but a terminal input that is not a paste makes std::get
    // throw and fails the test. Two sizes in the result show that neither text was split into
    // several pastes.
    std::vector<std::size_t> sizes;
    for (const auto& m : sent)
        if (const auto* input = std::get_if<ToCore::TerminalInput>(&m.value))
            sizes.push_back(
                std::get<protocol::interface::to_core::Intent::Paste>(input->intent.value).text.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 4000, 3999 }));
    browser.typing.reset();

    // Copy with nothing selected: no change, and the clipboard keeps its text.
    EXPECT_FALSE(app->edit_action(dock_menu::EditAction::Copy));
    // The accented text is still there at 3,999 bytes, so the refused copy did not empty the
    // clipboard.
    EXPECT_EQ(app->clipboard_text()->size(), 3999U);
}

} // namespace

} // namespace outputs_test
} // namespace brimtal_interface::testing
