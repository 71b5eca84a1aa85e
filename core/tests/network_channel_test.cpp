// A network channel and the phone keyboard end to end: stand-in fetcher and
// keyboard processes speak their wire to the core, which passes the
// stream on to a decoder process, answers the fetcher and tells the
// interface what the phone typed.
#include "brimtal_base/testing/testdata.hpp"
#include "core/tests/channels_support.hpp"
#include "core/trusted_core/keyboard_link.hpp"
#include "core/trusted_core/showing.hpp"

namespace network_channel_test {

namespace {

using namespace channels_testing;
using brimtal::trusted_core::flush_outboxes;
using brimtal::trusted_core::start_channel;
using brimtal::trusted_core::KeyboardRequest;
using brimtal::trusted_core::start_keyboard;
using protocol::interface::to_core::ToCore;
namespace event = brimtal::trusted_core::event;

// A tab whose history holds the parsed address as its one entry, with `current` pointing at it.
// The parse result is dereferenced unchecked, so the address given must be one that parses.
brimtal::session::tab::Tab network_tab(std::uint32_t channel, std::string_view address)
{
    brimtal::session::tab::Tab tab = tab_of(channel, std::string(address));
    tab.entries.push_back({ .address = *brimtal::address::parse(address) });
    tab.current = 0;
    return tab;
}

class NetworkChannel : public ChannelsTest {
protected:
    void TearDown() override
    {
        // A test that stops at a failed assertion can leave the keyboard process held by the core,
        // so it is stopped here, before the base class takes down the rest. The core is checked
        // first because a test may end before making one.
        if (core && core->keyboard_link.keyboard)
            brimtal::trusted_core::stop_helper(core->keyboard_link.keyboard->child);
        ChannelsTest::TearDown();
    }

    // Waits up to twenty seconds for a peer's record to hold the text.
    bool record_holds(const std::string& path, const std::string& text)
    {
        // The record is written by another process at its own pace, so it is read again and again:
        // 2000 looks, 10 ms apart.
        for (int i = 0; i < 2000; ++i) {
            if (read_text(path).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The log path of the first process spawned for the program, or an empty path when there was
    // none. A program started twice in one test is found by its first start.
    std::string record_of(Program program)
    {
        for (const Spawn& spawn : test_broker->spawns())
            if (spawn.program == program) return spawn.record + ".log";
        return {};
    }

    // Handles events and flushes the outboxes, as the main loop does, until
    // the interface was sent what `wanted` looks for.
    template <typename Wanted> bool run_until(Wanted wanted)
    {
        while (auto next = next_event()) {
            auto handled = core->handle(std::move(*next));
            EXPECT_TRUE(handled.has_value()) << handled.error();
            EXPECT_TRUE(flush_outboxes(*core));
            // Taking the messages empties the list, so those that follow the wanted one in the
            // same batch are dropped with it.
            for (const ToInterface& message : interface_messages())
                if (wanted(message)) return true;
        }
        return false;
    }
};

// The script makes the fetcher report input flags, 70000 bytes of stream and a cookie. The
// handlers queue what is meant for the decoder and the fetcher, and the flush after the three
// events comes before the records are read.
TEST_F(NetworkChannel, TheFetchersStreamCookiesAndInputFlagsReachTheirPlaces)
{
    make_core({ network_tab(1, "https://tv.example/") });
    test_broker->set_script(Program::Fetcher, "flags:1;data:0:70000;cookie:5");
    ASSERT_TRUE(start_channel(*core));
    ASSERT_TRUE(brimtal::trusted_core::show_active_tab(*core));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(handle_until<event::Fetcher>());
    ASSERT_TRUE(flush_outboxes(*core));
    // The 70000 bytes reach the decoder as 65535 and 4465. The lines are looked for as one run of
    // text, so their order is checked too.
    EXPECT_TRUE(record_holds(record_of(Program::Decoder), "data 65535\ndata 4465\ndata 1\n"))
        << read_text(record_of(Program::Decoder));
    EXPECT_TRUE(record_holds(record_of(Program::Fetcher), "cookie header 5\n"))
        << read_text(record_of(Program::Fetcher));
    // The input report opened the channel's input: the fetcher has its first message.
    EXPECT_TRUE(record_holds(record_of(Program::Fetcher), "input "))
        << read_text(record_of(Program::Fetcher));
}

// The same start_keyboard call takes both requests: opening the panel starts the process, and
// finishing asks it to stop. The keyboard stays in the core until its end arrives as an event.
TEST_F(NetworkChannel, ThePhonesKeysReachTheInterfaceUntilItIsFinished)
{
    make_core({});
    test_broker->set_script(Program::PhoneKeyboard, "state:2;key:5;key:Enter;text:a1b2");
    ASSERT_TRUE(start_keyboard(*core, KeyboardRequest { ToCore::PhonePanel { true } }));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(handle_until<event::Keyboard>());
    using Key = ToInterface::PhoneKey::Key;
    using Text = ToInterface::PhoneKey::Text;
    // Opening the panel tells state 0 before the process has reported anything. The four reports
    // then give three messages: Enter is not passed on, and of the text a1b2 just the digits 12
    // are.
    EXPECT_EQ(interface_messages(),
        (std::vector<ToInterface> {
            { ToInterface::Phone { .state = 0, .detail = 0, .qr = std::nullopt, .pin = std::nullopt } },
            { ToInterface::Phone { .state = 2, .detail = 0, .qr = std::nullopt, .pin = std::nullopt } },
            { ToInterface::PhoneKey { Key { "5", false } } }, { ToInterface::PhoneKey { Text { "12" } } } }));

    ASSERT_TRUE(start_keyboard(*core, KeyboardRequest { ToCore::PhoneFinish {} }));
    ASSERT_TRUE(flush_outboxes(*core));
    EXPECT_TRUE(record_holds(record_of(Program::PhoneKeyboard), "stop\n"));
    // Its end follows once the relay has done: the panel is told.
    ASSERT_TRUE(core->keyboard_link.keyboard);
    // Nothing more is to be written to the keyboard, so the core's outbox for it is let go before
    // the test waits for the process to end.
    core->keyboard_link.keyboard->outbox.reset();
    ASSERT_TRUE(handle_until<event::KeyboardEnded>());
    EXPECT_FALSE(core->keyboard_link.keyboard);
    // The messages were last taken before the finish request, so this also shows that the request
    // itself told the interface nothing: state 6 comes with the end.
    EXPECT_EQ(interface_messages(),
        (std::vector<ToInterface> {
            { ToInterface::Phone { .state = 6, .detail = 0, .qr = std::nullopt, .pin = std::nullopt } } }));
    EXPECT_EQ(test_broker->running(), 0u);
}

TEST_F(NetworkChannel, FetchedPagesAndPacketsReachTheInterfaceThroughTheRealDecoder)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti", "t42/vhs-teletext-template.t42");
    struct Case {
        std::string script;
    };
    const std::vector<Case> cases {
        { "file:1:" + brimtal_base::testing::testdata_path("tti/teefax-mirror/P100-Index.tti") },
        { "file:2:" + brimtal_base::testing::testdata_path("t42/vhs-teletext-template.t42") },
    };
    // Both files go through a whole run of their own. The real decoder is chosen before the
    // channel starts, since the start is what spawns it.
    for (const Case& c : cases) {
        restart_world();
        test_broker->use_real_decoder();
        make_core({ network_tab(1, "https://tv.example/") });
        test_broker->set_script(Program::Fetcher, c.script);
        ASSERT_TRUE(start_channel(*core));
        ASSERT_TRUE(brimtal::trusted_core::show_active_tab(*core));
        (void)interface_messages();
        // What the start sent was taken just above, so the AddPage found here comes from an event
        // handled in this run.
        EXPECT_TRUE(run_until([](const ToInterface& message) {
            return std::holds_alternative<ToInterface::AddPage>(message.value);
        })) << c.script;
    }
}

} // namespace

} // namespace network_channel_test
