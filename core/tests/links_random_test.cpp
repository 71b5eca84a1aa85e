// Random reports and requests through the links model: whatever a decoder,
// a fetcher or the interface sends within the wire's rules, the model keeps
// its limits and never fails. BRIMTAL_FUZZ_SEED replays a run;
// BRIMTAL_FUZZ_ITERATIONS runs more.
#include "brimtal_base/testing/seeded_runs.hpp"
#include "core/tests/links_support.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

namespace links_random_test {

namespace {

using namespace links_testing;
using brimtal::links::Press;
using brimtal::links::PressedArea;

// A set variable is read as a decimal number; text that does not start with one gives 0 from
// strtoul, which is still a fixed seed. Without the variable each run draws a new seed.
unsigned fuzz_seed()
{
    if (const char* text = std::getenv("BRIMTAL_FUZZ_SEED"))
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return std::random_device {}();
}

using brimtal_base::testing::fuzz_iterations;

// Accepted and refused forms are mixed: parse_target turns down "3A2", "100:1" and the empty text,
// so reports also carry links that name no destination.
const char* const TARGETS[]
    = { "302", "3A2", "news:200", "sport:100", "https://h.example/tv/#250", "https://h.example/tv/301.tti",
          "https://o.example/", "web:https://w.example/?a=1", "web:ftp://x", "", "100:1" };
const char* const SERVICE_ADDRESSES[]
    = { "https://n.example/", "HTTP://N.EXAMPLE/x", "/tmp/a.t42", "nonsense" };

// One engine feeds every draw, so the seed fixes the whole run. Adding, removing or reordering a
// draw changes what an old seed replays.
struct Generator {
    std::mt19937 random;

    // Gives 0 to n - 1. n must be at least 1, since for 0 the upper bound would wrap round to the
    // largest unsigned.
    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); }
    std::uint8_t byte_below(unsigned n) { return static_cast<std::uint8_t>(below(n)); }
    const char* target() { return TARGETS[below(std::size(TARGETS))]; }
    std::uint16_t page() { return brimtal_base::page::page_number(static_cast<std::uint16_t>(below(800))); }

    // An area the wire lets through: on the page.
    Area area()
    {
        // The corner is drawn first and the size from what is left: column 38 leaves below(2), so
        // a width of 1 or 2, and the area ends at column 40 at most. The added 1 keeps it from
        // being empty.
        const std::uint8_t row = byte_below(25);
        const std::uint8_t column = byte_below(40);
        return Area { row, column, static_cast<std::uint8_t>(1 + below(40u - column)),
            static_cast<std::uint8_t>(1 + below(25u - row)) };
    }

    // Each list may come out empty. Links may sit in row 0, although check_update accepts runs
    // from row 1 only, so the model cannot pass links on as they came.
    from::Links report(std::uint16_t page_number)
    {
        from::Links report;
        report.page = page_number;
        for (unsigned i = below(9); i > 0; --i) {
            const std::uint8_t column = byte_below(40);
            report.links.push_back(link(byte_below(25), column,
                static_cast<std::uint8_t>(1 + below(40u - column)), target(), byte_below(4)));
        }
        for (unsigned i = below(9); i > 0; --i)
            report.number_links.push_back({ page(), target() });
        for (unsigned i = below(33); i > 0; --i)
            report.controls.push_back(area());
        for (unsigned i = below(9); i > 0; --i)
            report.pointer_areas.push_back(area());
        // About one report in ten has a pointer area over the whole page, which the random areas
        // would seldom reach.
        if (below(10) == 0) report.pointer_areas.push_back(Area { 0, 0, 40, 25 });
        report.row24 = below(2) == 0;
        for (auto& key : report.fastext) {
            // About a third of the keys keep their default value, so reports with gaps among the
            // keys occur too.
            if (below(3) == 0) continue;
            key = from::FastextKey { page(),
                below(2) == 0 ? std::optional<std::uint16_t>(below(0x3F7F)) : std::nullopt,
                below(3) == 0 ? std::optional<std::uint8_t>(byte_below(4)) : std::nullopt };
        }
        return report;
    }
};

// Ranges are half-open, so areas that only touch do not overlap: row 3 with height 1 ends at 4,
// and 4 < 4 fails for an area starting in row 4.
bool overlaps(const Area& a, const Area& b)
{
    return a.row < b.row + b.height && b.row < a.row + a.height && a.column < b.column + b.width
        && b.column < a.column + a.width;
}

// Holds the promises an update makes to its receiver: runs lie on the page, in reading order,
// clear of each other and of the controls.
void check_update(const brimtal::links::LinksUpdate& update)
{
    for (std::size_t i = 0; i < update.runs.size(); ++i) {
        const LinkRun& run = update.runs[i];
        EXPECT_GE(run.row, 1);
        EXPECT_LE(run.last_row(), 24u);
        EXPECT_LE(run.column + run.width, 40);
        EXPECT_GE(run.width, 1);
        EXPECT_TRUE(run.kind >= 1 && run.kind <= 3);
        // A double-height run also takes the row below: one in row 5 collides with a run in row 6
        // that shares a column.
        const Area cells { run.row, run.column, run.width,
            static_cast<std::uint8_t>(run.double_height ? 2 : 1) };
        // Comparing neighbours would not do. A double-height run in row 5 can be followed by
        // another run further right in row 5, and only then by the run in row 6 that it might
        // cover.
        for (std::size_t j = 0; j < i; ++j) {
            const LinkRun& before = update.runs[j];
            EXPECT_LE(std::pair(before.row, before.column), std::pair(run.row, run.column));
            EXPECT_FALSE(overlaps(cells,
                Area { before.row, before.column, before.width,
                    static_cast<std::uint8_t>(before.double_height ? 2 : 1) }));
        }
        for (const Area& control : update.controls)
            EXPECT_FALSE(overlaps(cells, control));
    }
    // Controls must end by row 23, while the generator also places them in row 24, so the model
    // has to deal with those before it sends an update.
    for (const Area& control : update.controls)
        EXPECT_LE(control.row + control.height, 24);
    const auto numbers = update.page_numbers.view();
    EXPECT_TRUE(std::ranges::is_sorted(numbers));
    // adjacent_find sees equal neighbours only, so it proves the numbers unique because they are
    // sorted.
    EXPECT_EQ(std::ranges::adjacent_find(numbers), numbers.end());
}

// One model lives through all steps, so each message meets whatever state the earlier ones left,
// in orders no hand-written test would try.
TEST(LinksRandom, ReportsAndRequestsKeepTheModelsLimits)
{
    const unsigned seed = fuzz_seed();
    SCOPED_TRACE(::testing::Message() << "BRIMTAL_FUZZ_SEED=" << seed);
    Generator generate { std::mt19937(seed) };
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    // Shared by all channels and pages and raised only when an image is given, so no two images
    // have the same version.
    std::uint32_t version = 0;
    std::uint64_t now_ms = 0;
    const std::size_t steps = fuzz_iterations(3000);
    for (std::size_t step = 0; step < steps; ++step) {
        // Time never runs backwards, but two steps may fall in the same millisecond.
        now_ms += generate.below(400);
        // Two channels and two pages make four keys, few enough for reports, images and clicks to
        // meet on the same page often.
        const std::uint32_t number = CHANNEL + generate.below(2);
        const std::uint16_t page = generate.below(2) == 0 ? 0x100 : 0x101;
        const PageKey key { number, page };
        switch (generate.below(12)) {
        case 0:
        case 1:
            links.found(number, generate.report(page));
            break;
        case 2:
        case 3: {
            // An image may arrive before any report for its page; the lookup with at() below
            // throws if the model kept no entry for it.
            const auto update = links.image(number, page, ++version, channel, now_ms);
            check_update(update);
            // Deciding again at once changes nothing.
            EXPECT_EQ(links.redecide(number, page, channel, now_ms), std::nullopt);
            EXPECT_LE(links.pages.at(key).images.size(), brimtal::links::MAX_IMAGES);
            break;
        }
        case 4:
            // Reports or a descriptor may have come since the last decision, so an update is
            // allowed here but not required.
            if (const auto update = links.redecide(number, page, channel, now_ms)) check_update(*update);
            break;
        case 5: {
            std::vector<protocol::fetcher::Alias> aliases;
            std::vector<protocol::fetcher::Service> services;
            for (unsigned i = generate.below(5); i > 0; --i)
                aliases.push_back({ generate.page(), generate.target() });
            for (unsigned i = generate.below(5); i > 0; --i)
                services.push_back({ generate.below(2) == 0 ? "news" : "sport",
                    SERVICE_ADDRESSES[generate.below(std::size(SERVICE_ADDRESSES))] });
            links.descriptor(number, aliases, services);
            break;
        }
        case 6: {
            // The version lies up to five behind the newest and may belong to another page. In the
            // first steps the subtraction wraps to a huge number that no image has. Column comes
            // before row here, unlike in Area.
            const brimtal::links::follow::Cell cell { key, version - generate.below(6),
                generate.byte_below(40), generate.byte_below(25) };
            (void)links.point(cell);
            (void)links.click(cell, number, now_ms);
            (void)links.repoint();
            break;
        }
        case 7:
            (void)links.typed(
                generate.page(), brimtal::links::follow::ImageRef { key, version }, number, now_ms);
            break;
        // The keys are 0 to 4, so 5 tries an index just past them.
        case 8:
            (void)links.fastext(generate.below(6), number, now_ms);
            break;
        case 9:
            // A waiting prompt is confirmed by its own id; otherwise a cancel arrives with nothing
            // to cancel.
            if (links.prompt)
                (void)links.confirm(links.prompt->id, now_ms);
            else
                (void)links.cancel(0);
            break;
        case 10: {
            const auto changes = links.light(Press { key,
                generate.below(3) == 0 ? std::nullopt
                                       : std::optional(PressedArea { generate.area(), true }) });
            EXPECT_LE(changes.size(), 2u);
            break;
        }
        case 11:
            links.shown = key;
            links.unfocused = generate.below(4) == 0;
            // Each of these two calls comes about once in 240 steps, so plenty of state builds up
            // in between.
            if (generate.below(20) == 0) links.channel_gone(number);
            if (generate.below(20) == 0) links.retain(std::vector<PageKey> { key });
            break;
        }
    }
}

} // namespace

} // namespace links_random_test
