// The core's answer to the interface's requests: windows and tabs, page
// controls reaching the decoders, following links and web addresses,
// against stand-in decoders that record what they are sent.
#include "core/calendar.hpp"
#include "core/tests/channels_support.hpp"
#include "core/tests/links_support.hpp"
#include "core/trusted_core/dispatch.hpp"
#include "core/trusted_core/navigation.hpp"
#include "core/trusted_core/timers.hpp"
#include "core/trusted_core/updates.hpp"

#include <algorithm>

namespace dispatch_test {

namespace {

using namespace channels_testing;
using brimtal::trusted_core::on_interface;
using brimtal::trusted_core::RequestOutcome;
using links_testing::address_of;
using links_testing::link;
using links_testing::report_with;
using protocol::interface::to_core::ToCore;
using protocol::interface::to_interface::HyperlinkUpdate;
namespace from = protocol::decoder::from;
namespace to_core = protocol::interface::to_core;

using PageKey = brimtal_base::page::PageKey;

// A tab of the channel whose one entry is the address.
brimtal::session::tab::Tab tab_at(std::uint32_t channel, const char* address)
{
    brimtal::session::tab::Tab tab = tab_of(channel);
    tab.entries.push_back({ .address = address_of(address) });
    return tab;
}

brimtal::session::windows::Window window_of(
    std::uint32_t number, std::vector<brimtal::session::tab::Tab> tabs, bool is_private = false)
{
    return { .tabs = std::move(tabs), .number = number, .is_private = is_private };
}

// The tab's channel has these pages, as its decoder told the core.
void arrived(brimtal::session::tab::Tab& tab, std::initializer_list<std::uint16_t> pages)
{
    for (const std::uint16_t page : pages) {
        const auto index = *interface_types::channel::page_index(page);
        tab.record.titles[index] = "";
        tab.record.arrivals[index] = 1;
    }
}

std::vector<std::string> names_of(const std::vector<ToInterface>& messages)
{
    std::vector<std::string> names;
    for (const ToInterface& message : messages)
        names.emplace_back(protocol::interface::to_interface::KINDS[message.value.index()].name);
    return names;
}

std::size_t count_of(const std::vector<std::string>& names, std::string_view name)
{
    return static_cast<std::size_t>(std::ranges::count(names, name));
}

// The hyperlink updates among the messages.
std::vector<HyperlinkUpdate> hyperlinks_of(const std::vector<ToInterface>& messages)
{
    std::vector<HyperlinkUpdate> updates;
    for (const ToInterface& message : messages)
        if (const auto* hyperlinks = std::get_if<ToInterface::Hyperlinks>(&message.value))
            updates.push_back(hyperlinks->update);
    return updates;
}

std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.starts_with(prefix)) lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

class Dispatch : public ChannelsTest {
protected:
    // The core on these windows; channels it numbers itself start at 100.
    void make(std::vector<brimtal::session::tab::Tab> tabs,
        std::vector<brimtal::session::windows::Window> others = {})
    {
        make_core(std::move(tabs), std::move(others));
        core->session.next_channel = 100;
    }
    template <typename M> RequestOutcome ask(M message)
    {
        return on_interface(*core, ToCore { std::move(message) });
    }
    std::vector<std::string> sent_names() { return names_of(interface_messages()); }

    // The lines of the first decoder's record that start with the prefix,
    // once they are `expected` (up to twenty seconds).
    std::vector<std::string> decoder_lines(std::string_view prefix, const std::vector<std::string>& expected)
    {
        hand_over_decoders();
        const std::string path = test_broker->spawns().at(0).record + ".log";
        std::vector<std::string> lines;
        for (int i = 0; i < 2000; ++i) {
            lines = lines_starting(read_text(path), prefix);
            if (lines == expected) break;
            std::this_thread::sleep_for(10ms);
        }
        return lines;
    }

    static protocol::interface::PagePoint point(std::uint32_t channel, std::uint16_t page,
        std::uint32_t version, std::uint8_t column, std::uint8_t row)
    {
        return { .page = { channel, page }, .image_version = version, .cell = { column, row } };
    }
};

TEST_F(Dispatch, AnUnknownWindowSilencesEveryRequestButTheNextWindowSelection)
{
    make({ tab_of(1) });
    EXPECT_EQ(ask(ToCore::SelectWindow { 9 }), true);
    EXPECT_TRUE(core->unknown_window);
    EXPECT_EQ(ask(ToCore::NewTab {}), true);
    EXPECT_EQ(core->session.tab_count(), 1u);
    EXPECT_TRUE(interface_messages().empty());

    EXPECT_EQ(ask(ToCore::SelectWindow { 1 }), true);
    EXPECT_FALSE(core->unknown_window);
    EXPECT_EQ(ask(ToCore::NewTab {}), true);
    EXPECT_EQ(core->session.tab_count(), 2u);
    EXPECT_EQ(core->session.active, 1u);
}

TEST_F(Dispatch, AWindowPendingSinceASettingChangeIsSentItsStateOnce)
{
    make({ tab_of(1) }, { window_of(2, { tab_of(2) }) });
    core->pending_windows = { 2 };
    ASSERT_EQ(ask(ToCore::SelectWindow { 2 }), true);
    const auto first = sent_names();
    EXPECT_EQ(count_of(first, "strip"), 1u);
    EXPECT_EQ(count_of(first, "remote"), 1u);
    EXPECT_TRUE(core->pending_windows.empty());

    ASSERT_EQ(ask(ToCore::SelectWindow { 1 }), true);
    ASSERT_EQ(ask(ToCore::SelectWindow { 2 }), true);
    const auto again = sent_names();
    EXPECT_EQ(count_of(again, "strip"), 0u);
    EXPECT_EQ(count_of(again, "remote"), 0u);
    EXPECT_EQ(core->session.window, 2u);
}

TEST_F(Dispatch, ClosingTheLastTabClosesItsWindowOrStopsTheCore)
{
    make({ tab_of(1) });
    EXPECT_EQ(ask(ToCore::CloseTab { 0 }), false);

    restart_world();
    make({ tab_of(1) }, { window_of(2, { tab_of(2) }) });
    EXPECT_EQ(ask(ToCore::CloseTab { 0 }), true);
    EXPECT_EQ(core->session.window, 2u);
    EXPECT_TRUE(core->session.windows.empty());
    const auto messages = interface_messages();
    EXPECT_TRUE(std::ranges::count(messages, ToInterface { ToInterface::CloseWindow { 1 } }) == 1)
        << testing::PrintToString(names_of(messages));

    // A tab that does not exist changes nothing.
    EXPECT_EQ(ask(ToCore::CloseTab { 5 }), true);
    EXPECT_EQ(core->session.tab_count(), 1u);
}

TEST_F(Dispatch, MovingATabBetweenWindows)
{
    // The only tab into another window: the source closes and the target stays active.
    make({ tab_of(1) }, { window_of(2, { tab_of(2) }) });
    EXPECT_EQ(ask(ToCore::TabToNewWindow { .tab = 0, .window = 2, .place = 1 }), true);
    EXPECT_EQ(core->session.window, 2u);
    EXPECT_TRUE(core->session.windows.empty());
    ASSERT_EQ(core->session.tabs.size(), 2u);
    EXPECT_EQ(core->session.tabs[1].record.number, 1u);
    EXPECT_EQ(core->session.active, 1u);

    // Into a new window: the source keeps its other tab.
    restart_world();
    make({ tab_of(1), tab_of(3) });
    EXPECT_EQ(ask(ToCore::TabToNewWindow { .tab = 1, .window = 0, .place = 0 }), true);
    EXPECT_EQ(core->session.window, 2u);
    ASSERT_EQ(core->session.tabs.size(), 1u);
    EXPECT_EQ(core->session.tabs[0].record.number, 3u);
    ASSERT_EQ(core->session.windows.size(), 1u);
    EXPECT_EQ(core->session.windows[0].tabs.size(), 1u);
    const auto messages = interface_messages();
    EXPECT_EQ(std::ranges::count(messages, ToInterface { ToInterface::OpenWindow { 2, std::nullopt } }), 1);

    // Between a private window and another: refused with a notice.
    restart_world();
    make({ tab_of(1), tab_of(3) }, { window_of(2, { tab_of(2) }, true) });
    EXPECT_EQ(ask(ToCore::TabToNewWindow { .tab = 0, .window = 2, .place = 0 }), true);
    EXPECT_EQ(core->session.window, 1u);
    EXPECT_EQ(core->session.tabs.size(), 2u);
    bool noticed = false;
    for (const ToInterface& message : interface_messages())
        if (const auto* strip = std::get_if<ToInterface::Strip>(&message.value))
            noticed = noticed || strip->notice == "A tab cannot move between a private window and another";
    EXPECT_TRUE(noticed);

    // To a window that does not exist: nothing.
    EXPECT_EQ(ask(ToCore::TabToNewWindow { .tab = 0, .window = 7, .place = 0 }), true);
    EXPECT_EQ(core->session.tabs.size(), 2u);
}

TEST_F(Dispatch, TheFirstFrameReportKeepsItsFirstTimeAndAnIgnoredTabStillRunsTheEpilogue)
{
    make({ tab_of(1) });
    ASSERT_EQ(ask(ToCore::FirstFrame {}), true);
    ASSERT_EQ(core->update.interface_ready, g_now);
    const Instant first = g_now;
    g_now += 5s;
    ASSERT_EQ(ask(ToCore::FirstFrame {}), true);
    EXPECT_EQ(core->update.interface_ready, first);

    // The private cookie jar goes when no private tab is left, even after a request that changed nothing.
    core->cookies.jars[1] = brimtal::cookies::new_jar();
    EXPECT_EQ(ask(ToCore::SelectTab { 4 }), true);
    EXPECT_EQ(core->session.active, 0u);
    EXPECT_EQ(core->cookies.jars[1], nullptr);
}

TEST(NextSubcode, StepsThroughTheListAndWrapsAround)
{
    using brimtal::trusted_core::next_subcode;
    const std::vector<std::uint16_t> list { 1, 2, 3 };
    struct Case {
        std::uint16_t current;
        bool forward;
        std::optional<std::uint16_t> next;
    };
    const Case cases[] = {
        { 1, true, 2 },
        { 3, true, 1 },
        { 9, true, 2 }, // not in the list: the second
        { 2, false, 1 },
        { 1, false, 3 },
        { 9, false, 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_subcode(list, c.current, c.forward), c.next) << c.current << " " << c.forward;
    const std::vector<std::uint16_t> single { 1 };
    EXPECT_EQ(next_subcode(single, 1, true), std::nullopt);
    EXPECT_EQ(next_subcode({}, 1, false), std::nullopt);
}

TEST_F(Dispatch, PageControlsReachTheDecoderAsViews)
{
    using Control = to_core::PageControl;
    make({ tab_of(1) });
    ASSERT_TRUE(brimtal::trusted_core::start_channel(*core));
    ASSERT_EQ(test_broker->spawns().size(), 1u);
    const auto control = [&](auto kind) { return ask(ToCore::PageControl { Control { kind } }); };

    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x100 } }), true);
    ASSERT_EQ(control(Control::Reveal {}), true);
    ASSERT_EQ(control(Control::Reveal {}), true);
    core->subpage_lists[{ 1, 0x100 }] = { { 1, 2, 3 }, 1 };
    ASSERT_EQ(control(Control::Step { true }), true);
    ASSERT_EQ(control(Control::Latest {}), true);
    // Another page starts with cleared flags, and the page left shows its newest sub-page again.
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x200 } }), true);
    ASSERT_EQ(control(Control::Hold {}), true);
    // A sub-page chosen for a page not yet shown waits for it, and counts once.
    ASSERT_EQ(control(Control::SubPage { 0x300, 2 }), true);
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x300 } }), true);
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x200 } }), true);
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x300 } }), true);
    // A sub-page chosen for the page in view is sent at once.
    ASSERT_EQ(control(Control::SubPage { 0x300, 3 }), true);

    const std::vector<std::string> expected { "view 100 100 newest", "view 100 000 newest",
        "view 100 000 0002", "view 100 000 newest", "view 100 000 newest", "view 200 010 newest",
        "view 200 000 newest", "view 300 000 0002", "view 300 000 newest", "view 300 000 0003" };
    EXPECT_EQ(decoder_lines("view", expected), expected);
}

TEST_F(Dispatch, FollowingLinksWithinTheChannel)
{
    make({ tab_at(1, "https://h.example/tv/#100") });
    arrived(core->session.tabs[0], { 0x100, 0x200 });
    ASSERT_TRUE(brimtal::trusted_core::start_channel(*core));
    const std::size_t spawned = test_broker->spawns().size();
    core->links.found(1, report_with(0x100, { link(3, 10, 3, "200") }));
    (void)core->links.image(1, 0x100, 1, address_of("https://h.example/tv/"), 0);
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x100 } }), true);
    (void)interface_messages();

    // To another page: one entry more, shown without restarting the channel.
    g_now += 1s;
    ASSERT_EQ(ask(ToCore::PointAt { point(1, 0x100, 1, 11, 3) }), true);
    g_now += 1s;
    (void)interface_messages();
    ASSERT_EQ(ask(ToCore::FollowLink { point(1, 0x100, 1, 11, 3) }), true);
    EXPECT_EQ(core->session.tabs[0].entries.size(), 2u);
    const auto messages = interface_messages();
    EXPECT_EQ(count_of(names_of(messages), "strip"), 1u);
    EXPECT_EQ(hyperlinks_of(messages),
        (std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Show { PageKey { 1, 0x200 } } } }));
    EXPECT_EQ(test_broker->spawns().size(), spawned);
    EXPECT_FALSE(core->session.tabs[0].reloaded);

    // Refusals: a stale image is logged, a cell with no link is not.
    const auto logged = lines().size();
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x100 } }), true);
    ASSERT_EQ(ask(ToCore::FollowLink { point(1, 0x100, 9, 11, 3) }), true);
    ASSERT_EQ(ask(ToCore::FollowLink { point(1, 0x100, 1, 30, 20) }), true);
    const auto after = lines();
    ASSERT_EQ(after.size(), logged + 1);
    EXPECT_EQ(after.back(),
        std::pair(brimtal::console::Level::Warning, std::string("a click was not followed: Stale")));

    // To the page of the current entry: the tab reloads.
    ASSERT_EQ(ask(ToCore::PointAt { point(1, 0x100, 1, 11, 3) }), true);
    g_now += 1s;
    ASSERT_EQ(ask(ToCore::FollowLink { point(1, 0x100, 1, 11, 3) }), true);
    EXPECT_TRUE(core->session.tabs[0].reloaded);
    EXPECT_EQ(core->session.tabs[0].entries.size(), 2u);
}

// A recording's address is the same for each of its pages, which only the
// entries' page numbers tell apart: the pages followed are steps all the same.
TEST_F(Dispatch, BackAndForwardStepThroughThePagesOfARecording)
{
    make({ tab_at(1, "/srv/service.t42") });
    arrived(core->session.tabs[0], { 0x100, 0x199 });
    core->links.found(1, report_with(0x100, { link(3, 10, 3, "199") }));
    (void)core->links.image(1, 0x100, 1, address_of("/srv/service.t42"), 0);
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x100 } }), true);
    ASSERT_EQ(ask(ToCore::PointAt { point(1, 0x100, 1, 11, 3) }), true);
    g_now += 1s;
    (void)interface_messages();
    const auto shown = [&] { return hyperlinks_of(interface_messages()); };
    const auto show = [](std::uint16_t page) {
        return std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Show { PageKey { 1, page } } } };
    };

    ASSERT_EQ(ask(ToCore::FollowLink { point(1, 0x100, 1, 11, 3) }), true);
    EXPECT_EQ(shown(), show(0x199));
    const auto& entries = core->session.tabs[0].entries;
    ASSERT_EQ(entries.size(), 2u);
    // The entry the channel opened with keeps the page the user left.
    EXPECT_EQ(entries[0].address.page, 0x100);
    EXPECT_EQ(entries[1].address.page, 0x199);
    EXPECT_TRUE(core->session.strip().can_go_back);

    ASSERT_EQ(ask(ToCore::Back {}), true);
    EXPECT_EQ(shown(), show(0x100));
    EXPECT_TRUE(core->session.strip().can_go_forward);
    ASSERT_EQ(ask(ToCore::Forward {}), true);
    EXPECT_EQ(shown(), show(0x199));
    EXPECT_FALSE(core->session.tabs[0].reloaded);
}

// A link or a Fastext key to a page the channel has not listed nor sent is
// a step like any other while the page may still come: the view waits for
// it. Once the recording was read to its end without it, a key to it makes
// no step that would lead nowhere: the address field says why and Back
// stays as it was; a step back or forward to it tells the view that it
// will not come.
TEST_F(Dispatch, ALinkToAPageNotYetComeWaitsUntilTheRecordingHasEnded)
{
    using Control = to_core::PageControl;
    make({ tab_at(1, "/srv/service.t42") });
    arrived(core->session.tabs[0], { 0x100, 0x102 });
    ASSERT_TRUE(brimtal::trusted_core::start_channel(*core));
    from::Links report = report_with(0x102, { link(3, 10, 3, "104") });
    report.row24 = true;
    report.fastext[0] = from::FastextKey { .page = 0x104, .subcode = 2, .extra = std::nullopt };
    report.fastext[1] = from::FastextKey { .page = 0x100, .subcode = std::nullopt, .extra = std::nullopt };
    core->links.found(1, std::move(report));
    (void)core->links.image(1, 0x102, 1, address_of("/srv/service.t42"), 0);
    const auto on_102 = [&] {
        ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x102 } }), true);
        ASSERT_EQ(ask(ToCore::PointAt { point(1, 0x102, 1, 11, 3) }), true);
        (void)interface_messages();
    };
    on_102();
    g_now += 1s;
    auto& tab = core->session.tabs[0];
    const auto show = [](std::uint16_t page) {
        return std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Show { PageKey { 1, page } } } };
    };

    // While the recording is read: the red key and the link each step to
    // page 104, which the view waits for; the key's sub-page waits with it.
    ASSERT_EQ(ask(ToCore::PageControl { Control { Control::Fastext { 0 } } }), true);
    EXPECT_EQ(hyperlinks_of(interface_messages()), show(0x104));
    EXPECT_EQ(tab.entries.size(), 2u);
    EXPECT_TRUE(core->session.strip().can_go_back);
    ASSERT_TRUE(core->pending_view.has_value());
    EXPECT_EQ(core->pending_view->subcode, 2);
    // The key again while the page is awaited: the wait goes on, and the
    // channel is not read again from its start.
    ASSERT_EQ(ask(ToCore::PageControl { Control { Control::Fastext { 0 } } }), true);
    EXPECT_EQ(hyperlinks_of(interface_messages()), show(0x104));
    EXPECT_EQ(tab.entries.size(), 2u);
    EXPECT_FALSE(tab.reloaded);
    ASSERT_EQ(ask(ToCore::Back {}), true);
    EXPECT_EQ(hyperlinks_of(interface_messages()), show(0x102));
    on_102();
    ASSERT_EQ(ask(ToCore::FollowLink { point(1, 0x102, 1, 11, 3) }), true);
    EXPECT_EQ(hyperlinks_of(interface_messages()), show(0x104));
    EXPECT_EQ(tab.entries.size(), 2u);
    ASSERT_EQ(ask(ToCore::Back {}), true);
    on_102();

    // Read to its end without page 104: no step, and the address field
    // and the console say why.
    tab.record.source.ended = true;
    const std::string notice = "Page 104 is not in this channel";
    const auto refused = [&](std::string_view what) {
        SCOPED_TRACE(what);
        const auto messages = interface_messages();
        EXPECT_EQ(tab.entries.size(), 2u);
        EXPECT_EQ(tab.current, 0u);
        EXPECT_FALSE(core->session.strip().can_go_back);
        EXPECT_TRUE(hyperlinks_of(messages).empty());
        std::vector<std::string> notices;
        for (const ToInterface& message : messages)
            if (const auto* strip = std::get_if<ToInterface::Strip>(&message.value)) {
                notices.push_back(strip->notice);
                EXPECT_EQ(strip->flags & interface_types::flags::STRIP_CAN_GO_BACK, 0) << "Back is possible";
            }
        EXPECT_EQ(notices, std::vector<std::string> { notice });
        EXPECT_EQ(lines().back(), std::pair(brimtal::console::Level::Warning, notice));
    };
    ASSERT_EQ(ask(ToCore::PageControl { Control { Control::Fastext { 0 } } }), true);
    refused("the red key");
    EXPECT_FALSE(core->pending_view.has_value());
    ASSERT_EQ(ask(ToCore::FollowLink { point(1, 0x102, 1, 11, 3) }), true);
    refused("a click");

    // Forward to the page that will not come: the view is told so.
    ASSERT_EQ(ask(ToCore::Forward {}), true);
    EXPECT_EQ(hyperlinks_of(interface_messages()),
        (std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Show { PageKey { 1, 0x104 } } },
            { HyperlinkUpdate::Absent { PageKey { 1, 0x104 } } } }));
    ASSERT_EQ(ask(ToCore::Back {}), true);
    on_102();

    // A page the channel has: one step, shown.
    ASSERT_EQ(ask(ToCore::PageControl { Control { Control::Fastext { 1 } } }), true);
    EXPECT_EQ(hyperlinks_of(interface_messages()), show(0x100));
    EXPECT_EQ(tab.entries.size(), 2u);
    EXPECT_EQ(tab.entries.back().address.page, 0x100);
}

// A step from a page still to come takes the place of the step that led
// to it, and a view that stepped away (EndWait) has that step taken back:
// the tab is where the user went, nothing is shown anew, and the
// recording's end says nothing of the pages left.
TEST_F(Dispatch, AStepAwayFromAPageStillToComeTakesBackTheStepThatLedThere)
{
    using Control = to_core::PageControl;
    make({ tab_at(1, "/srv/service.t42") });
    auto& tab = core->session.tabs[0];
    arrived(tab, { 0x100, 0x102 });
    ASSERT_TRUE(brimtal::trusted_core::start_channel(*core));
    from::Links report = report_with(0x102, {});
    report.row24 = true;
    report.fastext[0] = from::FastextKey { .page = 0x104, .subcode = std::nullopt, .extra = std::nullopt };
    report.fastext[1] = from::FastextKey { .page = 0x106, .subcode = 3, .extra = std::nullopt };
    core->links.found(1, std::move(report));
    (void)core->links.image(1, 0x102, 1, address_of("/srv/service.t42"), 0);
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 1, 0x102 } }), true);
    (void)interface_messages();
    const auto pages = [&] {
        std::vector<std::optional<std::uint16_t>> out;
        for (const auto& entry : tab.entries)
            out.push_back(entry.address.page);
        return out;
    };

    // The red key waits for page 104; the green key, pressed on page 102
    // still shown, waits for page 106 in its place.
    ASSERT_EQ(ask(ToCore::PageControl { Control { Control::Fastext { 0 } } }), true);
    EXPECT_EQ(pages(), (std::vector<std::optional<std::uint16_t>> { 0x102, 0x104 }));
    (void)interface_messages();
    ASSERT_EQ(ask(ToCore::PageControl { Control { Control::Fastext { 1 } } }), true);
    EXPECT_EQ(hyperlinks_of(interface_messages()),
        (std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Show { PageKey { 1, 0x106 } } } }));
    EXPECT_EQ(pages(), (std::vector<std::optional<std::uint16_t>> { 0x102, 0x106 }));
    EXPECT_EQ(tab.current, 1u);
    ASSERT_TRUE(core->pending_view.has_value());

    // Word of another channel's page, or of a page the tab does not wait
    // for, changes nothing.
    for (const PageKey other : { PageKey { 2, 0x106 }, PageKey { 1, 0x104 } }) {
        ASSERT_EQ(ask(ToCore::EndWait { other }), true);
        EXPECT_TRUE(interface_messages().empty());
        EXPECT_EQ(pages(), (std::vector<std::optional<std::uint16_t>> { 0x102, 0x106 }));
    }

    // The view left page 106: back on page 102, with nothing to go back to,
    // told by the strip and the tab row alone.
    ASSERT_EQ(ask(ToCore::EndWait { PageKey { 1, 0x106 } }), true);
    EXPECT_EQ(pages(), (std::vector<std::optional<std::uint16_t>> { 0x102 }));
    EXPECT_EQ(tab.current, 0u);
    const auto strip = core->session.strip();
    EXPECT_FALSE(strip.can_go_back);
    EXPECT_FALSE(strip.can_go_forward);
    const auto names = sent_names();
    EXPECT_EQ(count_of(names, "strip"), 1u);
    EXPECT_EQ(count_of(names, "tabs"), 1u);
    EXPECT_EQ(count_of(names, "hyperlinks"), 0u);
    EXPECT_FALSE(core->pending_view.has_value());
    EXPECT_EQ(tab.visit_kind, brimtal::session::tab::VisitKind::Recorded);

    // Read to its end: neither page left is said to be missing.
    ASSERT_TRUE(drain_decoders());
    tab.record.source.end_check_at = g_now;
    ASSERT_TRUE(brimtal::trusted_core::check_ended_sources(*core, g_now));
    EXPECT_TRUE(tab.record.source.ended);
    EXPECT_TRUE(hyperlinks_of(interface_messages()).empty());
    for (const auto& [level, text] : lines())
        EXPECT_FALSE(text.ends_with("is not in this channel")) << text;
}

TEST_F(Dispatch, AWebAddressIsHandedToTheWebBrowserOrItsRefusalShown)
{
    make({ tab_at(3, "https://h.example/tv/#100") });
    core->links.found(3, report_with(0x100, { link(5, 0, 8, "web:https://example.org/") }));
    (void)core->links.image(3, 0x100, 1, address_of("https://h.example/tv/"), 0);
    ASSERT_EQ(ask(ToCore::PageOption { PageKey { 3, 0x100 } }), true);

    // Clicks a web link and confirms its prompt; the updates sent on the confirmation.
    const auto open_web = [&]() {
        g_now += 3s;
        EXPECT_EQ(ask(ToCore::PointAt { point(3, 0x100, 1, 2, 5) }), true);
        g_now += 1s;
        (void)interface_messages();
        EXPECT_EQ(ask(ToCore::FollowLink { point(3, 0x100, 1, 2, 5) }), true);
        const auto prompts = hyperlinks_of(interface_messages());
        EXPECT_EQ(prompts.size(), 1u);
        const auto* prompt
            = prompts.empty() ? nullptr : std::get_if<HyperlinkUpdate::Prompt>(&prompts[0].value);
        EXPECT_TRUE(prompt && prompt->prompt);
        g_now += 1s;
        EXPECT_EQ(ask(ToCore::PromptAccept { prompt && prompt->prompt ? prompt->prompt->number : 0 }), true);
        return hyperlinks_of(interface_messages());
    };

    const std::int64_t before = brimtal::calendar::utc_now();
    const auto handed = open_web();
    const std::int64_t after = brimtal::calendar::utc_now();
    EXPECT_EQ(test_broker->web_opened(), std::vector<std::string> { "https://example.org/" });
    EXPECT_EQ(handed, (std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Prompt {} } }));
    const auto logged = lines();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().first, brimtal::console::Level::Information);
    bool in_time = false;
    for (std::int64_t seconds = before; seconds <= after; ++seconds)
        in_time = in_time
            || logged.back().second
                == fmt::format(
                    "handed https://example.org/ to the web browser, from page 100 of channel 3, at {} "
                    "seconds past 1970",
                    seconds);
    EXPECT_TRUE(in_time) << logged.back().second;

    test_broker->refuse_web("no browser here");
    const auto refused = open_web();
    EXPECT_EQ(refused,
        (std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Prompt {} },
            { HyperlinkUpdate::Pointing {
                HyperlinkUpdate::Destination { 3, "Could not open your web browser" } } } }));
    EXPECT_EQ(lines().back(),
        std::pair(brimtal::console::Level::Warning, std::string("https://example.org/: no browser here")));
}

TEST_F(Dispatch, ARefusedAddressIsAWarningAndAStepWithinTheChannelShowsItsPage)
{
    make({ tab_at(1, "https://h.example/tv/#100") });
    // Each refusal is a warning, and the address field's notice.
    const std::pair<const char*, const char*> refusals[] = {
        { "ftp://h.example/", "ftp: addresses cannot be opened; use https or http" },
        { "hello world", "That host name cannot be opened" },
        { "  ", "Enter an address" },
    };
    for (const auto& [typed, refusal] : refusals) {
        SCOPED_TRACE(typed);
        (void)interface_messages();
        ASSERT_EQ(ask(ToCore::OpenAddress { typed }), true);
        EXPECT_EQ(lines().back(), std::pair(brimtal::console::Level::Warning, std::string(refusal)));
        EXPECT_EQ(core->session.tabs[0].entries.size(), 1u);
        std::vector<std::string> notices;
        for (const ToInterface& message : interface_messages())
            if (const auto* strip = std::get_if<ToInterface::Strip>(&message.value))
                notices.push_back(strip->notice);
        EXPECT_EQ(notices, std::vector<std::string> { refusal });
    }
    // The notice goes with its time, and the strip says so.
    g_now += brimtal::trusted_core::NOTICE_LIFETIME;
    ASSERT_TRUE(core->tick());
    std::vector<std::string> after_expiry;
    for (const ToInterface& message : interface_messages())
        if (const auto* strip = std::get_if<ToInterface::Strip>(&message.value))
            after_expiry.push_back(strip->notice);
    EXPECT_EQ(after_expiry, std::vector<std::string> { "" });

    ASSERT_TRUE(core->session.go_to_page(0x200));
    (void)interface_messages();
    ASSERT_EQ(ask(ToCore::Back {}), true);
    const auto messages = interface_messages();
    EXPECT_EQ(count_of(names_of(messages), "strip"), 1u);
    EXPECT_EQ(hyperlinks_of(messages),
        (std::vector<HyperlinkUpdate> { { HyperlinkUpdate::Show { PageKey { 1, 0x100 } } } }));
    EXPECT_EQ(core->session.tabs[0].current, 0u);
    // Nowhere further back: nothing is sent.
    ASSERT_EQ(ask(ToCore::Back {}), true);
    EXPECT_TRUE(interface_messages().empty());
}

} // namespace

} // namespace dispatch_test
