// The sandbox runner as a process: a probe program started through spawn
// under each role tries what its role forbids and allows.
#include "brimtal_base/try.hpp"
#include "confine/environment.hpp"
#include "confine/sandbox/landlock.hpp"
#include "confine/spawn.hpp"
#include "link_fixture.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace confine::spawn {
namespace sandbox_test {
namespace {

using testing::OwnedFd;

const std::string BINARIES = BRIMTAL_TEST_BINARY_DIR;
const std::string RUNNER = BRIMTAL_SANDBOX_RUNNER;
const std::string PROBE = BRIMTAL_CONFINE_PROBE;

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

class Sandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        abi = sandbox::landlock::abi();
        // Like the launcher: writes to a closed pipe are errors here.
        std::signal(SIGPIPE, SIG_IGN);
        home = new_folder("home");
        write_file(home + "/secret");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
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
    EXPECT_EQ(run.results.at("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.results.at("write:/dev/null"), "ok");
    EXPECT_EQ(run.results.at("nnp"), "1");
    EXPECT_EQ(run.results.at("fds"), "0,1,2");
    EXPECT_EQ(run.results.at("udp"), "EACCES");
    EXPECT_EQ(run.results.at("sigpipe"), "default");
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock; the file and network trials need it";
    EXPECT_EQ(run.results.at("read:" + home + "/secret"), "EACCES");
    EXPECT_EQ(run.results.at("read:/etc/passwd"), "EACCES");
    EXPECT_EQ(run.results.at("read:/usr/lib/os-release"), "ok");
    if (abi < 4) GTEST_SKIP() << "Landlock ABI " << abi << " has no TCP rules";
    EXPECT_EQ(run.results.at(tcp(listener)), "EACCES");
    if (abi < 6) GTEST_SKIP() << "Landlock ABI " << abi << " has no signal scoping";
    EXPECT_EQ(run.results.at("signal-parent"), "EPERM");
}

TEST_F(Sandbox, TheCoreWritesOnlyItsFolder)
{
    const std::string settings = new_folder("settings");
    const std::string elsewhere = new_folder("elsewhere");
    const ProbeRun run = run_probe(for_role({ role::Kind::TrustedCore }, settings),
        { "report", "commit:" + settings, "commit:" + elsewhere, "write:" + elsewhere + "/x", "udp" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.results.at("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.results.at("commit:" + settings), "ok");
    std::ifstream committed(settings + "/state");
    std::string text;
    committed >> text;
    EXPECT_EQ(text, "state");
    EXPECT_EQ(run.results.at("udp"), "EACCES");
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock";
    EXPECT_EQ(run.results.at("commit:" + elsewhere), "EACCES");
    EXPECT_EQ(run.results.at("write:" + elsewhere + "/x"), "EACCES");
}

TEST_F(Sandbox, TheUpdaterReachesItsPortOnly)
{
    auto own = listen_tcp();
    auto other = listen_tcp();
    const std::string staging = new_folder("staging");
    const ProbeRun run = run_probe(for_role({ role::Kind::Updater, own.port }, staging),
        { "report", tcp(own), tcp(other), "commit:" + staging });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.results.at("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.results.at(tcp(own)), "ok");
    EXPECT_EQ(run.results.at("commit:" + staging), "ok");
    if (abi < 4) GTEST_SKIP() << "Landlock ABI " << abi << " has no TCP rules";
    EXPECT_EQ(run.results.at(tcp(other)), "EACCES");
}

TEST_F(Sandbox, ANetworkHelperReachesAnyPort)
{
    auto one = listen_tcp();
    auto two = listen_tcp();
    const ProbeRun run
        = run_probe(for_role({ role::Kind::Network }), { "report", tcp(one), tcp(two), "udp" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.results.at("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.results.at(tcp(one)), "ok");
    EXPECT_EQ(run.results.at(tcp(two)), "ok");
    EXPECT_EQ(run.results.at("udp"), "ok");
}

TEST_F(Sandbox, TheInterfaceReadsTheTemporaryFolderButCannotWriteThere)
{
    const std::string temporary = new_folder("tmp");
    write_file(temporary + "/present");
    ::setenv("TMPDIR", temporary.c_str(), 1);
    Spawn spawn = for_role({ role::Kind::Interface });
    spawn.environment = environment::environment(spawn.role);
    const ProbeRun run = run_probe(spawn,
        { "report", "list:" + temporary, "read:" + temporary + "/present", "write:" + temporary + "/new",
            "read:/etc/passwd", "udp" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.results.at("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.results.at("list:" + temporary), "ok");
    EXPECT_EQ(run.results.at("read:" + temporary + "/present"), "ok");
    EXPECT_EQ(run.results.at("read:/etc/passwd"), "ok");
    EXPECT_EQ(run.results.at("udp"), "EACCES");
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock";
    EXPECT_EQ(run.results.at("write:" + temporary + "/new"), "EACCES");
}

TEST_F(Sandbox, TheInterfaceReadsTheSystemsFontCache)
{
    const std::string tag = "/var/cache/fontconfig/CACHEDIR.TAG";
    if (!std::filesystem::exists(tag)) GTEST_SKIP() << "this system keeps no font cache at " << tag;
    const ProbeRun run = run_probe(for_role({ role::Kind::Interface }), { "read:" + tag });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.results.at("read:" + tag), "ok");
}

TEST_F(Sandbox, TheSoundHelperHasNoNetwork)
{
    const ProbeRun run
        = run_probe(for_role({ role::Kind::SoundHelper }), { "report", "udp", "read:/etc/passwd" });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(run.results.at("report"), run.report.display() + ", by its parent | variable gone");
    EXPECT_EQ(run.results.at("udp"), "EACCES");
    EXPECT_EQ(run.results.at("read:/etc/passwd"), "ok");
}

TEST_F(Sandbox, TheReportNamesWhatThisKernelGets)
{
    const auto started = MUST(confine::spawn::spawn(for_role({ role::Kind::Decoder }), RUNNER));
    const auto& m = started.report.measures;
    EXPECT_EQ(std::ranges::find(m, "landlock") != m.end(), abi >= 1);
    EXPECT_EQ(std::ranges::find(m, "landlock network") != m.end(), abi >= 4);
    EXPECT_EQ(std::ranges::find(m, "landlock scoping") != m.end(), abi >= 6);
    EXPECT_NE(std::ranges::find(m, "no new privileges"), m.end());
    EXPECT_NE(std::ranges::find(m, "seccomp network filter"), m.end());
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
