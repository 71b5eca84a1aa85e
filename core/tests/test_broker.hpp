// A broker of the test's own for a core under test: the link the core's
// client talks over, served by a thread of the test with a script, and the
// table of helper processes such a script starts for the core, each on two
// pipes and known by the id the core is given.
#pragma once

#include "confine/broker/client.hpp"
#include "confine/tests/link_fixture.hpp"

#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace core_testing {

using confine::broker::wire::Reply;
using confine::testing::Answer;

// The core's client on one end of a socket pair, the script answering on
// the other from the server's own thread.
struct BrokerLink {
    std::optional<confine::testing::ScriptedServer> server;
    std::shared_ptr<confine::broker::client::Broker> broker;

    // A new link served by `script`; the last one is ended first.
    void serve(confine::testing::ScriptedServer::Script script)
    {
        end();
        auto pair = confine::testing::socket_pair();
        server.emplace(std::move(pair.b), std::move(script));
        broker = *confine::broker::client::Broker::from_descriptor(pair.a.get());
    }

    // The client first: its closed end lets the server's thread finish.
    void end()
    {
        broker.reset();
        server.reset();
    }
};

inline Answer refused(std::string text)
{
    return { Reply { Reply::Refused { std::move(text) } }, {} };
}

// The helpers a test broker started, by id from 1. Those still running when
// the table goes are killed and waited for. The owner serialises the calls.
class HelperTable {
public:
    HelperTable() = default;
    HelperTable(const HelperTable&) = delete;
    HelperTable& operator=(const HelperTable&) = delete;
    ~HelperTable()
    {
        for (const auto& [id, pid] : m_table) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts `arguments[0]` with the arguments and environment given, its
    // standard input and output on pipes whose other ends go to the core.
    Answer spawn(std::vector<std::string> arguments, std::vector<std::string> environment)
    {
        auto child = confine::testing::spawn_piped(arguments, environment);
        if (child.pid < 0) return refused("spawn failed");
        const std::uint32_t id = m_next_id++;
        m_table[id] = child.pid;
        std::vector<confine::testing::OwnedFd> fds;
        fds.push_back(std::move(child.input));
        fds.push_back(std::move(child.output));
        return { Reply { Reply::Spawned { id, "test confinement" } }, std::move(fds) };
    }

    // False for an id that names no running helper.
    bool kill(std::uint32_t helper)
    {
        const auto found = m_table.find(helper);
        if (found == m_table.end()) return false;
        ::kill(found->second, SIGKILL);
        return true;
    }

    // The helper's wait status once it has ended; none for an unknown id.
    std::optional<int> wait(std::uint32_t helper)
    {
        const auto found = m_table.find(helper);
        if (found == m_table.end()) return std::nullopt;
        int status = 0;
        ::waitpid(found->second, &status, 0);
        m_table.erase(found);
        return status;
    }

    [[nodiscard]] std::size_t running() const { return m_table.size(); }

private:
    std::map<std::uint32_t, pid_t> m_table;
    std::uint32_t m_next_id = 1;
};

} // namespace core_testing
