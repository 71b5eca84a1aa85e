// The lines a request can bring about again and again: each kind written at
// most once a second, those left out counted in one line once the second
// is over, while the window is told of every refusal as before.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/tests/core_run_fixture.hpp"
#include "core/tests/recording_telling.hpp"
#include "core/trusted_core/refusals.hpp"

#include <sstream>

namespace refusals_test {

namespace {

using namespace core_run_testing;
namespace limit = brimtal::trusted_core::refusal_limit;
using brimtal::trusted_core::RecordingTelling;
using brimtal::trusted_core::Refusal;
using limit::Event;
using limit::Limit;
using limit::State;
using limit::Step;

constexpr std::string_view TOO_MANY_TABS = "At most 64 tabs are open at once";

// The transitions, row by row: a line of a quiet kind is written; within
// its second the others are left out and counted; the count is written
// once the second is over and begins the next second, whether the timers'
// turn or the next refusal comes first; a second with nothing left out
// makes the kind quiet again.
TEST(RefusalLimit, AKindWritesALineASecondAndCountsTheOthers)
{
    const limit::Instant t0 = limit::Instant {} + std::chrono::hours(1);
    const auto second = limit::WINDOW;
    const auto most = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* what;
        Limit limit;
        Event event;
        limit::Instant at;
        Step expected;
    };
    const Case cases[] = {
        { "quiet, refused: the line", {}, Event::Refused, t0, { { State::Written, t0, 0 }, 0, true } },
        { "quiet, due: nothing", {}, Event::Due, t0, { {}, 0, false } },
        { "written, refused within the second: left out", { State::Written, t0, 0 }, Event::Refused,
            t0 + second - 1ms, { { State::Counting, t0, 1 }, 0, false } },
        { "written, refused after the second: the line", { State::Written, t0, 0 }, Event::Refused,
            t0 + second, { { State::Written, t0 + second, 0 }, 0, true } },
        { "written, due within the second: nothing", { State::Written, t0, 0 }, Event::Due, t0 + 10ms,
            { { State::Written, t0, 0 }, 0, false } },
        { "written, due after the second: quiet", { State::Written, t0, 0 }, Event::Due, t0 + second,
            { {}, 0, false } },
        { "counting, refused within the second: one more left out", { State::Counting, t0, 12'344 },
            Event::Refused, t0 + 500ms, { { State::Counting, t0, 12'345 }, 0, false } },
        { "counting, the count saturates", { State::Counting, t0, most }, Event::Refused, t0 + 500ms,
            { { State::Counting, t0, most }, 0, false } },
        { "counting, refused after the second: the count, and it is the next second's first left out",
            { State::Counting, t0, 7 }, Event::Refused, t0 + 3s,
            { { State::Counting, t0 + 3s, 1 }, 7, false } },
        { "counting, due within the second: nothing", { State::Counting, t0, 7 }, Event::Due, t0 + 999ms,
            { { State::Counting, t0, 7 }, 0, false } },
        { "counting, due after the second: the count, which begins the next", { State::Counting, t0, 7 },
            Event::Due, t0 + second + 5ms, { { State::Written, t0 + second + 5ms, 0 }, 7, false } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(limit::next(c.limit, c.event, c.at), c.expected) << c.what;

    // A count is due only while some are left out.
    EXPECT_EQ(limit::due(Limit {}), std::nullopt);
    EXPECT_EQ(limit::due(Limit { State::Written, t0, 0 }), std::nullopt);
    EXPECT_EQ(limit::due(Limit { State::Counting, t0, 1 }), t0 + second);
}

// Through the log: a flood of one line writes it once, nothing more within
// the second (allocating nothing for the lines left out), and the count
// when the timers' turn comes after it. Another kind, a line of the kind in
// other words, and a child's line on another channel are limited apart;
// the interface's kinds are one whatever channel their lines name; and
// past the most lines of one kind in other words, the others are counted
// with the first.
TEST(RefusalLimit, TheLogWritesTheFirstLineAndTheCountOfEachKind)
{
    const limit::Instant t0 = limit::Instant {} + std::chrono::hours(1);
    brimtal::trusted_core::RefusalLog log;
    RecordingTelling telling;
    const auto refuse
        = [&](Refusal kind, std::optional<std::uint32_t> channel, std::string_view text, limit::Instant at) {
              brimtal::trusted_core::refused(log, kind, channel, ConsoleLevel::Warning, text, at, telling);
          };

    refuse(Refusal::TooManyTabs, std::nullopt, TOO_MANY_TABS, t0);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (int i = 0; i < 12'345; ++i)
        refuse(Refusal::TooManyTabs, std::nullopt, TOO_MANY_TABS, t0 + 10ms);
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before) << "a line left out allocated";
    refuse(Refusal::AddressRefused, 4, "That host name cannot be opened", t0 + 20ms);
    refuse(Refusal::AddressRefused, 5, "That host name cannot be opened", t0 + 30ms);
    refuse(Refusal::AddressRefused, std::nullopt, "Enter an address", t0 + 30ms);
    refuse(Refusal::FetcherLine, 4, "channel 4: slow", t0 + 40ms);
    refuse(Refusal::FetcherLine, 5, "channel 5: slow", t0 + 50ms);
    refuse(Refusal::FetcherLine, 5, "channel 5: slow", t0 + 60ms);
    EXPECT_EQ(telling.told,
        (std::vector<std::string> { "report - 1: At most 64 tabs are open at once",
            "report channel 4 1: That host name cannot be opened", "report - 1: Enter an address",
            "report channel 4 1: channel 4: slow", "report channel 5 1: channel 5: slow" }));
    EXPECT_EQ(brimtal::trusted_core::next_due(log), t0 + limit::WINDOW);

    telling.told.clear();
    brimtal::trusted_core::tell_left_out(log, t0 + 999ms, telling);
    EXPECT_TRUE(telling.told.empty());
    brimtal::trusted_core::tell_left_out(log, t0 + 1s + 60ms, telling);
    EXPECT_EQ(telling.told,
        (std::vector<std::string> {
            "report - 1: \u2026 and 12,345 more like \"At most 64 tabs are open at once\" in the last second",
            "report channel 4 1: \u2026 and 1 more like \"That host name cannot be opened\" in the last "
            "second",
            "report channel 5 1: \u2026 and 1 more like \"channel 5: slow\" in the last second" }));
    // The count began a second of its own; one quiet second and the line is forgotten.
    EXPECT_EQ(brimtal::trusted_core::next_due(log), std::nullopt);
    telling.told.clear();
    brimtal::trusted_core::tell_left_out(log, t0 + 3s, telling);
    EXPECT_TRUE(telling.told.empty());
    EXPECT_TRUE(log.entries.empty());
    refuse(Refusal::TooManyTabs, std::nullopt, TOO_MANY_TABS, t0 + 3s);
    EXPECT_EQ(telling.told, std::vector<std::string> { "report - 1: At most 64 tabs are open at once" });

    // Refused addresses of a thousand schemes within a second: the first
    // few lines, then the others counted with the first.
    telling.told.clear();
    for (int i = 0; i < 1000; ++i)
        refuse(Refusal::AddressRefused, std::nullopt,
            "s" + std::to_string(i) + ": addresses cannot be opened; use https or http", t0 + 4s);
    brimtal::trusted_core::tell_left_out(log, t0 + 5s, telling);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < brimtal::trusted_core::MOST_LINES_OF_A_KIND; ++i)
        expected.push_back(
            "report - 1: s" + std::to_string(i) + ": addresses cannot be opened; use https or http");
    expected.push_back("report - 1: \u2026 and "
        + std::to_string(1000 - brimtal::trusted_core::MOST_LINES_OF_A_KIND)
        + " more like \"s0: addresses cannot be opened; use https or http\" in the last second");
    EXPECT_EQ(telling.told, expected);
}

std::vector<std::string> lines_in(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::size_t strips_with_notice(const std::vector<ToInterface>& messages, std::string_view notice)
{
    return static_cast<std::size_t>(std::ranges::count_if(messages, [&](const ToInterface& message) {
        const auto* strip = std::get_if<ToInterface::Strip>(&message.value);
        return strip && strip->notice == notice;
    }));
}

std::vector<std::string> console_lines(const brimtal::console::Console& console)
{
    std::vector<std::string> lines;
    for (const auto& numbered : console.log_ring().entries())
        lines.push_back(numbered.entry.text);
    return lines;
}

// The core with 64 tabs asked for a new tab 1,000 times within a second:
// the window is told the notice each time, standard error and the console
// take the refusal once, and the count once the second is over, at the
// deadline the core's timers give; a second without a refusal, and the
// next refusal is written at once again.
TEST_F(CoreTest, ARefusedRequestIsWrittenOnceASecondAndTheWindowToldEachTime)
{
    for (std::size_t i = 0; i < brimtal::session::MAX_TABS; ++i)
        ASSERT_TRUE(core->session.open_tab("brimtal:home", false).has_value());
    const auto new_tab = [&] {
        return core->handle(CoreEvent { event::Interface {
            protocol::interface::to_core::ToCore { protocol::interface::to_core::ToCore::NewTab {} } } });
    };
    const std::size_t console_before = core->console.log_ring().entries().size();

    const Instant first = fake_time;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(new_tab(), true);
        ASSERT_TRUE(core->tick());
        fake_time += 100us;
    }
    EXPECT_EQ(lines_in(testing::internal::GetCapturedStderr()),
        std::vector<std::string> { "brimtal: At most 64 tabs are open at once" });
    EXPECT_EQ(core->session.tab_count(), brimtal::session::MAX_TABS);

    EXPECT_LE(core->next_deadline(), first + limit::WINDOW);
    fake_time = first + limit::WINDOW;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(lines_in(testing::internal::GetCapturedStderr()),
        std::vector<std::string> {
            "brimtal: \u2026 and 999 more like \"At most 64 tabs are open at once\" in the last second" });
    const std::vector<std::string> console = console_lines(core->console);
    EXPECT_EQ(std::vector<std::string>(
                  console.begin() + static_cast<std::ptrdiff_t>(console_before), console.end()),
        (std::vector<std::string> { "At most 64 tabs are open at once",
            "\u2026 and 999 more like \"At most 64 tabs are open at once\" in the last second" }));

    fake_time += 2s;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(core->tick());
    ASSERT_EQ(new_tab(), true);
    EXPECT_EQ(lines_in(testing::internal::GetCapturedStderr()),
        std::vector<std::string> { "brimtal: At most 64 tabs are open at once" });
    EXPECT_EQ(strips_with_notice(sent_so_far(), TOO_MANY_TABS), 1001u);
}

} // namespace

} // namespace refusals_test
