// The core's main loop driven by a stand-in interface process that makes
// every kind of request over the real pipe, as a user would.
#include "core/tests/core_run_fixture.hpp"
#include "core/trusted_core/children.hpp"
#include "core/trusted_core/run.hpp"

namespace dispatch_process_test {

namespace {

using namespace core_run_testing;

TEST_F(CoreTest, AnInterfacePeerDrivesTheCoreThroughEveryKindOfRequest)
{
    ASSERT_TRUE(open_home(core->session, "brimtal:home"));
    broker_script.interface_part = "requests";
    auto spawned = start_helper(*broker, Program::Interface, {}, false);
    ASSERT_TRUE(spawned) << spawned.error();
    ASSERT_TRUE(start_interface_reader(*spawned, *events.sender));
    core->interface_outbox = brimtal::outbox::open(spawned->stdin_fd.release());
    ASSERT_TRUE(send_window_state(*core));
    ASSERT_TRUE(flush_outboxes(*core));

    // The last requests move the first tab into a new window and close both
    // windows: the second closes, the first stops the core.
    EXPECT_EQ(run_loop(*core, *events.receiver), std::nullopt);
    EXPECT_FALSE(core->interface_ended);
    EXPECT_EQ(core->session.window, 1u);
    EXPECT_TRUE(core->session.windows.empty());
    // The first window keeps the tab not moved and the private tab opened on the way.
    EXPECT_EQ(core->session.tabs.size(), 2u);
    EXPECT_TRUE(core->session.tabs.back().is_private);
    ASSERT_FALSE(core->session.closed.empty());
    EXPECT_EQ(core->session.closed.front().window, 2u);
    EXPECT_TRUE(core->update.interface_ready.has_value());
    EXPECT_TRUE(core->console.shown());

    finish(std::move(*core));
    core.reset();
    EXPECT_TRUE(end_interface(spawned->helper, *events.receiver, std::nullopt, false, 20s));
}

} // namespace

} // namespace dispatch_process_test
