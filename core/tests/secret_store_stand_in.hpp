// A secret store that keeps its user waiting, for the tests of the
// launcher and of the whole browser: a session bus of the test's own with
// the stand-in store on it (secret_service_peer), whose one item is locked
// and whose unlock prompt is answered late or never.
#pragma once

#include "brimtal_base/testing/sanitized.hpp"
#include "brimtal_base/testing/spawn.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace secret_store_stand_in {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A sanitizer build's programs start several times slower.
inline constexpr std::chrono::milliseconds WAIT = brimtal_base::testing::SANITIZED ? 60s : 20s;

inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Starts a program with exactly this environment, its standard output to
// `out` (the null device when empty).
inline pid_t start_process(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const fs::path& out = {})
{
    return brimtal_base::testing::spawn_process(
        arguments, environment, { .out = out.empty() ? fs::path("/dev/null") : out, .err = {} });
}

// Waits until `ready` holds, at most WAIT.
inline bool wait_until(const std::function<bool()>& ready)
{
    const auto until = std::chrono::steady_clock::now() + WAIT;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A session bus of the test's own (no service starts on it by itself) with
// the stand-in secret store on it, both ended with the object. Every call
// the store took is in its log.
class SecretStore {
public:
    SecretStore(const fs::path& root, const std::vector<std::string>& how)
        : m_socket(root / "bus")
        , m_log(root / "secret-store.log")
    {
        fs::remove(m_socket);
        fs::remove(m_log);
        const fs::path config = root / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << m_socket.native()
                              << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        m_daemon = start_process(
            { brimtal_base::testing::program_path("dbus-daemon"), "--nofork", "--config-file=" + config.native() },
            { "PATH=/usr/bin:/bin" });
        if (m_daemon < 0 || !wait_until([&] { return fs::exists(m_socket); })) return;
        const fs::path said = root / "secret-store.out";
        std::vector<std::string> arguments { BRIMTAL_SECRET_SERVICE_PEER, how.at(0), m_log.native() };
        arguments.insert(arguments.end(), how.begin() + 1, how.end());
        m_store = start_process(arguments, { "DBUS_SESSION_BUS_ADDRESS=" + address() }, said);
        m_ready = m_store > 0 && wait_until([&] { return slurp(said).starts_with("ready\n"); });
    }
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;
    ~SecretStore()
    {
        for (const pid_t pid : { m_store, m_daemon })
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
    }

    [[nodiscard]] bool ready() const { return m_ready; }
    // The user answers the prompt (the signal mode): the store is unlocked.
    [[nodiscard]] bool unlock() const { return m_store > 0 && ::kill(m_store, SIGUSR1) == 0; }
    [[nodiscard]] std::string address() const { return "unix:path=" + m_socket.native(); }
    // The methods the store was called with, a line each.
    [[nodiscard]] std::string calls() const { return slurp(m_log); }

private:
    fs::path m_socket;
    fs::path m_log;
    pid_t m_daemon = -1;
    pid_t m_store = -1;
    bool m_ready = false;
};

} // namespace secret_store_stand_in
