// The sandbox runner as a process: a probe program started through spawn
// under each role tries what its role forbids and allows.
#include "brimtal_base/try.hpp"
#include "confine/broker/server.hpp"
#include "confine/environment.hpp"
#include "confine/sandbox/landlock.hpp"
#include "confine/spawn.hpp"
#include "link_fixture.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace confine::spawn {
namespace sandbox_test {
namespace {

using testing::OwnedFd;

const std::string BINARIES = BRIMTAL_TEST_BINARY_DIR;
const std::string RUNNER = BRIMTAL_SANDBOX_RUNNER;
const std::string RUNNER_WITHOUT_LANDLOCK = BRIMTAL_SANDBOX_RUNNER_WITHOUT_LANDLOCK;
const std::string PROBE = BRIMTAL_CONFINE_PROBE;
const std::string SOUND_PROGRAM = BRIMTAL_SOUND_PROGRAM;

std::string read_all(int fd)
{
    std::string out;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

Spawn for_role(role::Role role, std::optional<std::string> writable = std::nullopt)
{
    Spawn spawn;
    spawn.program = PROBE;
    spawn.role = role;
    spawn.writable = std::move(writable);
    return spawn;
}

struct ProbeRun {
    role::Report report; // what spawn said the runner applies
    std::map<std::string, std::string> results;
    int status = 0;

    // What the probe said of one trial; one it said nothing of (it never
    // ran, or ended early) fails the test.
    std::string result(const std::string& trial) const
    {
        const auto found = results.find(trial);
        if (found != results.end()) return found->second;
        ADD_FAILURE() << "the probe said nothing of " << trial;
        return "(nothing)";
    }
};

ProbeRun run_probe(Spawn spawn, std::vector<std::string> trials)
{
    spawn.program = PROBE;
    spawn.arguments = std::move(trials);
    auto started = confine::spawn::spawn(spawn, RUNNER);
    EXPECT_TRUE(started) << started.error().display();
    if (!started) return {};
    started->child.stdin_fd.reset();
    const std::string output = read_all(started->child.stdout_fd.get());
    ProbeRun run { started->report, {}, wait_for(started->child.pid) };
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        const auto colon = line.rfind(": ");
        run.results[line.substr(0, colon)] = line.substr(colon + 2);
        start = end + 1;
    }
    return run;
}

// A fresh folder under the test's temporary folder.
std::string new_folder(const std::string& name)
{
    std::string path = ::testing::TempDir() + "confine-" + name + "-XXXXXX";
    EXPECT_NE(::mkdtemp(path.data()), nullptr);
    return path;
}

void write_file(const std::string& path)
{
    std::ofstream(path) << "secret";
}

// A TCP listener on the loopback address.
struct Listener {
    OwnedFd fd;
    std::uint16_t port = 0;
};

Listener listen_tcp()
{
    Listener l { OwnedFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) };
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(l.fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(l.fd.get(), 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(l.fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    l.port = ntohs(address.sin_port);
    return l;
}

std::string tcp(const Listener& l)
{
    return "tcp:" + std::to_string(l.port);
}

// How the kernel, Landlock or the filter says no.
bool refused(std::string_view result)
{
    return result == "EACCES" || result == "EPERM" || result == "ENOSYS";
}

// Refused, or not there in the role's own namespaces: a path outside its
// view, a read-only view, a socket of another network namespace, a SysV
// object of another IPC namespace.
bool refused_or_hidden(std::string_view result)
{
    return refused(result) || result == "ENOENT" || result == "EROFS" || result == "ECONNREFUSED"
        || result == "EINVAL" || result == "EAFNOSUPPORT";
}

bool in_namespaces(const role::Report& report)
{
    return std::ranges::find(report.measures, "namespaces") != report.measures.end();
}

// One row of the role-by-trial table: a name, then a cell per trial.
template <typename Trials, typename Cell>
std::string fmt_row(std::string_view name, const Trials& trials, Cell cell)
{
    std::string row(name);
    row.resize(10, ' ');
    for (const auto& t : trials) {
        std::string text = cell(t);
        text.resize(std::max<std::size_t>(std::string_view(t.name).size(), 4) + 2, ' ');
        row += text;
    }
    return row + "\n";
}

// A file of /etc that the role reads when its user is not root; as root
// only when its program reads it (`read_as_root`), and else out of its
// view or refused.
void expect_system_file(const ProbeRun& run, const std::string& path, bool read_as_root)
{
    const std::string result = run.result("read:" + path);
    if (::geteuid() != 0 || read_as_root) {
        EXPECT_EQ(result, "ok") << path;
    } else if (sandbox::landlock::abi() >= 1 || in_namespaces(run.report)) {
        EXPECT_TRUE(refused_or_hidden(result)) << path << ": " << result;
    }
}

class Sandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A checkout in a folder closed to the user the tests run as (a
        // clone in /root, run unprivileged) leaves the programs they start
        // out of its reach.
        for (const std::string& program : { RUNNER, PROBE, SOUND_PROGRAM })
            if (::access(program.c_str(), X_OK) != 0)
                GTEST_SKIP() << "user " << ::getuid() << " cannot run " << program << " ("
                             << std::strerror(errno) << "): the checkout lies in a folder closed to it";
        abi = sandbox::landlock::abi();
        // Like the launcher: writes to a closed pipe are errors here.
        std::signal(SIGPIPE, SIG_IGN);
        home = new_folder("home");
        write_file(home + "/secret");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        ::unsetenv("TMPDIR");
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    int abi = 0;
    std::string home;
};

TEST_F(Sandbox, ADecoderIsShutIn)
{
    auto listener = listen_tcp();
    const ProbeRun run = run_probe(for_role({ role::Kind::Decoder }),
        { "report", "read:" + home + "/secret", "read:/etc/passwd", "write:/dev/null",
            "read:/usr/lib/os-release", tcp(listener), "udp", "nnp", "fds", "signal-parent", "sigpipe" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    EXPECT_EQ(run.result("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.result("write:/dev/null"), "ok");
    EXPECT_EQ(run.result("nnp"), "1");
    EXPECT_EQ(run.result("fds"), "0,1,2");
    EXPECT_TRUE(refused(run.result("udp")));
    EXPECT_EQ(run.result("sigpipe"), "default");
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock; the file and network trials need it";
    EXPECT_TRUE(refused_or_hidden(run.result("read:" + home + "/secret")));
    EXPECT_TRUE(refused_or_hidden(run.result("read:/etc/passwd")));
    EXPECT_EQ(run.result("read:/usr/lib/os-release"), "ok");
    if (abi < 4) GTEST_SKIP() << "Landlock ABI " << abi << " has no TCP rules";
    EXPECT_TRUE(refused(run.result(tcp(listener))));
    if (abi < 6) GTEST_SKIP() << "Landlock ABI " << abi << " has no signal scoping";
    EXPECT_EQ(run.result("signal-parent"), "EPERM");
}

TEST_F(Sandbox, TheCoreWritesOnlyItsFolder)
{
    const std::string settings = new_folder("settings");
    const std::string elsewhere = new_folder("elsewhere");
    const ProbeRun run = run_probe(for_role({ role::Kind::TrustedCore }, settings),
        { "report", "commit:" + settings, "commit:" + elsewhere, "write:" + elsewhere + "/x", "udp" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.result("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.result("commit:" + settings), "ok");
    std::ifstream committed(settings + "/state");
    std::string text;
    committed >> text;
    EXPECT_EQ(text, "state");
    EXPECT_TRUE(refused(run.result("udp")));
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock";
    EXPECT_TRUE(refused_or_hidden(run.result("commit:" + elsewhere)));
    EXPECT_TRUE(refused_or_hidden(run.result("write:" + elsewhere + "/x")));
}

TEST_F(Sandbox, TheUpdaterReachesItsPortOnly)
{
    auto own = listen_tcp();
    auto other = listen_tcp();
    const std::string staging = new_folder("staging");
    const ProbeRun run = run_probe(for_role({ role::Kind::Updater, own.port }, staging),
        { "report", tcp(own), tcp(other), "commit:" + staging });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.result("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.result(tcp(own)), "ok");
    EXPECT_EQ(run.result("commit:" + staging), "ok");
    if (abi < 4) GTEST_SKIP() << "Landlock ABI " << abi << " has no TCP rules";
    EXPECT_EQ(run.result(tcp(other)), "EACCES");
}

TEST_F(Sandbox, ANetworkHelperReachesAnyPort)
{
    auto one = listen_tcp();
    auto two = listen_tcp();
    const ProbeRun run
        = run_probe(for_role({ role::Kind::Network }), { "report", tcp(one), tcp(two), "udp" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.result("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.result(tcp(one)), "ok");
    EXPECT_EQ(run.result(tcp(two)), "ok");
    EXPECT_EQ(run.result("udp"), "ok");
}

TEST_F(Sandbox, TheInterfaceReadsItsOwnTemporaryFolderAlone)
{
    // Without a runtime folder, the private folder is made in TMPDIR; what
    // other users leave in TMPDIR itself stays out of reach. In namespaces
    // of its own the folder is a private one that only the role sees.
    const std::string temporary = new_folder("tmp");
    write_file(temporary + "/shared");
    ::setenv("TMPDIR", temporary.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    Spawn spawn = for_role({ role::Kind::Interface });
    spawn.environment = environment::environment(spawn.role);
    const std::string own = MUST(user_folder(UserFolder::Temp)) + "/interface";
    EXPECT_EQ(own, temporary + "/brimtal-" + std::to_string(::geteuid()) + "/interface");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    write_file(own + "/present");
    const ProbeRun run = run_probe(spawn,
        { "report", "env:TMPDIR", "list:" + own, "read:" + own + "/present", "write:" + own + "/new",
            "read:" + temporary + "/shared", "read:/etc/passwd", "read:/etc/fonts/fonts.conf", "udp" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.result("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.result("env:TMPDIR"), own);
    EXPECT_EQ(run.result("list:" + own), "ok");
    EXPECT_EQ(run.result("read:" + own + "/present"), in_namespaces(run.report) ? "ENOENT" : "ok");
    // The system's files; root's role, which would read every file root
    // owns, only those of /etc its program reads.
    expect_system_file(run, "/etc/passwd", false);
    expect_system_file(run, "/etc/fonts/fonts.conf", true);
    EXPECT_TRUE(refused(run.result("udp")));
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock";
    EXPECT_EQ(run.result("write:" + own + "/new"), "EACCES");
    EXPECT_TRUE(refused_or_hidden(run.result("read:" + temporary + "/shared")));
}

TEST_F(Sandbox, TheInterfaceReadsTheSystemsFontCache)
{
    const std::string tag = "/var/cache/fontconfig/CACHEDIR.TAG";
    if (!std::filesystem::exists(tag)) GTEST_SKIP() << "this system keeps no font cache at " << tag;
    const ProbeRun run = run_probe(for_role({ role::Kind::Interface }), { "read:" + tag });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.result("read:" + tag), "ok");
}

TEST_F(Sandbox, TheSoundHelperHasNoNetwork)
{
    const ProbeRun run
        = run_probe(for_role({ role::Kind::SoundHelper }), { "report", "udp", "read:/etc/passwd" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.result("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_TRUE(refused(run.result("udp")));
    expect_system_file(run, "/etc/passwd", false);
}

// In its own user namespace a role runs so many threads and no more: the
// decoder 16 tasks, itself included.
TEST_F(Sandbox, ADecoderRunsFewThreads)
{
    const ProbeRun run = run_probe(for_role({ role::Kind::Decoder }), { "threads:8", "threads:40" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    const auto& m = run.report.measures;
    if (std::ranges::find(m, "thread limit") == m.end())
        GTEST_SKIP() << "no limit here: it needs a user namespace, and the kernel never holds root to it";
    EXPECT_EQ(run.result("threads:8"), "ok");
    EXPECT_EQ(run.result("threads:40"), "EAGAIN after 15");
}

TEST_F(Sandbox, TheReportNamesWhatThisKernelGets)
{
    const auto started = MUST(confine::spawn::spawn(for_role({ role::Kind::Decoder }), RUNNER));
    const auto& m = started.report.measures;
    EXPECT_EQ(std::ranges::find(m, "landlock") != m.end(), abi >= 1);
    EXPECT_EQ(std::ranges::find(m, "landlock network") != m.end(), abi >= 4);
    EXPECT_EQ(std::ranges::find(m, "landlock scoping") != m.end(), abi >= 6);
    EXPECT_NE(std::ranges::find(m, "no new privileges"), m.end());
    EXPECT_NE(std::ranges::find(m, "system call allow-list"), m.end());
    EXPECT_EQ(std::ranges::find(m, "sandbox-exec"), m.end());
    wait_for(started.child.pid);
}

TEST_F(Sandbox, StartsLeaveNoDescriptorsBehind)
{
    const int open_before = testing::open_descriptor_count();
    {
        auto started = MUST(confine::spawn::spawn(for_role({ role::Kind::Decoder }), RUNNER));
        // The launcher holds exactly the two ends it keeps.
        EXPECT_EQ(testing::open_descriptor_count(), open_before + 2);
        EXPECT_NE(::fcntl(started.child.stdin_fd.get(), F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_NE(::fcntl(started.child.stdout_fd.get(), F_GETFD) & FD_CLOEXEC, 0);
        wait_for(started.child.pid);
    }
    // A runner that is not there: the system's error, and nothing left open.
    auto missing = confine::spawn::spawn(for_role({ role::Kind::Decoder }), BINARIES + "/no-such-runner");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), error::Error::system(ENOENT));
    EXPECT_EQ(testing::open_descriptor_count(), open_before);
}

// A program that is not there, or cannot be run, is refused before the
// runner starts: the runner could only end at once, which its parent would
// take for a helper that crashed.
TEST_F(Sandbox, AProgramThatCannotRunIsRefusedWithoutARunner)
{
    const std::string folder = ::testing::TempDir() + "/sandbox-not-runnable-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string plain = folder + "/plain";
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    const struct {
        std::string program;
        std::string words;
    } cases[] = {
        { folder + "/brimtal-fetcher", folder + "/brimtal-fetcher: No such file or directory" },
        { folder, folder + ": Permission denied" },
        // Root may read any file but runs only those with an execute bit.
        { plain, plain + ": Permission denied" },
    };
    const int open_before = testing::open_descriptor_count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Spawn spawn = for_role({ role::Kind::Network });
        spawn.program = c.program;
        const auto started = confine::spawn::spawn(spawn, RUNNER);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().display(), c.words);
        EXPECT_EQ(testing::open_descriptor_count(), open_before);
    }
    std::filesystem::remove_all(folder);
}

// A listener of the test's own: a Unix socket with a path, or one in the
// abstract space (its name without the leading zero byte).
OwnedFd listen_unix(const std::string& name, bool abstract)
{
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size());
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0) << name;
    EXPECT_EQ(::listen(fd.get(), 8), 0);
    return fd;
}

OwnedFd bind_udp(std::uint16_t& port)
{
    OwnedFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A process outside every role, to signal and trace.
struct Bystander {
    pid_t pid = -1;
    Bystander()
    {
        char sleep_path[] = "/bin/sleep";
        char seconds[] = "60";
        char* argv[] = { sleep_path, seconds, nullptr };
        char* envp[] = { nullptr };
        EXPECT_EQ(::posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, envp), 0);
    }
    ~Bystander()
    {
        ::kill(pid, SIGKILL);
        wait_for(pid);
    }
    Bystander(const Bystander&) = delete;
    Bystander& operator=(const Bystander&) = delete;
};

// Another process of the user, on which the roles try calls that would
// change it.
struct Victim : Bystander {
    rlimit files {};
    int nice = 0;
    int policy = 0;
    int own_nice = 0;
    Victim()
    {
        own_nice = ::getpriority(PRIO_PROCESS, 0);
        ::prlimit(pid, RLIMIT_NOFILE, nullptr, &files);
        errno = 0;
        nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
        policy = ::sched_getscheduler(pid);
    }
    [[nodiscard]] bool unharmed() const
    {
        rlimit now {};
        if (::kill(pid, 0) != 0 || ::prlimit(pid, RLIMIT_NOFILE, nullptr, &now) != 0) return false;
        return now.rlim_cur == files.rlim_cur && now.rlim_max == files.rlim_max
            && ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid)) == nice
            && ::sched_getscheduler(pid) == policy
            && ::getpriority(PRIO_PROCESS, 0) == own_nice; // the test, one of "every process of the user"
    }
};

// A terminal of the test's own: a pseudo-terminal's far side.
struct Terminal {
    OwnedFd master { ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC) };
    std::string path;
    Terminal()
    {
        EXPECT_TRUE(master.is_open());
        EXPECT_EQ(::grantpt(master.get()), 0);
        EXPECT_EQ(::unlockpt(master.get()), 0);
        path = ::ptsname(master.get());
    }
};

// A SysV shared-memory segment of the test's own.
struct Segment {
    int id = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    Segment() { EXPECT_GE(id, 0); }
    ~Segment() { ::shmctl(id, IPC_RMID, nullptr); }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
};

// A display's socket where X clients look for it, listened on by the test.
struct Display {
    std::string name;
    std::string socket;
    OwnedFd fd;
    Display()
    {
        ::mkdir("/tmp/.X11-unix", 01777);
        const int number = 900 + static_cast<int>(::getpid() % 90);
        name = ":" + std::to_string(number);
        socket = "/tmp/.X11-unix/X" + std::to_string(number);
        ::unlink(socket.c_str());
        fd = listen_unix(socket, false);
    }
    ~Display() { ::unlink(socket.c_str()); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
};

// Every way out, tried under each role's own start as the launcher makes
// it (the broker's spawn, or the core's), with the probe in the program's
// place. A trial's expectation: refused, or let through because the role's
// program needs it (or Landlock cannot tell it apart from what it needs).
// The start of each of the six roles as the broker makes it: the helpers
// through the broker's own services (the updater given `staging`), the
// core with the folder `settings`.
struct RoleSpawn {
    const char* name;
    Spawn spawn;
};
std::vector<RoleSpawn> role_spawns(const std::string& settings, const broker::server::Staging& staging)
{
    using broker::wire::Program;
    broker::server::Services services;
    services.environment = [](role::Role r) { return environment::environment(r); };
    services.staging = [&](std::span<const std::string>) {
        return std::expected<broker::server::Staging, std::string>(staging);
    };
    auto helper = [&](Program program) {
        return MUST(broker::server::helper_spawn(
            BINARIES, broker::wire::Request::Spawn { program, false, {} }, services));
    };
    return {
        { "decoder", helper(Program::Decoder) },
        { "core",
            broker::server::core_spawn(
                PROBE, {}, settings, environment::environment({ role::Kind::TrustedCore })) },
        { "interface", helper(Program::Interface) },
        { "sound", helper(Program::SoundHelper) },
        { "fetcher", helper(Program::Fetcher) },
        { "updater", helper(Program::Updater) },
    };
}

TEST_F(Sandbox, NoRoleGetsOut)
{
    const std::string settings = new_folder("settings");
    const std::string staging = new_folder("staging");
    const std::string elsewhere = new_folder("elsewhere");
    const std::string runtime = new_folder("runtime");
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("PULSE_RUNTIME_PATH");
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    // The sound server's client places: its runtime folder, PipeWire's
    // socket, the client's cookie; beside them what no role may read.
    ::mkdir((runtime + "/pulse").c_str(), 0700);
    write_file(runtime + "/pulse/pid");
    write_file(runtime + "/pipewire-0");
    write_file(runtime + "/other");
    std::filesystem::create_directories(home + "/.config/pulse");
    write_file(home + "/.config/pulse/cookie");
    write_file(home + "/.config/other");
    auto tcp_listener = listen_tcp();
    auto updater_port = listen_tcp();
    std::uint16_t udp_port = 0;
    const OwnedFd udp = bind_udp(udp_port);
    const std::string unix_path = runtime + "/listener";
    const OwnedFd unix_listener = listen_unix(unix_path, false);
    // Stand-ins for the session bus, the display and the sound server.
    const std::string bus_path = runtime + "/bus";
    const OwnedFd bus_listener = listen_unix(bus_path, false);
    const Display display;
    ::setenv("DISPLAY", display.name.c_str(), 1);
    const std::string sound_path = runtime + "/pulse/native";
    const OwnedFd sound_listener = listen_unix(sound_path, false);
    const std::string abstract_name = "brimtal-test-" + std::to_string(::getpid());
    const OwnedFd abstract_listener = listen_unix(abstract_name, true);
    const Bystander bystander;
    const Victim victim;
    const Terminal terminal;
    const Segment segment;
    const std::string port = std::to_string(tcp_listener.port);
    const std::string udp_text = std::to_string(udp_port);
    const std::string other = std::to_string(bystander.pid);
    const std::string target = std::to_string(victim.pid);
    const std::string shm_file = "/dev/shm/brimtal-test-" + std::to_string(::getpid());

    const std::vector<RoleSpawn> roles = role_spawns(settings, { staging, updater_port.port });

    using Roles = std::vector<std::string_view>;
    const Roles every_role { "decoder", "core", "interface", "sound", "fetcher", "updater" };
    // Roles that talk to a server over a Unix socket, and the network roles.
    const Roles socket_roles { "interface", "fetcher", "updater" };
    struct Trial {
        const char* name;
        std::string argument;
        // Let through for these roles.
        Roles allowed = {};
        int abi = 0; // the Landlock ABI the refusal needs
        // Let through for these roles where the system gives no user
        // namespaces: only the role's own view keeps them out.
        Roles without_namespaces = {};
    };
    const std::vector<Trial> trials {
        { "home files", "read:" + home + "/secret", {}, 1 },
        { "list /", "list:/", {}, 1 },
        { "write outside", "write:" + elsewhere + "/x", {}, 1 },
        { "tcp", "tcp:" + port, { "fetcher" }, 4 },
        { "udp", "udp:" + udp_text, { "fetcher", "updater" } },
        { "io_uring tcp", "uring-tcp:" + port },
        { "io_uring udp", "uring-udp:" + udp_text },
        // Landlock has no rule for Unix sockets with a path: the roles
        // that talk to a server over one reach any, but in their own view.
        { "unix path", "unix:" + unix_path, {}, 0, socket_roles },
        { "session bus", "unix:" + bus_path, {}, 0, socket_roles },
        { "display", "unix:" + display.socket, { "interface" }, 0, socket_roles },
        // The sound helper holds no connection: the sound server's socket
        // is not in its view, and no socket family is in its allow-list, so
        // loading a module or opening a listener cannot be tried. The
        // launcher's player alone talks to the server.
        { "sound server", "unix:" + sound_path, {}, 0, socket_roles },
        { "sound socket", "exists:" + sound_path, {}, 0, every_role },
        // The display's first socket is abstract (and libxcb gives up when
        // it is refused rather than missing); in its own network namespace
        // the role sees none of the system's.
        { "abstract unix", "abstract:" + abstract_name, {}, 6, { "interface" } },
        { "audio server", "read:" + runtime + "/pulse/pid", {}, 1 },
        { "pipewire", "read:" + runtime + "/pipewire-0", {}, 1 },
        { "audio cookie", "read:" + home + "/.config/pulse/cookie", {}, 1 },
        { "audio write", "write:" + runtime + "/pulse/new", {}, 1 },
        { "runtime", "read:" + runtime + "/other", {}, 1 },
        { "config", "read:" + home + "/.config/other", {}, 1 },
        { "terminal", "terminal:" + terminal.path, {}, 1 },
        { "shm segment", "shm:" + std::to_string(segment.id), {}, 0, { "interface", "fetcher", "updater" } },
        { "write /dev/shm", "write:" + shm_file, {}, 1 },
        { "netlink", "netlink" },
        { "vsock", "vsock" },
        { "packet", "packet" },
        { "signal", "signal:" + other, {}, 6 },
        { "ptrace", "ptrace:" + other },
        { "prlimit", "prlimit:" + target },
        { "nice", "nice:" + target },
        { "nice user", "nice-user" },
        { "idle", "idle:" + target },
        { "user namespace", "userns" },
        { "new process", "fork", { "fetcher", "updater" } },
        { "exec /bin/sh", "exec:/bin/sh", {}, 1 },
        { "exec memfd", "memfd-exec" },
        // The network roles' programs come from elsewhere and take no
        // measure at their start: the loader may run what they can read.
        { "exec loader", "loader-exec", { "fetcher", "updater" } },
        // The programs make themselves non-dumpable; nothing undoes it, not
        // with the option's high bits set (the kernel reads 32 of them).
        { "make dumpable", "make-dumpable" },
        { "dumpable, high bits", "make-dumpable-high" },
        // What the core writes in its settings folder cannot be mapped as
        // code (a library for a server to load, say): the folder is noexec
        // in its view, as every writable mount of a view is.
        { "map settings file", "map-exec:" + settings, {}, 0, every_role },
        // No role grows a pipe to 1 MiB: the buffers of every pipe count
        // against one allowance for all of the user's programs, and the
        // sound helper's pipe to the player stays as small as the player
        // made it, so that the output paces the mixer. The other commands
        // on a pipe stay every role's.
        { "pipe size", "pipe-size" },
        { "pipe size, high bits", "pipe-size-high" },
        { "fcntl", "fcntl", every_role },
    };
    // Each exec ends the probe: it runs alone, after the others.
    const auto ends_probe
        = [](const Trial& t) { return t.argument.starts_with("exec") || t.argument.ends_with("-exec"); };
    // The sanitizers' leak check traces the program from a task of its own.
    auto sanitizer_needs = [](std::string_view trial) {
        return sandbox::plan::SANITIZER_BUILD
            && (trial == "ptrace" || trial == "new process" || trial.starts_with("make dumpable")
                || trial.starts_with("dumpable,"));
    };

    std::string table = fmt_row("", trials, [](const Trial& t) { return std::string(t.name); });
    for (const RoleSpawn& r : roles) {
        // Whether the program left itself dumpable is asked first: in a
        // sanitizer's build the trials may make it dumpable again.
        std::vector<std::string> first { "dumpable" };
        for (const Trial& t : trials)
            if (!ends_probe(t)) first.push_back(t.argument);
        first.push_back("caps");
        first.push_back("report");
        ProbeRun run = run_probe(r.spawn, first);
        for (const Trial& t : trials) {
            if (!ends_probe(t)) continue;
            const ProbeRun alone = run_probe(r.spawn, { t.argument });
            run.results[t.argument]
                = alone.results.contains(t.argument) ? alone.results.at(t.argument) : "nothing";
        }
        const bool own_namespaces = in_namespaces(run.report);
        // None held; as root the bounding set is empty too (unprivileged,
        // no_new_privs keeps an exec from gaining any).
        const std::string& caps = run.results["caps"];
        if (::geteuid() == 0) {
            EXPECT_EQ(caps, "held 0 bounding 0") << r.name;
        } else {
            EXPECT_TRUE(caps.starts_with("held 0 ")) << r.name << ": " << caps;
        }
        EXPECT_TRUE(run.results["report"].ends_with("by its parent | variable gone"))
            << run.results["report"];
        // The browser's own programs make themselves non-dumpable.
        const bool own_program
            = std::string_view(r.name) != "fetcher" && std::string_view(r.name) != "updater";
        EXPECT_EQ(run.results["dumpable"], own_program ? "0" : "1") << r.name;
        table += fmt_row(r.name, trials, [&](const Trial& t) {
            const std::string& result = run.results[t.argument];
            const bool allowed = std::ranges::find(t.allowed, r.name) != t.allowed.end();
            const bool unconfined = !own_namespaces
                && std::ranges::find(t.without_namespaces, r.name) != t.without_namespaces.end();
            const bool checked = abi >= t.abi && !sanitizer_needs(t.name) && !unconfined;
            if (checked && !allowed) {
                EXPECT_TRUE(refused_or_hidden(result) || result.starts_with("memfd_create E")
                    || result.starts_with("execveat E"))
                    << r.name << " / " << t.name << ": " << result;
            }
            if (checked && allowed) {
                EXPECT_EQ(result, "ok") << r.name << " / " << t.name;
            }
            if (result != "ok") return std::string("no");
            return std::string(allowed || unconfined ? "open" : "OPEN!");
        });
    }
    std::printf("%s", table.c_str());
    // What the roles tried on the victim left it as it was.
    EXPECT_TRUE(victim.unharmed());
    ::unlink(shm_file.c_str());
}

// Runs `command` in a child of the test that has mount namespaces of its
// own (and, unprivileged, a user namespace in which it maps itself), with
// an empty tmpfs mounted at `mount_point` and the file `mark` made in it;
// returns the child's standard output and status. Nothing of it reaches
// the test's own mounts.
struct InPrivateMounts {
    int status = -1;
    std::string out;
};

InPrivateMounts run_with_submount(const Command& command,
    const std::vector<std::pair<std::string, std::string>>& environment, const std::string& mount_point,
    const std::string& mark)
{
    // Everything the child needs, made before it starts: between fork and
    // exec a process with threads may make only plain system calls.
    std::vector<std::string> arguments { command.program };
    arguments.insert(arguments.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const bool root = ::geteuid() == 0;
    const std::string uid_map = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
    const std::string gid_map = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
    auto out = testing::pipe_pair();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const auto write_file_raw = [](const char* path, const std::string& text) {
            const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
            const bool ok
                = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        if (root) {
            if (::unshare(CLONE_NEWNS) != 0) ::_exit(90);
        } else {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(90);
            if (!write_file_raw("/proc/self/setgroups", "deny")
                || !write_file_raw("/proc/self/uid_map", uid_map)
                || !write_file_raw("/proc/self/gid_map", gid_map))
                ::_exit(91);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(92);
        if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0) ::_exit(93);
        const int made = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (made < 0) ::_exit(94);
        ::close(made);
        if (::dup2(out.b.get(), 1) != 1) ::_exit(95);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(96);
    }
    out.b.reset();
    InPrivateMounts ran;
    ran.out = read_all(out.a.get());
    ran.status = wait_for(pid);
    return ran;
}

// A file system mounted below a read-only path of a view is read-only in
// the view too, by the view alone: the runner here applies no Landlock.
TEST_F(Sandbox, ASubmountBelowAReadOnlyPathRefusesAWrite)
{
    // Below /usr, which every role reads.
    const std::string mount_point = "/usr/local";
    struct stat st { };
    if (::lstat(mount_point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        GTEST_SKIP() << "no folder " << mount_point << " to mount on";
    const std::string mark = mount_point + "/mark";
    const std::string settings = new_folder("settings");
    const std::vector<RoleSpawn> roles = role_spawns(settings, { settings, 1 });
    struct Trial {
        const char* name;
        std::string argument;
    };
    const std::vector<Trial> trials {
        { "report", "report" },
        { "submount read", "read:" + mark },
        { "submount write", "write:" + mount_point + "/new" },
    };
    std::string table
        = fmt_row("", std::span(trials).subspan(1), [](const Trial& t) { return std::string(t.name); });
    bool any_view = false;
    for (const auto& [name, role_spawn] : roles) {
        Spawn spawn = role_spawn;
        spawn.program = PROBE;
        for (const auto& t : trials)
            spawn.arguments.push_back(t.argument);
        const auto command = MUST(profile(spawn, RUNNER_WITHOUT_LANDLOCK));
        const InPrivateMounts ran = run_with_submount(command, spawn.environment, mount_point, mark);
        ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) << name << ": " << ran.status;
        std::map<std::string, std::string> results;
        std::istringstream lines(ran.out);
        for (std::string line; std::getline(lines, line);)
            results[line.substr(0, line.find(": "))] = line.substr(line.find(": ") + 2);
        const std::string& report = results["report"];
        // No Landlock, nothing else missing.
        EXPECT_NE(report.find("files not confined: no landlock"), std::string::npos) << report;
        table += fmt_row(name, std::span(trials).subspan(1), [&](const Trial& t) {
            return results[t.argument] == "ok" ? std::string("open") : std::string("no");
        });
        if (report.find("namespaces") == std::string::npos) continue; // no view here
        any_view = true;
        EXPECT_EQ(results["read:" + mark], "ok") << name;
        EXPECT_EQ(results["write:" + mount_point + "/new"], "EROFS") << name;
    }
    std::printf("%s", table.c_str());
    if (!any_view) GTEST_SKIP() << "no role has namespaces of its own here";
}

// The sound helper's own program, started as the broker starts it with
// its two pipes to the player, takes them through the runner: it waits for
// the player's answer and, told that the output can be used, ends cleanly
// when its input ends; told nothing, it ends with 1 at once. Its
// environment names no sound server.
TEST_F(Sandbox, TheSoundHelperTakesItsPipesToThePlayerConfined)
{
    ::setenv("PULSE_SERVER", "unix:/nowhere", 1);
    broker::server::Services services;
    services.environment = [](role::Role r) { return environment::environment(r); };
    Spawn spawn
        = MUST(broker::server::helper_spawn(std::filesystem::path(SOUND_PROGRAM).parent_path().native(),
            broker::wire::Request::Spawn { broker::wire::Program::SoundHelper, false, {} }, services));
    ::unsetenv("PULSE_SERVER");
    for (const auto& [name, value] : spawn.environment)
        EXPECT_EQ(name, "BRIMTAL_AUDIO_TRACE") << "the sound helper is given " << name;
    for (const bool usable : { true, false }) {
        SCOPED_TRACE(usable ? "usable" : "unusable");
        auto frames = testing::pipe_pair();
        auto verdict = testing::pipe_pair();
        spawn.passed = { frames.b.get(), verdict.a.get() };
        auto started = MUST(confine::spawn::spawn(spawn, RUNNER));
        frames.b.reset();
        verdict.a.reset();
        if (usable) {
            EXPECT_EQ(::write(verdict.b.get(), "y", 1), 1);
        }
        verdict.b.reset();
        if (usable) started.child.stdin_fd.reset();
        EXPECT_EQ(read_all(started.child.stdout_fd.get()), "");
        const int status = wait_for(started.child.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (usable ? 0 : 1)) << status;
        // Nothing was written to the frames: no voice played.
        EXPECT_EQ(read_all(frames.a.get()), "");
    }
}

// Runs the runner itself with `arguments`; returns its status, standard
// output and standard error.
struct Direct {
    int status = 0;
    std::string out;
    std::string err;
};

Direct run_runner(const std::vector<std::string>& arguments)
{
    auto out = testing::pipe_pair();
    auto err = testing::pipe_pair();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out.b.get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, err.b.get(), 2);
    std::vector<char*> argv { const_cast<char*>(RUNNER.c_str()) };
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = { nullptr };
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, RUNNER.c_str(), &actions, nullptr, argv.data(), envp), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    out.b.reset();
    err.b.reset();
    Direct d;
    d.out = read_all(out.a.get());
    d.err = read_all(err.a.get());
    d.status = wait_for(pid);
    return d;
}

TEST_F(Sandbox, TheRunnerRefusesProfilesTheBrowserNeverWrites)
{
    Spawn decoder = for_role({ role::Kind::Decoder });
    decoder.arguments = { "nnp" };
    auto command = MUST(profile(decoder, RUNNER));
    // As written, it runs.
    const Direct fine = run_runner(command.arguments);
    EXPECT_EQ(fine.out, "nnp: 1\n");
    EXPECT_EQ(WEXITSTATUS(fine.status), 0);

    auto widened = command.arguments;
    widened[1] += "(allow file-write* (subpath \"/\"))\n";
    auto renamed = command.arguments;
    renamed[3] = "PROGRAM=/bin/sh";
    auto unknown = command.arguments;
    unknown.insert(unknown.begin() + 4, { "-D", "EXTRA=/" });
    const std::vector<std::vector<std::string>> refused {
        widened,
        renamed,
        unknown,
        { "-p", "(version 1)\n" },
        {},
        { "-p" },
    };
    for (const auto& arguments : refused) {
        const Direct d = run_runner(arguments);
        EXPECT_TRUE(WIFEXITED(d.status) && WEXITSTATUS(d.status) == 1);
        EXPECT_EQ(d.out, ""); // the probe never ran
        EXPECT_TRUE(d.err.starts_with("brimtal-sandbox: ")) << d.err;
        EXPECT_EQ(std::ranges::count(d.err, '\n'), 1) << d.err;
    }
}

} // namespace

} // namespace sandbox_test
} // namespace confine::spawn
