// The core and a stand-in updater process: the launcher's state from a test
// broker, the check at start and every day, the "is available" notice once,
// the download on the install request, the healthy report, and no updater
// left running once it is switched off or has ended.
#include "core/tests/interface_messages.hpp"
#include "core/tests/test_broker.hpp"
#include "core/trusted_core/dispatch.hpp"
#include "core/trusted_core/update_notices.hpp"
#include "core/trusted_core/updater_link.hpp"
#include "protocol/interface/to_interface.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace updater_link_test {

namespace {

using namespace std::chrono_literals;
namespace tc = brimtal::trusted_core;
using confine::broker::wire::Program;
using confine::broker::wire::Reply;
using confine::broker::wire::Request;
using confine::testing::Answer;
using protocol::interface::to_core::ToCore;
using protocol::interface::to_interface::ToInterface;
using Instant = tc::Instant;

// The core reads its time through clock_now, so its time stands still until a test assigns here.
// The waits in handle_until and record_once use the real clock instead.
Instant g_clock {};
Instant clock_now()
{
    return g_clock;
}

// A file that cannot be opened gives an empty string and no error, which lets record_once poll
// before the peer has written its record.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Serves the update state, the healthy report, and the updater's spawn,
// kill and wait, logging each.
class UpdaterBroker {
public:
    explicit UpdaterBroker(std::string record)
        : m_record(std::move(record))
    {
    }

    // The state file's bytes, or none for a broker that refuses it.
    std::optional<std::string> state;
    // Copied into the environment at the spawn, so a value set after start() does not reach an
    // updater that is already running.
    std::map<std::string, std::string> peer_environment;

    // The lock is held for the whole request, a spawn or a wait included, so log() and running()
    // see the state before or after a request but not in the middle of one.
    Answer operator()(const Request& request)
    {
        std::lock_guard lock(m_mutex);
        if (std::holds_alternative<Request::UpdateState>(request.value)) {
            if (!state) return core_testing::refused("no launcher started this browser");
            return { Reply { Reply::Source { { state->begin(), state->end() } } }, {} };
        }
        if (std::holds_alternative<Request::Healthy>(request.value)) {
            m_log.push_back("healthy");
            return { Reply { Reply::Done {} }, {} };
        }
        if (const auto* spawn = std::get_if<Request::Spawn>(&request.value)) return start(*spawn);
        if (const auto* kill = std::get_if<Request::Kill>(&request.value)) {
            // A kill or wait is logged after the helper table accepted it, so a request for an
            // unknown helper leaves no trace in the log.
            if (!m_helpers.kill(kill->helper)) return core_testing::refused("no such helper");
            m_log.push_back("kill");
            return { Reply { Reply::Done {} }, {} };
        }
        if (const auto* wait = std::get_if<Request::Wait>(&request.value)) {
            if (!m_helpers.wait(wait->helper)) return core_testing::refused("no such helper");
            m_log.push_back("wait");
            // The answer is fixed: it does not tell how the helper ended.
            return { Reply { Reply::Exited { { true, "ended" } } }, {} };
        }
        return core_testing::refused("not served here");
    }

    std::vector<std::string> log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    std::size_t running()
    {
        std::lock_guard lock(m_mutex);
        return m_helpers.running();
    }

private:
    // Runs with m_mutex already held by operator(), so it must not take the lock again.
    Answer start(const Request::Spawn& spawn)
    {
        // The channel sweep's decoders are not served here.
        if (spawn.program != Program::Updater) return core_testing::refused("not an updater");
        std::string line = "spawn";
        for (const std::string& argument : spawn.arguments)
            line += " " + argument;
        m_log.push_back(line);
        // The peer's own path comes first as the program, and the core's arguments follow
        // unchanged, so the peer can record them.
        std::vector<std::string> args { BRIMTAL_UPDATER_PEER };
        args.insert(args.end(), spawn.arguments.begin(), spawn.arguments.end());
        std::vector<std::string> environment { "PEER_RECORD=" + m_record };
        for (const auto& [name, value] : peer_environment)
            environment.push_back(name + "=" + value);
        return m_helpers.spawn(std::move(args), std::move(environment));
    }

    std::mutex m_mutex;
    std::string m_record;
    core_testing::HelperTable m_helpers;
    std::vector<std::string> m_log;
};

// The installed version is 1.0.0 and the one marked bad is 1.2.0. The tests that offer an update
// use 1.3.0, which is newer than the first and not the second.
constexpr std::string_view INSTALLED = "brimtal-state 2\ncurrent 1.0.0\nbad 1.2.0\n";
constexpr std::string_view AVAILABLE = "Brimtal 1.3.0 is available: Install it in Settings";

class UpdaterLink : public testing::Test {
protected:
    void SetUp() override
    {
        // The updater may end while the core still writes to its pipe. With the default action
        // that write would end the whole test process instead of failing with an error.
        std::signal(SIGPIPE, SIG_IGN);
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        char folder_template[] = "/tmp/brimtal-updater-XXXXXX";
        folder = ::mkdtemp(folder_template);
        record = folder + "/updater";
        test_broker.emplace(record);
        // The callback reaches the broker through the optional, so test_broker is filled before
        // serving starts and emptied after the link has ended.
        broker_link.serve([this](const Request& r) { return (*test_broker)(r); });
        // The clock is a global that the tests move, so it is put back to the same instant before
        // the next test begins.
        g_clock = Instant {} + 1000h;
    }
    void TearDown() override
    {
        // The order matters: the updater is stopped while the broker can still answer the kill and
        // the wait, the link ends before the broker it calls is destroyed, and the folder goes
        // last because the peer keeps its record there. A test that dropped its core itself skips
        // the first step.
        if (core) tc::stop_updater(core->update);
        core.reset();
        broker_link.end();
        test_broker.reset();
        std::filesystem::remove_all(folder);
    }

    // A core with one tab, its update status read from the broker, and the
    // updater started as the settings say.
    tc::Core& start(brimtal::settings::Settings settings = {})
    {
        brimtal::session::Session session;
        session.tabs.emplace_back();
        // A new shared state for a new core, so messages left unread by a previous core in the
        // same test do not show up in sent().
        shared = std::make_shared<brimtal::outbox::Shared>();
        core.emplace(tc::Core::make(std::move(session), {}, std::move(settings), std::nullopt, *events.sender,
            std::make_unique<brimtal::outbox::Outbox>(shared), broker_link.broker, &clock_now));
        // The status is stored in the core before the launch, because launch_updater decides from
        // it whether there is an installed version to update.
        core->update = tc::read_launcher_state(*broker_link.broker, true, core->now());
        tc::launch_updater(core->update, core->broker.get(), core->settings, core->events, core->now(), *core);
        return *core;
    }

    // Takes the messages out: a second call returns what was sent since the first. A test that
    // checks several things about one batch has to keep the vector.
    std::vector<ToInterface> sent()
    {
        return core_testing::interface_messages(*core->interface_outbox, *shared);
    }

    // The notices and update lines among the messages sent.
    std::vector<std::string> notices()
    {
        std::vector<std::string> texts;
        for (const ToInterface& message : sent())
            if (const auto* strip = std::get_if<ToInterface::Strip>(&message.value); strip && !strip->notice.empty())
                texts.push_back(strip->notice);
        return texts;
    }

    // Handles updater events until one of type E came; false after 20 s.
    template <typename E> bool handle_until()
    {
        while (true) {
            // The limit starts anew with the next event, so 20 s bounds the silence between two
            // events and not the whole call.
            auto item = events.receiver->receive(std::chrono::steady_clock::now() + 20s);
            if (!item) return false;
            tc::CoreEvent event = std::move(*item);
            // A budgeted event wraps another one, and E names the inner type. The inner event is
            // moved to a local first, because assigning it straight to event would destroy the
            // wrapper that still owns it.
            if (auto* budgeted = std::get_if<tc::event::Budgeted>(&event.value)) {
                tc::CoreEvent inner = std::move(*budgeted->event);
                event = std::move(inner);
            }
            // Looked up before the event is moved into handle(). Events of other types are handled
            // too, so the core sees them in the order they came.
            const bool found = std::holds_alternative<E>(event.value);
            auto handled = core->handle(std::move(event));
            EXPECT_TRUE(handled.has_value()) << handled.error();
            if (found) return true;
        }
    }

    // The peer's record once it holds `text`, up to 20 s.
    std::string record_once(const std::string& text)
    {
        std::string seen;
        // 2000 rounds of 10 ms make the 20 s. On a timeout the last text read is returned, so the
        // failed comparison shows what the peer did write.
        for (int i = 0; i < 2000; ++i) {
            seen = read_text(record);
            if (seen == text) break;
            std::this_thread::sleep_for(10ms);
        }
        return seen;
    }

    std::string folder;
    std::string record;
    std::optional<UpdaterBroker> test_broker;
    core_testing::BrokerLink broker_link;
    tc::channel::Pair<tc::CoreEvent> events = tc::channel::make<tc::CoreEvent>();
    std::shared_ptr<brimtal::outbox::Shared> shared;
    // Declared last and so destroyed first, before the event channel and the shared outbox state
    // that it was made with.
    std::optional<tc::Core> core;
};

// A later update line replaces an earlier one, as it would on screen. Without one the result is
// empty, so a caller checks it before reading.
std::optional<ToInterface::Update> last_update(const std::vector<ToInterface>& messages)
{
    std::optional<ToInterface::Update> found;
    for (const ToInterface& message : messages)
        if (const auto* update = std::get_if<ToInterface::Update>(&message.value)) found = *update;
    return found;
}

TEST_F(UpdaterLink, WithoutAnInstallerStateNoUpdaterStarts)
{
    struct Case {
        std::optional<std::string> state;
        std::string text;
    };
    // The first case is a broker that refuses the state, the second a state whose first line has
    // format number 3 where the accepted one in INSTALLED has 2.
    for (const Case& c : {
             Case { std::nullopt, "This copy was not installed by the installer, so it does not update itself" },
             Case { "brimtal-state 3\n",
                 "Updates unavailable: the launcher's state is not one: not a state file of this format" },
         }) {
        test_broker->state = c.state;
        start();
        ASSERT_TRUE(tc::update_notice(core->update, *core, core->settings.updates));
        const auto update = last_update(sent());
        ASSERT_TRUE(update);
        EXPECT_EQ(update->text, c.text);
        // Neither case gives a readable "current" line, so this version does not come from a state
        // file.
        EXPECT_EQ(update->version, "0.1.0");
        EXPECT_EQ(update->offered, std::nullopt);
        // This mirrors the setting, not whether an updater runs: it is true here although none was
        // started.
        EXPECT_TRUE(update->automatic);
        EXPECT_FALSE(core->update.updater);
        // With no updater there is no check to wake up for.
        EXPECT_EQ(core->update.deadline(), std::nullopt);
    }
    // Reading the state is not logged, so an empty log shows that no updater was spawned in either
    // case.
    EXPECT_EQ(test_broker->log(), std::vector<std::string> {});
}

TEST_F(UpdaterLink, ChecksAnnouncesOnceDownloadsAndStops)
{
    test_broker->state = std::string(INSTALLED);
    test_broker->peer_environment["PEER_NEWEST"] = "1.3.0";
    brimtal::settings::Settings settings;
    // The IPv6 address "::1" has to come out in brackets, or its colons could not be told from the
    // one before the port.
    settings.proxy = brimtal::settings::proxy::Proxy::from_parts("socks5", "::1", 1080);
    start(std::move(settings));
    ASSERT_TRUE(core->update.updater);
    EXPECT_EQ(core->update.next_check, g_clock + tc::CHECK_PERIOD);
    // The periodic work is due earlier than the next check, so it sets the core's wake-up.
    EXPECT_EQ(core->next_deadline(), core->periodic_due);
    EXPECT_EQ(record_once("args --proxy socks5://[::1]:1080\ncheck\n"), "args --proxy socks5://[::1]:1080\ncheck\n");

    ASSERT_TRUE(handle_until<tc::event::Updater>());
    EXPECT_EQ(core->update.newest, (update::version::Version { 1, 3, 0 }));
    auto messages = sent();
    const auto update = last_update(messages);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->version, "1.0.0");
    EXPECT_EQ(update->text, "This build carries no update keys, so it does not update itself");
    EXPECT_EQ(update->offered, "1.3.0");
    // Empty notices are kept here, unlike in notices(), so the comparison also proves that a
    // single strip was sent.
    std::vector<std::string> shown;
    for (const ToInterface& message : messages)
        if (const auto* strip = std::get_if<ToInterface::Strip>(&message.value)) shown.push_back(strip->notice);
    EXPECT_EQ(shown, std::vector<std::string> { std::string(AVAILABLE) });

    // A day later the updater is asked again; the same offer is not announced again.
    g_clock += tc::CHECK_PERIOD;
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(core->update.next_check, g_clock + tc::CHECK_PERIOD);
    // The second answer must have been handled before the silence is checked, or the test would
    // pass without having seen it.
    ASSERT_TRUE(handle_until<tc::event::Updater>());
    EXPECT_EQ(notices(), std::vector<std::string> {});

    // The install request downloads the offer; its staging ends the offer.
    ASSERT_TRUE(tc::on_interface(*core, ToCore { ToCore::InstallUpdate {} }));
    // Set as soon as the request is made; staged follows when the updater's answer has been
    // handled.
    EXPECT_EQ(core->update.downloading, (update::version::Version { 1, 3, 0 }));
    ASSERT_TRUE(handle_until<tc::event::Updater>());
    EXPECT_EQ(core->update.staged, (update::version::Version { 1, 3, 0 }));
    EXPECT_EQ(core->update.downloading, std::nullopt);
    EXPECT_EQ(last_update(sent())->offered, std::nullopt);
    // One "args" line followed by three commands: the same process served both checks and the
    // download.
    EXPECT_EQ(read_text(record), "args --proxy socks5://[::1]:1080\ncheck\ncheck\ndownload 1.3.0\n");

    // Switching updates off ends the updater and leaves none behind.
    ASSERT_TRUE(tc::on_interface(*core,
        ToCore { ToCore::SettingChange { protocol::interface::to_core::SettingChange::Updates { false } } }));
    EXPECT_FALSE(core->update.updater);
    EXPECT_EQ(test_broker->running(), 0u);
    const auto after = sent();
    EXPECT_FALSE(last_update(after)->automatic);
    std::vector<std::string> off;
    for (const ToInterface& message : after)
        if (const auto* strip = std::get_if<ToInterface::Strip>(&message.value); strip && !strip->notice.empty())
            off.push_back(strip->notice);
    EXPECT_EQ(off, std::vector<std::string> { "Updates are off: this browser will not learn of security fixes" });
    EXPECT_EQ(test_broker->log(),
        (std::vector<std::string> { "spawn --proxy socks5://[::1]:1080", "kill", "wait" }));

    // The end of the stopped updater's output is not taken for the new one's.
    ASSERT_TRUE(tc::on_interface(*core,
        ToCore { ToCore::SettingChange { protocol::interface::to_core::SettingChange::Updates { true } } }));
    ASSERT_TRUE(core->update.updater);
    // This event belongs to the stopped updater but arrives while the new one runs. Taking it for
    // the new one's would drop a live updater and record a failure.
    ASSERT_TRUE(handle_until<tc::event::UpdaterEnded>());
    EXPECT_TRUE(core->update.updater);
    EXPECT_EQ(core->update.failure, std::nullopt);
}

TEST_F(UpdaterLink, AnUpdaterThatBreaksTheWireIsEndedAndWaitedFor)
{
    test_broker->state = std::string(INSTALLED);
    // A frame announcing 513 payload bytes.
    test_broker->peer_environment["PEER_SEND"] = std::string("\x0B\x00\x00\x02\x01", 5);
    start();
    ASSERT_TRUE(handle_until<tc::event::UpdaterEnded>());
    EXPECT_EQ(core->update.failure, "a message too long");
    EXPECT_FALSE(core->update.updater);
    // The core ends the process itself after the bad frame, and the wait after the kill collects
    // it so that it does not stay in the helper table.
    EXPECT_EQ(test_broker->log(), (std::vector<std::string> { "spawn", "kill", "wait" }));
    EXPECT_EQ(test_broker->running(), 0u);
}

TEST_F(UpdaterLink, TheCoresEndEndsTheUpdater)
{
    test_broker->state = std::string(INSTALLED);
    start();
    ASSERT_TRUE(core->update.updater);
    // finish takes the core over, leaving a moved-from object in the optional. The reset removes
    // it, so TearDown does not stop an updater through it, and the kill and wait below come from
    // finish alone.
    tc::finish(std::move(*core));
    core.reset();
    EXPECT_EQ(test_broker->log(), (std::vector<std::string> { "spawn", "kill", "wait" }));
    EXPECT_EQ(test_broker->running(), 0u);
}

TEST_F(UpdaterLink, TheVersionIsReportedHealthyOnceWhenShownInTime)
{
    test_broker->state = std::string(INSTALLED);
    start();
    const Instant started = g_clock;
    g_clock = started + 5s;
    ASSERT_TRUE(tc::on_interface(*core, ToCore { ToCore::FirstFrame {} }));
    // The report is due 2 s after the first frame: shown at 5 s, due at 7 s after the start.
    EXPECT_EQ(core->next_deadline(), started + 7s);
    g_clock = started + 7s;
    testing::internal::CaptureStderr();
    // The second tick comes at the same instant and must not report again; the captured output
    // covers both ticks.
    ASSERT_TRUE(core->tick());
    ASSERT_TRUE(core->tick());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: the version is healthy\n");
    EXPECT_TRUE(core->update.healthy_reported);
    auto log = test_broker->log();
    EXPECT_EQ(std::ranges::count(log, "healthy"), 1);

    // Shown first 31 s after the start: never in this run.
    tc::stop_updater(core->update);
    core.reset();
    start();
    g_clock += 31s;
    ASSERT_TRUE(tc::on_interface(*core, ToCore { ToCore::FirstFrame {} }));
    // An hour is far beyond the 2 s wait, so a report that was merely late would show up in this
    // tick.
    g_clock += 1h;
    ASSERT_TRUE(core->tick());
    EXPECT_FALSE(core->update.healthy_reported);
    log = test_broker->log();
    // The broker's log spans both runs, so the one entry is still that of the first.
    EXPECT_EQ(std::ranges::count(log, "healthy"), 1);
}

} // namespace

} // namespace updater_link_test
