#include "core/launcher/source_rules.hpp"
#include "update/testing/env_guard.hpp"
#include "update/testing/temp_folder.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace source_rules_test {

namespace {

using brimtal::launcher::canonical_in;
using brimtal::launcher::is_within;
using brimtal::launcher::SourceRules;
using update::testing::EnvGuard;
using update::testing::TempFolder;

TEST(SourceRules, HiddenBelowHomeAndInsideProtectedFoldersByWholeComponents)
{
    SourceRules rules { "/home/ann", { "/home/ann/Library", "/data/brimtal", "/etc" } };
    struct Case {
        const char* path;
        bool refused;
    };
    const Case cases[] = {
        { "/home/ann/recordings/a.t42", false },
        { "/home/ann/recordings/.hidden/a.t42", true },
        { "/home/ann/.a.t42", true },
        { "/home/ann/recordings/..t42", true },
        { "/home/ann", false },
        { "/home/anna/.hidden/a.t42", false }, // not below /home/ann
        { "/media/disk/.hidden/a.t42", false },
        { "/home/ann/Library", true },
        { "/home/ann/Library/a.t42", true },
        { "/home/ann/Libraryx/a.t42", false },
        { "/data/brimtal/staging/a.t42", true },
        { "/data/brimtal2/a.t42", false },
        { "/data", false },
        { "/etc/hostname", true },
        { "/etcetera/a.t42", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_within(rules, c.path), c.refused) << c.path;
    EXPECT_FALSE(is_within({ std::nullopt, {} }, "/home/ann/.hidden/a.t42"));
}

TEST(SourceRules, MadeCanonicalWherePossible)
{
    TempFolder temp;
    std::filesystem::create_directories(temp / "real/home");
    std::filesystem::create_directories(temp / "real/private");
    std::filesystem::create_directory_symlink(temp / "real/home", temp / "home");
    std::filesystem::create_directory_symlink(temp / "real/private", temp / "private");
    SourceRules rules = canonical_in(temp / "home/../home", { temp / "private", temp / "no/such/folder" });
    EXPECT_EQ(rules.home, temp / "real/home");
    EXPECT_EQ(rules.protected_folders,
        (std::vector<std::filesystem::path> { temp / "real/private", temp / "no/such/folder" }));
}

TEST(SourceRules, FromTheEnvironment)
{
    TempFolder temp;
    for (const char* folder : { "home/Library", "config", "data", "state", "cache" })
        std::filesystem::create_directories(temp / folder);
    EnvGuard env;
    env.set("HOME", (temp / "home").string());
    env.set("XDG_CONFIG_HOME", (temp / "config").string());
    env.set("XDG_DATA_HOME", (temp / "data").string());
    env.set("XDG_STATE_HOME", "relative/state");
    env.set("XDG_CACHE_HOME", (temp / "cache").string());
    env.unset("BRIMTAL_LAUNCHED");

    SourceRules rules = brimtal::launcher::rules_from_environment();
    EXPECT_EQ(rules.home, temp / "home");
    std::vector<std::filesystem::path> expected {
        temp / "config/brimtal", // settings
        temp / "data/brimtal",   // the user's updates
        temp / "home/Library",
        temp / "config",
        temp / "data",
        temp / "cache",
    };
    for (const char* system : brimtal::launcher::SYSTEM_FOLDERS)
        expected.emplace_back(system);
    EXPECT_EQ(rules.protected_folders, expected);
    EXPECT_TRUE(is_within(rules, "/etc/hostname"));
    EXPECT_TRUE(is_within(rules, "/proc/self/environ"));
    EXPECT_TRUE(is_within(rules, temp / "cache/a.t42"));
    EXPECT_FALSE(is_within(rules, temp / "home/a.t42"));

    // USERPROFILE stands in only when HOME is not set at all.
    env.set("USERPROFILE", (temp / "config").string());
    env.set("HOME", "relative");
    EXPECT_EQ(brimtal::launcher::rules_from_environment().home, std::nullopt);
    env.unset("HOME");
    EXPECT_EQ(brimtal::launcher::rules_from_environment().home, temp / "config");

    // An installer's launcher adds the running program's update folder.
    env.set("BRIMTAL_LAUNCHED", "1");
    auto with_launched = brimtal::launcher::rules_from_environment();
    auto executable = std::filesystem::canonical("/proc/self/exe");
    auto root = executable.parent_path().parent_path().parent_path();
    EXPECT_NE(
        std::ranges::find(with_launched.protected_folders, root), with_launched.protected_folders.end());
}

} // namespace

} // namespace source_rules_test
