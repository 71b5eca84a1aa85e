// The core's event channel under a flood of a child's messages: what a
// person or the system waits on (the interface's messages and end, the
// launcher's answers, the ending signal) is taken before them, each
// child's messages keep their order with its end after the last; and the
// interface hears of a page's changes at the pace of the page's images.
#include "core/tests/core_run_fixture.hpp"
#include "core/trusted_core/page_updates.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"

#include <csignal>
#include <functional>

namespace event_channel_test {

namespace {

using namespace core_run_testing;
using namespace std::chrono_literals;
namespace page_updates = brimtal::trusted_core::page_updates;
using brimtal::trusted_core::event::Budgeted;

constexpr std::uint32_t CHANNEL = 7;
constexpr std::uint64_t DECODER = 3;

// A child's message as its reader sends it: boxed with a ticket.
CoreEvent budgeted(CoreEvent inner)
{
    return CoreEvent { Budgeted {
        std::make_unique<CoreEvent>(std::move(inner)), brimtal::budget::Ticket {} } };
}

// The decoder's n-th message: a change of page 0x100 + n % 0x100 (the
// number tells the order).
CoreEvent decoder_message(std::size_t n)
{
    return budgeted(CoreEvent { event::Decoder {
        protocol::decoder::from::PageUpdated { static_cast<std::uint16_t>(0x100 + n % 0x100) }, CHANNEL,
        DECODER } });
}

// The urgent events, each as the core's threads send it.
struct Urgent {
    const char* what;
    std::function<CoreEvent()> make;
};
std::vector<Urgent> urgent_events()
{
    return {
        { "an interface message",
            [] {
                return budgeted(CoreEvent { event::Interface { protocol::interface::to_core::ToCore {
                    protocol::interface::to_core::ToCore::CloseWindow {} } } });
            } },
        { "the interface's end", [] { return CoreEvent { event::InterfaceEnded {} }; } },
        { "the ending signal", [] { return CoreEvent { event::Ending { SIGTERM } }; } },
        { "the cookie key",
            [] {
                return CoreEvent { event::CookieKey {
                    std::unexpected(std::string("the keyring is locked")) } };
            } },
        { "a web address opened",
            [] {
                return CoreEvent { event::WebOpened { .address = "https://example.org/",
                    .source = {},
                    .seconds = 0,
                    .channel = std::nullopt,
                    .opened = {} } };
            } },
        { "bookmarks read", [] { return CoreEvent { event::BookmarksRead { BookmarkReading {} } }; } },
    };
}

// What a child event is: its message number, or its end (none).
std::optional<std::size_t> child_event(const CoreEvent& event)
{
    if (const auto* ended = std::get_if<event::DecoderEnded>(&event.value)) {
        EXPECT_EQ(ended->id, DECODER);
        return std::nullopt;
    }
    const auto* box = std::get_if<Budgeted>(&event.value);
    EXPECT_TRUE(box && box->event) << "index " << event.value.index();
    if (!box || !box->event) return std::nullopt;
    const auto* decoder = std::get_if<event::Decoder>(&box->event->value);
    EXPECT_TRUE(decoder);
    if (!decoder) return std::nullopt;
    const auto* updated = std::get_if<protocol::decoder::from::PageUpdated>(&decoder->message);
    EXPECT_TRUE(updated);
    return updated ? std::optional<std::size_t>(updated->page - 0x100u) : std::nullopt;
}

// However many of a child's messages wait, and its end after them, each
// urgent event sent after them is the next one taken; the child's messages
// then come in the order sent, its end last.
TEST(CoreEventChannel, AnUrgentEventIsTakenBeforeEveryChildEventWaiting)
{
    for (const Urgent& urgent : urgent_events()) {
        for (const std::size_t waiting : { 0uz, 1uz, 2uz, 50'000uz }) {
            SCOPED_TRACE(std::string(urgent.what) + " after " + std::to_string(waiting) + " child events");
            auto events = channel::make<CoreEvent>();
            for (std::size_t n = 0; n < waiting; ++n)
                ASSERT_TRUE(events.sender->send(decoder_message(n)));
            ASSERT_TRUE(
                events.sender->send(CoreEvent { event::DecoderEnded { std::nullopt, CHANNEL, DECODER } }));
            ASSERT_TRUE(events.sender->send(urgent.make()));
            const auto first = events.receiver->receive();
            ASSERT_TRUE(first.has_value());
            EXPECT_EQ(first->value.index(), urgent.make().value.index());
            if (const auto* box = std::get_if<Budgeted>(&first->value)) {
                ASSERT_TRUE(box->event);
                EXPECT_TRUE(std::holds_alternative<event::Interface>(box->event->value));
            }
            for (std::size_t n = 0; n < waiting; ++n) {
                const auto next = events.receiver->receive();
                ASSERT_TRUE(next.has_value());
                ASSERT_EQ(child_event(*next), n % 0x100);
            }
            const auto end = events.receiver->receive();
            ASSERT_TRUE(end.has_value());
            EXPECT_TRUE(std::holds_alternative<event::DecoderEnded>(end->value));
        }
    }
}

// The loop itself: a decoder's 20,000 messages wait, then the ending
// signal comes; the loop ends on the signal with every one of them still
// waiting (none was handled first).
TEST_F(CoreTest, TheLoopEndsOnTheEndingSignalBeforeTheChildEventsBeforeIt)
{
    constexpr std::size_t WAITING = 20'000;
    for (std::size_t n = 0; n < WAITING; ++n)
        ASSERT_TRUE(events.sender->send(decoder_message(n)));
    ASSERT_TRUE(events.sender->send(CoreEvent { event::Ending { SIGTERM } }));
    EXPECT_EQ(run_loop(*core, *events.receiver), std::nullopt);
    std::size_t left = 0;
    while (events.receiver->receive(Clock::now()).has_value())
        ++left;
    EXPECT_EQ(left, WAITING);
}

// The ending signal is taken before everything waiting: however many of
// the interface's messages, the launcher's answers and a child's messages
// wait, it is the next taken; what waited then comes as it would have.
TEST(CoreEventChannel, TheEndingSignalIsTakenBeforeEveryOtherEventWaiting)
{
    for (const std::size_t waiting : { 1uz, 2uz, 50'000uz }) {
        SCOPED_TRACE(std::to_string(waiting) + " of each");
        auto events = channel::make<CoreEvent>();
        for (std::size_t n = 0; n < waiting; ++n) {
            ASSERT_TRUE(events.sender->send(decoder_message(n)));
            for (const Urgent& urgent : urgent_events()) {
                if (urgent.make().value.index() == CoreEvent { event::Ending {} }.value.index()) continue;
                ASSERT_TRUE(events.sender->send(urgent.make()));
            }
        }
        ASSERT_TRUE(events.sender->send(CoreEvent { event::Ending { SIGTERM } }));
        const auto first = events.receiver->receive();
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(std::holds_alternative<event::Ending>(first->value)) << "index " << first->value.index();
        const auto next = events.receiver->receive();
        ASSERT_TRUE(next.has_value());
        EXPECT_TRUE(std::holds_alternative<Budgeted>(next->value)) << "the interface's first message";
    }
}

// The loop itself: the interface's 20,000 messages and a decoder's wait,
// then the ending signal comes; the loop ends on the signal with every one
// of them still waiting.
TEST_F(CoreTest, TheLoopEndsOnTheEndingSignalBeforeTheInterfacesMessagesBeforeIt)
{
    constexpr std::size_t WAITING = 20'000;
    for (std::size_t n = 0; n < WAITING; ++n) {
        ASSERT_TRUE(events.sender->send(budgeted(CoreEvent { event::Interface {
            protocol::interface::to_core::ToCore { protocol::interface::to_core::ToCore::SelectTab { 200 } } } })));
        ASSERT_TRUE(events.sender->send(decoder_message(n)));
    }
    ASSERT_TRUE(events.sender->send(CoreEvent { event::Ending { SIGTERM } }));
    EXPECT_EQ(run_loop(*core, *events.receiver), std::nullopt);
    std::size_t left = 0;
    while (events.receiver->receive(Clock::now()).has_value())
        ++left;
    EXPECT_EQ(left, 2 * WAITING);
}

// The interface's end told ahead of its messages still waiting (its reader
// found its output closed): they are still handled for QUIT_GRACE, so that
// what a person did just before quitting counts, then left, and the
// interface's end in its turn ends the run saying how many were left.
TEST_F(CoreTest, TheInterfacesMessagesAfterItsQuitAreHandledForAWhileThenLeft)
{
    const auto console_shown = [](bool shown) {
        return budgeted(CoreEvent { event::Interface { protocol::interface::to_core::ToCore {
            protocol::interface::to_core::ToCore::ConsoleShown { shown } } } });
    };
    ASSERT_EQ(core->handle(CoreEvent { event::InterfaceQuit {} }), true);
    fake_time += brimtal::trusted_core::QUIT_GRACE - 1ms;
    // A second word of the end changes nothing: the grace runs from the first.
    ASSERT_EQ(core->handle(CoreEvent { event::InterfaceQuit {} }), true);
    ASSERT_EQ(core->handle(console_shown(true)), true);
    EXPECT_TRUE(core->console.shown()) << "a request within the grace is handled";
    fake_time += 1ms;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(core->handle(console_shown(false)), true);
    EXPECT_TRUE(core->console.shown()) << "a request after the grace is left";
    EXPECT_EQ(core->handle(CoreEvent { event::InterfaceEnded {} }), false);
    const auto& log = core->console.log_ring().entries();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().entry.text, "the window's last 3 requests still waited 500 ms after it quit and were left");
}

// Without the end told ahead, every message of the interface is handled,
// however late, and its end says nothing of any left.
TEST_F(CoreTest, WithoutAQuitTheInterfacesMessagesAreAllHandled)
{
    fake_time += 1h;
    ASSERT_EQ(core->handle(budgeted(CoreEvent { event::Interface { protocol::interface::to_core::ToCore {
                  protocol::interface::to_core::ToCore::ConsoleShown { true } } } })),
        true);
    EXPECT_TRUE(core->console.shown());
    const std::size_t lines = core->console.log_ring().entries().size();
    EXPECT_EQ(core->handle(CoreEvent { event::InterfaceEnded {} }), false);
    EXPECT_EQ(core->console.log_ring().entries().size(), lines);
}

// A page's changes told to the interface: the first at once; the next ones
// within the window held, once each, and told when the window ends; other
// pages apart; a window with nothing held ends quietly.
TEST(PageUpdatePacing, APagesChangesAreToldOncePerWindowAndNoneIsLost)
{
    const page_updates::PageKey a { 1, 0x100 };
    const page_updates::PageKey b { 1, 0x101 };
    const page_updates::PageKey other_channel { 2, 0x100 };
    const auto t0 = page_updates::Clock::time_point {} + 1h;
    const auto pacing = page_updates::PACING;
    page_updates::Pacing updates;
    EXPECT_EQ(updates.next_due(), std::nullopt);
    EXPECT_TRUE(updates.accept(a, t0));
    EXPECT_TRUE(updates.accept(b, t0 + 1ms));
    EXPECT_TRUE(updates.accept(other_channel, t0 + 1ms));
    EXPECT_EQ(updates.next_due(), std::nullopt);
    for (int i = 0; i < 1000; ++i)
        EXPECT_FALSE(updates.accept(a, t0 + 2ms));
    EXPECT_FALSE(updates.accept(other_channel, t0 + 3ms));
    EXPECT_EQ(updates.next_due(), t0 + pacing);
    EXPECT_TRUE(updates.due(t0 + pacing - 1ms).empty());
    EXPECT_EQ(updates.due(t0 + pacing), (std::vector<page_updates::PageKey> { a, other_channel }));
    // A new window began with them: a again is held, b (told in the last
    // window only) goes at once.
    EXPECT_EQ(updates.next_due(), std::nullopt);
    EXPECT_FALSE(updates.accept(a, t0 + pacing + 1ms));
    EXPECT_TRUE(updates.accept(b, t0 + pacing + 1ms));
    EXPECT_EQ(updates.next_due(), t0 + 2 * pacing);
    EXPECT_EQ(updates.due(t0 + 3 * pacing), (std::vector<page_updates::PageKey> { a }));
    // Nothing held: the next change, however late, goes at once.
    EXPECT_TRUE(updates.due(t0 + 10 * pacing).empty());
    EXPECT_TRUE(updates.accept(a, t0 + 10 * pacing));
    EXPECT_TRUE(updates.accept(b, t0 + 10 * pacing));
}

// Once windows as busy have passed, telling and holding a page's changes
// allocates nothing: a decoder reports them with every page it receives.
TEST(PageUpdatePacing, AWindowAsBusyAsTheOnesBeforeAllocatesNothing)
{
    const auto t0 = page_updates::Clock::time_point {} + 1h;
    page_updates::Pacing updates;
    const auto busy_window = [&](page_updates::Clock::time_point start) {
        for (std::uint16_t page = 0x100; page < 0x200; ++page) {
            (void)updates.accept({ 1, page }, start);
            (void)updates.accept({ 1, page }, start);
        }
        return updates.due(start + page_updates::PACING).size();
    };
    EXPECT_EQ(busy_window(t0), 256U);
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (int window = 1; window <= 10; ++window)
        EXPECT_EQ(busy_window(t0 + 2 * window * page_updates::PACING), 256U);
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 0U);
}

} // namespace

} // namespace event_channel_test
