// A core for tests: its interface outbox on a pipe the test reads, a fake
// monotonic clock, and a broker served in the test that starts the run's
// stand-in children and keeps a log of what it was asked.
#pragma once

#include "confine/tests/link_fixture.hpp"
#include "core/trusted_core/core.hpp"
#include "protocol/interface/to_interface.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace core_run_testing {

using namespace std::chrono_literals;
using namespace brimtal::trusted_core;
using confine::broker::wire::Program;
using confine::broker::wire::Reply;
using confine::broker::wire::Request;
using confine::testing::Answer;
using confine::testing::OwnedFd;
using protocol::interface::to_interface::ToInterface;

// The fake monotonic clock of the core under test.
inline Instant fake_time = Instant {} + std::chrono::hours(1000);
inline Instant fake_now()
{
    return fake_time;
}

// Starts the run's stand-in children and logs "spawn", "kill" and "wait"
// requests with the child's label ("decoder 7", "fetcher ADDRESS", "sound").
struct TestBroker {
    struct Child {
        pid_t pid = -1;
        std::string label;
    };
    std::mutex mutex;
    std::map<std::uint32_t, Child> table;
    std::vector<std::string> log;
    std::uint32_t next_id = 1;
    std::string sound_part = "quiet";
    std::string interface_part = "close";

    std::vector<std::string> taken_log()
    {
        std::lock_guard lock(mutex);
        return std::exchange(log, {});
    }

    Answer operator()(const Request& request)
    {
        std::lock_guard lock(mutex);
        if (auto* spawn = std::get_if<Request::Spawn>(&request.value)) return start(*spawn);
        if (auto* kill = std::get_if<Request::Kill>(&request.value)) {
            if (!table.contains(kill->helper)) return { Reply { Reply::Refused { "no such helper" } }, {} };
            Child& child = table[kill->helper];
            // A sound helper told to quit gets a moment to do it by itself.
            if (child.label == "sound") {
                if (const int status = ended_by_itself(child.pid); status >= 0) {
                    log.push_back(status == 0 ? "sound quit by itself" : "sound ended by itself");
                    child.pid = -1;
                }
            }
            if (child.pid > 0) ::kill(child.pid, SIGKILL);
            log.push_back("kill " + child.label);
            return { Reply { Reply::Done {} }, {} };
        }
        if (auto* wait = std::get_if<Request::Wait>(&request.value)) {
            if (!table.contains(wait->helper)) return { Reply { Reply::Refused { "no such helper" } }, {} };
            Child child = table[wait->helper];
            int status = 0;
            if (child.pid > 0) ::waitpid(child.pid, &status, 0);
            table.erase(wait->helper);
            log.push_back("wait " + child.label);
            return { Reply { Reply::Exited { { true, "ended" } } }, {} };
        }
        return { Reply { Reply::Refused { "not served here" } }, {} };
    }

    // The exit status of a child that ends within 2 s, else -1.
    static int ended_by_itself(pid_t pid)
    {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    Answer start(const Request::Spawn& spawn)
    {
        std::string role;
        std::string label;
        switch (spawn.program) {
        case Program::Decoder:
            role = "decoder";
            label = "decoder " + (spawn.arguments.size() > 1 ? spawn.arguments[1] : std::string());
            break;
        case Program::Fetcher:
            role = "fetcher";
            label = "fetcher " + (spawn.arguments.empty() ? std::string() : spawn.arguments[0]);
            break;
        case Program::Interface:
            role = "interface:" + interface_part;
            label = "interface";
            break;
        case Program::SoundHelper:
            role = "sound:" + sound_part;
            label = "sound";
            break;
        case Program::PhoneKeyboard:
        case Program::Updater:
            return { Reply { Reply::Refused { "not served here" } }, {} };
        }
        auto child = confine::testing::spawn_piped({ BRIMTAL_RUN_PEER, role }, {});
        if (child.pid < 0) return { Reply { Reply::Refused { "spawn failed" } }, {} };
        const std::uint32_t id = next_id++;
        table[id] = { child.pid, label };
        log.push_back("spawn " + label);
        std::vector<OwnedFd> fds;
        fds.push_back(std::move(child.input));
        fds.push_back(std::move(child.output));
        return { Reply { Reply::Spawned { id, "test confinement" } }, std::move(fds) };
    }
};

// Reads the interface's messages until its pipe ends.
inline std::vector<ToInterface> read_all(int fd)
{
    std::vector<ToInterface> messages;
    protocol::io::FdSource source(fd);
    while (true) {
        auto message = protocol::interface::to_interface::read_from_core(source);
        if (!message || !*message) return messages;
        messages.push_back(std::move(**message));
    }
}

inline std::vector<std::string> kinds(const std::vector<ToInterface>& messages)
{
    std::vector<std::string> names;
    for (const ToInterface& message : messages)
        names.emplace_back(protocol::interface::to_interface::KINDS[message.value.index()].name);
    return names;
}

class CoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        auto link = confine::testing::socket_pair();
        server.emplace(std::move(link.b), [this](const Request& r) { return broker_script(r); });
        broker = *Broker::from_descriptor(link.a.get());
        auto pipe = confine::testing::pipe_pair();
        interface_end = std::move(pipe.a);
        fake_time = Instant {} + std::chrono::hours(1000);
        core.emplace(Core::make(brimtal::session::Session {}, {}, brimtal::settings::Settings {}, std::nullopt,
            *events.sender, brimtal::outbox::open(pipe.b.release()), broker, &fake_now));
    }
    void TearDown() override
    {
        if (core) finish(std::move(*core));
        core.reset();
        broker.reset();
    }

    // Ends the core and gives what the interface was sent.
    std::vector<ToInterface> finished()
    {
        finish(std::move(*core));
        core.reset();
        return read_all(interface_end.get());
    }
    // Drops the interface outbox and gives what it held; the core can no
    // longer be finished.
    std::vector<ToInterface> sent_so_far()
    {
        core->interface_outbox.reset();
        auto messages = read_all(interface_end.get());
        core->interface_outbox = brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        return messages;
    }

    TestBroker broker_script;
    std::optional<confine::testing::ScriptedServer> server;
    std::shared_ptr<Broker> broker;
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
    OwnedFd interface_end;
    std::optional<Core> core;
};

} // namespace core_run_testing
