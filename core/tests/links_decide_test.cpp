/*
 * Checks how a link text becomes a destination, and which of a page's reported links, controls and
 * areas remain usable. The destination tests parse a text and resolve it against the channel's
 * address and its services. The decide tests hand a whole report to decide() and look at what is
 * kept and in which order. No state is shared between the tests.
 */
#include "core/links/decide.hpp"

#include <gtest/gtest.h>

namespace links_decide_test {

namespace {

using brimtal::links::decide;
using brimtal::links::destination::Destination;
using brimtal::links::destination::resolve_target;
using brimtal::links::destination::Service;
using interface_core::links::Area;
using interface_core::links::LinkRun;
namespace from = protocol::decoder::from;

// A text that fails to parse is reported, and the empty address returned instead lets the test run
// on to its other checks.
brimtal::address::Address address_of(const char* text)
{
    auto parsed = brimtal::address::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(brimtal::address::Address {});
}

// Gives nothing in two cases: the text isn't a target at all, or it names something that can't be
// resolved, such as a service that isn't in the list.
std::optional<Destination> resolve(
    const char* text, const brimtal::address::Address& channel, std::span<const Service> services = {})
{
    const auto target = brimtal::links::target::parse_target(text);
    if (!target) return std::nullopt;
    return resolve_target(*target, services, channel);
}

Destination page(std::uint16_t number)
{
    return Destination { Destination::Page { number } };
}

TEST(LinksDestination, LinksToTheChannelItself)
{
    const auto channel = address_of("https://h.example/tv/");
    EXPECT_EQ(resolve("https://h.example/tv/302.tti", channel), page(0x302));
    EXPECT_EQ(resolve("https://h.example/tv/899.t42", channel), page(0x899));
    EXPECT_EQ(resolve("https://h.example/tv/#250", channel), page(0x250));
    EXPECT_EQ(resolve("https://h.example/tv/", channel), page(0x100));
    // Near misses of a page file name: a hex digit, a leading zero, an upper-case extension, a
    // page above 899, a subdirectory and another scheme. Each still resolves, but to another
    // channel, kind 2.
    for (const char* other : { "https://h.example/tv/3A2.tti", "https://h.example/tv/0302.tti",
             "https://h.example/tv/302.TTI", "https://h.example/tv/900.tti", "https://h.example/tv/x/302.tti",
             "http://h.example/tv/302.tti" }) {
        const auto destination = resolve(other, channel);
        ASSERT_TRUE(destination.has_value()) << other;
        EXPECT_EQ(destination->kind(), 2) << other;
    }
    // A channel on disk: every address is another channel.
    const auto file_channel = address_of("/tmp/tv/a.t42");
    EXPECT_EQ(resolve("https://h.example/tv/302.tti", file_channel)->kind(), 2);
}

TEST(LinksDestination, ServicesAndWeb)
{
    const auto channel = address_of("https://h.example/tv/");
    // Two services share a name; the first in the list answers for it.
    const Service services[]
        = { { "news", address_of("https://n.example/") }, { "news", address_of("https://second.example/") } };
    const auto news = resolve("news:302", channel, services);
    ASSERT_TRUE(news.has_value());
    EXPECT_EQ(news->kind(), 2);
    EXPECT_EQ(std::get<Destination::Channel>(news->value).address.text, "https://n.example/#302");
    EXPECT_EQ(resolve("sport:302", channel, services), std::nullopt);
    EXPECT_EQ(resolve("web:https://w.example/x", channel),
        (Destination { Destination::Web { "https://w.example/x" } }));
}

from::Link link(
    std::uint8_t row, std::uint8_t column, std::uint8_t width, const char* target, std::uint8_t flags = 0)
{
    return from::Link { row, column, width, flags, target };
}

TEST(LinksDecide, RunsKeepTheFirstAndStayOnThePage)
{
    const auto channel = address_of("https://h.example/tv/");
    from::Links report;
    report.links = {
        link(3, 10, 3, "302"), link(3, 10, 3, "303"), // the same cells: dropped
        link(5, 0, 3, "500", from::LINK_DOUBLE_HEIGHT | from::LINK_LIGHT),
        link(6, 1, 3, "600"),  // under the double-height run: dropped
        link(0, 0, 3, "100"),  // header row
        link(24, 0, 3, "100"), // Fastext row
        link(7, 38, 3, "100"), // column + width 41
        link(7, 37, 3, "web:https://w.example/"), link(2, 0, 3, "3A2"), // no target
        link(1, 0, 3, "sport:100"),                                     // no such service
    };
    report.controls = {
        Area { 3, 12, 2, 1 }, // touches the first run
        Area { 10, 0, 5, 2 },
        Area { 11, 4, 2, 1 },  // touches the control before
        Area { 21, 0, 40, 4 }, // reaches row 24
        Area { 20, 0, 40, 3 },
    };
    const auto decision = decide(report, {}, channel, 77);
    // Three of the ten links remain. The web link stays because 37 + 3 = 40 just fits the row.
    ASSERT_EQ(decision.runs.size(), 3u);
    EXPECT_EQ(decision.runs[0].run, (LinkRun { false, false, 1, 3, 10, 3 }));
    EXPECT_EQ(decision.runs[0].destination, page(0x302));
    EXPECT_EQ(decision.runs[1].run, (LinkRun { true, true, 1, 5, 0, 3 }));
    EXPECT_EQ(decision.runs[2].run, (LinkRun { false, false, 3, 7, 37, 3 }));
    EXPECT_EQ(decision.runs[2].since_ms, 77u);
    // Areas hold row, column, width and height. The one at row 20 covers rows 20 to 22 and stays,
    // while the one at row 21 would cover 21 to 24.
    EXPECT_EQ(decision.controls, (std::vector<Area> { Area { 10, 0, 5, 2 }, Area { 20, 0, 40, 3 } }));
}

TEST(LinksDecide, NumbersAndPointerAreas)
{
    const auto channel = address_of("https://h.example/tv/");
    from::Links report;
    report.number_links
        = { { 0x101, "302" }, { 0x102, "web:https://w.example/" }, { 0x103, "x y" }, { 0x101, "303" } };
    report.pointer_areas = { Area { 1, 0, 40, 23 }, Area { 0, 0, 40, 1 }, Area { 5, 5, 2, 2 } };
    auto decision = decide(report, {}, channel, 0);
    // The web target and the unreadable text are dropped, while both entries for 0x101 stay in
    // reported order: picking one is left to the lookup.
    ASSERT_EQ(decision.numbers.size(), 2u);
    EXPECT_EQ(decision.numbers[0].page, 0x101);
    EXPECT_EQ(decision.numbers[1].destination, page(0x303));
    // Pointer areas may overlap, unlike controls; the one on row 0 is dropped.
    EXPECT_EQ(decision.pointer_areas, (std::vector<Area> { Area { 1, 0, 40, 23 }, Area { 5, 5, 2, 2 } }));

    // A whole-page area hides every other.
    report.pointer_areas.push_back(Area { 0, 0, 40, 25 });
    decision = decide(report, {}, channel, 0);
    EXPECT_EQ(decision.pointer_areas, (std::vector<Area> { Area { 0, 0, 40, 25 } }));
}

TEST(LinksDecide, RunContainsItsCells)
{
    const LinkRun run { true, false, 1, 5, 10, 3 };
    // contains() takes column before row, the reverse of the run's fields. Columns 10 to 12 belong
    // to the run and, as it is double height, rows 5 and 6.
    EXPECT_TRUE(run.contains(10, 5));
    EXPECT_TRUE(run.contains(12, 6));
    EXPECT_FALSE(run.contains(13, 5));
    EXPECT_FALSE(run.contains(10, 7));
    // The plain end 254 + 255 = 509 would take in column 255, and a sum wrapped to a byte, 253,
    // would lose column 254. The expected end is 255, exclusive.
    const LinkRun edge { true, false, 1, 255, 254, 255 };
    EXPECT_TRUE(edge.contains(254, 255));
    EXPECT_FALSE(edge.contains(255, 255));
}

} // namespace

} // namespace links_decide_test
