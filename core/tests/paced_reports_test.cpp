// What the window is told of the children's reports: at the pace of the
// page images, once per report's thing in each pacing window, the newest
// state when the window ends, and nothing lost; held reports are one of the
// core's timers, which the main loop itself serves.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/sanitized.hpp"
#include "core/tests/channels_support.hpp"
#include "core/trusted_core/fetcher_link.hpp"
#include "core/trusted_core/page_updates.hpp"
#include "core/trusted_core/update_status.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <functional>
#include <poll.h>
#include <set>

namespace paced_reports_test {

namespace {

using namespace channels_testing;
using brimtal::trusted_core::Done;
using brimtal::trusted_core::Handled;
using protocol::interface::to_interface::HyperlinkUpdate;
namespace page_updates = brimtal::trusted_core::page_updates;
namespace event = brimtal::trusted_core::event;
namespace decoder_from = protocol::decoder::from;
namespace fetcher_from = protocol::fetcher::from;

constexpr std::uint32_t CHANNEL = 1;
constexpr std::uint16_t PAGE = 0x100;
constexpr std::string_view ADDRESS = "https://tv.example/a/";
// Reports of one thing within one window.
constexpr int REPORTS = 1000;
constexpr std::uint64_t KEYBOARD = 1;
constexpr std::uint64_t UPDATER = 5;

// The tab of a network channel whose stream has come to its end: no local
// source to feed keeps a timer of the core's own going.
brimtal::session::tab::Tab shown_tab()
{
    brimtal::session::tab::Tab tab = tab_of(CHANNEL, std::string(ADDRESS));
    tab.entries.push_back({ .address = *brimtal::address::parse(ADDRESS) });
    tab.current = 0;
    tab.record.source.end_sent = true;
    return tab;
}

// A child's report, handled as the main loop hands it over.
Handled handled(Core& core, CoreEvent event)
{
    return core.handle(std::move(event));
}
CoreEvent from_decoder(protocol::decoder::FromDecoder message)
{
    return CoreEvent { event::Decoder { std::move(message), CHANNEL, 7 } };
}
CoreEvent from_fetcher(protocol::fetcher::FromFetcher message)
{
    return CoreEvent { event::Fetcher { std::move(message), CHANNEL, 8 } };
}

// One kind of report: the core made ready for it, the i-th report, and
// what the window was told of it, one line per message.
struct Case {
    const char* what;
    std::function<void(Core&)> ready;
    std::function<CoreEvent(int)> report;
    std::function<std::optional<std::string>(const ToInterface&)> told;
};

std::vector<Case> cases()
{
    return {
        { "a decoder's sub-page titles", [](Core&) {},
            [](int i) {
                decoder_from::Contents contents { PAGE, {} };
                for (std::uint16_t subcode = 0; subcode < 64; ++subcode)
                    contents.entries.push_back({ subcode, fmt::format("t{}", i) });
                return from_decoder(std::move(contents));
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* subpages = std::get_if<ToInterface::Subpages>(&m.value);
                if (!subpages) return std::nullopt;
                return fmt::format("page {:X}: {} titles, the last {}", subpages->page, subpages->rows.size(),
                    subpages->rows.back().title);
            } },
        { "a decoder's links of a page",
            [](Core& core) {
                (void)core.links.image(CHANNEL, PAGE, 1, *brimtal::address::parse(ADDRESS), 0);
            },
            [](int i) {
                decoder_from::Links links;
                links.page = PAGE;
                links.controls.push_back(
                    { .row = static_cast<std::uint8_t>(1 + i % 20), .column = 1, .width = 1, .height = 1 });
                return from_decoder(std::move(links));
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* hyperlinks = std::get_if<ToInterface::Hyperlinks>(&m.value);
                const auto* links
                    = hyperlinks ? std::get_if<HyperlinkUpdate::Links>(&hyperlinks->update.value) : nullptr;
                if (!links) return std::nullopt;
                if (links->controls.empty()) return "no controls";
                return fmt::format("a control on row {}", links->controls[0].row);
            } },
        { "a decoder's sub-page list of the page in view",
            [](Core& core) { core.decoder_view = { .active = true, .channel = CHANNEL, .page = PAGE }; },
            [](int i) {
                return from_decoder(decoder_from::Subpages {
                    PAGE, std::vector<std::uint16_t>(static_cast<std::size_t>(i % 64 + 1)), 0 });
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* controls = std::get_if<ToInterface::Controls>(&m.value);
                if (!controls) return std::nullopt;
                return fmt::format("{} sub-pages", controls->subpage_count);
            } },
        { "a fetcher's page list", [](Core&) {},
            [](int i) {
                return from_fetcher(fetcher_from::Entries { { { PAGE, fmt::format("t{}", i) } } });
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* channel = std::get_if<ToInterface::Channel>(&m.value);
                if (!channel) return std::nullopt;
                return fmt::format("page 100 titled {}", channel->channel.slots[0].title.value_or("-"));
            } },
        { "a fetcher's aliases", [](Core&) {},
            [](int i) {
                return from_fetcher(fetcher_from::Aliases {
                    { { static_cast<std::uint16_t>(0x200 + i % 50), "https://tv.example/b/" } }, {} });
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* hyperlinks = std::get_if<ToInterface::Hyperlinks>(&m.value);
                const auto* aliases
                    = hyperlinks ? std::get_if<HyperlinkUpdate::Aliases>(&hyperlinks->update.value) : nullptr;
                if (!aliases) return std::nullopt;
                return fmt::format("aliases {:X}", fmt::join(aliases->pages, " "));
            } },
        { "a fetcher's certificate problems", [](Core&) {},
            [](int i) {
                using protocol::fetcher::CertificateProblem;
                return from_fetcher(fetcher_from::CertificateProblemMessage {
                    i % 2 == 0 ? CertificateProblem::Expired : CertificateProblem::OtherSite });
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* strip = std::get_if<ToInterface::Strip>(&m.value);
                if (!strip) return std::nullopt;
                return fmt::format("problem {}", std::to_underlying(strip->certificate_problem));
            } },
        { "a fetcher's refusing proxy", [](Core&) {},
            [](int) { return from_fetcher(fetcher_from::ProxyRefused {}); },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* strip = std::get_if<ToInterface::Strip>(&m.value);
                if (!strip) return std::nullopt;
                return strip->notice;
            } },
        { "a fetcher's input flags",
            [](Core& core) {
                (void)core.typing.opened(CHANNEL, brimtal::typing::PageRef { CHANNEL, PAGE }, 0);
            },
            [](int i) {
                return from_fetcher(fetcher_from::InputFlags { true, i % 2 == 1 });
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* typing = std::get_if<ToInterface::Typing>(&m.value);
                if (!typing) return std::nullopt;
                return fmt::format("switches {}", typing->switches);
            } },
        { "the sound helper's sounding channels", [](Core&) {},
            [](int i) {
                return CoreEvent { event::Sound {
                    protocol::sound::Active { { static_cast<std::uint32_t>(i) } } } };
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* sounding = std::get_if<ToInterface::Sounding>(&m.value);
                if (!sounding) return std::nullopt;
                return fmt::format("sounding {}", fmt::join(sounding->channels, " "));
            } },
        { "the sound helper's lost output", [](Core&) {},
            [](int) { return CoreEvent { event::Sound { protocol::sound::NoOutput {} } }; },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* strip = std::get_if<ToInterface::Strip>(&m.value);
                if (!strip) return std::nullopt;
                return strip->notice;
            } },
        { "the phone keyboard's states",
            [](Core& core) {
                core.keyboard_link.keyboard_serial = KEYBOARD;
                core.keyboard_link.keyboard = brimtal::trusted_core::ProcessHelper { {},
                    std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>()) };
            },
            [](int i) {
                return CoreEvent { event::Keyboard {
                    protocol::keyboard::from::State { static_cast<std::uint8_t>(i % 2), 0 }, KEYBOARD } };
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* phone = std::get_if<ToInterface::Phone>(&m.value);
                if (!phone) return std::nullopt;
                return fmt::format("phone state {}", phone->state);
            } },
        { "the updater's reports",
            [](Core& core) {
                core.update.updater = brimtal::trusted_core::UpdaterLink { {}, UPDATER };
            },
            [](int i) {
                return CoreEvent { event::Updater {
                    update::wire::FromUpdater {
                        update::wire::FromUpdater::Failed { fmt::format("r{}", i), {} } },
                    UPDATER } };
            },
            [](const ToInterface& m) -> std::optional<std::string> {
                const auto* panel = std::get_if<ToInterface::Update>(&m.value);
                if (!panel) return std::nullopt;
                return panel->text;
            } },
    };
}

class PacedReports : public ChannelsTest {
protected:
    // The lines of what the window was told since the last look.
    std::vector<std::string> told(const Case& c)
    {
        std::vector<std::string> lines;
        for (const ToInterface& message : interface_messages())
            if (auto line = c.told(message)) lines.push_back(std::move(*line));
        return lines;
    }
    // A fresh core on one tab that shows the channel, with a decoder and a
    // fetcher that are no children; without a broker, so that no other
    // timer is due.
    Core& fresh_core()
    {
        make_core({ shown_tab() }, {}, false);
        core->channels.add_decoder(CHANNEL,
            brimtal::trusted_core::DecoderHelper { {},
                std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>()), 7,
                true });
        core->channels.add_fetcher(CHANNEL,
            brimtal::trusted_core::FetcherHelper { {},
                std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>()), 8,
                true });
        return *core;
    }
    void TearDown() override
    {
        if (core) {
            (void)core->channels.take_all_decoders();
            (void)core->channels.take_all_fetchers();
        }
        ChannelsTest::TearDown();
    }
};

// A thousand reports of one thing in one instant: the window is told the
// first at once and nothing more; the held report is the next deadline,
// and when the window ends the window is told the newest state once; a
// window later, nothing is left to tell.
TEST_F(PacedReports, EachKindIsToldOncePerWindowAndItsNewestStateWhenTheWindowEnds)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        Core& paced = fresh_core();
        c.ready(paced);
        (void)interface_messages();
        // Some reports are told on standard error too, each time.
        testing::internal::CaptureStderr();
        for (int i = 0; i < REPORTS; ++i) {
            const Handled result = handled(paced, c.report(i));
            ASSERT_TRUE(result) << result.error();
            if (i == 0) {
                EXPECT_EQ(told(c).size(), 1u) << "the first report was not told at once";
            }
        }
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(told(c), std::vector<std::string> {}) << "a report within the window was told";
        // The held report is one of the core's timers.
        EXPECT_EQ(paced.page_updates.next_due(), g_now + page_updates::PACING);
        EXPECT_LE(paced.next_deadline(), g_now + page_updates::PACING);

        g_now += page_updates::PACING;
        ASSERT_TRUE(paced.tick());
        const std::vector<std::string> at_the_end = told(c);
        ASSERT_EQ(at_the_end.size(), 1u);

        g_now += page_updates::PACING;
        ASSERT_TRUE(paced.tick());
        EXPECT_EQ(told(c), std::vector<std::string> {});

        // The newest state is what the last report alone tells.
        Core& alone = fresh_core();
        c.ready(alone);
        (void)interface_messages();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(handled(alone, c.report(REPORTS - 1)));
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(told(c), at_the_end);
    }
}

// A decoder reporting the sub-page titles of every page of its channel in
// turn, 800 pages within one instant, each list of 64 titles of 40 bytes:
// in each window the interface is told no more than the allowance and one
// list over it, every page's titles reach it in the fewest windows the
// allowance lets them, none is told twice, and each list is the page's own.
TEST_F(PacedReports, ReportsOfManyThingsInTurnSpendAnAllowanceAndEveryOneIsTold)
{
    Core& paced = fresh_core();
    (void)interface_messages();
    std::vector<std::uint16_t> pages;
    for (std::uint16_t page = 0x100; page <= 0x899; ++page)
        if ((page & 0xF) <= 9 && ((page >> 4) & 0xF) <= 9) pages.push_back(page);
    ASSERT_EQ(pages.size(), 800u);
    for (const std::uint16_t page : pages) {
        decoder_from::Contents contents { page, {} };
        for (std::uint16_t subcode = 0; subcode < 64; ++subcode)
            contents.entries.push_back({ subcode, fmt::format("{:03X} {:>36}", page, subcode) });
        ASSERT_TRUE(handled(paced, from_decoder(std::move(contents))));
    }
    std::set<std::uint16_t> told;
    std::size_t all_bytes = 0;
    std::size_t largest = 0;
    int windows = 0;
    while (true) {
        const std::size_t bytes = paced.interface_outbox->pending_bytes();
        std::size_t count = 0;
        for (const ToInterface& message : interface_messages()) {
            const auto& subpages = std::get<ToInterface::Subpages>(message.value);
            EXPECT_TRUE(told.insert(subpages.page).second) << "page " << std::hex << subpages.page;
            ASSERT_EQ(subpages.rows.size(), 64u);
            EXPECT_EQ(subpages.rows[5].title, fmt::format("{:03X} {:>36}", subpages.page, 5));
            ++count;
        }
        if (count != 0) largest = std::max(largest, bytes / count);
        EXPECT_LE(bytes, static_cast<std::size_t>(page_updates::ALLOWANCE_BYTES) + largest)
            << "window " << windows;
        all_bytes += bytes;
        if (told.size() == pages.size() || !paced.page_updates.next_due()) break;
        ASSERT_LT(windows, 1000);
        ++windows;
        g_now += page_updates::PACING;
        ASSERT_TRUE(paced.tick());
    }
    EXPECT_EQ(told.size(), pages.size());
    // Each window tells what the allowance lets it: the lists and their
    // tellings' cost, in as many windows as that takes and one more.
    const std::size_t cost = all_bytes + pages.size() * page_updates::TELLING_BYTES;
    EXPECT_LE(windows, static_cast<int>(cost / page_updates::ALLOWANCE_BYTES) + 1);
    std::printf("800 pages' titles, %zu bytes each, were told in %d windows of %lld ms\n", largest,
        windows + 1,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(page_updates::PACING).count()));
}

// Once windows as busy have passed, telling and holding reports of every
// kind allocates nothing, also when half of them wait a window more for
// the allowance: a child may report with every packet it reads.
TEST(PacedReportKinds, AWindowOfEveryKindAsBusyAsTheOnesBeforeAllocatesNothing)
{
    using page_updates::Kind;
    constexpr std::array KINDS { Kind::PageChanged, Kind::Subpages, Kind::PageLinks, Kind::Controls,
        Kind::ChannelList, Kind::Aliases, Kind::ChannelStrip, Kind::Typing, Kind::Notice, Kind::Sounding,
        Kind::Phone, Kind::Update };
    const auto t0 = page_updates::Clock::time_point {} + 1h;
    page_updates::Pacing<page_updates::Change> pacing;
    // The things told at the window's end, and those told a window later.
    const auto busy_window = [&](page_updates::Clock::time_point start) {
        for (const Kind kind : KINDS)
            for (std::uint32_t channel = 1; channel <= 8; ++channel)
                for (std::uint16_t page = 0x100; page < 0x110; ++page) {
                    (void)pacing.accept({ kind, channel, page }, start);
                    pacing.hold({ kind, channel, page }, start);
                }
        const std::vector<page_updates::Change>& due = pacing.due(start + page_updates::PACING);
        const std::size_t at_the_end = due.size();
        EXPECT_TRUE(pacing.may_tell(start + page_updates::PACING));
        pacing.spend(page_updates::ALLOWANCE_BYTES);
        EXPECT_FALSE(pacing.may_tell(start + page_updates::PACING));
        pacing.hold_again(std::span(due).subspan(at_the_end / 2));
        return std::pair { at_the_end, pacing.due(start + 2 * page_updates::PACING).size() };
    };
    const std::size_t things = KINDS.size() * 8 * 16;
    EXPECT_EQ(busy_window(t0), std::pair(things, things / 2));
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (int window = 1; window <= 10; ++window)
        EXPECT_EQ(busy_window(t0 + 4 * window * page_updates::PACING), std::pair(things, things / 2));
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 0U);
}

// The main loop on its own thread, on the real clock, its interface output
// on a pipe: two changes of the shown page 5 ms apart, then silence. The
// second reaches the interface when its window ends, with no other event
// to wake the loop.
TEST(PacedReportsInTheLoop, AHeldChangeIsToldWhenItsWindowEndsWithoutAnotherEvent)
{
    using brimtal::trusted_core::Clock;
    // However loaded the machine, the change comes long before the next
    // timer of an idle core (the sweep, 60 s away).
    constexpr auto MARGIN = brimtal_base::testing::SANITIZED ? 6s : 2s;
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int interface_end = fds[0];
    auto events = brimtal::trusted_core::channel::make<CoreEvent>();
    brimtal::session::Session session;
    session.tabs.push_back(shown_tab());
    std::optional<Core> core;
    core.emplace(Core::make(
        std::move(session), {}, {}, std::nullopt, *events.sender, brimtal::outbox::open(fds[1]), nullptr));
    core->channels.add_decoder(CHANNEL,
        brimtal::trusted_core::DecoderHelper { {},
            std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>()), 7,
            true });

    std::optional<std::string> ended;
    std::thread loop([&] { ended = brimtal::trusted_core::run_loop(*core, *events.receiver); });
    const auto change = [&] {
        return CoreEvent { event::Decoder { decoder_from::PageUpdated { PAGE }, CHANNEL, 7 } };
    };
    ASSERT_TRUE(events.sender->send(change()));
    std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(events.sender->send(change()));
    const Clock::time_point second_sent = Clock::now();

    // The interface's messages as they come, until the second change or the limit.
    protocol::io::FdSource source(interface_end);
    std::vector<Clock::time_point> changes_told;
    const Clock::time_point limit = second_sent + page_updates::PACING + MARGIN;
    while (changes_told.size() < 2 && Clock::now() < limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
        pollfd readable { .fd = interface_end, .events = POLLIN, .revents = 0 };
        if (::poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0))) != 1) break;
        auto message = protocol::interface::to_interface::read_from_core(source);
        ASSERT_TRUE(message && *message);
        if (const auto* updated = std::get_if<ToInterface::PageUpdated>(&(**message).value)) {
            EXPECT_EQ(*updated, (ToInterface::PageUpdated { CHANNEL, PAGE }));
            changes_told.push_back(Clock::now());
        }
    }
    ASSERT_TRUE(events.sender->send(CoreEvent { event::Ending { SIGTERM } }));
    loop.join();
    EXPECT_EQ(ended, std::nullopt);
    (void)core->channels.take_all_decoders();
    finish(std::move(*core));
    ::close(interface_end);

    ASSERT_EQ(changes_told.size(), 2u)
        << "the second change was not told within "
        << std::chrono::duration_cast<std::chrono::milliseconds>(page_updates::PACING + MARGIN).count()
        << " ms";
    std::printf("the second change was told %lld ms after it was sent\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(changes_told[1] - second_sent).count()));
}

} // namespace

} // namespace paced_reports_test
