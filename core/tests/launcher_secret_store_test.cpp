// The launcher's cookie key in a real secret store: the stand-in launcher
// asks a keyring daemon on a session bus of the test's own, or finds no
// session bus at all; and in the stand-in store whose unlock prompt nobody
// answers, a request ended while the prompt shows.
#include "brimtal_base/testing/spawn.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "core/tests/launcher_support.hpp"
#include "core/tests/secret_store_stand_in.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace launcher_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The cookie key in a secret store of its own: a private session bus with
// an unlocked keyring daemon, in a scratch home.
class SecretStore : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PROGRAMS("dbus-run-session", "gnome-keyring-daemon");
        fs::remove_all(root);
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root); }

    std::vector<std::string> environment() const
    {
        return { "HOME=" + root.native(), "XDG_DATA_HOME=" + (root / "data").native(),
            "XDG_RUNTIME_DIR=" + (root / "run").native(), "PATH=/usr/bin:/bin" };
    }
    // The peer's lines, run inside a session with the keyring daemon.
    Ran in_session(const std::string& command)
    {
        const std::string script
            = "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "
            + std::string(BRIMTAL_LAUNCHER_PEER) + " --keyring " + command;
        return run_process(
            { brimtal_base::testing::program_path("dbus-run-session"), "--", "/bin/sh", "-c", script },
            environment(), root);
    }

    fs::path root = fs::path(testing::TempDir()) / ("secret-store-" + std::to_string(::getpid()));
};

TEST_F(SecretStore, TheFirstRequestMakesTheKeyAndTheNextFindsIt)
{
    const Ran ran = in_session("twice");
    std::istringstream lines(ran.out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    ASSERT_TRUE(first.starts_with("key 32 ")) << ran.out << ran.err;
    EXPECT_EQ(first, second);
    EXPECT_NE(first, "key 32 " + std::string(64, '0'));
    // And in a later session on the same keyring.
    EXPECT_EQ(in_session("once").out, first + "\n");
}

TEST_F(SecretStore, ALockedStoreGetsNoNewKey)
{
    const Ran ran = in_session("lock");
    ASSERT_TRUE(ran.out.starts_with("locked: 1\n")) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("error: the secret store refused: "), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("items: 0\n"), std::string::npos) << ran.out;
}

TEST_F(SecretStore, NoSessionBusAnswersAtOnce)
{
    const auto before = std::chrono::steady_clock::now();
    const Ran ran = run_process({ BRIMTAL_LAUNCHER_PEER, "--keyring", "once" },
        { "HOME=" + root.native(), "PATH=/usr/bin:/bin" }, root);
    EXPECT_EQ(ran.out, "error: no secret store: there is no session bus\n") << ran.err;
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

// A request ended while the store's prompt shows, as the launcher's end
// ends it: the prompt is dismissed, the request answers at once that it
// was cancelled, and GLib has nothing to complain of. (libsecret's own
// unlock, ended so, tripped an assertion of GLib's and never returned.)
TEST_F(SecretStore, ARequestEndedWhileThePromptShowsDismissesItAndReturns)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    secret_store_stand_in::SecretStore store(root, { "never" });
    ASSERT_TRUE(store.ready()) << store.calls();
    const fs::path log = root / "secret-store.log";
    const Ran ran = run_process({ BRIMTAL_LAUNCHER_PEER, "--keyring", "cancel:" + log.native() },
        { "HOME=" + root.native(), "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + store.address() }, root);
    EXPECT_EQ(ran.out, "answer: the request to the secret store was cancelled\n") << ran.err << store.calls();
    EXPECT_EQ(ran.err.find("CRITICAL"), std::string::npos) << ran.err;
    EXPECT_NE(store.calls().find("Prompt\nDismiss\n"), std::string::npos) << store.calls();
}

// A prompt its user dismisses leaves the key locked: the request says so
// and returns, with nothing of GLib's on standard error. (libsecret's own
// unlock took the Secret Service's dismissal for no answer at all.)
TEST_F(SecretStore, APromptTheUserDismissesLeavesTheKeyLocked)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    secret_store_stand_in::SecretStore store(root, { "dismiss" });
    ASSERT_TRUE(store.ready()) << store.calls();
    const Ran ran = run_process({ BRIMTAL_LAUNCHER_PEER, "--keyring", "once" },
        { "HOME=" + root.native(), "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + store.address() }, root);
    EXPECT_EQ(ran.out, "error: the secret store refused: the key is locked\n") << ran.err << store.calls();
    EXPECT_EQ(ran.err.find("CRITICAL"), std::string::npos) << ran.err;
    EXPECT_NE(store.calls().find("Prompt\ndismissed\n"), std::string::npos) << store.calls();
}

// The launcher whose core ends (the user quit) while the secret store's
// prompt shows: it ends, with nothing of GLib's on standard error.
TEST_F(SecretStore, TheLauncherEndedWithThePromptOpenEndsCleanly)
{
    SKIP_WITHOUT_PROGRAMS("dbus-daemon");
    secret_store_stand_in::SecretStore store(root, { "never" });
    ASSERT_TRUE(store.ready()) << store.calls();
    // The launcher as installed: the stand-in as `brimtal` (a scripted
    // core), the real sandbox runner beside it.
    const fs::path programs = root / "programs";
    fs::create_directories(programs);
    fs::copy_file(BRIMTAL_LAUNCHER_PEER, programs / "brimtal");
    fs::create_symlink(BRIMTAL_SANDBOX_RUNNER, programs / "brimtal-sandbox");
    const fs::path settings = root / "config" / "brimtal";
    const pid_t launcher = brimtal_base::testing::spawn_process(
        { (programs / "brimtal").native(), (settings / "report").native(), "ask-key", "hold:quit" },
        { "HOME=" + root.native(), "XDG_CONFIG_HOME=" + (root / "config").native(), "PATH=/usr/bin:/bin",
            "XDG_RUNTIME_DIR=" + (root / "run").native(), "DBUS_SESSION_BUS_ADDRESS=" + store.address() },
        { .out = "/dev/null", .err = root / "err.txt" });
    ASSERT_GE(launcher, 0);
    const bool prompted
        = secret_store_stand_in::wait_until([&] { return store.calls().find("Prompt\n") != std::string::npos; });
    std::ofstream(settings / "quit").flush();
    const int status = brimtal_base::testing::wait_or_kill(launcher, secret_store_stand_in::WAIT);
    ASSERT_TRUE(prompted) << store.calls() << slurp(root / "err.txt");
    EXPECT_EQ(status, 0) << slurp(root / "err.txt");
    EXPECT_EQ(slurp(root / "err.txt").find("CRITICAL"), std::string::npos) << slurp(root / "err.txt");
    EXPECT_NE(store.calls().find("Dismiss\n"), std::string::npos) << store.calls();
}

} // namespace

} // namespace launcher_test
