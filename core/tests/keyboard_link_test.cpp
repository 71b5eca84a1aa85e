// The phone keyboard as the core runs it: opening and closing the panel,
// finishing, the relay's keys and texts, its end, a start that fails, and
// the interface's typing requests.
#include "core/tests/channels_support.hpp"
#include "core/tests/typing_support.hpp"
#include "core/trusted_core/keyboard_link.hpp"

namespace keyboard_link_test {

namespace {

using namespace channels_testing;
using brimtal::trusted_core::keep_digits;
using brimtal::trusted_core::on_keyboard;
using brimtal::trusted_core::on_keyboard_ended;
using brimtal::trusted_core::ProcessHelper;
using brimtal::trusted_core::KeyboardRequest;
using brimtal::trusted_core::start_keyboard;
using protocol::interface::to_core::ToCore;
namespace keyboard_from = protocol::keyboard::from;
using Phone = ToInterface::Phone;

using core_testing::drained;

// A phone message without code or pin. Comparing with it also demands that both are absent, so a
// code left over from an earlier state would fail the test.
Phone phone(std::uint8_t state, std::uint8_t detail = 0)
{
    return Phone { .state = state, .detail = detail, .qr = std::nullopt, .pin = std::nullopt };
}

// Keeps the phone states in the order sent and passes over other messages. Tests compare the whole
// list, so a state sent once too often fails as surely as a missing one.
std::vector<Phone> phones(const std::vector<ToInterface>& sent)
{
    std::vector<Phone> out;
    for (const auto& message : sent)
        if (const auto* phone = std::get_if<Phone>(&message.value)) out.push_back(*phone);
    return out;
}

std::vector<ToInterface::PhoneKey> phone_keys(const std::vector<ToInterface>& sent)
{
    std::vector<ToInterface::PhoneKey> out;
    for (const auto& message : sent)
        if (const auto* key = std::get_if<ToInterface::PhoneKey>(&message.value)) out.push_back(*key);
    return out;
}

// Meant for ASCII characters: where char is signed, a byte above 0x7F would be widened to a huge
// value instead of its code.
protocol::interface::to_core::Intent key_intent(char c)
{
    protocol::interface::to_core::Intent::Key key;
    key.value = static_cast<std::uint32_t>(c);
    key.text = std::string(1, c);
    return { key };
}

// Runs the keyboard functions directly on the core, without an event loop: request plays the
// interface, relay the messages of the keyboard process, and ended its exit. The id given to the
// last two says which start of the keyboard they come from. A failed ASSERT in these helpers
// leaves only the helper, so the test itself goes on.
class Keyboard : public ChannelsTest {
protected:
    void TearDown() override
    {
        // A keyboard can be left in either slot: running, or closed and waiting for its deadline.
        // Both are stopped before the base fixture takes down its own parts. A test that never
        // calls make_core, such as the one on digits, has no core to look at.
        if (core) {
            if (core->keyboard_link.keyboard)
                brimtal::trusted_core::stop_helper(core->keyboard_link.keyboard->child);
            if (core->keyboard_link.stopping_keyboard)
                brimtal::trusted_core::stop_helper(core->keyboard_link.stopping_keyboard->helper.child);
        }
        ChannelsTest::TearDown();
    }

    void request(KeyboardRequest message)
    {
        auto done = start_keyboard(*core, std::move(message));
        ASSERT_TRUE(done) << done.error();
    }
    void relay(std::uint64_t id, protocol::keyboard::FromKeyboard message)
    {
        auto done = on_keyboard(*core, id, std::move(message));
        ASSERT_TRUE(done) << done.error();
    }
    void ended(std::uint64_t id, brimtal::trusted_core::EndReason reason)
    {
        auto done = on_keyboard_ended(core->keyboard_link, *core, id, reason);
        ASSERT_TRUE(done) << done.error();
    }

    // A keyboard in the slot whose input the test reads; its id names no
    // child of the broker.
    std::uint64_t fake_keyboard()
    {
        // Raises the serial as a real start does, since messages are accepted only under the id of
        // the keyboard now in the slot. The outbox gets a queue of its own, and the descriptors
        // stay empty because no process is behind them.
        core->keyboard_link.keyboard_serial += 1;
        core->keyboard_link.keyboard = ProcessHelper {
            confine::broker::client::Spawned {
                .helper = { {}, broker_link.broker, 999 }, .stdin_fd = {}, .stdout_fd = {} },
            std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>())
        };
        return core->keyboard_link.keyboard_serial;
    }
};

TEST_F(Keyboard, OpeningTwiceStartsOneAndClosingGivesItTwoSeconds)
{
    make_core({ tab_of(1) });
    request(KeyboardRequest { ToCore::PhonePanel { true } });
    // The second request finds a keyboard in the slot, so it only repeats the current state: two
    // phone messages, but one spawn and a serial of 1.
    request(KeyboardRequest { ToCore::PhonePanel { true } });
    const auto spawns = test_broker->spawns();
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_EQ(spawns[0].program, Program::PhoneKeyboard);
    EXPECT_TRUE(spawns[0].arguments.empty());
    EXPECT_EQ(core->keyboard_link.keyboard_serial, 1u);
    EXPECT_EQ(phones(interface_messages()), (std::vector<Phone> { phone(0), phone(0) }));
    EXPECT_EQ(lines().back().second, "phone keyboard: confined: test confinement");

    // The relay shows a code, then the panel is closed before the phone typed.
    relay(1, keyboard_from::Qr { 2, { 0x90 }, "1234" });
    EXPECT_EQ(phones(interface_messages()),
        (std::vector<Phone> { Phone { .state = 0,
            .detail = 0,
            .qr = protocol::interface::panels::QrCode { 2, { 0x90 } },
            .pin = "1234" } }));
    // Closing before the phone has typed moves the helper to the stopping slot under its old id
    // and tells the panel state 6 at once, without waiting for the process. The core's next
    // deadline becomes the helper's, so that the core wakes in time to kill it.
    request(KeyboardRequest { ToCore::PhonePanel { false } });
    EXPECT_FALSE(core->keyboard_link.keyboard);
    ASSERT_TRUE(core->keyboard_link.stopping_keyboard);
    EXPECT_EQ(core->keyboard_link.stopping_keyboard->id, 1u);
    EXPECT_EQ(core->keyboard_link.stopping_keyboard->deadline, g_now + 2s);
    EXPECT_EQ(core->next_deadline(), g_now + 2s);
    EXPECT_EQ(phones(interface_messages()), (std::vector<Phone> { phone(6) }));

    // Its messages are dropped now; when its time is up it is killed.
    relay(1, keyboard_from::State { 2, 0 });
    // State 2 from the closed keyboard must not replace the 6 already reported, although its
    // process still runs.
    EXPECT_EQ(core->keyboard_link.phone_state, 6u);
    EXPECT_EQ(test_broker->running(), 1u);
    g_now += 2s;
    // The clock stands exactly on the deadline, which already counts as expired.
    ASSERT_TRUE(core->tick());
    EXPECT_FALSE(core->keyboard_link.stopping_keyboard);
    EXPECT_EQ(test_broker->running(), 0u);
    // Its end arrives afterwards and changes nothing.
    ended(1, std::string("killed"));
    EXPECT_TRUE(interface_messages().empty());
}

TEST_F(Keyboard, APhoneThatTypesKeepsWorkingWithThePanelClosed)
{
    make_core({ tab_of(1) });
    core->settings.proxy = brimtal::settings::proxy::Proxy::from_parts("socks5", "proxy.example", 1080);
    request(KeyboardRequest { ToCore::PhonePanel { true } });
    // The proxy from the settings reaches the helper as two arguments, the option and a single
    // address made of scheme, host and port; without a proxy the list is empty, as in the test
    // before.
    EXPECT_EQ(test_broker->spawns()[0].arguments,
        (std::vector<std::string> { "--proxy", "socks5://proxy.example:1080" }));
    relay(1, keyboard_from::Qr { 1, { 0x80 }, std::nullopt });
    // State 2 means the phone can type, so the code is no longer needed and is forgotten. It is
    // also what makes the next request to close the panel leave the keyboard in its slot and send
    // nothing.
    relay(1, keyboard_from::State { 2, 9 });
    EXPECT_FALSE(core->keyboard_link.phone_qr);
    (void)interface_messages();
    request(KeyboardRequest { ToCore::PhonePanel { false } });
    EXPECT_TRUE(core->keyboard_link.keyboard);
    EXPECT_FALSE(core->keyboard_link.stopping_keyboard);
    EXPECT_TRUE(interface_messages().empty());

    // Finishing asks the relay to stop; its end then closes the panel.
    core->keyboard_link.keyboard->outbox
        = std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>());
    // The outbox was replaced just before so that the test can read what the core writes to the
    // relay. The request to finish is these five bytes and nothing more; the keyboard leaves its
    // slot only when its end is reported.
    request(KeyboardRequest { ToCore::PhoneFinish {} });
    EXPECT_EQ(
        drained(*core->keyboard_link.keyboard->outbox), (std::vector<std::uint8_t> { 0x78, 0, 0, 0, 0 }));
    ended(1, std::nullopt);
    EXPECT_FALSE(core->keyboard_link.keyboard);
    EXPECT_EQ(test_broker->running(), 0u);
    EXPECT_EQ(phones(interface_messages()), (std::vector<Phone> { phone(6) }));
}

TEST_F(Keyboard, AClosedKeyboardThatEndsByItselfIsWaitedForAtOnce)
{
    make_core({ tab_of(1) });
    request(KeyboardRequest { ToCore::PhonePanel { true } });
    request(KeyboardRequest { ToCore::PhonePanel { false } });
    (void)interface_messages();
    ended(1, std::nullopt);
    EXPECT_FALSE(core->keyboard_link.stopping_keyboard);
    EXPECT_EQ(test_broker->running(), 0u);
    EXPECT_TRUE(interface_messages().empty());
    // With the helper gone its two-second deadline is gone too, and the periodic work is again the
    // next thing to wake for. No phone message follows, because closing had already sent state 6.
    EXPECT_EQ(core->next_deadline(), core->periodic_due);

    // A new keyboard replaces the old: the old one's messages and end are ignored.
    request(KeyboardRequest { ToCore::PhonePanel { true } });
    // Serial 2 is what tells the two keyboards apart: the state and the end sent below under id 1
    // match neither slot, so the new keyboard stays at state 0.
    EXPECT_EQ(core->keyboard_link.keyboard_serial, 2u);
    (void)interface_messages();
    relay(1, keyboard_from::State { 3, 0 });
    ended(1, std::string("late"));
    EXPECT_EQ(core->keyboard_link.phone_state, 0u);
    EXPECT_TRUE(core->keyboard_link.keyboard);
    EXPECT_TRUE(interface_messages().empty());
}

TEST_F(Keyboard, AnEndWithAReasonIsReportedAndEndsThePanel)
{
    make_core({ tab_of(1) });
    const std::uint64_t id = fake_keyboard();
    relay(id, keyboard_from::Qr { 1, { 0x80 }, "12" });
    (void)interface_messages();
    testing::internal::CaptureStderr();
    // The reason goes to two places: standard error, with the program's name in front, and the
    // console as an error without it. The panel then gets a plain state 6, and the code shown
    // before is not sent again.
    ended(id, std::string("payload ends early"));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(), "brimtal: the phone keyboard stopped: payload ends early\n");
    EXPECT_EQ(lines().back(),
        (std::pair {
            brimtal::console::Level::Error, std::string("the phone keyboard stopped: payload ends early") }));
    EXPECT_EQ(phones(interface_messages()), (std::vector<Phone> { phone(6) }));
    EXPECT_FALSE(core->keyboard_link.keyboard);
}

TEST_F(Keyboard, KeysAndTextsPassOnlyInStateTwo)
{
    make_core({ tab_of(1) });
    const std::uint64_t id = fake_keyboard();
    // No state 2 has arrived yet, so even a digit, which passes further down, is dropped.
    relay(id, keyboard_from::Key { false, "5" });
    relay(id, keyboard_from::Text { "12" });
    EXPECT_TRUE(phone_keys(interface_messages()).empty());

    relay(id, keyboard_from::State { 2, 0 });
    (void)interface_messages();
    // The page shown takes no keys: only keys that move between pages, and digits.
    relay(id, keyboard_from::Key { false, "5" });
    // The relay's key carries its named flag first and the value second; the message to the
    // interface has them the other way round.
    relay(id, keyboard_from::Key { true, "ColorF3Blue" });
    relay(id, keyboard_from::Key { false, "Enter" });
    relay(id, keyboard_from::Text { "a1b2" });
    // A text with no digit left after filtering sends no message at all, rather than an empty one.
    relay(id, keyboard_from::Text { "no digits" });
    using Key = ToInterface::PhoneKey::Key;
    using Text = ToInterface::PhoneKey::Text;
    EXPECT_EQ(phone_keys(interface_messages()),
        (std::vector<ToInterface::PhoneKey> {
            { Key { "5", false } }, { Key { "ColorF3Blue", true } }, { Text { "12" } } }));

    // Other states drop everything again. The panel hears of each state at
    // the pace of the images.
    g_now += brimtal::trusted_core::page_updates::PACING;
    relay(id, keyboard_from::State { 4, 3 });
    EXPECT_EQ(phones(interface_messages()), (std::vector<Phone> { phone(4, 3) }));
    relay(id, keyboard_from::Key { false, "5" });
    EXPECT_TRUE(interface_messages().empty());
}

TEST_F(Keyboard, DigitsAreKeptInOrderUpToTheLimit)
{
    EXPECT_EQ(keep_digits("a1b2", 995), "12");
    EXPECT_EQ(keep_digits("letters", 995), "");
    // The limit counts digits kept, not characters read: three digits are taken from the first
    // five characters and the 6 is left out. Counting characters would give only "98".
    EXPECT_EQ(keep_digits("9x8y7z6", 3), "987");
    EXPECT_EQ(keep_digits("\xD9\xA3 3", 995), "3"); // only ASCII digits count
}

TEST_F(Keyboard, AKeyboardThatCannotStartLeavesTheBrowserRunning)
{
    struct Case {
        bool with_broker;
        std::string line;
    };
    const std::vector<Case> cases {
        { true, "cannot start the phone keyboard: the test refuses it" },
        { false, "no broker: this trusted core starts nothing" },
    };
    for (const Case& c : cases) {
        // Each case needs a fresh world, as it checks the last console line and a serial that is
        // still 0.
        restart_world();
        make_core({ tab_of(1) }, {}, c.with_broker);
        test_broker->refuse(Program::PhoneKeyboard, true);
        testing::internal::CaptureStderr();
        // The request itself succeeds although nothing starts: the failure is reported as an error
        // line and state 6, not returned, so the core carries on. The serial rises only with a
        // keyboard that did start.
        request(KeyboardRequest { ToCore::PhonePanel { true } });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: " + c.line + "\n");
        EXPECT_EQ(lines().back(), (std::pair { brimtal::console::Level::Error, c.line }));
        EXPECT_EQ(phones(interface_messages()), (std::vector<Phone> { phone(6) }));
        EXPECT_FALSE(core->keyboard_link.keyboard);
        EXPECT_EQ(core->keyboard_link.keyboard_serial, 0u);
    }
}

TEST_F(Keyboard, ThePointerReachesAnInteractivePageOnlyOverItsAreas)
{
    using brimtal::typing::testing::hello_control;
    using protocol::interface::to_core::Intent;
    make_core({ tab_of(1, "https://tv.example/") });
    confine::broker::client::Spawned none { .helper = { {}, broker_link.broker, 998 }, .stdin_fd = {}, .stdout_fd = {} };
    // The fetcher has no process behind it; its outbox is the measuring point, since input that
    // passes to the page shows up there as bytes.
    core->channels.add_fetcher(1,
        brimtal::trusted_core::FetcherHelper { std::move(none),
            std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>()), 3,
            true });
    (void)core->typing.opened(1, brimtal::typing::PageRef { 1, 0x100 }, 0);
    (void)core->typing.input(1, true, false, 0);
    (void)core->typing.control(1, hello_control(2, 0x70000), 0);
    (void)drained(*core->channels.fetcher(1)->outbox);
    // A control at row 3, column 4 and a pointer area around it.
    protocol::decoder::from::Links report;
    report.page = 0x100;
    report.controls.push_back({ 3, 4, 2, 1 });
    report.pointer_areas.push_back({ 2, 2, 10, 4 });
    core->links.found(1, std::move(report));
    (void)core->links.image(1, 0x100, 1, *brimtal::address::parse("https://tv.example/"), 0);
    core->links.shown = brimtal::links::PageKey { 1, 0x100 };

    const auto mouse
        = [&](brimtal_input::event::MouseAction action, std::uint32_t column, std::uint32_t row) {
              // The outbox is emptied by each call, so the result tells of this one event alone.
              // Column comes before row here, while the control above is given row first.
              request(KeyboardRequest { ToCore::TerminalInput { { 1, 0x100 }, 1,
                  Intent { Intent::Mouse { action, 0,
                      { .column = column, .row = row, .pixel = std::nullopt, .modifiers = 0 } } } } });
              return !drained(*core->channels.fetcher(1)->outbox).empty();
          };
    using brimtal_input::event::MouseAction;
    EXPECT_FALSE(mouse(MouseAction::Move, 30, 20));
    EXPECT_TRUE(mouse(MouseAction::Move, 5, 3));
    // The pointer area lets moves through, but a press needs a control: column 5 passed a move and
    // refuses the press, column 4 takes it. The release then passes even at 30,20, where a move
    // did not, so a page that saw the press also sees its end.
    EXPECT_FALSE(mouse(MouseAction::Press, 5, 3));
    EXPECT_TRUE(mouse(MouseAction::Press, 4, 3));
    EXPECT_TRUE(mouse(MouseAction::Release, 30, 20));
    // A key always passes; while the address is edited nothing does.
    request(KeyboardRequest { ToCore::TerminalInput { { 1, 0x100 }, 2, key_intent('a') } });
    EXPECT_FALSE(drained(*core->channels.fetcher(1)->outbox).empty());
    request(KeyboardRequest { ToCore::Editing { true } });
    (void)drained(*core->channels.fetcher(1)->outbox);
    // Whatever the switch to editing sent was drained just before, so bytes found now could only
    // come from this key.
    request(KeyboardRequest { ToCore::TerminalInput { { 1, 0x100 }, 3, key_intent('b') } });
    EXPECT_TRUE(drained(*core->channels.fetcher(1)->outbox).empty());
}

} // namespace

} // namespace keyboard_link_test
