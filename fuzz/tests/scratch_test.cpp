// A fuzz target's scratch folder for the kept-file checks, as its runs
// leave it: a run killed outright leaves its folder, and the next run of a
// target removes it.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace scratch_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The brimtal-fuzz-* folders in `folder`.
std::vector<fs::path> scratch_folders(const fs::path& folder)
{
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().native().starts_with("brimtal-fuzz-")) out.push_back(entry.path());
    return out;
}

// Starts the settings target over its seeds with TMPDIR set to `tmp`.
pid_t start(const fs::path& tmp, const std::string& how)
{
    const std::string program = FUZZ_SETTINGS;
    const std::string seeds = FUZZ_SETTINGS_SEEDS;
    const std::string tmpdir = "TMPDIR=" + tmp.native();
    char* argv[] = { const_cast<char*>(program.c_str()), const_cast<char*>(seeds.c_str()), nullptr };
    char* envp[] = { const_cast<char*>(tmpdir.c_str()), const_cast<char*>(how.c_str()), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

TEST(FuzzScratch, AKilledRunsFolderGoesWithTheNextRun)
{
    const fs::path tmp = fs::path(testing::TempDir()) / ("fuzz-scratch-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);

    // A run that ends normally leaves nothing.
    EXPECT_EQ(wait_for(start(tmp, "BRIMTAL_FUZZ_ITERATIONS=300")), 0);
    EXPECT_TRUE(scratch_folders(tmp).empty());

    // A run killed once it has made its folder leaves it.
    const pid_t killed = start(tmp, "BRIMTAL_FUZZ_SECONDS=120");
    for (int i = 0; i < 400 && scratch_folders(tmp).empty(); ++i)
        std::this_thread::sleep_for(25ms);
    ASSERT_EQ(scratch_folders(tmp).size(), 1u);
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    wait_for(killed);
    const auto left = scratch_folders(tmp);
    ASSERT_EQ(left.size(), 1u);

    // While a run lives, its folder is kept by another's start; the
    // killed run's is removed.
    const pid_t living = start(tmp, "BRIMTAL_FUZZ_SECONDS=120");
    for (int i = 0; i < 400 && (fs::exists(left[0]) || scratch_folders(tmp).empty()); ++i)
        std::this_thread::sleep_for(25ms);
    EXPECT_FALSE(fs::exists(left[0]));
    const auto held = scratch_folders(tmp);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(wait_for(start(tmp, "BRIMTAL_FUZZ_ITERATIONS=300")), 0);
    EXPECT_EQ(scratch_folders(tmp), held);
    ::kill(living, SIGTERM); // ends after its input, as at a normal end
    EXPECT_EQ(wait_for(living), 0);
    EXPECT_TRUE(scratch_folders(tmp).empty());
    fs::remove_all(tmp);
}

} // namespace
} // namespace scratch_test
