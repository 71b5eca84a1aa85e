// The core's updates toward the interface, showing the active tab, the tab
// strip and switching windows, on a core whose interface outbox the tests
// read back.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_input/event/encode.hpp"
#include "core/tests/channels_support.hpp"
#include "core/trusted_core/showing.hpp"
#include "core/trusted_core/updates.hpp"
#include "core/trusted_core/windows.hpp"

namespace view_updates_test {

namespace {

using namespace channels_testing;
using brimtal::trusted_core::ControlsRecord;
using protocol::interface::to_core::ToCore;
using protocol::interface::to_interface::HyperlinkUpdate;
namespace tc = brimtal::trusted_core;
namespace frame = protocol::frame;

// A tab of the channel whose current entry is the address with that name.
brimtal::session::tab::Tab tab_with_entry(
    std::uint32_t channel, std::string name, std::optional<std::uint16_t> page = std::nullopt)
{
    brimtal::session::tab::Tab tab = tab_of(channel);
    brimtal::session::tab::Entry entry;
    entry.address.text = "https://" + name + "/";
    entry.address.name = std::move(name);
    entry.address.page = page;
    tab.entries.push_back(std::move(entry));
    return tab;
}

brimtal::session::windows::Window window_of(
    std::uint32_t number, std::vector<brimtal::session::tab::Tab> tabs)
{
    // The session's own first window has number 1, so the tests number the further windows from 2.
    return { .tabs = std::move(tabs), .active = 0, .number = number };
}

// Keeps the order of the messages and drops the other kinds. A test that wants silence therefore
// checks the whole list and not this selection.
template <typename T> std::vector<T> only(const std::vector<ToInterface>& messages)
{
    std::vector<T> out;
    for (const ToInterface& message : messages)
        if (const auto* item = std::get_if<T>(&message.value)) out.push_back(*item);
    return out;
}

// The hyperlink updates of one kind among the messages.
template <typename T> std::vector<T> hyperlinks(const std::vector<ToInterface>& messages)
{
    // Two layers are opened: the Hyperlinks message first, then the kind of update inside it.
    std::vector<T> out;
    for (const auto& links : only<ToInterface::Hyperlinks>(messages))
        if (const auto* item = std::get_if<T>(&links.update.value)) out.push_back(*item);
    return out;
}

// The controls message of a page (none: no decoder view) with its sub-page count and shown sub-code.
ToInterface::Controls controls(
    std::optional<std::uint16_t> page, std::uint8_t count = 0, std::uint16_t subcode = 0)
{
    // What is not set here keeps its default, so an expected message built this way has no chosen
    // sub-page and no flags.
    ToInterface::Controls out {};
    out.page = page;
    out.subpage_count = count;
    out.subcode = subcode;
    return out;
}

class ViewUpdates : public ChannelsTest { };

// Controls ---------------------------------------------------------------

TEST_F(ViewUpdates, ControlsAreSentOnlyWhenTheyChange)
{
    make_core({ tab_with_entry(1, "a") });
    // No decoder view: shown 0, once.
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    // Two calls give one message. The first goes out even without a view, so the interface is told
    // the starting state; the second finds the same record in sent_controls.
    EXPECT_EQ(only<ToInterface::Controls>(interface_messages()),
        (std::vector<ToInterface::Controls> { controls(std::nullopt) }));

    core->decoder_view = { .active = true, .channel = 1, .page = 0x100 };
    // The list is found by channel and page together. It holds the sub-codes 1, 2 and 3, with 2 as
    // the one shown, which becomes count 3 and sub-code 2 in the message.
    core->subpage_lists[{ 1, 0x100 }] = { { 1, 2, 3 }, 2 };
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    EXPECT_EQ(only<ToInterface::Controls>(interface_messages()),
        (std::vector<ToInterface::Controls> { controls(0x100, 3, 2) }));

    // Another page is a change; back to no view sends shown 0 again.
    core->decoder_view.page = 0x200;
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    core->decoder_view.active = false;
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    EXPECT_EQ(only<ToInterface::Controls>(interface_messages()),
        (std::vector<ToInterface::Controls> { controls(0x200), controls(std::nullopt) }));
}

TEST_F(ViewUpdates, TheChosenSubpageAndFlagsCountOnlyForASentViewOfThisPage)
{
    make_core({ tab_with_entry(1, "a") });
    // Three sub-codes with 7 shown. A chosen 9 is the third in the list and so has index 2.
    core->subpage_lists[{ 1, 0x100 }] = { { 5, 7, 9 }, 7 };
    struct Case {
        const char* name;
        bool subcode_sent;
        std::optional<std::uint16_t> subcode;
        std::uint16_t flags_page;
        std::uint8_t known;
        std::uint8_t index;
        bool reveal;
    };
    // Sub-code 9 is listed and gives index 2. Sub-code 8 is not, and no sub-code means the newest:
    // both leave the choice unknown but keep the reveal flag. Flags that belong to page 0x200, or
    // a view not sent yet, drop the choice and the flag together, even though 9 is in the list.
    const Case cases[] = {
        { "listed", true, 9, 0x100, 1, 2, true },
        { "not listed", true, 8, 0x100, 0, 0, true },
        { "newest", true, std::nullopt, 0x100, 0, 0, true },
        { "flags of another page", true, 9, 0x200, 0, 0, false },
        { "no view sent yet", false, 9, 0x100, 0, 0, false },
    };
    for (const Case& c : cases) {
        // The whole view is replaced, so nothing carries over from the case before.
        core->decoder_view = { .active = true,
            .channel = 1,
            .page = 0x100,
            .subcode_sent = c.subcode_sent,
            .subcode = c.subcode,
            .flags_page = c.flags_page,
            .flags = { .reveal = true } };
        const ControlsRecord record
            = tc::controls_record(core->decoder_view, core->subpage_lists, core->links);
        EXPECT_EQ(record.chosen_known, c.known) << c.name;
        EXPECT_EQ(record.chosen_index, c.index) << c.name;
        EXPECT_EQ(record.flags[0], c.reveal) << c.name;
        // The count comes from the list alone and does not depend on the choice.
        EXPECT_EQ(record.count, 3) << c.name;
    }
    // A chosen sub-code not in the list is still a change worth sending.
    core->decoder_view.subcode_sent = true;
    core->decoder_view.flags_page = 0x100;
    core->decoder_view.subcode = 9;
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    core->decoder_view.subcode = 8;
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    const auto sent = only<ToInterface::Controls>(interface_messages());
    // The two sends differ only in the choice, index 2 against none, and that is enough for a
    // second message.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].chosen, std::optional<std::uint8_t>(2));
    // Reveal is the first flag of the record but bit 0x02 of the message.
    EXPECT_EQ(sent[0].flags, 0x02);
    EXPECT_EQ(sent[1].chosen, std::nullopt);
}

TEST_F(ViewUpdates, ControlsRecordsCompareAsTheInterfaceSeesThem)
{
    const ControlsRecord none { .shown = 0, .page = 0x100, .chosen_index = 4 };
    // With nothing shown, the page and the chosen index mean nothing to the interface, so
    // different values there do not count as a change.
    EXPECT_TRUE(tc::same_controls(none, ControlsRecord { .shown = 0, .page = 0x200, .chosen_index = 1 }));
    // A default record is not the same as one that shows nothing. A core that starts from a
    // default record therefore still sends its first "no view".
    EXPECT_FALSE(tc::same_controls(none, ControlsRecord {}));
    const ControlsRecord shown { .shown = 1, .page = 0x100, .chosen_known = 1, .chosen_index = 4 };
    EXPECT_FALSE(tc::same_controls(
        shown, ControlsRecord { .shown = 1, .page = 0x101, .chosen_known = 1, .chosen_index = 4 }));
    EXPECT_FALSE(tc::same_controls(
        shown, ControlsRecord { .shown = 1, .page = 0x100, .chosen_known = 1, .chosen_index = 5 }));
    // The index counts only when chosen_known is set: 3 and 9 are equal here, while 4 and 5 above,
    // with the choice known, are not.
    EXPECT_TRUE(tc::same_controls(
        ControlsRecord { .shown = 1, .chosen_index = 3 }, ControlsRecord { .shown = 1, .chosen_index = 9 }));
}

TEST_F(ViewUpdates, UnchangedControlsAllocateNothing)
{
    make_core({ tab_with_entry(1, "a") });
    core->decoder_view = { .active = true, .channel = 1, .page = 0x100, .subcode_sent = true, .subcode = 2 };
    core->subpage_lists[{ 1, 0x100 }] = { { 1, 2, 3 }, 2 };
    // The first send queues a message and may allocate, so it is made before the count is taken.
    ASSERT_TRUE(
        tc::send_controls(core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(tc::send_controls(
            core->sent_controls, *core, core->decoder_view, core->subpage_lists, core->links));
    // The counter has to stand exactly where it was after 100 calls; a single temporary list or
    // message built before the comparison would move it.
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
}

// Notices ----------------------------------------------------------------

TEST_F(ViewUpdates, ANoticeIsInEveryStripUntilItExpires)
{
    make_core({ tab_with_entry(1, "a") });
    const Instant shown_at = g_now;
    ASSERT_TRUE(tc::notice(*core, std::string(400, 'n') + "\x07"));
    auto strips = only<ToInterface::Strip>(interface_messages());
    ASSERT_EQ(strips.size(), 1u);
    // The 400 letters are cut to 320, and the control character after them does not reach the
    // strip.
    EXPECT_EQ(strips[0].notice, std::string(320, 'n'));
    EXPECT_EQ(strips[0].title, "a");

    // One millisecond before the end of the 10 s the notice is still part of a strip, yet the tick
    // sends nothing because nothing changed. The expiry is the core's next deadline, so it wakes
    // up in time to remove the notice.
    g_now = shown_at + 9999ms;
    EXPECT_EQ(
        tc::strip_with_notice(core->session, core->strip_notice, core->now()).notice, std::string(320, 'n'));
    ASSERT_TRUE(core->tick());
    EXPECT_TRUE(only<ToInterface::Strip>(interface_messages()).empty());
    EXPECT_EQ(core->next_deadline(), shown_at + 10s);

    // The end itself no longer belongs to the notice: at exactly 10 s it is gone. The tick then
    // sends one strip without it, since the interface would otherwise keep showing the old text,
    // and clears the stored notice.
    g_now = shown_at + 10s;
    EXPECT_EQ(tc::strip_with_notice(core->session, core->strip_notice, core->now()).notice, "");
    ASSERT_TRUE(core->tick());
    strips = only<ToInterface::Strip>(interface_messages());
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].notice, "");
    EXPECT_FALSE(core->strip_notice);
}

// Frames, links and typing -------------------------------------------------

TEST_F(ViewUpdates, AFrameGoesOutWithItsLinksOnlyWhenItsTabHasAnEntry)
{
    make_core({ tab_of(1), tab_with_entry(2, "b") });
    // The tab of channel 1 has no entry, so the image goes out alone, with its page, version 7 and
    // bytes unchanged.
    ASSERT_TRUE(tc::send_frame(*core, 1, 0x100, 7, { 1, 2, 3 }));
    auto messages = interface_messages();
    EXPECT_TRUE(hyperlinks<HyperlinkUpdate::Links>(messages).empty());
    EXPECT_EQ(only<ToInterface::PageImage>(messages),
        (std::vector<ToInterface::PageImage> { { { 1, 0x100 }, 7, { 1, 2, 3 } } }));

    ASSERT_TRUE(tc::send_frame(*core, 2, 0x100, 8, { 4 }));
    messages = interface_messages();
    ASSERT_EQ(messages.size(), 2u);
    const auto links = hyperlinks<HyperlinkUpdate::Links>(messages);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].page, (brimtal_base::page::PageKey { 2, 0x100 }));
    // The links carry the version of the image they belong to, so the two can be matched.
    EXPECT_EQ(links[0].image_version, 8u);
    // The links come first and the image second, so the interface already has the links when it
    // gets the picture.
    EXPECT_TRUE(std::holds_alternative<ToInterface::PageImage>(messages[1].value));
}

TEST_F(ViewUpdates, AnImageRecordsTheVisitOfTheFirstWaitingTabOfTheChannelOnly)
{
    auto first = tab_with_entry(1, "a");
    auto second = tab_with_entry(1, "a");
    // Both tabs still wait for their visit to be recorded; the one made below already has the kind
    // Recorded.
    first.visit_kind = second.visit_kind = brimtal::session::tab::VisitKind::Typed;
    auto done = tab_with_entry(1, "a");
    done.visit_kind = brimtal::session::tab::VisitKind::Recorded;
    make_core({ tab_with_entry(2, "b"), done, first, second });
    // Index 0 is another channel and index 1 is recorded already, so index 2 is the answer. Index
    // 3 waits as well but is not the first. No tab has channel 3, which gives no index.
    EXPECT_EQ(tc::image_visit_tab(core->session, 1), std::optional<std::size_t>(2));
    EXPECT_EQ(tc::image_visit_tab(core->session, 3), std::nullopt);
}

TEST_F(ViewUpdates, ResetLinksClearsAndAnnouncesTheActiveTabsAliasesAndPage)
{
    make_core({ tab_with_entry(3, "c", 0x123) });
    // The prompt and the pointing are cleared with empty updates. The aliases are sent empty for
    // channel 3, and the page to show, 0x123, is taken from the active tab's current entry.
    ASSERT_TRUE(tc::reset_links(core->links, *core, core->session));
    const auto messages = interface_messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(hyperlinks<HyperlinkUpdate::Prompt>(messages), (std::vector<HyperlinkUpdate::Prompt> { {} }));
    EXPECT_EQ(
        hyperlinks<HyperlinkUpdate::Pointing>(messages), (std::vector<HyperlinkUpdate::Pointing> { {} }));
    EXPECT_EQ(hyperlinks<HyperlinkUpdate::Aliases>(messages),
        (std::vector<HyperlinkUpdate::Aliases> { { 3, {} } }));
    EXPECT_EQ(hyperlinks<HyperlinkUpdate::Show>(messages),
        (std::vector<HyperlinkUpdate::Show> { { { 3, 0x123 } } }));
}

// One text input message as a typing page sends it to its fetcher.
std::vector<std::uint8_t> text_input(std::string_view text)
{
    // The encoded message has to fit into these 64 bytes, so this helper is for short texts.
    std::array<std::uint8_t, 64> area {};
    const auto written
        = brimtal_input::event::encode::write({ brimtal_input::event::InputEvent::Text { text } }, area);
    EXPECT_TRUE(written);
    // After a failed write the size counts as 0: the test is marked failed and gets an empty
    // message, and no missing value is read.
    return { area.begin(), area.begin() + static_cast<std::ptrdiff_t>(written.value_or(0)) };
}

TEST_F(ViewUpdates, TypingInputReachesTheFetcherAndStatesTheInterface)
{
    make_core({ tab_of(1, "example.com"), tab_of(2) });
    // The trace is optional in the core. It is made present here because an InputTrace message is
    // expected below.
    core->input_trace.emplace();
    ASSERT_TRUE(tc::start_channel(*core));
    ASSERT_TRUE(core->channels.has_fetcher(1));
    // The messages caused by starting the channel are thrown away after this, so the later count
    // covers the typing alone.
    const auto input = text_input("hi");
    (void)interface_messages();

    brimtal::typing::Sends sends;
    sends.push_back(brimtal::typing::FetcherInput { 1, input });
    sends.push_back(
        brimtal::typing::TypingState { .channel = 1, .page = 0x150, .takes_keys = true, .acked_intent = 4 });
    // No fetcher for channel 2: the input and its trace are dropped.
    sends.push_back(brimtal::typing::FetcherInput { 2, input });
    ASSERT_TRUE(tc::deliver_typing(*core, std::move(sends)));
    (void)core->channels.fetcher(1)->outbox->hand_over();

    const auto messages = interface_messages();
    // One trace and one typing state for three sends: the input for channel 1 itself goes to its
    // fetcher and not to the interface.
    ASSERT_EQ(messages.size(), 2u);
    const auto traces = only<ToInterface::InputTrace>(messages);
    ASSERT_EQ(traces.size(), 1u);
    // A total of 1 shows that the input for channel 2 was not counted in the trace.
    EXPECT_EQ(traces[0].total, 1u);
    const auto typing = only<ToInterface::Typing>(messages);
    ASSERT_EQ(typing.size(), 1u);
    EXPECT_EQ(typing[0].page, (brimtal_base::page::PageKey { 1, 0x150 }));
    // Of the switches only takes_keys was set, which is bit 0x01.
    EXPECT_EQ(typing[0].switches, 0x01);
    EXPECT_EQ(typing[0].acknowledged, 4u);
    EXPECT_EQ(core->console.channel(1)->counts.input_bytes, input.size());
    const auto* other = core->console.channel(2);
    // The console may have no entry for channel 2, or one without input events; both show that the
    // dropped input was not counted.
    EXPECT_TRUE(other == nullptr || other->counts.input_events == 0);

    std::string record;
    // The records of other programs are skipped, because the typed bytes are looked for in what
    // the fetcher wrote.
    for (const Spawn& spawn : test_broker->spawns())
        if (spawn.program == Program::Fetcher) record = spawn.record;
    ASSERT_TRUE(record_says(record + ".log", "input " + std::to_string(input.size()) + "\n"));
    // The stand-in writes its log and its bytes through separate buffers.
    EXPECT_TRUE(record_says(record + ".bin", std::string(input.begin(), input.end())));
}

TEST_F(ViewUpdates, InputForAFetcherWithoutAnInputPipeIsDroppedSilently)
{
    make_core({ tab_of(1, "example.com") });
    ASSERT_TRUE(tc::start_channel(*core));
    ASSERT_TRUE(core->channels.has_fetcher(1));
    // The fetcher stays registered but has no outbox, so has_fetcher would still be true. Delivery
    // has to check the pipe too.
    core->channels.fetcher(1)->outbox.reset();
    brimtal::typing::Sends sends;
    sends.push_back(brimtal::typing::FetcherInput { 1, text_input("x") });
    // The dropped input is not an error: the call succeeds, the interface hears nothing and the
    // console counts nothing.
    ASSERT_TRUE(tc::deliver_typing(*core, std::move(sends)));
    EXPECT_TRUE(interface_messages().empty());
    const auto* console = core->console.channel(1);
    EXPECT_TRUE(console == nullptr || console->counts.input_events == 0);
}

// Tabs and windows ---------------------------------------------------------

TEST_F(ViewUpdates, TabRowsCarryNamesAddressesFlagsAndColours)
{
    auto muted = tab_with_entry(2, "ab");
    muted.muted = true;
    muted.is_private = true;
    make_core({ tab_of(1), muted });
    // The second tab is made active, to show that the message carries the session's active index
    // and not a fixed 0.
    core->session.active = 1;
    const ToInterface::Tabs tabs = tc::tab_rows(core->session);
    EXPECT_EQ(tabs.active, 1);
    ASSERT_EQ(tabs.rows.size(), 2u);
    // A tab without an entry still gets a row, with its channel but with colour 0 and empty texts.
    EXPECT_EQ(tabs.rows[0],
        (protocol::interface::to_interface::TabRow {
            .colour = 0, .channel = 1, .flags = 0, .title = {}, .address = {} }));
    // The colour is the sum of the name's bytes modulo 8: "ab" gives 97 + 98 = 195, and 195 % 8 =
    // 3.
    EXPECT_EQ(tabs.rows[1].colour, (97 + 98) % 8);
    // Muted is bit 0x01 and private is bit 0x02, together 0x03.
    EXPECT_EQ(tabs.rows[1].flags, 0x03);
    EXPECT_EQ(tabs.rows[1].title, "ab");
    EXPECT_EQ(tabs.rows[1].address, "https://ab/");
    // The bytes count as unsigned: 255 + 255 = 510 gives colour 6. Read as signed characters they
    // would add up to -2.
    EXPECT_EQ(tc::tab_colour("\xff\xff"), (255 + 255) % 8);
}

TEST_F(ViewUpdates, MutingChangesTheStripOnlyWhenATabChanged)
{
    make_core(
        { tab_with_entry(1, "a"), tab_with_entry(2, "b") }, { window_of(2, { tab_with_entry(3, "c") }) });
    // This window has the tabs 0 and 1, so index 2 names none; it does not reach on to the tab of
    // the other window. Placing tab 1 at 1 moves nothing. Both succeed without a message.
    ASSERT_TRUE(tc::tab_strip_change(*core, ToCore { ToCore::MuteTab { 2 } }));
    ASSERT_TRUE(tc::tab_strip_change(*core, ToCore { ToCore::PlaceTab { 1, 1 } }));
    EXPECT_TRUE(interface_messages().empty());

    ASSERT_TRUE(tc::tab_strip_change(*core, ToCore { ToCore::MuteTab { 1 } }));
    auto tabs = only<ToInterface::Tabs>(interface_messages());
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].rows[1].flags, 0x01);

    // Tab 1 is muted already, but tab 0 and the tab in the other window are not, so there is a
    // change. It goes out as one Tabs message, however many tabs changed.
    ASSERT_TRUE(tc::tab_strip_change(*core, ToCore { ToCore::MuteAll { true } }));
    EXPECT_TRUE(core->session.tabs[0].muted);
    EXPECT_TRUE(core->session.windows[0].tabs[0].muted);
    EXPECT_EQ(only<ToInterface::Tabs>(interface_messages()).size(), 1u);
    // Muting again finds nothing left to change and stays silent.
    ASSERT_TRUE(tc::tab_strip_change(*core, ToCore { ToCore::MuteAll { true } }));
    EXPECT_TRUE(interface_messages().empty());

    ASSERT_TRUE(tc::tab_strip_change(*core, ToCore { ToCore::PlaceTab { 0, 1 } }));
    tabs = only<ToInterface::Tabs>(interface_messages());
    ASSERT_EQ(tabs.size(), 1u);
    // Moving the tab at 0 to 1 brings channel 2 to the front.
    EXPECT_EQ(tabs[0].rows[0].channel, 2u);
}

TEST_F(ViewUpdates, ShowingTheActiveTabSendsItsWholeStateInOrder)
{
    auto tab = tab_with_entry(4, "d", 0x150);
    tab.entries[0].address.subpage = 3;
    // The tab's own record has one sub-page for 0x150. The Subpages message expected below is
    // filled from it.
    tab.record.contents[0x150] = { { 1, "one" } };
    make_core({ tab });
    ASSERT_TRUE(tc::start_channel(*core));
    core->visible_pages = { { 0x100 }, 4 };
    // The page is made visible before its image is accepted, so that a sent version is on record
    // for show_active_tab to forget.
    core->frames.set_visible(std::vector<brimtal::frames::PageKey> { { 4, 0x100 } });
    (void)core->frames.accept({ 4, 0x100 }, image(1), g_now);
    ASSERT_TRUE(tc::show_active_tab(*core));
    const auto messages = interface_messages();
    std::vector<std::size_t> kinds;
    for (const ToInterface& message : messages)
        kinds.push_back(message.value.index());
    // The position in the variant is taken from a sample message, so the expected order does not
    // depend on how the alternatives are numbered.
    const auto index_of = [](ToInterface m) { return m.value.index(); };
    const std::size_t tabs = index_of({ ToInterface::Tabs {} });
    const std::size_t strip = index_of({ ToInterface::Strip {} });
    const std::size_t channel
        = index_of({ ToInterface::Channel { interface_types::channel::Channel::empty() } });
    const std::size_t subpages = index_of({ ToInterface::Subpages {} });
    const std::size_t links = index_of({ ToInterface::Hyperlinks { { HyperlinkUpdate::Show {} } } });
    // The four links at the end are the prompt, the pointing, the aliases and the page to show, as
    // reset_links sends them.
    EXPECT_EQ(
        kinds, (std::vector<std::size_t> { tabs, strip, channel, subpages, links, links, links, links }));
    EXPECT_EQ(only<ToInterface::Subpages>(messages),
        (std::vector<ToInterface::Subpages> { { 4, 0x150, { { 1, "one" } } } }));
    // The earlier version is forgotten, so the next image of the page counts as new and is not
    // measured against what was on screen before.
    EXPECT_FALSE(core->frames.sent_version({ 4, 0x100 }));
    // The entry asks for sub-page 3 of page 0x150, and the request is kept as pending together
    // with its channel.
    EXPECT_EQ(core->pending_view, (tc::PendingView { 4, 0x150, 3 }));
    // Nothing counts as shown yet; the channel is already the new tab's, while the page stays 0.
    EXPECT_EQ(core->shown_page, (tc::ShownPage { .shown = false, .channel = 4, .page = 0 }));
    // The decoder told the visible pages hears that none are left.
    EXPECT_EQ(core->visible_pages.told, std::nullopt);
    hand_over_decoders();
    EXPECT_TRUE(record_says(test_broker->spawns().at(0).record + ".log", "pages 0\n"));
    // An entry without a sub-page leaves no request behind: the decoder keeps the newest.
    core->session.active_tab()->entries[0].address.subpage = std::nullopt;
    ASSERT_TRUE(tc::show_active_tab(*core));
    EXPECT_EQ(core->pending_view, std::nullopt);
}

TEST_F(ViewUpdates, SelectingTheActiveWindowChangesAndSendsNothing)
{
    make_core({ tab_with_entry(1, "a") }, { window_of(2, { tab_with_entry(2, "b") }) });
    core->visible_pages = { { 0x100 }, 1 };
    // Choosing the window that is already active succeeds without parking anything, while the
    // unknown number 9 fails. Neither touches the visible pages.
    EXPECT_TRUE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 1));
    EXPECT_FALSE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 9));
    EXPECT_EQ(core->session.window, 1u);
    EXPECT_EQ(core->visible_pages, (tc::VisiblePages { { 0x100 }, 1 }));
    EXPECT_TRUE(core->parked_views.empty());
    EXPECT_TRUE(interface_messages().empty());
}

TEST_F(ViewUpdates, AParkedViewComesBackExactly)
{
    make_core({ tab_with_entry(1, "a") }, { window_of(2, { tab_with_entry(2, "b") }) });
    const brimtal::frames::PageKey key { 1, 0x100 };
    core->visible_pages = { { 0x100, 0x101 }, 1 };
    core->frames.set_visible(std::vector<brimtal::frames::PageKey> { key });
    ASSERT_TRUE(core->frames.accept(key, image(1), g_now));
    // The second image comes 1 ms after the first and is held back, not passed on. This gives the
    // view a held image and a due time, which have to survive the parking.
    EXPECT_FALSE(core->frames.accept(key, image(2), g_now + 1ms));
    const auto version = core->frames.sent_version(key);
    const auto due = core->frames.next_due();

    ASSERT_TRUE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 2));
    EXPECT_EQ(core->session.window, 2u);
    // Window 2 has no parked view yet, so it starts with an empty one, and the frame state of
    // window 1 is out of reach.
    EXPECT_EQ(core->visible_pages, tc::VisiblePages {});
    EXPECT_FALSE(core->frames.sent_version(key));
    core->visible_pages = { { 0x200 }, 2 };

    ASSERT_TRUE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 1));
    // Window 1 gets back its pages, the version last sent, the held image and the same due time.
    // The pages of window 2 are parked in the same step.
    EXPECT_EQ(core->visible_pages, (tc::VisiblePages { { 0x100, 0x101 }, 1 }));
    EXPECT_EQ(core->frames.sent_version(key), version);
    EXPECT_TRUE(core->frames.is_held(key));
    EXPECT_EQ(core->frames.next_due(), due);
    ASSERT_TRUE(core->parked_views.contains(2));
    EXPECT_EQ(core->parked_views.at(2).visible, (tc::VisiblePages { { 0x200 }, 2 }));

    // The number is just the key to park under: the current view goes there as it is, and an empty
    // one is left in its place.
    tc::park_view(core->parked_views, core->frames, core->visible_pages, 7);
    EXPECT_EQ(core->visible_pages, tc::VisiblePages {});
    EXPECT_EQ(core->parked_views.at(7).visible, (tc::VisiblePages { { 0x100, 0x101 }, 1 }));
    EXPECT_TRUE(interface_messages().empty());
}

TEST_F(ViewUpdates, ClosingTheOnlyWindowStopsAndKeepsTheSession)
{
    make_core({ tab_with_entry(1, "a") }, {}, false);
    // A copy taken before the call, since closing must leave the tabs as they were.
    const brimtal::session::Session before = core->session;
    const auto outcome = tc::close_window(*core);
    ASSERT_TRUE(outcome);
    // The call itself succeeded; the false inside tells the caller to stop. The window is not
    // added to the closed ones and no CloseWindow is sent.
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(core->session.tabs, before.tabs);
    EXPECT_TRUE(core->session.closed.empty());
    EXPECT_TRUE(interface_messages().empty());
}

TEST_F(ViewUpdates, ClosingAWindowTakesUpTheNextWithItsParkedView)
{
    make_core({ tab_with_entry(1, "a") }, { window_of(2, { tab_with_entry(2, "b") }) }, false);
    // Going to window 2 and back leaves it with a parked view of page 0x200, which closing window
    // 1 has to bring back.
    ASSERT_TRUE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 2));
    core->visible_pages = { { 0x200 }, std::nullopt };
    ASSERT_TRUE(tc::select_window(core->session, core->parked_views, core->frames, core->visible_pages, 1));
    (void)interface_messages();
    // The closing window is both the announced one and among the pending ones, so the checks below
    // can see that its number is removed from both.
    core->announced_window = 1;
    core->pending_windows = { 1, 2 };
    // Without a broker the channels cannot be brought in line: the window is closed first.
    const auto outcome = tc::close_window(*core);
    EXPECT_EQ(core->session.window, 2u);
    EXPECT_EQ(core->visible_pages, (tc::VisiblePages { { 0x200 }, std::nullopt }));
    // Number 1 is gone and 2 stays pending, and the announced number falls back to 0.
    EXPECT_EQ(core->pending_windows, (std::set<std::uint32_t> { 2 }));
    EXPECT_EQ(core->announced_window, 0u);
    // The message names the window that was closed, 1, and not the one taken up, 2. It is the only
    // message sent.
    EXPECT_EQ(interface_messages(), (std::vector<ToInterface> { { ToInterface::CloseWindow { 1 } } }));
    (void)outcome;
}

TEST_F(ViewUpdates, VisitCandidatesAndPrivateTabs)
{
    auto ready = tab_of(1);
    ready.visit_ready = true;
    auto recorded = ready;
    recorded.visit_kind = brimtal::session::tab::VisitKind::Recorded;
    auto typed = ready;
    typed.visit_kind = brimtal::session::tab::VisitKind::Typed;
    const std::vector<brimtal::session::tab::Tab> tabs { ready, tab_of(2), recorded, typed };
    // A candidate is ready and not yet recorded. Index 1 is not ready and index 2 is recorded,
    // which leaves 0 and 3.
    EXPECT_EQ(tc::visit_candidates(tabs), (std::vector<std::size_t> { 0, 3 }));

    make_core({ tab_of(1) }, { window_of(2, { tab_of(2) }) }, false);
    EXPECT_FALSE(tc::any_private_tab(core->session));
    // The private tab is in the window that is not active, so the search has to cover the other
    // windows as well as the current tabs.
    core->session.windows[0].tabs[0].is_private = true;
    EXPECT_TRUE(tc::any_private_tab(core->session));
}

} // namespace

} // namespace view_updates_test
