// The browser run as root on a display that takes only clients with its
// cookie, the cookie in the X authority file of the desktop's user (another
// uid, its file closed to everyone else), as sudo runs it from a desktop
// session.
#include "brimtal_base/testing/groups.hpp"
#include "core/tests/browser_run_fixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace browser_run_test {
namespace {

// The user whose desktop it is: the system's user without rights.
constexpr uid_t DESKTOP_USER = 65534;
// A user who can read none of the desktop user's files.
constexpr uid_t ANOTHER_USER = 1;

// Runs a program to its end, its output thrown away; whether it succeeded.
bool run_quietly(const std::vector<std::string>& arguments)
{
    const pid_t pid = brimtal_base::testing::spawn_process(
        arguments, { "PATH=/usr/bin:/bin" }, { .out = "/dev/null", .err = "/dev/null" });
    return pid > 0 && brimtal_base::testing::wait_or_kill(pid, WAIT) == 0;
}

// The interface run by root takes the display's cookie from the desktop
// user's X authority file, 0600 and another uid's (read with root's rights,
// or under sudo with those of the user who ran it, through a link too):
// its window shows. A cookie the server refuses, or a file the user who ran
// sudo cannot read (though root, by its group, could), ends the interface
// with a message that names the file and the display. The copy the window
// was given goes with the run. Run as `sudo -E` leaves the environment,
// with the desktop user's runtime, settings and cache folders named in it,
// the window shows too, and the run makes its folders in its own places,
// none in the user's.
TEST_F(BrowserRun, RootsWindowTakesTheDesktopUsersCookie)
{
    SKIP_UNLESS_ROOT("showing the window with another user's X authority file is what root does");
    SKIP_WITHOUT_PROGRAMS("xauth");
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const std::string cookie = "5ab7e3d1c0ffee0123456789abcdef42";
    const fs::path server_file = root / "server-authority";
    ASSERT_TRUE(run_quietly({ brimtal_base::testing::program_path("xauth"), "-f", server_file.native(), "add",
        ":0", ".", cookie }));
    std::string why_not;
    const std::optional<run::Display> started = run::Display::start(why_not, "1280x800x24", server_file.native());
    ASSERT_TRUE(started) << why_not;
    const run::Display& server = *started;

    // The desktop user's files, in a folder anyone may pass through.
    const fs::path desktop = root / "desktop";
    fs::create_directories(desktop);
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(desktop, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const auto users_file = [&](const std::string& name, const std::string& with) {
        const fs::path file = desktop / name;
        EXPECT_TRUE(run_quietly({ brimtal_base::testing::program_path("xauth"), "-f", file.native(), "add",
            server.name(), ".", with }));
        EXPECT_EQ(::chown(file.c_str(), DESKTOP_USER, DESKTOP_USER), 0);
        EXPECT_EQ(::chmod(file.c_str(), 0600), 0);
        return file;
    };
    const fs::path right = users_file("right", cookie);
    const fs::path wrong = users_file("wrong", "00112233445566778899aabbccddeeff");
    // A link to the file, as dotfile managers and some desktops make.
    const fs::path link = desktop / "link";
    fs::create_symlink(right, link);
    // The right cookie in a file of root's own group (0640 root:root, as
    // /etc/sudoers is 0440): the desktop user is not in that group, root
    // is (sudo leaves root its own groups), and the file is read with the
    // desktop user's rights alone.
    const fs::path roots_group = users_file("roots-group", cookie);
    EXPECT_EQ(::chown(roots_group.c_str(), 0, 0), 0);
    EXPECT_EQ(::chmod(roots_group.c_str(), 0640), 0);
    const brimtal_base::testing::HeldGroups roots_groups({ 0 });
    ASSERT_TRUE(roots_groups.held());
    const fs::path recording = page_file();
    // The desktop user's own folders (0700), which sudo -E hands on to root
    // in XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_CACHE_HOME: root's browser,
    // holding none of root's powers, can make nothing in them, and makes
    // its folders in its own places instead.
    const auto users_folder = [&](const std::string& name) {
        const fs::path folder = desktop / name;
        fs::create_directories(folder);
        EXPECT_EQ(::chown(folder.c_str(), DESKTOP_USER, DESKTOP_USER), 0);
        EXPECT_EQ(::chmod(folder.c_str(), 0700), 0);
        return folder;
    };
    const std::vector<std::string> users_runtime { "XDG_RUNTIME_DIR=" + users_folder("runtime").native() };
    std::vector<std::string> users_places = users_runtime;
    users_places.push_back("XDG_CONFIG_HOME=" + users_folder("config").native());
    users_places.push_back("XDG_CACHE_HOME=" + users_folder("cache").native());
    // Where the run's own folders are then: the temporary one in TMPDIR
    // under root's number, the settings in HOME's .config.
    const fs::path own_temporary = root / "tmp" / "brimtal-0";
    const fs::path home_settings = root / "home" / ".config" / "brimtal";

    const struct {
        std::string_view name;
        fs::path file;
        std::optional<uid_t> sudo_user;
        std::string refusal;                             // empty: the window shows
        std::vector<std::string> users_environment = {}; // the desktop user's places handed on
    } cases[] = {
        { "root", right, std::nullopt, "" },
        { "sudo-by-the-desktop-user", right, DESKTOP_USER, "" },
        { "wrong-cookie", wrong, std::nullopt,
            "brimtal-interface: cannot open the event loop: the X server of display " + server.name()
                + " refused the cookie for this display from the X authority file " + wrong.native() },
        { "sudo-by-another-user", right, ANOTHER_USER,
            "brimtal-interface: cannot open the event loop: the X server of display " + server.name()
                + " wants a cookie, and none could be taken from the X authority file " + right.native()
                + ": Permission denied" },
        { "sudo-through-a-link", link, DESKTOP_USER, "" },
        { "sudo-to-a-file-of-roots-group", roots_group, DESKTOP_USER,
            "brimtal-interface: cannot open the event loop: the X server of display " + server.name()
                + " wants a cookie, and none could be taken from the X authority file " + roots_group.native()
                + ": Permission denied" },
        { "sudo-keeping-the-users-runtime-folder", right, DESKTOP_USER, "", users_runtime },
        { "sudo-keeping-the-users-places", right, DESKTOP_USER, "", users_places },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(settings_folder()); // a run of its own, restoring no earlier one
        fs::remove_all(home_settings);
        std::vector<std::string> environment { "DISPLAY=" + server.name(), "XAUTHORITY=" + c.file.native() };
        if (c.sudo_user) {
            environment.push_back("SUDO_UID=" + std::to_string(*c.sudo_user));
            environment.push_back("SUDO_GID=" + std::to_string(*c.sudo_user));
        }
        environment.insert(environment.end(), c.users_environment.begin(), c.users_environment.end());
        const auto browser = start(
            { recording.native() }, "x-authority-" + std::string(c.name), BRIMTAL_PROGRAM, environment);
        if (c.refusal.empty()) {
            ASSERT_TRUE(wait_page_100(*browser).has_value()) << browser->all_text();
            // Its picture came, and a redraw after it.
            const auto pictured = browser->wait_for(
                [](std::string_view l) {
                    return l.starts_with("brimtal-interface: at ") && contains(l, "frame 0 of page 100 ");
                },
                WAIT);
            ASSERT_TRUE(pictured.has_value()) << browser->all_text();
            ASSERT_TRUE(
                browser
                    ->wait_for(
                        [](std::string_view l) { return l.starts_with("brimtal-interface: frame at "); },
                        WAIT, pictured->number + 1)
                    .has_value())
                << browser->all_text();
            // The window is there, page 100 in it, for whoever holds the cookie.
            const char* before = std::getenv("XAUTHORITY");
            const std::optional<std::string> kept
                = before ? std::optional<std::string>(before) : std::nullopt;
            ::setenv("XAUTHORITY", right.c_str(), 1);
            run::Screen screen(server.name());
            if (kept)
                ::setenv("XAUTHORITY", kept->c_str(), 1);
            else
                ::unsetenv("XAUTHORITY");
            ASSERT_TRUE(screen.is_open());
            const auto window = screen.wait_window(WAIT);
            ASSERT_TRUE(window.has_value()) << browser->all_text();
            EXPECT_EQ(screen.title(*window), "P100-Index.tti – Brimtal");
            const auto shot = screen.shoot(*window);
            ASSERT_TRUE(shot.has_value());
            EXPECT_TRUE(run::write_png(*shot, pictures / ("x-authority-" + std::string(c.name) + ".png")));
            ASSERT_EQ(::kill(browser->pid(), SIGTERM), 0);
            ASSERT_TRUE(browser->wait_exit(WAIT).has_value()) << browser->all_text();
        } else {
            const auto said = browser->wait_for([&](std::string_view l) { return l == c.refusal; }, WAIT);
            EXPECT_TRUE(said.has_value()) << browser->all_text();
            const auto status = browser->wait_exit(WAIT);
            ASSERT_TRUE(status.has_value()) << browser->all_text();
            EXPECT_EQ(*status, 1) << browser->all_text();
        }
        EXPECT_FALSE(contains(browser->all_text(), cookie)) << browser->all_text();
        // The window's copy of the cookie went with the run.
        const fs::path temporary = c.users_environment.empty() ? root / "run" / "brimtal" : own_temporary;
        for (const auto& made : fs::directory_iterator(temporary))
            EXPECT_FALSE(made.path().filename().native().starts_with("display-")) << made.path();
        if (c.users_environment.empty()) continue;
        // Nothing was made in the desktop user's folders; the settings
        // were kept where root's own environment puts them.
        for (const char* name : { "runtime", "config", "cache" })
            EXPECT_TRUE(fs::is_empty(desktop / name)) << name;
        EXPECT_TRUE(fs::is_directory(c.users_environment.size() > 1 ? home_settings : settings_folder()));
    }
}

} // namespace
} // namespace browser_run_test
