#include "core/tests/cookies_support.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/dispatch.hpp"

namespace core_reset_test {

namespace {

using namespace cookies_testing;
using brimtal::session::Session;
using protocol::interface::to_core::CookiesRequest;
using protocol::interface::to_core::HistoryRequest;
using protocol::interface::to_core::ToCore;

// A session of two tabs in one window.
Session two_tabs()
{
    Session session;
    EXPECT_TRUE(session.open_tab("https://one.example/", false).has_value());
    EXPECT_TRUE(session.open_tab("https://two.example/news#100", false).has_value());
    return session;
}

class ResetTest : public CookiesTest {
protected:
    // Requests the library pages and a new tab; gives what the interface was sent.
    static std::vector<ToInterface> run(Core& core, brimtal::outbox::Shared& shared)
    {
        for (ToCore message : { ToCore { ToCore::OpenAddress { "https://four.example/sport#200" } },
                 ToCore { ToCore::CookiesRequest { CookiesRequest { CookiesRequest::Shown { true } } } },
                 ToCore { ToCore::HistoryRequest { HistoryRequest { HistoryRequest::Shown { true } } } },
                 ToCore { ToCore::Visible { { { 1, 0x100 } } } } }) {
            const auto outcome = brimtal::trusted_core::on_interface(core, std::move(message));
            EXPECT_TRUE(outcome && *outcome);
        }
        EXPECT_TRUE(core.tick());
        return core_testing::interface_messages(*core.interface_outbox, shared);
    }

    // Stored at `at`, one time for both cores: on the clock, a second could
    // pass between the two.
    static void use(Core& core, std::string_view address, std::string_view set_cookie,
        brimtal::cookies::Time at = now_seconds())
    {
        const auto channel = brimtal::cookies::Channel::of(address);
        ASSERT_TRUE(channel);
        const brimtal::cookies::Request request { channel->host, channel->path, channel->secure };
        ASSERT_TRUE(core.cookies.store(brimtal::cookies::Jars::Kept, *channel, request, set_cookie, at));
        ASSERT_TRUE(core.cookies.store(brimtal::cookies::Jars::Private, *channel, request, set_cookie, at));
    }
};

// A core reset after use acts as a new core made with the same values: the
// same messages to the interface, the same session and cookies, and its
// cookie jars are the same rooms, emptied.
TEST_F(ResetTest, AResetCoreActsAsANewOneAndKeepsItsCookieRooms)
{
    Core& used = make_core();
    cookies_testing::open_cookie_jar(used);
    use(used, "https://two.example/news", "kept=1; Max-Age=3600");
    (void)run(used, *interface_shared);
    used.cookies.block("https://two.example/news", true);
    const auto* kept_jar = used.cookies.jars[0].get();
    ASSERT_NE(kept_jar, nullptr);

    const Session session = two_tabs();
    g_now = Instant {} + 2000h;
    auto used_shared = std::make_shared<brimtal::outbox::Shared>();
    used.reset(session, {}, std::nullopt, std::make_unique<brimtal::outbox::Outbox>(used_shared));
    EXPECT_EQ(used.cookies.jars[0].get(), kept_jar);
    EXPECT_TRUE(used.cookies.listed().empty());
    EXPECT_TRUE(used.cookies.blocked.empty());
    EXPECT_EQ(used.started, g_now);
    EXPECT_TRUE((used.channels.decoder_count() == 0) && (used.channels.fetcher_count() == 0) && !used.sound
        && !used.keyboard_link.keyboard);

    auto fresh_shared = std::make_shared<brimtal::outbox::Shared>();
    Core fresh = Core::make(session, {}, {}, std::nullopt, *events.sender,
        std::make_unique<brimtal::outbox::Outbox>(fresh_shared), broker_link.broker, &test_now);
    EXPECT_EQ(used.session.saved().text(), fresh.session.saved().text());
    // The channel that had cookies before the reset too: its index starts
    // empty again.
    const brimtal::cookies::Time at = now_seconds();
    for (Core* core : { &used, &fresh }) {
        use(*core, "https://one.example/", "after=2; Max-Age=60", at);
        use(*core, "https://two.example/news", "again=3; Max-Age=60", at);
        use(*core, "https://two.example/news", "again=4; Max-Age=60", at);
    }
    EXPECT_EQ(run(used, *used_shared), run(fresh, *fresh_shared));
    EXPECT_EQ(used.session.saved().text(), fresh.session.saved().text());
    EXPECT_EQ(used.cookies.listed(), fresh.cookies.listed());
    EXPECT_EQ(used.cookies.export_text(at), fresh.cookies.export_text(at));
    EXPECT_EQ(used.history.rows.size(), fresh.history.rows.size());
    EXPECT_EQ(used.elapsed_ms(), fresh.elapsed_ms());
}

} // namespace

} // namespace core_reset_test
