/*
 * Checks what the link model stores and which updates it gives. A report and a channel's
 * descriptor are stored first; image() then decides the links for a new version of a page, and
 * redecide() decides again for the newest version without adding one. Keys, controls, pointer
 * areas and presses are answered from what was decided, the last three only for the page set in
 * `shown`. Times are plain numbers handed in, so the moment a run appeared can be compared
 * exactly.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/tests/links_support.hpp"

#include <gtest/gtest.h>

namespace links_model_test {

namespace {

using namespace links_testing;
using brimtal::links::FastextSlot;
using brimtal::links::LinksUpdate;
using brimtal::links::Press;
using brimtal::links::PressedArea;
using protocol::fetcher::Alias;
using protocol::fetcher::Service;

std::vector<std::uint16_t> numbers_of(const LinksUpdate& update)
{
    return { update.page_numbers.begin(), update.page_numbers.end() };
}

TEST(LinksModel, ImagesAreKeptNewestFirstAndCarryTheTimeTheirRunsAppeared)
{
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    links.found(CHANNEL, report_with(0x100, { link(3, 10, 3, "302"), link(5, 0, 3, "500") }));
    auto update = links.image(CHANNEL, 0x100, 1, channel, 1000);
    ASSERT_EQ(update.runs.size(), 2u);
    EXPECT_EQ(update.runs[0], (LinkRun { false, false, 1, 3, 10, 3 }));
    EXPECT_EQ(update.version, 1u);

    // The same links in a new image keep their time; a link whose destination
    // changed on the same cells starts again.
    links.found(CHANNEL, report_with(0x100, { link(3, 10, 3, "303"), link(5, 0, 3, "500") }));
    update = links.image(CHANNEL, 0x100, 2, channel, 1400);
    const auto& images = links.pages.at(PageKey { CHANNEL, 0x100 }).images;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].version, 2u);
    // 302 became 303, so the first run starts at 1400; the second still leads to 500 and keeps
    // 1000.
    EXPECT_EQ(images[0].runs[0].since_ms, 1400u);
    EXPECT_EQ(images[0].runs[1].since_ms, 1000u);

    for (std::uint32_t version = 3; version <= 6; ++version)
        (void)links.image(CHANNEL, 0x100, version, channel, 2000);
    std::vector<std::uint32_t> versions;
    for (const auto& image : links.pages.at(PageKey { CHANNEL, 0x100 }).images)
        versions.push_back(image.version);
    EXPECT_EQ(versions, (std::vector<std::uint32_t> { 6, 5, 4, 3 }));
    // The time is handed on from image to image: 1400 was set in version 2, which is gone, and the
    // images sent at 2000 didn't reset it.
    EXPECT_EQ(links.pages.at(PageKey { CHANNEL, 0x100 }).images[0].runs[0].since_ms, 1400u);

    // An image of a page without a report has no links.
    update = links.image(CHANNEL, 0x200, 9, channel, 0);
    EXPECT_EQ(update, (LinksUpdate { .version = 9 }));
}

TEST(LinksModel, UpdatePageNumbersJoinNumberLinksAndAliasesSortedAndCut)
{
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    auto report = report_with(0x100, {});
    // The number link to the web is left out of the update, and 0x120 appears once although it is
    // reported twice.
    report.number_links
        = { { 0x300, "300" }, { 0x150, "web:https://w.example/" }, { 0x120, "121" }, { 0x120, "122" } };
    links.found(CHANNEL, report);
    std::vector<Alias> aliases;
    // Pages 899 down to 870.
    for (std::uint16_t slot = 799; slot >= 770; --slot)
        aliases.push_back(Alias { brimtal_base::page::page_number(slot), "100" });
    aliases.push_back(Alias { 0x300, "301" });
    aliases.push_back(Alias { 0x400, "web:https://w.example/" }); // never an alias
    links.descriptor(CHANNEL, aliases, {});
    const auto update = links.image(CHANNEL, 0x100, 1, channel, 0);
    // Two numbers from the report, one of them also an alias, and 22 more aliases make 24, where
    // the list is cut. Slot 770 is page 870, so the last one to fit is slot 791, page 891.
    std::vector<std::uint16_t> expected { 0x120, 0x300 };
    for (std::uint16_t slot = 770; expected.size() < 24; ++slot)
        expected.push_back(brimtal_base::page::page_number(slot));
    EXPECT_EQ(numbers_of(update), expected);
    // Unlike the update, this list is neither cut nor sorted: 30 pages and 0x300, in the order of
    // the message.
    EXPECT_EQ(links.aliases(CHANNEL).size(), 31u);
    EXPECT_EQ(links.aliases(CHANNEL).back(), 0x300);
    EXPECT_TRUE(links.aliases(CHANNEL + 1).empty());
}

TEST(LinksModel, RedecideGivesAnUpdateOnlyWhenSomethingChanged)
{
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    EXPECT_EQ(links.redecide(CHANNEL, 0x100, channel, 0), std::nullopt); // no entry
    links.found(CHANNEL, report_with(0x100, { link(3, 10, 3, "302"), link(4, 0, 6, "news:200") }));
    EXPECT_EQ(links.redecide(CHANNEL, 0x100, channel, 0), std::nullopt); // no image
    // No service is called news yet, so only the first link becomes a run.
    auto update = links.image(CHANNEL, 0x100, 3, channel, 100);
    EXPECT_EQ(update.runs.size(), 1u);

    const std::vector<Service> none { { "sport", "https://s.example/" } };
    links.descriptor(CHANNEL, {}, none);
    EXPECT_EQ(links.redecide(CHANNEL, 0x100, channel, 200), std::nullopt);
    links.descriptor(CHANNEL, {}, none); // the same message again
    EXPECT_EQ(links.redecide(CHANNEL, 0x100, channel, 300), std::nullopt);

    const std::vector<Service> news { { "news", "https://n.example/" } };
    links.descriptor(CHANNEL, {}, news);
    // Now news:200 resolves and a second run appears, of kind 2, another channel. The version
    // stays 3, because the links of the image already sent are replaced.
    const auto changed = links.redecide(CHANNEL, 0x100, channel, 400);
    ASSERT_TRUE(changed.has_value());
    ASSERT_EQ(changed->runs.size(), 2u);
    EXPECT_EQ(changed->runs[1], (LinkRun { false, false, 2, 4, 0, 6 }));
    EXPECT_EQ(changed->version, 3u);
    const auto& newest = links.pages.at(PageKey { CHANNEL, 0x100 }).images.front();
    EXPECT_EQ(newest.runs[0].since_ms, 100u);
    EXPECT_EQ(newest.runs[1].since_ms, 400u);
    EXPECT_EQ(links.pages.at(PageKey { CHANNEL, 0x100 }).images.size(), 1u);

    // A new report without an image, decided for the image shown.
    links.found(CHANNEL, report_with(0x100, { link(3, 10, 3, "302") }));
    // If no update came, the empty one used instead fails the next checks without an exception.
    update = links.redecide(CHANNEL, 0x100, channel, 500).value_or(LinksUpdate {});
    EXPECT_EQ(update.runs.size(), 1u);
    EXPECT_EQ(update.version, 3u);
    // The channel's address decides too: on another address "302" stays a page.
    EXPECT_EQ(links.redecide(CHANNEL, 0x100, address_of("https://o.example/"), 600), std::nullopt);
}

TEST(LinksModel, DescriptorKeepsUsableAliasesAndServicesAndEveryServiceAddress)
{
    Links links;
    // A page, an unreadable text, the web, a service's page and a full address. The second and
    // third are left out. The fourth resolves because its service comes in the same message.
    const std::vector<Alias> aliases { { 0x101, "302" }, { 0x102, "x y" },
        { 0x103, "web:https://w.example/" }, { 0x104, "news:200" }, { 0x105, "https://o.example/#300" } };
    // The second has a space in its name and the third a path on disk for an address, so neither
    // is kept as a service. An upper-case scheme is accepted.
    const std::vector<Service> services { { "news", "https://n.example/" },
        { "bad name", "https://b.example/" }, { "file", "/tmp/a.t42" }, { "Web", "HTTP://W.EXAMPLE/" } };
    links.descriptor(CHANNEL, aliases, services);
    const auto& described = links.channels.at(CHANNEL);
    EXPECT_EQ(links.aliases(CHANNEL), (std::vector<std::uint16_t> { 0x101, 0x104, 0x105 }));
    ASSERT_EQ(described.services.size(), 2u);
    EXPECT_EQ(described.services[0].name, "news");
    EXPECT_EQ(described.services[1].name, "Web");
    // One entry for each service in the message, usable or not, because Fastext keys refer to
    // services by their place in that list. Leaving one out would shift the rest.
    ASSERT_EQ(described.service_addresses.size(), 4u);
    EXPECT_TRUE(described.service_addresses[1].has_value()); // its name is not checked here
    EXPECT_FALSE(described.service_addresses[2].has_value());
}

TEST(LinksModel, FastextSlotsFollowTheRowFlagAndTheServices)
{
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    links.descriptor(
        CHANNEL, {}, std::vector<Service> { { "news", "https://n.example/" }, { "x", "ftp://x/" } });
    auto report = report_with(0x100, {});
    // Each key holds a page, a subcode and a service index. A key without an index stays in the
    // channel.
    report.fastext = {
        from::FastextKey { 0x199, std::nullopt, std::nullopt },
        from::FastextKey { 0x200, 0x0002, std::nullopt },
        from::FastextKey { 0x300, std::nullopt, 0 }, // the first service
        from::FastextKey { 0x400, std::nullopt, 1 }, // a service whose address is unusable
        from::FastextKey { 0x500, std::nullopt, 9 }, // no such service
    };
    links.found(CHANNEL, report);
    (void)links.image(CHANNEL, 0x100, 1, channel, 0);
    // Not in force: no key is live, whatever was reported.
    EXPECT_EQ(links.fastext_keys(CHANNEL, 0x100), (std::array<bool, 5> {}));

    report.row24 = true;
    links.found(CHANNEL, report);
    (void)links.image(CHANNEL, 0x100, 2, channel, 0);
    // Index 1 exists but its ftp address is unusable, and index 9 is beyond the two services, so
    // the last two keys are dead.
    EXPECT_EQ(links.fastext_keys(CHANNEL, 0x100), (std::array<bool, 5> { true, true, true, false, false }));
    const auto& slots = links.pages.at(PageKey { CHANNEL, 0x100 }).images.front().fastext;
    EXPECT_EQ(slots[1], (FastextSlot { page_destination(0x200), 0x0002 }));
    // The key's page is added to the service's address as its fragment.
    EXPECT_EQ(
        std::get<Destination::Channel>(slots[2]->destination.value).address.text, "https://n.example/#300");
    EXPECT_EQ(links.fastext_keys(CHANNEL, 0x101), (std::array<bool, 5> {}));
}

TEST(LinksModel, ControlsAndPointerAreasAnswerOnlyForTheShownPage)
{
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    auto report = report_with(0x100, {});
    report.controls = { Area { 5, 10, 4, 2 } };
    // Rows 10 and 11 across the full width, so column 39 of row 11 is the last cell inside and row
    // 12 is just outside.
    report.pointer_areas = { Area { 10, 0, 40, 2 } };
    links.found(CHANNEL, report);
    const PageKey key { CHANNEL, 0x100 };
    EXPECT_FALSE(links.is_control_at(key, 10, 5)); // nothing shown, no image
    links.shown = key;
    EXPECT_FALSE(links.is_control_at(key, 10, 5)); // no image yet
    (void)links.image(CHANNEL, 0x100, 1, channel, 0);
    EXPECT_TRUE(links.is_control_at(key, 10, 5));
    EXPECT_FALSE(links.is_control_at(key, 11, 5)); // only the control's first cell
    EXPECT_TRUE(links.may_move(key, 39, 11));
    EXPECT_FALSE(links.may_move(key, 0, 12));
    EXPECT_FALSE(links.may_move(PageKey { CHANNEL, 0x101 }, 0, 10));
    // The image is still kept, but with another page shown its areas no longer answer.
    links.shown = PageKey { CHANNEL, 0x101 };
    EXPECT_FALSE(links.is_control_at(key, 10, 5));
    EXPECT_FALSE(links.may_move(key, 0, 10));
}

TEST(LinksModel, LightPressesOneElementOfTheShownPage)
{
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    // Both pages get the same elements, so only the page key tells their presses apart.
    for (const std::uint16_t page : { 0x100, 0x200 }) {
        auto report = report_with(page, { link(3, 0, 3, "302", from::LINK_DOUBLE_HEIGHT) });
        report.controls = { Area { 10, 0, 4, 1 } };
        links.found(CHANNEL, report);
        (void)links.image(CHANNEL, page, 1, channel, 0);
    }
    const PageKey first { CHANNEL, 0x100 };
    const PageKey second { CHANNEL, 0x200 };
    const Press control { first, PressedArea { Area { 10, 0, 4, 1 }, true } };
    const Press run { first, PressedArea { Area { 3, 0, 3, 2 }, true } };
    const Press release { first, std::nullopt };
    const auto changes = [&](const Press& request) {
        const auto result = links.light(request);
        return std::vector<Press>(result.begin(), result.end());
    };

    EXPECT_TRUE(changes(control).empty()); // nothing is shown
    links.shown = first;
    EXPECT_EQ(changes(control), (std::vector<Press> { control }));
    EXPECT_TRUE(changes(control).empty()); // already so
    const Press let_go { first, PressedArea { Area { 10, 0, 4, 1 }, false } };
    // The same area with its flag turned off counts as a change, so it is given back too.
    EXPECT_EQ(changes(let_go), (std::vector<Press> { let_go }));
    // Going to another element of the same page takes one change, as the new press replaces the
    // old.
    EXPECT_EQ(changes(run), (std::vector<Press> { run }));
    // A single-height area on a double-height run is no element: released.
    EXPECT_EQ(changes(Press { first, PressedArea { Area { 3, 0, 3, 1 }, true } }),
        (std::vector<Press> { release }));
    EXPECT_TRUE(changes(release).empty());

    EXPECT_EQ(changes(run), (std::vector<Press> { run }));
    links.shown = second;
    const Press other { second, PressedArea { Area { 10, 0, 4, 1 }, true } };
    // When the shown page changes, the old page is released first and the new one pressed after
    // it, so a single request gives two changes.
    EXPECT_EQ(changes(other), (std::vector<Press> { release, other }));
    EXPECT_EQ(
        changes(Press { second, std::nullopt }), (std::vector<Press> { Press { second, std::nullopt } }));
    EXPECT_EQ(links.pressed, std::nullopt);
}

TEST(LinksModel, PagesLeaveWithTheirChannelOrWhenNotShown)
{
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    for (const std::uint32_t number : { CHANNEL, CHANNEL + 1 })
        for (const std::uint16_t page : { 0x200, 0x100 })
            (void)links.image(number, page, 1, channel, 0);
    links.descriptor(CHANNEL, std::vector<Alias> { { 0x101, "302" } }, {});
    links.descriptor(CHANNEL + 1, std::vector<Alias> { { 0x101, "302" } }, {});
    // Sorted by page, although 0x200 came first.
    EXPECT_EQ(links.pages_of(CHANNEL), (std::vector<PageKey> { { CHANNEL, 0x100 }, { CHANNEL, 0x200 } }));

    const std::vector<PageKey> visible { { CHANNEL + 1, 0x200 }, { CHANNEL, 0x100 } };
    links.retain(visible);
    // The two listed pages stay and the other two go; the list needn't be sorted.
    EXPECT_EQ(links.pages.size(), 2u);
    links.channel_gone(CHANNEL);
    EXPECT_TRUE(links.pages_of(CHANNEL).empty());
    EXPECT_FALSE(links.channels.contains(CHANNEL));
    EXPECT_TRUE(links.channels.contains(CHANNEL + 1));

    links.pointed = page_destination(0x100);
    // Clearing the pages also forgets the destination pointed at, but leaves what the descriptors
    // said, here for the one remaining channel.
    links.clear_pages();
    EXPECT_TRUE(links.pages.empty());
    EXPECT_EQ(links.pointed, std::nullopt);
    EXPECT_EQ(links.channels.size(), 1u);
    links.retain({});
    EXPECT_TRUE(links.pages.empty());
}

// The core decides for every image it forwards: once a page has its four
// images, a new one reuses the oldest one's storage.
TEST(LinksModel, AnImageOfABusyPageAllocatesNothing)
{
    const auto channel = address_of(CHANNEL_TEXT);
    Links links;
    auto report = report_with(0x100, {});
    for (std::uint8_t row = 1; row <= 8; ++row)
        report.links.push_back(link(row, 0, 3, "302"));
    // Eight controls to a row, from row 10 to 13. Each is four wide and starts five columns after
    // the one before, so none touch: i = 9 gives row 11, column 5.
    for (std::uint8_t i = 0; i < 32; ++i)
        report.controls.push_back(
            Area { static_cast<std::uint8_t>(10 + i / 8), static_cast<std::uint8_t>(i % 8 * 5), 4, 1 });
    // Eight number links, 0x300 to 0x307, and the sixteen aliases below, pages 500 to 515, fill
    // the update's 24 page numbers exactly.
    for (std::uint16_t i = 0; i < 8; ++i)
        report.number_links.push_back({ static_cast<std::uint16_t>(0x300 + i), "400" });
    report.row24 = true;
    report.fastext[0] = from::FastextKey { 0x199, std::nullopt, std::nullopt };
    links.found(CHANNEL, report);
    std::vector<Alias> aliases;
    for (std::uint16_t i = 0; i < 16; ++i)
        aliases.push_back(Alias { brimtal_base::page::page_number(400 + i), "200" });
    links.descriptor(CHANNEL, aliases, {});
    links.shown = PageKey { CHANNEL, 0x100 };
    // Four images fill what a page keeps, so that version 5 below finds an old image to reuse.
    for (std::uint32_t version = 1; version <= 4; ++version)
        (void)links.image(CHANNEL, 0x100, version, channel, 0);
    (void)links.redecide(CHANNEL, 0x100, channel, 0); // its candidate's storage is kept from then on

    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto update = links.image(CHANNEL, 0x100, 5, channel, 1000);
    // The decision equals the image just added, so there is no update, and finding that out must
    // not allocate.
    const auto again = links.redecide(CHANNEL, 0x100, channel, 1000);
    const auto keys = links.fastext_keys(CHANNEL, 0x100);
    const bool control = links.is_control_at(PageKey { CHANNEL, 0x100 }, 0, 10);
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 0u);
    EXPECT_EQ(update.runs.size(), 8u);
    EXPECT_EQ(update.controls.size(), 32u);
    EXPECT_EQ(update.page_numbers.size(), 24u);
    EXPECT_EQ(again, std::nullopt);
    EXPECT_TRUE(keys[0]);
    EXPECT_TRUE(control);
}

} // namespace

} // namespace links_model_test
