// The harness's processes and their lines: the launcher started with its
// standard error read line by line, the process table searched for what it
// started, and a sound server of the test's own. The X server, the window
// and its pictures are in browser_run_window.cpp.
#include "core/testing/browser_run.hpp"

#include "brimtal_base/testing/spawn.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace browser_run {

using brimtal_base::testing::c_strings;

namespace {

using namespace std::chrono_literals;

// The text of one /proc file of a process, or nothing when the process has
// gone: reading a file of a process that ends midway fails with ESRCH.
std::string proc_file(pid_t pid, const char* name)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) text.clear();
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

char state_of(pid_t pid)
{
    const std::string stat = proc_file(pid, "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

// Adds to `out` the processes that the threads of `pid` started and that
// are still its children: each thread keeps its own list, which
// /proc/PID/task/TID/children gives. Nothing when the process has gone.
void add_children(pid_t pid, std::vector<pid_t>& out)
{
    std::error_code failed;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
        const std::string text = proc_file(pid, ("task/" + task.path().filename().native() + "/children").c_str());
        const char* at = text.data();
        const char* const end = at + text.size();
        while (at < end) {
            pid_t child = 0;
            const auto [next, error] = std::from_chars(at, end, child);
            if (error == std::errc()) out.push_back(child);
            at = next + 1;
        }
    }
}

} // namespace

Browser::Browser(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const std::filesystem::path& log)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv_text { program.native() };
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    for (const auto& a : argv_text)
        m_command += a + ' ';
    auto argv = c_strings(argv_text);
    auto envp = c_strings(environment);
    m_started = Clock::now();
    const int failed = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (failed != 0) {
        m_pid = -1;
        ::close(fds[0]);
        return;
    }
    m_reader = std::thread([this, fd = fds[0], log] { read_errors(fd, log); });
}

Browser::~Browser()
{
    if (m_pid > 0 && !m_status) {
        // A test that failed half-way: end everything the launcher started.
        for (pid_t child : descendants())
            ::kill(child, SIGKILL);
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_reader.joinable()) m_reader.join();
}

namespace {

// What this browser's programs begin each of their lines with.
constexpr std::array<std::string_view, 5> OWN_PREFIXES {
    "brimtal: ", "brimtal-interface: ", "brimtal-decoder: ", "brimtal-sound: ", "brimtal-sandbox: "
};

// Where a line of one of the programs starts after the start of `line`, or
// npos. The programs write each line at once, but a system library in one
// of them (ALSA, say) may write its line in pieces, and another program's
// line can come between them on the shared standard error.
std::size_t own_line_within(std::string_view line)
{
    for (const std::string_view prefix : OWN_PREFIXES)
        if (line.starts_with(prefix)) return std::string_view::npos;
    std::size_t first = std::string_view::npos;
    for (const std::string_view prefix : OWN_PREFIXES)
        first = std::min(first, line.find(prefix));
    return first;
}

} // namespace

void Browser::read_errors(int fd, std::filesystem::path log)
{
    std::ofstream out(log);
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const auto now = Clock::now() - m_started;
        pending.append(buffer, static_cast<std::size_t>(n));
        out.write(buffer, n);
        out.flush();
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::lock_guard lock(m_mutex);
            const std::string_view line = std::string_view(pending).substr(0, end);
            if (const std::size_t own = own_line_within(line); own != std::string_view::npos) {
                m_lines.push_back({ now, std::string(line.substr(0, own)), m_lines.size() });
                m_lines.push_back({ now, std::string(line.substr(own)), m_lines.size() });
            } else {
                m_lines.push_back({ now, std::string(line), m_lines.size() });
            }
            pending.erase(0, end + 1);
        }
    }
    ::close(fd);
    if (!pending.empty()) {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back({ Clock::now() - m_started, pending, m_lines.size() });
    }
}

std::optional<Line> Browser::wait_for(
    const std::function<bool(std::string_view)>& wanted, std::chrono::milliseconds wait, std::size_t from)
{
    const auto until = Clock::now() + wait;
    std::size_t looked = from;
    while (true) {
        {
            const std::lock_guard lock(m_mutex);
            for (; looked < m_lines.size(); ++looked)
                if (wanted(m_lines[looked].text)) return m_lines[looked];
        }
        if (Clock::now() >= until) return std::nullopt;
        (void)descendants();
        std::this_thread::sleep_for(5ms);
    }
}

std::vector<Line> Browser::lines() const
{
    const std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string Browser::all_text() const
{
    std::string out;
    for (const auto& line : lines())
        out += line.text + "\n";
    return out;
}

const std::vector<pid_t>& Browser::descendants()
{
    if (m_pid <= 0 || m_status) return m_seen;
    // Down from the launcher: its children, theirs, and the children of
    // every process seen before (a process keeps the children it started
    // while it runs). Only the launcher's own processes are read, not the
    // whole process table: a test looks many times a second, and on a
    // shared machine the table holds hundreds of processes.
    std::vector<pid_t> parents { m_pid };
    parents.insert(parents.end(), m_seen.begin(), m_seen.end());
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        children.clear();
        add_children(parents[i], children);
        for (pid_t p : children) {
            if (p == m_pid || std::ranges::find(m_seen, p) != m_seen.end()) continue;
            m_seen.push_back(p);
            m_seen_commands.push_back(command_of(p));
            parents.push_back(p);
        }
    }
    return m_seen;
}

std::string Browser::command_seen(pid_t pid) const
{
    const auto found = std::ranges::find(m_seen, pid);
    return found == m_seen.end() ? std::string()
                                 : m_seen_commands[static_cast<std::size_t>(found - m_seen.begin())];
}

std::optional<int> Browser::wait_exit(std::chrono::milliseconds wait)
{
    if (m_status) return m_status;
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (m_reader.joinable()) m_reader.join();
            return m_status;
        }
        (void)descendants();
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

bool is_running(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    const char state = state_of(pid);
    return state != 0 && state != 'Z';
}

std::string command_of(pid_t pid)
{
    std::string text = proc_file(pid, "cmdline");
    std::ranges::replace(text, '\0', ' ');
    return text;
}

std::string status_field(pid_t pid, std::string_view field)
{
    std::istringstream in(proc_file(pid, "status"));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            std::string value = line.substr(field.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return {};
}

namespace {

// Starts a program found on PATH with the environment, its standard
// output and error to files (the null device when empty); -1 when it
// cannot start.
pid_t start_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const std::filesystem::path& out, const std::filesystem::path& err)
{
    auto argv = c_strings(arguments);
    auto envp = c_strings(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, 1, out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(
        &actions, 2, err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Ends the process (SIGTERM, then SIGKILL after two seconds) and waits for it.
void end_process(pid_t pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

std::string variable(const std::vector<std::string>& environment, std::string_view name)
{
    for (const auto& entry : environment)
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    return {};
}

} // namespace

std::optional<SoundServer> SoundServer::start(
    const std::vector<std::string>& environment, const std::filesystem::path& log, std::string& why_not)
{
    const std::string config = variable(environment, "XDG_CONFIG_HOME");
    if (config.empty() || variable(environment, "XDG_RUNTIME_DIR").empty()) {
        why_not = "no XDG_RUNTIME_DIR or XDG_CONFIG_HOME for the sound server";
        return std::nullopt;
    }
    // The clients (pactl, parec, the sound helper) never start a server of
    // their own.
    std::filesystem::create_directories(std::filesystem::path(config) / "pulse");
    std::ofstream(std::filesystem::path(config) / "pulse" / "client.conf") << "autospawn = no\n";
    SoundServer server;
    server.m_environment = environment;
    server.m_pid = start_program({ "pulseaudio", "--daemonize=no", "-n", "--system=no", "--exit-idle-time=-1",
                                     "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                                     "--load=module-null-sink sink_name=brimtal_test rate=48000 channels=2",
                                     "--load=module-native-protocol-unix" },
        environment, {}, log);
    if (server.m_pid <= 0) {
        why_not = "pulseaudio is not installed";
        return std::nullopt;
    }
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
        int status = 0;
        if (::waitpid(server.m_pid, &status, WNOHANG) == server.m_pid) {
            server.m_pid = -1;
            why_not = "pulseaudio ended at start (see " + log.native() + ")";
            return std::nullopt;
        }
        if (server.pactl({ "info" })) return server;
        std::this_thread::sleep_for(50ms);
    }
    why_not = "pulseaudio never answered (see " + log.native() + ")";
    return std::nullopt;
}

bool SoundServer::restart(const std::filesystem::path& log, std::string& why_not)
{
    end_process(std::exchange(m_recorder, -1));
    end_process(std::exchange(m_pid, -1));
    auto again = start(m_environment, log, why_not);
    if (!again) return false;
    m_pid = std::exchange(again->m_pid, -1);
    return true;
}

SoundServer::SoundServer(SoundServer&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_recorder(std::exchange(other.m_recorder, -1))
    , m_environment(std::move(other.m_environment))
    , m_file(std::move(other.m_file))
{
}

SoundServer::~SoundServer()
{
    end_process(m_recorder);
    end_process(m_pid);
}

void SoundServer::pause() const
{
    if (m_pid > 0) ::kill(m_pid, SIGSTOP);
}

void SoundServer::resume() const
{
    if (m_pid > 0) ::kill(m_pid, SIGCONT);
}

std::optional<std::string> SoundServer::pactl(const std::vector<std::string>& arguments) const
{
    char name[] = "/tmp/brimtal-pactl-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    std::vector<std::string> argv { "pactl" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = start_program(argv, m_environment, name, {});
    int status = -1;
    if (pid > 0) ::waitpid(pid, &status, 0);
    std::ifstream in(name);
    std::string out { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    ::unlink(name);
    if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

bool SoundServer::record(const std::filesystem::path& file)
{
    end_process(m_recorder);
    m_file = file;
    m_recorder = start_program({ "parec", "--device=brimtal_test.monitor", "--raw", "--format=s16le",
                                   "--rate=" + std::to_string(RATE_HZ), "--channels=1", "--latency-msec=20" },
        m_environment, file, {});
    return m_recorder > 0;
}

namespace {

// The whole samples a recording's file holds.
std::vector<std::int16_t> samples_of(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(bytes[2 * i]) | (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

} // namespace

std::vector<std::int16_t> SoundServer::wait_recorded(
    const std::function<bool(std::span<const std::int16_t>)>& enough, std::chrono::milliseconds wait) const
{
    const auto until = Clock::now() + wait;
    while (true) {
        std::vector<std::int16_t> samples = samples_of(m_file);
        if (enough(samples) || Clock::now() >= until) return samples;
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<std::int16_t> SoundServer::stop_recording()
{
    end_process(std::exchange(m_recorder, -1));
    return samples_of(m_file);
}

} // namespace browser_run
