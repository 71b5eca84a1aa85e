// Where the settings folder is kept when the environment names another
// user's folders, as `sudo -E` hands the desktop user's on to root.
#include "core/settings/folder.hpp"
#include "update/testing/env_guard.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace settings_place_test {
namespace {

namespace fs = std::filesystem;
using update::testing::EnvGuard;

// An absent variable.
constexpr std::nullopt_t UNSET = std::nullopt;

TEST(SettingsFolder, AnotherUsersFoldersAreLeftForThisUsersOwn)
{
    std::string made = ::testing::TempDir() + "settings-place-XXXXXX";
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const fs::path base(made);
    const std::string own_config = base / "config";
    const std::string own_home = base / "home";
    fs::create_directories(own_config);
    fs::create_directories(own_home);
    // A folder of another user: one of the system's for a user who is not
    // root, one given away for root.
    std::string another = "/";
    if (::geteuid() == 0) {
        another = base / "another";
        fs::create_directories(another);
        ASSERT_EQ(::chown(another.c_str(), 65534, 65534), 0);
    }
    const std::string not_made = base / "not-made";
    // This user's home in the user database, where the settings go when
    // HOME is another user's; without one of this user's there, HOME's
    // place is kept as it was.
    const passwd* entry = ::getpwuid(::geteuid());
    const std::string database_home = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
    struct stat status { };
    const bool database_home_own = database_home.starts_with('/')
        && ::stat(database_home.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid();
    const auto database_settings = [&](const std::string& home) {
        return fs::path(database_home_own ? database_home : home) / ".config" / "brimtal";
    };

    struct Case {
        const char* name;
        std::optional<std::string> config_home;
        std::optional<std::string> home;
        std::optional<fs::path> settings;
    };
    const std::vector<Case> cases {
        { "own places", own_config, own_home, fs::path(own_config) / "brimtal" },
        { "own home", UNSET, own_home, fs::path(own_home) / ".config" / "brimtal" },
        { "places not made yet are kept", not_made, another, fs::path(not_made) / "brimtal" },
        { "a home not made yet is kept", UNSET, not_made, fs::path(not_made) / ".config" / "brimtal" },
        { "another's config home, own home", another, own_home, fs::path(own_home) / ".config" / "brimtal" },
        { "own config home, another's home", own_config, another, fs::path(own_config) / "brimtal" },
        { "another's home", UNSET, another, database_settings(another) },
        { "another's home, relative config home", "config", another, database_settings(another) },
        { "both another's", another, another, database_settings(another) },
        { "a relative home is none", UNSET, "home", std::nullopt },
        { "no home is none", UNSET, UNSET, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard env;
        if (c.config_home)
            env.set("XDG_CONFIG_HOME", *c.config_home);
        else
            env.unset("XDG_CONFIG_HOME");
        if (c.home)
            env.set("HOME", *c.home);
        else
            env.unset("HOME");
        brimtal::settings::keep_to_this_users_own();
        EXPECT_EQ(brimtal::settings::folder(), c.settings);
        // Once chosen, the place stays: the core, started with the
        // launcher's environment, finds the same folder.
        brimtal::settings::keep_to_this_users_own();
        EXPECT_EQ(brimtal::settings::folder(), c.settings);
    }
    fs::remove_all(base);
}

} // namespace
} // namespace settings_place_test
