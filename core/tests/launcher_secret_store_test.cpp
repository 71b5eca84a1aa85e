// The launcher's cookie key in a real secret store: the stand-in launcher
// asks a keyring daemon on a session bus of the test's own, or finds no
// session bus at all.
#include "brimtal_base/testing/testdata.hpp"
#include "core/tests/launcher_support.hpp"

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

} // namespace

} // namespace launcher_test
