/*
 * Drives the path from a pointer position, key or typed page to a followed link. A report is
 * stored first, an image then decides its links, and point() records which destination is shown;
 * click() follows a link only if that destination matches and the link has been visible long
 * enough. Pages are followed at once, while other channels and web addresses open a prompt that
 * confirm() takes later. Time is passed in as a number, so the limits are tested to the
 * millisecond without waiting.
 */
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/links/messages.hpp"
#include "core/tests/links_support.hpp"
#include "protocol/io.hpp"

#include <gtest/gtest.h>

namespace links_follow_test {

namespace {

using namespace links_testing;
using brimtal::links::Outcome;
using brimtal::links::follow::Cell;
using brimtal::links::follow::Follow;
using brimtal::links::follow::ImageRef;
using brimtal::links::follow::NotFollowed;
using brimtal::links::follow::OverNothing;
using brimtal::links::follow::Pointing;
using brimtal::links::follow::Request;
using brimtal::links::follow::Unchanged;
using protocol::fetcher::Alias;
using protocol::fetcher::Service;

constexpr std::uint64_t SHOWN_MS = 1000; // when the first image was sent
const PageKey PAGE { CHANNEL, 0x100 };

// Page 100 of the channel, shown in the current tab, with a link to a page
// of the channel, one to another channel and two to the web.
struct Following : ::testing::Test {
    brimtal::address::Address channel = address_of(CHANNEL_TEXT);
    Links links;

    void SetUp() override
    {
        // The order matters: image() decides from the report stored at that moment, so the report
        // has to come first. An image without a report would have no links.
        links.found(CHANNEL,
            report_with(0x100,
                { link(3, 10, 3, "302"), link(5, 0, 10, "https://o.example/#199"),
                    link(7, 0, 10, "web:https://w.example/x"), link(9, 0, 10, "web:http://w.example/") }));
        (void)links.image(CHANNEL, 0x100, 1, channel, SHOWN_MS);
        links.shown = PAGE;
    }

    // Points at the cell, then clicks it, as the interface reports both.
    Outcome click(std::uint8_t column, std::uint8_t row, std::uint64_t now_ms, std::uint32_t version = 1)
    {
        const Cell cell { PAGE, version, column, row };
        (void)links.point(cell);
        return links.click(cell, CHANNEL, now_ms);
    }
};

// For another outcome this records a failure and returns a default prompt, so the caller can go on
// comparing without dereferencing nothing.
Follow::Prompt prompt_of(const Outcome& outcome)
{
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return {};
    const auto* prompt = std::get_if<Follow::Prompt>(&outcome->value);
    EXPECT_NE(prompt, nullptr);
    return prompt == nullptr ? Follow::Prompt {} : *prompt;
}

Outcome refused(NotFollowed refusal)
{
    return std::unexpected(refusal);
}

Outcome page_follow(std::uint16_t page, std::optional<std::uint16_t> subcode = std::nullopt)
{
    return Follow { Follow::Page { page, subcode } };
}

TEST_F(Following, AClickIsFollowedOnlyOnceItsLinkHasBeenSeenLongEnough)
{
    EXPECT_EQ(links.point(Cell { PAGE, 1, 11, 3 }), (Pointing { "Page 302", 1 }));
    // The link appeared at 1000. At 1499 it has been visible for 499 ms, one short of the 500
    // needed; at 1500 it is followed.
    EXPECT_EQ(click(11, 3, SHOWN_MS + 499), refused(NotFollowed::Changed));
    EXPECT_EQ(click(11, 3, SHOWN_MS + 500), page_follow(0x302));
    EXPECT_EQ(click(11, 3, 0), refused(NotFollowed::Changed)); // a clock before the link: no time seen

    EXPECT_EQ(click(0, 1, SHOWN_MS + 500), refused(NotFollowed::NotALink));
    // Pointing at nothing clears the destination shown, so the click on the next line has nothing
    // to match even though its cell holds a link.
    EXPECT_EQ(links.point(std::nullopt), std::nullopt);
    EXPECT_EQ(links.click(Cell { PAGE, 1, 11, 3 }, CHANNEL, SHOWN_MS + 500), refused(NotFollowed::Unshown));
    (void)links.point(Cell { PAGE, 1, 0, 5 }); // the pointer on another link
    EXPECT_EQ(links.click(Cell { PAGE, 1, 11, 3 }, CHANNEL, SHOWN_MS + 500), refused(NotFollowed::Unshown));

    // Only the page the current tab shows.
    (void)links.point(Cell { PAGE, 1, 11, 3 });
    const Cell cell { PAGE, 1, 11, 3 };
    // Four ways to miss the open page: no channel in the current tab, another channel, another
    // page of the same channel, and no page shown at all.
    EXPECT_EQ(links.click(cell, std::nullopt, SHOWN_MS + 500), refused(NotFollowed::NotOpen));
    EXPECT_EQ(links.click(cell, CHANNEL + 1, SHOWN_MS + 500), refused(NotFollowed::NotOpen));
    EXPECT_EQ(links.click(Cell { { CHANNEL, 0x101 }, 1, 11, 3 }, CHANNEL, SHOWN_MS + 500),
        refused(NotFollowed::NotOpen));
    links.shown.reset();
    EXPECT_EQ(links.click(cell, CHANNEL, SHOWN_MS + 500), refused(NotFollowed::NotOpen));
}

TEST_F(Following, AClickOnAnImageFourNewerImagesAgoIsStale)
{
    for (std::uint32_t version = 2; version <= 4; ++version)
        (void)links.image(CHANNEL, 0x100, version, channel, 1100);
    EXPECT_EQ(click(11, 3, 2000, 1), page_follow(0x302)); // still kept
    (void)links.image(CHANNEL, 0x100, 5, channel, 1200);
    // A page keeps four images, so version 5 pushed version 1 out. Its cells can no longer be
    // looked up, neither for a click nor for pointing.
    EXPECT_EQ(click(11, 3, 2000, 1), refused(NotFollowed::Stale));
    EXPECT_EQ(links.point(Cell { PAGE, 1, 11, 3 }), std::nullopt);
    EXPECT_EQ(click(11, 3, 2000, 5), page_follow(0x302)); // the link kept its time
}

TEST_F(Following, ADestinationChangedUnderTheStillPointerMustBeShownFirst)
{
    EXPECT_TRUE(links.point(Cell { PAGE, 1, 10, 3 }).has_value());
    links.found(CHANNEL, report_with(0x100, { link(3, 10, 3, "303") }));
    (void)links.image(CHANNEL, 0x100, 2, channel, 2000);
    // The new link has been there for 1000 ms, so time alone would allow the click. It is refused
    // because the destination last shown was page 302 while the cell now leads to 303.
    EXPECT_EQ(links.click(Cell { PAGE, 2, 10, 3 }, CHANNEL, 3000), refused(NotFollowed::Unshown));
    // The core repoints after each image: the pointer still rests on the old version's cell.
    EXPECT_EQ(links.repoint(), (brimtal::links::follow::Repoint { Unchanged {} }));
    (void)links.point(Cell { PAGE, 2, 10, 3 });
    // Pointing at the new image shows page 303, but the wait counts from when the link appeared,
    // at 2000: 2499 is too early, 2500 is enough.
    EXPECT_EQ(links.click(Cell { PAGE, 2, 10, 3 }, CHANNEL, 2499), refused(NotFollowed::Changed));
    EXPECT_EQ(links.click(Cell { PAGE, 2, 10, 3 }, CHANNEL, 2500), page_follow(0x303));
}

TEST_F(Following, RepointReportsOnlyChanges)
{
    EXPECT_EQ(links.repoint(), (brimtal::links::follow::Repoint { Unchanged {} }));
    (void)links.point(Cell { PAGE, 1, 10, 3 });
    EXPECT_EQ(links.repoint(), (brimtal::links::follow::Repoint { Unchanged {} }));

    // The image the pointer names gets new links in place.
    links.found(CHANNEL, report_with(0x100, { link(3, 10, 3, "303") }));
    // redecide() replaces the links of version 1 itself, so the pointer's cell, which names that
    // version, now leads to page 303.
    ASSERT_TRUE(links.redecide(CHANNEL, 0x100, channel, 2000).has_value());
    EXPECT_EQ(links.repoint(), (brimtal::links::follow::Repoint { Pointing { "Page 303", 1 } }));
    links.found(CHANNEL, report_with(0x100, {}));
    ASSERT_TRUE(links.redecide(CHANNEL, 0x100, channel, 2000).has_value());
    EXPECT_EQ(links.repoint(), (brimtal::links::follow::Repoint { OverNothing {} }));
    // Over nothing, the pointer is forgotten until it moves again.
    links.found(CHANNEL, report_with(0x100, { link(3, 10, 3, "303") }));
    ASSERT_TRUE(links.redecide(CHANNEL, 0x100, channel, 2000).has_value());
    EXPECT_EQ(links.repoint(), (brimtal::links::follow::Repoint { Unchanged {} }));
    EXPECT_EQ(links.pointer, std::nullopt);
}

TEST_F(Following, AnotherChannelIsAskedFirstAndConfirmedOnlyOnceThePromptWasSeen)
{
    const auto prompt = prompt_of(click(0, 5, SHOWN_MS + 500));
    // The last field is true for an https address and false for http, as the bookmark below shows.
    // The number before it is 1 for a channel and 2 for the web.
    EXPECT_EQ(prompt, (Follow::Prompt { "Page 199 of o.example", 1, 1, true }));
    // The prompt opened at 1500, so 1999 is 499 ms later and too soon. The refusal leaves it open
    // for another try.
    EXPECT_EQ(links.confirm(1, SHOWN_MS + 999), refused(NotFollowed::TooSoon));
    EXPECT_TRUE(links.prompt.has_value());
    // A wrong id is refused without touching the open prompt, which the next confirmation still
    // finds. That one consumes it, so confirming again finds none.
    EXPECT_EQ(links.confirm(2, SHOWN_MS + 1000), refused(NotFollowed::NoPrompt));
    const auto followed = links.confirm(1, SHOWN_MS + 1000);
    ASSERT_TRUE(followed.has_value());
    EXPECT_EQ(std::get<Follow::Channel>(followed->value).address, address_of("https://o.example/#199"));
    EXPECT_EQ(links.confirm(1, SHOWN_MS + 1000), refused(NotFollowed::NoPrompt));

    // A newer prompt replaces the open one.
    const Destination bookmark { Destination::Channel { address_of("http://b.example/") } };
    EXPECT_EQ(prompt_of(links.ask(bookmark, 0)), (Follow::Prompt { "http://b.example/", 2, 1, false }));
    // The same destination asked again gets a new id, so an answer meant for the replaced prompt 2
    // can't confirm or cancel prompt 3.
    EXPECT_EQ(prompt_of(links.ask(bookmark, 0)).id, 3u);
    EXPECT_EQ(links.confirm(2, 5000), refused(NotFollowed::NoPrompt));
    EXPECT_FALSE(links.cancel(2));
    EXPECT_TRUE(links.cancel(3));
    EXPECT_FALSE(links.forget_prompt());
    EXPECT_EQ(prompt_of(links.ask(bookmark, 0)).id, 4u);
    EXPECT_TRUE(links.forget_prompt());
    EXPECT_EQ(links.ask(page_destination(0x250), 0), page_follow(0x250));
    EXPECT_EQ(links.prompt, std::nullopt);
}

TEST_F(Following, WebAddressesNeedTheFocusAndTimeBetweenThem)
{
    links.unfocused = true;
    // The focus is checked before a prompt is made: none opens and no id is used up, so the
    // channel's prompt below gets id 1.
    EXPECT_EQ(click(0, 7, 2000), refused(NotFollowed::Unfocused));
    EXPECT_EQ(links.prompt, std::nullopt);
    EXPECT_EQ(links.prompt_counter, 0u);
    // Another channel is still asked, and can be confirmed.
    EXPECT_EQ(prompt_of(click(0, 5, 2000)).id, 1u);
    EXPECT_TRUE(links.confirm(1, 2500).has_value());

    links.unfocused = false;
    EXPECT_EQ(prompt_of(click(0, 7, 3000)), (Follow::Prompt { "https://w.example/x", 2, 2, true }));
    links.unfocused = true;
    // The focus is checked again on confirmation. The prompt survives the refusal and, at 500 ms
    // old, is accepted once the focus is back.
    EXPECT_EQ(links.confirm(2, 3500), refused(NotFollowed::Unfocused));
    links.unfocused = false;
    EXPECT_EQ(links.confirm(2, 3500), (Outcome { Follow { Follow::Web { "https://w.example/x" } } }));

    EXPECT_EQ(prompt_of(click(0, 9, 4000)), (Follow::Prompt { "http://w.example/", 3, 2, false }));
    // The last web address was opened at 3500. 5499 is 1999 ms later and refused; 5500 makes the
    // full 2000. The limit applies to confirming only: asking at 4000 wasn't held back.
    EXPECT_EQ(links.confirm(3, 5499), refused(NotFollowed::TooOften));
    EXPECT_TRUE(links.prompt.has_value());
    EXPECT_EQ(links.confirm(3, 5500), (Outcome { Follow { Follow::Web { "http://w.example/" } } }));
    EXPECT_EQ(links.last_web_ms, 5500u);
}

TEST_F(Following, ATypedNumberLinkWinsOverAnAlias)
{
    auto report = report_with(0x100, {});
    // The first number link for 0x150 wins, over both the second one and the alias to 199.
    report.number_links = { { 0x150, "151" }, { 0x160, "https://o.example/" }, { 0x150, "152" } };
    links.found(CHANNEL, report);
    (void)links.image(CHANNEL, 0x100, 2, channel, 0);
    links.descriptor(CHANNEL,
        std::vector<Alias> { { 0x150, "199" }, { 0x170, "171" }, { 0x180, "news:300" },
            { 0x181, "sport:300" }, { 0x190, "https://h.example/tv/#200" } },
        std::vector<Service> { { "news", "https://n.example/" } });
    // Names the image whose number links are looked up first. Without an image, only the channel's
    // aliases are used.
    const ImageRef on { PAGE, 2 };

    EXPECT_EQ(links.typed(0x150, on, CHANNEL, 0), page_follow(0x151));
    EXPECT_EQ(prompt_of(links.typed(0x160, on, CHANNEL, 0)).text, "https://o.example/");
    EXPECT_EQ(links.typed(0x150, std::nullopt, CHANNEL, 0), page_follow(0x199));
    EXPECT_EQ(links.typed(0x170, on, CHANNEL, 0), page_follow(0x171));
    EXPECT_EQ(prompt_of(links.typed(0x180, on, CHANNEL, 0)).text, "Page 300 of n.example");
    // An alias's address is taken as it is, even the channel's own.
    EXPECT_EQ(prompt_of(links.typed(0x190, on, CHANNEL, 0)).text, "Page 200 of h.example");
    EXPECT_EQ(links.typed(0x181, on, CHANNEL, 0), refused(NotFollowed::NotALink));
    EXPECT_EQ(links.typed(0x200, on, CHANNEL, 0), refused(NotFollowed::NotALink));
    // The image belongs to CHANNEL, so another current channel is refused. Without an image there
    // is no such conflict, and the lookup simply finds no alias.
    EXPECT_EQ(links.typed(0x200, on, CHANNEL + 1, 0), refused(NotFollowed::NotOpen));
    EXPECT_EQ(links.typed(0x200, std::nullopt, CHANNEL + 1, 0), refused(NotFollowed::NotALink));
    EXPECT_EQ(links.typed(0x150, on, std::nullopt, 0), refused(NotFollowed::NotOpen));
    EXPECT_EQ(links.typed(0x150, ImageRef { PAGE, 9 }, CHANNEL, 0), refused(NotFollowed::Stale));
}

TEST_F(Following, FastextKeysFollowTheirSlots)
{
    links.descriptor(CHANNEL, {}, std::vector<Service> { { "news", "https://n.example/" } });
    auto report = report_with(0x100, {});
    report.row24 = true;
    // A key holds a page, an optional subcode and an optional service index. Key 1 names service
    // 0, so it leads to page 300 of n.example and opens a prompt.
    report.fastext[0] = from::FastextKey { 0x200, 0x0002, std::nullopt };
    report.fastext[1] = from::FastextKey { 0x300, std::nullopt, 0 };
    report.fastext[4] = from::FastextKey { 0x100, std::nullopt, std::nullopt };
    links.found(CHANNEL, report);
    (void)links.image(CHANNEL, 0x100, 2, channel, 0);

    EXPECT_EQ(links.fastext(0, CHANNEL, 0), page_follow(0x200, 0x0002));
    EXPECT_EQ(
        prompt_of(links.fastext(1, CHANNEL, 0)), (Follow::Prompt { "Page 300 of n.example", 1, 1, true }));
    EXPECT_EQ(links.fastext(2, CHANNEL, 0), refused(NotFollowed::NotALink));
    EXPECT_EQ(links.fastext(4, CHANNEL, 0), page_follow(0x100));
    // There are five keys, 0 to 4; a larger index is refused like a key without a link.
    EXPECT_EQ(links.fastext(5, CHANNEL, 0), refused(NotFollowed::NotALink));
    EXPECT_EQ(links.fastext(0, CHANNEL + 1, 0), refused(NotFollowed::NotOpen));
    EXPECT_EQ(links.fastext(0, std::nullopt, 0), refused(NotFollowed::NotOpen));
    links.shown = PageKey { CHANNEL, 0x101 };
    EXPECT_EQ(links.fastext(0, CHANNEL, 0), refused(NotFollowed::NotALink));
}

TEST(LinksFollowTexts, NamesAndDescriptionsOfDestinations)
{
    // name() is the text that prompts show; describe() adds what following the link would do,
    // except for a page of the channel itself.
    const struct {
        Destination destination;
        const char* name;
        const char* description;
    } cases[] = {
        { page_destination(0x100), "Page 100", "Page 100" },
        { Destination { Destination::Channel { *address_of("https://n.example/tv/").with_page(0x1A0) } },
            "Page 1A0 of n.example", "Page 1A0 of n.example (leaves this channel)" },
        { Destination { Destination::Channel { address_of("https://n.example/tv/") } },
            "https://n.example/tv/", "https://n.example/tv/ (leaves this channel)" },
        { Destination { Destination::Channel { address_of("/tmp/tv/a#b.t42") } }, "file:///tmp/tv/a#b.t42",
            "file:///tmp/tv/a#b.t42 (leaves this channel)" },
        { Destination { Destination::Web { "https://w.example/?q=1" } }, "https://w.example/?q=1",
            "https://w.example/?q=1 (opens in your web browser)" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.destination.name(), c.name);
        EXPECT_EQ(c.destination.describe(), c.description);
    }
    // Cleaned and cut to 2,112 bytes.
    const Destination long_web { Destination::Web { "https://w.example/" + std::string(2100, 'a') } };
    // 18 characters of address and 2100 more make 2118, so the last six are cut. The note about
    // the browser would come after them and is lost too, which makes both texts equal.
    EXPECT_EQ(long_web.name().size(), 2112u);
    EXPECT_EQ(long_web.describe(), long_web.name());
    EXPECT_EQ((Destination { Destination::Web { "https://w.example/\x01x" } }).name(), "https://w.example/x");
}

TEST(LinksFollowTexts, RefusalsAreLoggedByName)
{
    using brimtal::links::follow::not_followed_line;
    EXPECT_EQ(not_followed_line(Request::Click, NotFollowed::Stale), "a click was not followed: Stale");
    EXPECT_EQ(not_followed_line(Request::Confirmation, NotFollowed::TooOften),
        "a confirmation was not followed: TooOften");
    EXPECT_EQ(not_followed_line(Request::StartPageBookmark, NotFollowed::Unfocused),
        "a start-page bookmark was not followed: Unfocused");
    EXPECT_EQ(not_followed_line(Request::TypedPage, NotFollowed::NotALink), std::nullopt);
    // In the order of the enumerators, since the loop turns 0 to 8 into values. A new or moved
    // enumerator has to be matched here and in the loop's limit.
    const char* names[] = { "NotOpen", "Stale", "NotALink", "Unshown", "Changed", "NoPrompt", "TooSoon",
        "Unfocused", "TooOften" };
    for (std::uint8_t value = 0; value < 9; ++value)
        EXPECT_EQ(brimtal::links::follow::name(static_cast<NotFollowed>(value)), names[value]);
}

TEST_F(Following, TheInterfaceMessagesPassItsWriter)
{
    using protocol::interface::to_interface::ToInterface;
    auto report = report_with(0x100, { link(3, 10, 3, "302", from::LINK_DOUBLE_HEIGHT | from::LINK_LIGHT) });
    report.number_links = { { 0x150, "151" } };
    report.controls = { Area { 20, 0, 4, 1 } };
    links.found(CHANNEL, report);
    const auto update = links.image(CHANNEL, 0x100, 2, channel, 0);
    const auto message = brimtal::links::links_message(PAGE, update);
    const auto& body = std::get<protocol::interface::to_interface::HyperlinkUpdate::Links>(message.value);
    ASSERT_EQ(body.links.size(), 1u);
    // Both flags of the run are packed into one number, 3; the last field is the kind, 1 for a
    // page.
    EXPECT_EQ(body.links[0], (protocol::interface::to_interface::LinkRecord { 3, 10, 3, 3, 1 }));
    EXPECT_EQ(body.page_numbers, (std::vector<std::uint16_t> { 0x150 }));
    EXPECT_EQ(body.image_version, 2u);

    const auto prompt = prompt_of(links.ask(Destination { Destination::Web { "https://w.example/" } }, 0));
    // The empty forms, for pointing at nothing and for no prompt, have to pass the writer as well.
    for (const auto& hyperlinks :
        { message, brimtal::links::pointing_message(links.point(Cell { PAGE, 2, 10, 3 })),
            brimtal::links::pointing_message(std::nullopt), brimtal::links::prompt_message(prompt),
            brimtal::links::prompt_message(std::nullopt) }) {
        protocol::io::MemorySink sink;
        EXPECT_TRUE(protocol::interface::to_interface::write_to_interface(
            sink, ToInterface { ToInterface::Hyperlinks { hyperlinks } }));
    }
}

TEST_F(Following, PointingAndClickingOnAPageLinkAllocateNothing)
{
    (void)links.point(Cell { PAGE, 1, 10, 3 }); // `pointed` holds a page from here on
    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto pointing = links.point(Cell { PAGE, 1, 11, 3 });
    // Leaving the link and coming back clears and sets the destination again, which mustn't
    // allocate either.
    const auto off = links.point(Cell { PAGE, 1, 30, 20 });
    const auto back = links.point(Cell { PAGE, 1, 12, 3 });
    const auto followed = links.click(Cell { PAGE, 1, 12, 3 }, CHANNEL, SHOWN_MS + 500);
    const auto repointed = links.repoint();
    // Checked before the other expectations, so that nothing they allocate is counted.
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 0u);
    EXPECT_TRUE(pointing.has_value());
    EXPECT_FALSE(off.has_value());
    EXPECT_TRUE(back.has_value());
    EXPECT_EQ(followed, page_follow(0x302));
    EXPECT_EQ(repointed, (brimtal::links::follow::Repoint { Unchanged {} }));
}

} // namespace

} // namespace links_follow_test
