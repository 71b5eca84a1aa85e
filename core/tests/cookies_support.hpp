// A core for the cookie tests: its settings folder a fresh temporary one, a
// clock the tests move, an interface outbox the tests read back, and a
// broker served in the test that hands out the cookie key (or refuses it)
// and tells the local time, counting what it was asked.
#pragma once

#include "core/calendar.hpp"
#include "core/cookies/file.hpp"
#include "core/tests/interface_messages.hpp"
#include "core/tests/test_broker.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/core.hpp"
#include "protocol/interface/to_interface.hpp"
#include "update/testing/temp_folder.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cookies_testing {

using namespace std::chrono_literals;
using brimtal::trusted_core::Core;
using brimtal::trusted_core::CoreEvent;
using brimtal::trusted_core::Instant;
using confine::broker::wire::Reply;
using confine::broker::wire::Request;
using confine::testing::Answer;
using protocol::interface::to_interface::ToInterface;

using Key = std::array<std::uint8_t, 32>;

inline Key key_of(std::uint8_t byte)
{
    Key key {};
    key.fill(byte);
    return key;
}

// Cookies are stored at the real time: the file keeps only those not expired.
inline brimtal::cookies::Time now_seconds()
{
    return static_cast<brimtal::cookies::Time>(brimtal::calendar::utc_now());
}

// The names of the kept cookies a store holds, sorted.
inline std::vector<std::string> names_in(const brimtal::cookies::Store& store)
{
    std::vector<std::string> names;
    if (store.jars[0])
        for (const auto& slot : store.jars[0]->slots)
            if (slot.state != brimtal_web::cookie::SlotState::Free)
                names.emplace_back(store.jars[0]->bytes.data() + slot.offset + slot.channel_length, slot.name_length);
    std::ranges::sort(names);
    return names;
}

// The names of the cookies a sealed file holds under the key, sorted, or
// nothing when the key does not open it.
inline std::optional<std::vector<std::string>> kept_names(const std::filesystem::path& file, const Key& key)
{
    const auto inner = brimtal::cookies::file::open(key, update::testing::read_file(file));
    if (!inner) return std::nullopt;
    brimtal::cookies::Store store;
    const auto dropped = store.import_text(*inner, now_seconds());
    EXPECT_EQ(dropped.count(), 0u);
    return names_in(store);
}

// The cookie keeping's rules on a core's own stores, called as the core
// calls them.
inline void open_cookie_jar(Core& core)
{
    brimtal::trusted_core::open_cookie_jar(
        core.cookies, core.cookie_keeping, core, core.settings, core.settings_folder, core.now());
}
inline void schedule_cookie_keeping(Core& core, Instant now)
{
    brimtal::trusted_core::schedule_cookie_keeping(core.cookies, core.cookie_keeping, core, core.settings_folder, now);
}
inline void keep_cookies(Core& core)
{
    brimtal::trusted_core::keep_cookies(
        core.cookies, core.cookie_keeping, core.failed_saves, core, core.settings_folder);
}

inline Instant g_now {};
inline Instant test_now()
{
    return g_now;
}

// What the test's broker answers.
struct BrokerScript {
    std::mutex mutex;
    std::optional<Key> key = key_of(7);
    std::string refusal = "the secret store is locked";
    std::int32_t offset_seconds = 0;
    int key_requests = 0;
    // The key's answer comes later, on a pipe whose write end is kept here.
    bool later = false;
    confine::testing::OwnedFd later_end;

    Answer operator()(const Request& request)
    {
        std::lock_guard lock(mutex);
        if (std::holds_alternative<Request::CookieKey>(request.value)) {
            ++key_requests;
            if (later) {
                auto ends = confine::testing::pipe_pair();
                later_end = std::move(ends.b);
                Answer answer { Reply { Reply::Later {} }, {} };
                answer.fds.push_back(std::move(ends.a));
                return answer;
            }
            if (!key) return { Reply { Reply::Refused { refusal } }, {} };
            return { Reply { Reply::Key { *key } }, {} };
        }
        if (std::holds_alternative<Request::LocalTime>(request.value))
            return { Reply { Reply::Time { 1'700'000'000, offset_seconds } }, {} };
        return { Reply { Reply::Refused { "not served here" } }, {} };
    }
};

class CookiesTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        g_now = Instant {} + 1000h;
    }
    void TearDown() override { stop(); }

    // A core as the run makes it, on the test's folder and broker; the jar is not opened yet.
    Core& make_core(brimtal::settings::Settings settings = {}, bool no_keychain = false)
    {
        stop();
        broker_link.serve([this](const Request& r) { return script(r); });
        interface_shared = std::make_shared<brimtal::outbox::Shared>();
        core.emplace(Core::make(brimtal::session::Session {}, {}, std::move(settings), folder.path(), *events.sender,
            std::make_unique<brimtal::outbox::Outbox>(interface_shared), broker_link.broker, &test_now));
        core->cookie_keeping.no_keychain = no_keychain;
        return *core;
    }

    // Finishes the core (keeping or removing its cookies) and ends the broker link.
    void stop()
    {
        if (core) {
            brimtal::trusted_core::finish(std::move(*core));
            core.reset();
        }
        broker_link.end();
    }

    // What the core wrote to the interface since the last call.
    std::vector<ToInterface> interface_messages()
    {
        return core_testing::interface_messages(*core->interface_outbox, *interface_shared);
    }

    // The console's log lines without a channel, as (level, text).
    std::vector<std::pair<brimtal::console::Level, std::string>> log_lines()
    {
        std::vector<std::pair<brimtal::console::Level, std::string>> out;
        for (const auto& numbered : core->console.log_ring().entries())
            out.emplace_back(numbered.entry.level, numbered.entry.text);
        return out;
    }

    // Stores one cookie of the channel in the kept jar.
    void set_cookie(std::string_view address, std::string_view set_cookie)
    {
        const auto channel = brimtal::cookies::Channel::of(address);
        ASSERT_TRUE(channel);
        const brimtal::cookies::Request request { channel->host, channel->path, channel->secure };
        ASSERT_TRUE(core->cookies.store(brimtal::cookies::Jars::Kept, *channel, request, set_cookie, now_seconds()));
    }

    // The launcher's late answer to the request for the key (the test's
    // broker answered it with Later), handled as the core's loop does.
    void answer_later(Reply reply)
    {
        const auto frame = confine::broker::wire::encode_reply(reply);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(confine::unix::descriptors::write_all(script.later_end.get(), *frame));
        auto event = events.receiver->receive(std::chrono::steady_clock::now() + 20s);
        ASSERT_TRUE(event.has_value());
        ASSERT_TRUE(std::holds_alternative<brimtal::trusted_core::event::CookieKey>(event->value));
        ASSERT_TRUE(core->handle(std::move(*event)));
    }

    [[nodiscard]] std::filesystem::path cookie_file() const { return folder / "cookies.bin"; }

    update::testing::TempFolder folder;
    BrokerScript script;
    core_testing::BrokerLink broker_link;
    brimtal::trusted_core::channel::Pair<CoreEvent> events = brimtal::trusted_core::channel::make<CoreEvent>();
    std::shared_ptr<brimtal::outbox::Shared> interface_shared;
    std::optional<Core> core;
};

} // namespace cookies_testing
