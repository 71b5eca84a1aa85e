// Folders a running process holds, and what a later start removes.
#include "brimtal_base/try.hpp"
#include "confine/run_folder.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace confine::run_folder {
namespace {

namespace fs = std::filesystem;

class RunFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "run-folder-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        parent = pattern;
    }
    void TearDown() override { fs::remove_all(parent); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(parent))
            out.push_back(entry.path().filename().native());
        std::ranges::sort(out);
        return out;
    }
    std::string parent;
};

TEST_F(RunFolder, AHeldFolderIsKeptAndAnAbandonedOneRemoved)
{
    Held held = MUST(make(parent, "work-"));
    EXPECT_TRUE(fs::path(held.path).filename().native().starts_with("work-"));
    struct stat st { };
    ASSERT_EQ(::lstat(held.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(fs::path(held.path) / LOCK_NAME));
    std::ofstream(fs::path(held.path) / "file") << "x";
    Held other = MUST(make(parent, "work-"));
    EXPECT_NE(other.path, held.path);

    // A lock taken through another open of the file is refused even in
    // the same process: held folders stay.
    EXPECT_EQ(remove_abandoned(parent, "work-"), 0u);
    EXPECT_EQ(names().size(), 2u);
    held.lock.reset(); // as when its process ends
    EXPECT_EQ(remove_abandoned(parent, "work-"), 1u);
    EXPECT_FALSE(fs::exists(held.path));
    EXPECT_TRUE(fs::exists(other.path));
    remove(other);
    EXPECT_TRUE(names().empty());
}

TEST_F(RunFolder, OnlyTheUsersOwnFoldersOfTheNameAreRemoved)
{
    // Without a lock file (made before locks were, or being made now):
    // abandoned, and the maker gives it up.
    fs::create_directory(fs::path(parent) / "work-bare");
    ::chmod((fs::path(parent) / "work-bare").c_str(), 0700);
    // Others may enter it: not this user's alone.
    fs::create_directory(fs::path(parent) / "work-open");
    ::chmod((fs::path(parent) / "work-open").c_str(), 0755);
    // A link to a folder of the user's.
    const fs::path target = fs::path(parent) / "target";
    fs::create_directory(target);
    ::chmod(target.c_str(), 0700);
    fs::create_directory_symlink(target, fs::path(parent) / "work-link");
    // Another name.
    fs::create_directory(fs::path(parent) / "other-1");
    ::chmod((fs::path(parent) / "other-1").c_str(), 0700);
    // Another user's, where the test may make one.
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::create_directory(fs::path(parent) / "work-nobody");
        ::chmod((fs::path(parent) / "work-nobody").c_str(), 0700);
        ASSERT_EQ(::chown((fs::path(parent) / "work-nobody").c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(remove_abandoned(parent, "work-"), 1u);
    std::vector<std::string> left { "other-1", "target", "work-link", "work-open" };
    if (root) left.emplace_back("work-nobody");
    std::ranges::sort(left);
    EXPECT_EQ(names(), left);
    EXPECT_FALSE(fs::exists(target / LOCK_NAME));
}

// Nothing is followed through a link: not the folder swept (a link put
// where it is looked for), nor a link inside a folder removed.
TEST_F(RunFolder, ALinkLeadsNoRemovalElsewhere)
{
    const fs::path elsewhere = fs::path(parent) / "elsewhere";
    fs::create_directories(elsewhere / "work-2024");
    ::chmod((elsewhere / "work-2024").c_str(), 0700);
    std::ofstream(elsewhere / "work-2024" / "file") << "x";
    const fs::path linked = fs::path(parent) / "linked";
    fs::create_directory_symlink(elsewhere, linked);
    EXPECT_EQ(remove_abandoned(linked.native(), "work-"), 0u);
    EXPECT_TRUE(fs::exists(elsewhere / "work-2024" / "file"));
    EXPECT_FALSE(make(linked.native(), "work-"));

    Held held = MUST(make(parent, "work-"));
    fs::create_directory_symlink(elsewhere, fs::path(held.path) / "link");
    fs::create_directories(fs::path(held.path) / "a" / "b");
    std::ofstream(fs::path(held.path) / "a" / "b" / "file") << "x";
    remove(held);
    EXPECT_TRUE(fs::exists(elsewhere / "work-2024" / "file"));
    EXPECT_EQ(names(), (std::vector<std::string> { "elsewhere", "linked" }));
}

// Launchers starting together sweep the same abandoned folders at once:
// each folder is removed, whole, and counted by the one sweep whose
// removal of it ended it, however their steps fall between each other.
TEST_F(RunFolder, SweepsAtOnceRemoveEveryAbandonedFolderOnce)
{
    constexpr int FOLDERS = 24;
    constexpr int SWEEPS = 6;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        for (int f = 0; f < FOLDERS; ++f) {
            Held held = MUST(make(parent, "work-"));
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) {
                    const fs::path inner = fs::path(held.path) / std::to_string(a) / std::to_string(b);
                    fs::create_directories(inner);
                    std::ofstream(inner / "file") << "x";
                }
            held.lock.reset(); // its process was killed
        }
        std::atomic<bool> go { false };
        std::atomic<std::size_t> removed { 0 };
        std::vector<std::thread> sweeps;
        for (int s = 0; s < SWEEPS; ++s)
            sweeps.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                removed += remove_abandoned(parent, "work-");
            });
        go = true;
        for (auto& sweep : sweeps)
            sweep.join();
        EXPECT_TRUE(names().empty()) << names().size() << " left";
        EXPECT_EQ(removed.load(), static_cast<std::size_t>(FOLDERS));
        fs::remove_all(parent);
        fs::create_directory(parent);
    }
}

} // namespace
} // namespace confine::run_folder
