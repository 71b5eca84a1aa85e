// The profiles and environments the spawner writes, and the runner's
// reading of them.
#include "brimtal_base/try.hpp"
#include "confine/environment.hpp"
#include "confine/sandbox/plan.hpp"
#include "confine/spawn.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace confine::spawn {
namespace spawn_profile_test {
namespace {

// Handed to profile(), which gives it back as the command's program, while the program to confine
// travels inside the arguments. The one spawn() call that takes it is expected to fail before
// anything starts, so no file has to exist at this path.
constexpr std::string_view RUNNER = "/opt/brimtal/brimtal-sandbox";

// The private temporary folder the spawner chose without XDG_RUNTIME_DIR
// and TMPDIR: /tmp/brimtal-UID, or, on a machine where another user took
// that name first, one of this process's own beside it (which
// remove_unique_temporary_folder takes away).
std::string own_temp()
{
    // An EXPECT rather than an ASSERT, because a fatal assertion returns without a value and would
    // not compile in a function that returns a string. On failure the caller gets "" and its own
    // path comparison fails as well.
    const auto temp = user_folder(UserFolder::Temp);
    EXPECT_TRUE(temp.has_value());
    return temp.value_or("");
}

// Whether `path` is taken by something that is not a folder of this user's
// alone (another user's folder or link, say).
bool taken_by_another(const std::string& path)
{
    // lstat looks at the name itself, so a link counts as taken even when it leads to a good
    // folder. A name that does not exist makes lstat fail and is not taken. The mask 077 keeps the
    // group and other bits: 0700 gives 0 and passes, 0755 gives 055 and counts as taken.
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0
        && !(S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0);
}

// Sets or unsets an environment variable for one test, putting it back
// afterwards.
class ScopedVariable {
public:
    // A null value unsets the variable, while "" sets it to an empty string; the tests need both.
    // The name is kept as a pointer, so it must outlive the object, as the string literals passed
    // here do.
    ScopedVariable(const char* name, const char* value)
        : m_name(name)
    {
        // The old value is copied before the change, since the pointer from getenv may no longer
        // be good once setenv has run. An unset variable leaves m_old empty, which keeps it apart
        // from one set to "".
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Objects in a scope are destroyed in reverse order, so if two cover the same variable, the
    // outer one puts back the true original last. This also runs when an ASSERT returns early from
    // a test.
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Gives every test the same two program arguments, so that the tail of the command can be
// predicted. The writable folder and allow_local stay at the defaults of Spawn, and a test that
// needs them sets them on the result.
Spawn spawn_of(role::Role role, std::string program = "/opt/brimtal/brimtal-decoder")
{
    Spawn s;
    s.program = std::move(program);
    s.arguments = { "--channel", "3" };
    s.role = role;
    return s;
}

std::vector<std::string> lines_of(const Command& command)
{
    std::vector<std::string> out;
    // The profile text is the second argument, straight after "-p". at() throws if the command has
    // no such argument, which ends the test instead of reading past the vector.
    const std::string& text = command.arguments.at(1);
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "every line ends in a line feed";
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The -D parameters' names, in order.
std::vector<std::string> parameter_names(const Command& command)
{
    std::vector<std::string> names;
    // Starts at 2 to pass over "-p" and the profile text, and stops one short of the end so that i
    // + 1 stays in range. "PROGRAM=/opt/x" is cut at the first equals sign to "PROGRAM". The scan
    // runs on through the program's own arguments, so those must not contain "-D".
    for (std::size_t i = 2; i + 1 < command.arguments.size(); ++i)
        if (command.arguments[i] == "-D")
            names.push_back(command.arguments[i + 1].substr(0, command.arguments[i + 1].find('=')));
    return names;
}

// These six lines open the profiles checked here, at indexes 0 to 5. What a role adds therefore
// begins at index 6, and the fixed indexes in the tests below move if a line is added to or taken
// from this list.
const std::vector<std::string> BASE {
    "(version 1)",
    "(deny default)",
    "(import \"system.sb\")",
    "(allow process-exec (literal (param \"PROGRAM\")))",
    "(allow file-read* (literal (param \"PROGRAM\")))",
    "(allow file-write-data (literal \"/dev/null\"))",
};

TEST(Profile, ADecoderGetsTheBaseAndNoNetwork)
{
    // The whole list of lines is compared, not a few picked ones, so an extra permission slipped
    // into the decoder's profile fails the test too.
    const auto command = MUST(profile(spawn_of({ role::Kind::Decoder }), RUNNER));
    EXPECT_EQ(command.program, RUNNER);
    auto expected = BASE;
    expected.push_back("(deny network*)");
    EXPECT_EQ(lines_of(command), expected);
    EXPECT_EQ(command.arguments[0], "-p");
    // What follows the profile text: the one parameter, then the program's path with no flag
    // before it, then its arguments unchanged. The path appears twice, as the value the profile
    // refers to and as the program to run, and the runner refuses a command where the two differ.
    const std::vector<std::string> rest(command.arguments.begin() + 2, command.arguments.end());
    EXPECT_EQ(rest,
        (std::vector<std::string> { "-D", "PROGRAM=/opt/brimtal/brimtal-decoder",
            "/opt/brimtal/brimtal-decoder", "--channel", "3" }));
}

TEST(Profile, ANetworkHelperRefusesThisMachineUnlessAllowed)
{
    auto fetcher = spawn_of({ role::Kind::Network });
    const auto refused = lines_of(MUST(profile(fetcher, RUNNER)));
    // Six base lines and five for the network make eleven. This is an ASSERT because the checks
    // below index into the list and would read out of range on a shorter one.
    ASSERT_EQ(refused.size(), BASE.size() + 5);
    EXPECT_EQ(refused[6], "(system-network)");
    EXPECT_EQ(refused[7],
        "(allow network-outbound (remote tcp \"*:*\") (literal \"/private/var/run/mDNSResponder\"))");
    EXPECT_EQ(refused.back(), "(deny network-outbound (remote ip \"localhost:*\"))");
    // Allowing this machine takes away a single line, so ten remain. The count below shows that
    // the line gone is the localhost refusal and not one of the others.
    fetcher.allow_local = true;
    const auto allowed = lines_of(MUST(profile(fetcher, RUNNER)));
    EXPECT_EQ(allowed.size(), BASE.size() + 4);
    EXPECT_EQ(std::ranges::count(allowed, "(deny network-outbound (remote ip \"localhost:*\"))"), 0);
}

TEST(Profile, TheUpdaterReachesOnePort)
{
    // The second member of the role is the port. It stands in the address pattern where a network
    // helper has a star: "*:8080" instead of "*:*".
    auto updater = spawn_of({ role::Kind::Updater, 8080 });
    updater.writable = "/home/u/.local/share/brimtal/staging";
    const auto command = MUST(profile(updater, RUNNER));
    const auto lines = lines_of(command);
    EXPECT_EQ(lines[7],
        "(allow network-outbound (remote tcp \"*:8080\") (literal \"/private/var/run/mDNSResponder\"))");
    // Exactly one line may speak of remote tcp. A "*:*" line left beside the port's own would open
    // every port while the check above still passed.
    EXPECT_EQ(
        std::ranges::count_if(lines, [](const auto& l) { return l.find("remote tcp") != std::string::npos; }),
        1);
    // The line names the parameter, not the path. The folder itself is passed with -D, so whatever
    // characters it holds do not become part of the profile's syntax.
    EXPECT_EQ(lines.back(), "(allow file-read* file-write* (subpath (param \"WRITABLE\")))");
    EXPECT_EQ(parameter_names(command), (std::vector<std::string> { "PROGRAM", "WRITABLE" }));
}

TEST(Profile, TheCoreWritesOnlyAGivenFolder)
{
    // The same Spawn is built twice, first without a folder and then with one, so the differences
    // come from writable alone. Without it neither the parameter nor a line after the network
    // refusal is there.
    auto core = spawn_of({ role::Kind::TrustedCore });
    auto without = MUST(profile(core, RUNNER));
    EXPECT_EQ(parameter_names(without), (std::vector<std::string> { "PROGRAM" }));
    EXPECT_EQ(lines_of(without).back(), "(deny network*)");
    core.writable = "/home/u/.config/brimtal";
    auto with = MUST(profile(core, RUNNER));
    EXPECT_EQ(parameter_names(with), (std::vector<std::string> { "PROGRAM", "WRITABLE" }));
    EXPECT_NE(std::ranges::find(with.arguments, "WRITABLE=/home/u/.config/brimtal"), with.arguments.end());
}

TEST(Profile, TheInterfaceNamesItsBundleOrItsFolder)
{
    // The expected paths depend on these four variables. With no cache variable the cache is HOME
    // plus /.cache, and with neither runtime folder nor TMPDIR the temporary folder is the one
    // own_temp() describes. Values from the tester's own session would change both.
    const ScopedVariable home("HOME", "/home/u");
    const ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    const ScopedVariable cache("XDG_CACHE_HOME", nullptr);
    const ScopedVariable temp("TMPDIR", nullptr);
    struct Case {
        const char* program;
        std::vector<std::string> location;
    };
    // The bundle is recognised by an ending of exactly ".app". The second case differs from the
    // first in letter case alone and is treated like a plain folder, so it gets PROGRAM_FOLDER and
    // none of the four bundle parameters.
    const Case cases[] = {
        { "/Applications/X.app/Contents/MacOS/brimtal-interface",
            { "BUNDLE_PROGRAMS", "BUNDLE_INFORMATION", "BUNDLE_CONTENTS", "BUNDLE" } },
        { "/Applications/X.APP/Contents/MacOS/brimtal-interface", { "PROGRAM_FOLDER" } },
        { "/opt/brimtal/brimtal-interface", { "PROGRAM_FOLDER" } },
    };
    for (const auto& c : cases) {
        const auto command = MUST(profile(spawn_of({ role::Kind::Interface }, c.program), RUNNER));
        // The order is part of the check: the program first, then cache and temporary folder, then
        // the location that depends on the case, and last the four that come from HOME.
        std::vector<std::string> expected { "PROGRAM", "USER_CACHE", "USER_TEMP" };
        expected.insert(expected.end(), c.location.begin(), c.location.end());
        expected.insert(expected.end(), { "FONTS", "PREFERENCES", "KEYBOARD_LAYOUTS", "INPUT_METHODS" });
        EXPECT_EQ(parameter_names(command), expected) << c.program;
        const auto& a = command.arguments;
        EXPECT_NE(std::ranges::find(a, "USER_CACHE=/home/u/.cache"), a.end());
        EXPECT_NE(std::ranges::find(a, "USER_TEMP=" + own_temp() + "/interface"), a.end());
        EXPECT_NE(std::ranges::find(a, "FONTS=/home/u/Library/Fonts"), a.end());
    }
    const auto bundle = MUST(profile(
        spawn_of({ role::Kind::Interface }, "/Applications/X.app/Contents/MacOS/brimtal-interface"), RUNNER));
    const auto& a = bundle.arguments;
    EXPECT_NE(std::ranges::find(a, "BUNDLE_INFORMATION=/Applications/X.app/Contents/Info.plist"), a.end());
    EXPECT_NE(std::ranges::find(a, "BUNDLE=/Applications/X.app"), a.end());

    const auto lines = lines_of(bundle);
    // Indexes 6 to 8, the first three lines after the six of the base. The read rule names cache
    // and temporary folder through their parameters, while the system's folders are written out.
    const std::vector<std::string> system_reads(lines.begin() + 6, lines.begin() + 9);
    EXPECT_EQ(system_reads[0], "(deny network*)");
    EXPECT_EQ(system_reads[1], "(allow file-read-metadata)");
    EXPECT_EQ(system_reads[2],
        "(allow file-read* (subpath \"/System\") (subpath \"/Library\") (subpath \"/usr\") (subpath "
        "\"/private/var/db\") (subpath (param \"USER_CACHE\")) (subpath (param \"USER_TEMP\")) (subpath "
        "\"/private/etc\") (subpath \"/dev\"))");
    // This rule spreads over several lines of the profile. It opens at index 10 without a closing
    // bracket and ends at index 30, whose second bracket closes it, so a service added or removed
    // shifts the last two checks.
    EXPECT_EQ(lines[10], "(allow mach-lookup");
    EXPECT_EQ(lines[11], "  (global-name \"com.apple.windowserver.active\")");
    EXPECT_EQ(lines[30], "  (global-name \"com.apple.windowmanager.server\"))");
    EXPECT_EQ(lines[31], "(allow file-read* (subpath (param \"FONTS\")))");
    remove_unique_temporary_folder();
}

TEST(Profile, NoHomeFoldersWithoutAnAbsoluteHome)
{
    // An absolute cache folder is given so that the profile can be built at all. Without it an
    // unusable HOME would end in the "no user cache folder" error, and the parameters could not be
    // looked at.
    const ScopedVariable cache("XDG_CACHE_HOME", "/var/cache/u");
    // Unset, relative and empty are to behave alike. The cast is needed because a braced list in a
    // range loop must have one element type, and a bare nullptr would not agree with the string
    // literals.
    for (const char* value : { static_cast<const char*>(nullptr), "relative/home", "" }) {
        const ScopedVariable home("HOME", value);
        const auto command
            = MUST(profile(spawn_of({ role::Kind::Interface }, "/opt/b/brimtal-interface"), RUNNER));
        EXPECT_EQ(parameter_names(command),
            (std::vector<std::string> { "PROGRAM", "USER_CACHE", "USER_TEMP", "PROGRAM_FOLDER" }));
        // The parameter list above shows that FONTS is not defined; this shows that no line refers
        // to it either. The runner refuses a line whose parameter is not given.
        for (const auto& line : lines_of(command))
            EXPECT_EQ(line.find("FONTS"), std::string::npos);
    }
}

TEST(Profile, UserFoldersFollowTheXdgRules)
{
    struct Case {
        const char* cache_home;
        const char* home;
        std::expected<std::string, error::Text> cache;
    };
    // An absolute XDG_CACHE_HOME is used as it stands, with nothing appended. A relative, empty or
    // unset one is passed over for HOME plus /.cache, so "rel" with "/h" gives "/h/.cache". When
    // HOME is no absolute path either, the result is an error and not a guess.
    const Case cases[] = {
        { "/c", "/h", "/c" },
        { "rel", "/h", "/h/.cache" },
        { nullptr, "/h", "/h/.cache" },
        { nullptr, nullptr, std::unexpected(error::Text("no user cache folder")) },
        { "", "relative", std::unexpected(error::Text("no user cache folder")) },
    };
    for (const auto& c : cases) {
        const ScopedVariable a("XDG_CACHE_HOME", c.cache_home);
        const ScopedVariable b("HOME", c.home);
        EXPECT_EQ(user_folder(UserFolder::Cache), c.cache);
    }

    // The temporary folder is this user's alone, never a shared one: in the
    // runtime folder, else in TMPDIR or /tmp under the user's number.
    std::string base = ::testing::TempDir() + "confine-temp-XXXXXX";
    // mkdtemp writes the unique letters over the X's in place, so base holds the real name from
    // here on. The folder it makes has mode 0700, which lets it serve as a runtime folder in the
    // first case below.
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    const std::string uid = std::to_string(::geteuid());
    struct TempCase {
        const char* runtime;
        const char* tmpdir;
        std::string temp;
    };
    // In the runtime folder the name is plain "brimtal"; under TMPDIR or /tmp, which users may
    // share, the user's number is added. The second case also shows that a relative runtime folder
    // is passed over. The folders made by the first two cases are used again after the loop.
    const TempCase temp_cases[] = {
        { base.c_str(), "/elsewhere", base + "/brimtal" },
        { "relative", base.c_str(), base + "/brimtal-" + uid },
        { nullptr, nullptr, "/tmp/brimtal-" + uid },
    };
    for (const auto& c : temp_cases) {
        const ScopedVariable r("XDG_RUNTIME_DIR", c.runtime);
        const ScopedVariable t("TMPDIR", c.tmpdir);
        const auto temp = user_folder(UserFolder::Temp);
        ASSERT_TRUE(temp.has_value()) << c.temp;
        // /tmp is shared: where another user took the name first, the
        // folder is one of this process's own beside it.
        if (c.tmpdir == nullptr && taken_by_another(c.temp)) {
            EXPECT_TRUE(temp->starts_with(c.temp + "-")) << *temp;
            // Seven more characters: the hyphen and six that make the name unique.
            EXPECT_EQ(temp->size(), c.temp.size() + 7) << *temp;
        } else {
            EXPECT_EQ(*temp, c.temp);
        }
        struct stat st { };
        ASSERT_EQ(::lstat(temp->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700U);
        // Takes away only a unique folder. The ones under plain names stay, which the chmod and
        // the link after the loop depend on.
        remove_unique_temporary_folder();
    }
    // One that others may read, or a link to a folder, is not used.
    const ScopedVariable r("XDG_RUNTIME_DIR", base.c_str());
    ASSERT_EQ(::chmod((base + "/brimtal").c_str(), 0755), 0);
    // Inside an accepted runtime folder a spoiled "brimtal" is an error. Neither TMPDIR nor a
    // unique name beside it is tried, unlike in a shared temporary folder.
    EXPECT_EQ(user_folder(UserFolder::Temp), std::unexpected(error::Text("no private temporary folder")));
    // The name must be free before the link can be made. The link leads to the folder from the
    // second case, which is this user's and has mode 0700, so being a link is the one thing that
    // can get it refused.
    ASSERT_EQ(::rmdir((base + "/brimtal").c_str()), 0);
    ASSERT_EQ(::symlink((base + "/brimtal-" + uid).c_str(), (base + "/brimtal").c_str()), 0);
    EXPECT_EQ(user_folder(UserFolder::Temp), std::unexpected(error::Text("no private temporary folder")));
    // A failure to find the cache ends the build, and nothing is started.
    const ScopedVariable a("XDG_CACHE_HOME", nullptr);
    // XDG_RUNTIME_DIR still leads to the refused link here, so the temporary folder could not be
    // had either. That the error speaks of the cache shows that the cache is looked up first.
    const ScopedVariable b("HOME", nullptr);
    EXPECT_EQ(
        profile(spawn_of({ role::Kind::SoundHelper }), RUNNER).error(), error::Text("no user cache folder"));
    auto started = spawn(spawn_of({ role::Kind::SoundHelper }), RUNNER);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().display(), "no user cache folder");
}

// The runtime folder is worked in only when it is this user's alone, as
// the base-directory rules require of it; anything else (the desktop
// user's, handed to root by sudo -E, say) is taken as unset, and the
// temporary folder is made in TMPDIR as without one. Nothing is made in a
// runtime folder that was not taken.
TEST(Profile, ARuntimeFolderNotThisUsersAloneIsTakenAsUnset)
{
    std::string base = ::testing::TempDir() + "confine-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    // The fallback gets a folder of its own below base, so that what is made there cannot be
    // mistaken for something made in one of the runtime folders being tried.
    const std::string tmpdir = base + "/tmp";
    ASSERT_EQ(::mkdir(tmpdir.c_str(), 0700), 0);
    const std::string fallback = tmpdir + "/brimtal-" + std::to_string(::geteuid());
    // mkdir takes the bits of the umask away from the mode it is given, so chmod sets the exact
    // mode afterwards. Under a umask of 077, a folder asked for with 0755 would otherwise come out
    // as 0700 and be accepted.
    const auto folder = [&](const std::string& name, mode_t mode) {
        const std::string path = base + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    const std::string own = folder("own", 0700);
    ASSERT_EQ(::symlink(own.c_str(), (base + "/link").c_str()), 0);
    // If open fails it returns -1, and closing -1 fails too, so the one assertion covers both
    // calls.
    ASSERT_EQ(::close(::open((base + "/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
    struct Case {
        std::string runtime;
        std::string temp;
    };
    // The link comes before its folder is used: nothing may be made
    // through it.
    std::vector<Case> cases {
        { base + "/link", fallback },
        { own, own + "/brimtal" },
        { folder("open", 0755), fallback },
        { folder("group", 0750), fallback },
        { folder("others-pass", 0701), fallback },
        { base + "/file", fallback },
        { base + "/missing", fallback },
    };
    // Another user's own folder can be made only by root.
    if (::geteuid() == 0) {
        // Mode 0700, so that the owner is all that makes this folder unfit. Root could write into
        // it regardless, so a refusal by the system would not stop a folder being made there; the
        // check of the owner has to.
        const std::string another = folder("another", 0700);
        EXPECT_EQ(::chown(another.c_str(), 65534, 65534), 0);
        cases.push_back({ another, fallback });
    }
    const ScopedVariable t("TMPDIR", tmpdir.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime);
        const ScopedVariable r("XDG_RUNTIME_DIR", c.runtime.c_str());
        const auto temp = user_folder(UserFolder::Temp);
        // Turns either outcome into a string. A failure then shows the error's text beside the
        // expected path, and an empty result is not dereferenced.
        EXPECT_EQ(temp ? *temp : std::string(temp.error().view()), c.temp);
        // The roles' folders are made in it.
        Parameters parameters;
        const auto reads = system_reads(parameters, "interface");
        EXPECT_TRUE(reads.has_value()) << (reads ? "" : reads.error().view());
        const std::pair<std::string, std::string> role("USER_TEMP", c.temp + "/interface");
        EXPECT_TRUE(std::ranges::find(parameters, role) != parameters.end());
        // For each runtime folder that was refused, no "brimtal" may have appeared in it. The
        // accepted one is left out, since there the folder is meant to be made.
        if (c.temp == fallback) {
            struct stat made { };
            EXPECT_NE(::lstat((c.runtime + "/brimtal").c_str(), &made), 0) << "made in a folder not taken";
        }
    }
    std::filesystem::remove_all(base);
}

TEST(Profile, ATemporaryFolderNameTakenInASharedFolderGetsAUniqueOneBesideIt)
{
    std::string base = ::testing::TempDir() + "confine-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    const std::string taken = base + "/brimtal-" + std::to_string(::geteuid());
    const ScopedVariable r("XDG_RUNTIME_DIR", nullptr);
    const ScopedVariable t("TMPDIR", base.c_str());
    // Taken by a folder others may enter, and by a link: refused as the
    // check always did, and a folder of this process's own stands in.
    for (const bool link : { false, true }) {
        if (link)
            ASSERT_EQ(::symlink(base.c_str(), taken.c_str()), 0);
        else
            ASSERT_EQ(::mkdir(taken.c_str(), 0755), 0);
        // mkdtemp made base with mode 0700. With 0755 other users can enter it, as they can a
        // shared temporary folder.
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        const auto temp = user_folder(UserFolder::Temp);
        ASSERT_TRUE(temp.has_value());
        EXPECT_TRUE(temp->starts_with(taken + "-")) << *temp;
        EXPECT_EQ(temp->size(), taken.size() + 7);
        struct stat st { };
        ASSERT_EQ(::lstat(temp->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700U);
        // The same folder for every later start, with the roles' folders in it.
        EXPECT_EQ(user_folder(UserFolder::Temp), *temp);
        Parameters parameters;
        ASSERT_TRUE(system_reads(parameters, "sound"));
        const std::pair<std::string, std::string> own("USER_TEMP", *temp + "/sound");
        EXPECT_TRUE(std::ranges::find(parameters, own) != parameters.end());
        // It goes, with everything in it, when the launcher ends.
        remove_unique_temporary_folder();
        struct stat gone { };
        // The "sound" folder was made inside, so this also shows that the removal takes the
        // contents along. The second round then has to get a fresh folder, not the remembered path
        // of the deleted one.
        EXPECT_NE(::lstat(temp->c_str(), &gone), 0);
        // remove() deletes an empty folder as well as a link, without following the link. That
        // frees the name for the next round and, after the last one, for the check of a name
        // nobody took.
        ASSERT_EQ(::remove(taken.c_str()), 0);
    }
    // A name no one took is used as it stands.
    EXPECT_EQ(user_folder(UserFolder::Temp), taken);
    std::filesystem::remove_all(base);
}

TEST(Profile, DefineAppendsAndNamesTheParameter)
{
    Parameters parameters;
    // The value is stored raw, space included, because it is passed as an argument of its own.
    // What comes back is the expression to put into a profile line, so a caller can define a
    // parameter and refer to it in one step.
    EXPECT_EQ(define(parameters, "FONTS", "/a b"), "(param \"FONTS\")");
    EXPECT_EQ(parameters, (Parameters { { "FONTS", "/a b" } }));
}

TEST(Environment, TheInterfaceGetsItsListSortedAndUnchanged)
{
    const ScopedVariable home("HOME", "/home/u");
    // The two last bytes are not valid UTF-8. They must arrive as they are, neither dropped nor
    // replaced, which the comparison of the entry's value checks further down.
    const ScopedVariable lang("LANG", "de_DE.\xFF\xFE");
    const ScopedVariable display("DISPLAY", ":1");
    const ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    // Set but not on the interface's list. It must not show up, which tells a list of permitted
    // names from a copy of the whole environment.
    const ScopedVariable secret("SECRET_TOKEN", "x");
    const auto env = environment::environment({ role::Kind::Interface });
    std::vector<std::string> names;
    for (const auto& [name, value] : env)
        names.push_back(name);
    EXPECT_TRUE(std::ranges::is_sorted(names));
    // is_sorted accepts equal neighbours, so a name given twice would pass it. In a sorted list
    // duplicates stand side by side, and adjacent_find catches them.
    EXPECT_EQ(std::ranges::adjacent_find(names), names.end());
    EXPECT_EQ(std::ranges::find(names, "WAYLAND_DISPLAY"), names.end());
    EXPECT_EQ(std::ranges::find(names, "SECRET_TOKEN"), names.end());
    const auto lang_entry
        = std::ranges::find(env, std::string("LANG"), &std::pair<std::string, std::string>::first);
    ASSERT_NE(lang_entry, env.end());
    EXPECT_EQ(lang_entry->second, "de_DE.\xFF\xFE");
    EXPECT_NE(std::ranges::find(names, "DISPLAY"), names.end());
    // The window's copy of the X authority made for it goes.
    environment::remove_display_authority();

    // HOME, LANG and the rest are still set at this point, so these empty results come from the
    // role and not from an empty environment.
    EXPECT_TRUE(environment::environment({ role::Kind::Decoder }).empty());
    EXPECT_TRUE(environment::environment({ role::Kind::Network }).empty());
    const auto updater = environment::environment({ role::Kind::Updater, 443 });
    ASSERT_EQ(updater.size(), 1u);
    EXPECT_EQ(updater[0], (std::pair<std::string, std::string> { "HOME", "/home/u" }));
}

// ---- the runner's reading ----

std::vector<std::string_view> views(const std::vector<std::string>& strings)
{
    // The views borrow the strings and copy nothing, so they must not be used after the vector
    // they were made from is gone.
    return { strings.begin(), strings.end() };
}

TEST(RunnerPlan, EveryProfileTheSpawnerWritesIsAccepted)
{
    const ScopedVariable home("HOME", "/home/u");
    // Six roles, each without and with the extras, give twelve profiles. Port and bundle path are
    // the same for each role, whether it has a use for them or not. A new line in the spawner that
    // the runner does not know fails here.
    for (auto kind : { role::Kind::Decoder, role::Kind::Network, role::Kind::Interface,
             role::Kind::TrustedCore, role::Kind::SoundHelper, role::Kind::Updater }) {
        for (bool with_extras : { false, true }) {
            auto s = spawn_of({ kind, 443 }, "/Applications/X.app/Contents/MacOS/brimtal-interface");
            s.allow_local = with_extras;
            if (with_extras) s.writable = "/home/u/w";
            const auto command = MUST(profile(s, RUNNER));
            const auto plan = sandbox::plan::read(views(command.arguments), "/home/u/.Xauthority");
            ASSERT_TRUE(plan) << plan.error().display() << " for role " << int(kind);
            EXPECT_EQ(plan->program, s.program);
            EXPECT_EQ(plan->argv, (std::vector<std::string> { s.program, "--channel", "3" }));
        }
    }
}

TEST(RunnerPlan, RolesMapToLinuxPlaces)
{
    using sandbox::plan::Access;
    using sandbox::plan::Calls;
    using sandbox::plan::PathRule;
    using sandbox::plan::Tcp;
    const ScopedVariable home("HOME", "/home/u");
    const ScopedVariable cache("XDG_CACHE_HOME", nullptr);
    const ScopedVariable temp("TMPDIR", nullptr);
    const ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    // Looks for a rule with exactly this path and access. It does not ask whether a rule for a
    // parent folder would cover the path, so "/etc" can be absent while "/etc/ld.so.cache" is
    // there.
    auto has = [](const sandbox::plan::Plan& p, PathRule rule) {
        return std::ranges::find(p.paths, rule) != p.paths.end();
    };

    const auto decoder = MUST(
        sandbox::plan::read(views(MUST(profile(spawn_of({ role::Kind::Decoder }), RUNNER)).arguments), ""));
    EXPECT_EQ(decoder.tcp, Tcp::Denied);
    EXPECT_EQ(decoder.calls, Calls::Decoder);
    EXPECT_TRUE(has(decoder, { "/usr", Access::Read }));
    EXPECT_TRUE(has(decoder, { "/etc/ld.so.cache", Access::Read }));
    EXPECT_TRUE(has(decoder, { "/opt/brimtal/brimtal-decoder", Access::ReadExecute }));
    EXPECT_TRUE(has(decoder, { "/dev/null", Access::WriteOnly }));
    EXPECT_FALSE(has(decoder, { "/etc", Access::Read }));

    // The second argument is the X authority file, which must turn up among the readable paths
    // below. The other roles here are read with "" in its place.
    const auto interface = MUST(sandbox::plan::read(
        views(
            MUST(profile(spawn_of({ role::Kind::Interface }, "/opt/b/brimtal-interface"), RUNNER)).arguments),
        "/home/u/.Xauthority"));
    for (const std::string& path : std::vector<std::string> { "/etc", "/dev/urandom", "/var/cache/fontconfig",
             "/home/u/.cache", "/opt/b", "/home/u/.local/share/fonts", "/home/u/.config/fontconfig",
             "/home/u/.Xauthority", own_temp() + "/interface" })
        EXPECT_TRUE(has(interface, { path, Access::Read })) << path;
    EXPECT_FALSE(has(interface, { "/tmp", Access::Read }));
    // The devices programs read, never the user's terminals.
    EXPECT_FALSE(has(interface, { "/dev", Access::Read }));
    EXPECT_EQ(interface.temporary, own_temp() + "/interface");
    EXPECT_EQ(interface.calls, Calls::Interface);
    // Only the program may be run: the system's code is read, never run.
    EXPECT_TRUE(has(interface, { "/opt/b/brimtal-interface", Access::ReadExecute }));
    EXPECT_TRUE(has(interface, { "/usr", Access::Read }));
    // Counting by access rather than by path finds any further rule that would let something run,
    // wherever it points.
    EXPECT_EQ(std::ranges::count(interface.paths, Access::ReadExecute, &PathRule::access), 1);
    // The spawner does define FONTS with this path, as HOME is absolute. The runner puts the Linux
    // font folders checked above in its place instead of passing the macOS one on.
    EXPECT_FALSE(has(interface, { "/home/u/Library/Fonts", Access::Read }));

    const auto sound = MUST(sandbox::plan::read(
        views(MUST(profile(spawn_of({ role::Kind::SoundHelper }), RUNNER)).arguments), ""));
    // The sound helper reaches no server and no device: the system's files
    // alone, nothing writable but /dev/null, and its pipes to the player.
    EXPECT_FALSE(has(sound, { "/dev/snd", Access::ReadWrite }));
    EXPECT_FALSE(has(sound, { "/dev/shm", Access::ReadWrite }));
    EXPECT_EQ(std::ranges::count_if(sound.paths,
                  [](const PathRule& rule) {
                      return rule.access == Access::ReadWrite || rule.access == Access::WriteOnly;
                  }),
        1);
    EXPECT_TRUE(has(sound, { "/dev/null", Access::WriteOnly }));
    EXPECT_EQ(sound.calls, Calls::Sound);
    // The two pipes to the player have to stay open when the runner closes descriptors; the
    // interface has none to keep.
    EXPECT_EQ(sandbox::plan::passed_descriptors(sound.calls), 2U);
    EXPECT_EQ(sandbox::plan::passed_descriptors(interface.calls), 0U);

    auto updater_spawn = spawn_of({ role::Kind::Updater, 8443 });
    updater_spawn.writable = "/home/u/staging";
    const auto updater = MUST(sandbox::plan::read(views(MUST(profile(updater_spawn, RUNNER)).arguments), ""));
    EXPECT_EQ(updater.tcp, Tcp::OnePort);
    EXPECT_EQ(updater.port, 8443);
    // Updater and fetcher share the same set of system calls. What sets them apart is tcp: the
    // updater has one port, the fetcher any.
    EXPECT_EQ(updater.calls, Calls::Network);
    EXPECT_TRUE(has(updater, { "/home/u/staging", Access::ReadWrite }));
    EXPECT_TRUE(has(updater, { "/etc/resolv.conf", Access::Read }));
    EXPECT_TRUE(has(updater, { "/etc/ssl", Access::Read }));

    const auto fetcher = MUST(
        sandbox::plan::read(views(MUST(profile(spawn_of({ role::Kind::Network }), RUNNER)).arguments), ""));
    EXPECT_EQ(fetcher.tcp, Tcp::AnyPort);
    EXPECT_EQ(fetcher.calls, Calls::Network);

    auto core_spawn = spawn_of({ role::Kind::TrustedCore });
    core_spawn.writable = "/home/u/settings";
    const auto core = MUST(sandbox::plan::read(views(MUST(profile(core_spawn, RUNNER)).arguments), ""));
    EXPECT_EQ(core.calls, Calls::Core);
    EXPECT_TRUE(has(core, { "/home/u/settings", Access::ReadWrite }));
    remove_unique_temporary_folder();
}

TEST(RunnerPlan, AnythingElseIsRefused)
{
    auto core = spawn_of({ role::Kind::TrustedCore });
    core.writable = "/home/u/settings";
    // The positions the edits below rely on: 0 is "-p", 1 the profile text, 3 PROGRAM and 5
    // WRITABLE, each after its "-D", 6 the program to run, and 7 and 8 its arguments.
    const auto good = MUST(profile(core, RUNNER)).arguments;
    // Each edit works on its own copy, so a case differs from an accepted command by its one
    // change, and the error it gets can be put down to that change.
    auto edit = [&](auto change) {
        auto a = good;
        change(a);
        return a;
    };
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        { edit([](auto& a) { a[1] += "(allow file-write* (subpath \"/\"))\n"; }),
            "a profile line the browser never writes" },
        { edit([](auto& a) { a[1] += "(deny network*)\n"; }), "a profile line given twice" },
        { edit([](auto& a) { a[1].pop_back(); }), "a profile that does not end with a line feed" },
        { edit([](auto& a) { a[1].erase(0, a[1].find('\n') + 1); }), "a profile without its base" },
        { edit([](auto& a) {
             // The spawner writes this very line for a network helper, so it is known to the
             // runner. It is refused because the core's profile already holds "(deny network*)".
             a[1] += "(allow network-outbound (remote tcp \"*:*\") (literal "
                     "\"/private/var/run/mDNSResponder\"))\n";
         }),
            "a profile that both denies and allows the network" },
        { edit([](auto& a) { a[1] += "(allow file-read* (literal (param \"PROGRAM_FOLDER\")))\n"; }),
            "a profile line whose parameter is not given" },
        { edit([](auto& a) { a[3] = "PROGRAM=/bin/sh"; }), "the parameter PROGRAM is not the program run" },
        { edit([](auto& a) { std::swap(a[3], a[5]); }), "the parameter PROGRAM does not come first" },
        { edit([](auto& a) { a[5] = "WRITABLE=relative"; }), "a parameter that is not an absolute path" },
        { edit([](auto& a) { a[5] = "SHELL=/bin/sh"; }), "a parameter the browser never defines" },
        { edit([](auto& a) { a[5] = "PROGRAM=/opt/brimtal/brimtal-decoder"; }), "a parameter defined twice" },
        { edit([](auto& a) { a[5] = "WRITABLE"; }), "a parameter without a value" },
        { edit([](auto& a) {
             // Index 6 lies between the last parameter and the program. FONTS is a known name with
             // an absolute path, so the sole objection left is that no line of the core's profile
             // refers to it.
             a.insert(a.begin() + 6, { "-D", "FONTS=/home/u/Library/Fonts" });
         }),
            "a parameter no profile line uses" },
        { { "-p", good[1], "-D", good[3], "-D", good[5] }, "no program to run" },
        { { "-p" }, "no profile given with -p" },
        { {}, "no profile given with -p" },
        { { "-x", good[1] }, "no profile given with -p" },
    };
    for (const auto& c : cases) {
        const auto plan = sandbox::plan::read(views(c.arguments), "");
        // Fatal, because the next line reads the error, which a plan that was accepted does not
        // have.
        ASSERT_FALSE(plan) << c.error;
        EXPECT_EQ(plan.error().text.view(), c.error) << plan.error().display();
    }

    // The updater's port line takes a decimal port, written as the spawner writes it.
    auto updater = spawn_of({ role::Kind::Updater, 80 });
    const auto updater_arguments = MUST(profile(updater, RUNNER)).arguments;
    // In turn: a leading zero, one above the highest port 65535, nothing at all, a trailing
    // letter, a sign, and a number too large for 32 bits.
    for (const char* port : { "080", "65536", "", "8a", "-1", "99999999999" }) {
        auto a = updater_arguments;
        const auto at = a[1].find("*:80\"");
        // Four characters, star, colon, 8 and 0, are replaced, and the quote that was part of the
        // search stays. "080" therefore gives "*:080" followed by its closing quote, and the
        // number is all that is wrong with the line.
        a[1].replace(at, 4, std::string("*:") + port);
        EXPECT_FALSE(sandbox::plan::read(views(a), "")) << port;
    }
}

TEST(RunnerPlan, MeasuresFollowTheKernelsAbi)
{
    using sandbox::plan::Calls;
    using sandbox::plan::Tcp;
    // These plans are filled in by hand, so the test depends on tcp and calls alone. The decoder
    // leaves calls at the default of Plan, for which an allow-list is expected.
    sandbox::plan::Plan decoder;
    decoder.tcp = Tcp::Denied;
    sandbox::plan::Plan updater;
    updater.tcp = Tcp::OnePort;
    updater.calls = Calls::Network;
    sandbox::plan::Plan sound;
    sound.tcp = Tcp::Denied;
    sound.calls = Calls::Sound;
    using V = std::vector<std::string_view>;
    const V always { "resource limits", "capabilities dropped", "no new privileges", "descriptors closed" };
    const V at_start { "no exec after start", "not dumpable" };
    const V no_namespaces { "sockets and devices not confined: no user namespaces" };
    // The browser's own programs take two measures at their start; the
    // network roles' programs do not.
    auto with = [&](V before, V after = {}, bool own_program = true) {
        // Puts the expected report together in its fixed order: what depends on Landlock and the
        // calls, the measures common to all, the two taken at the program's start, then the gaps,
        // with the one about namespaces last.
        before.insert(before.end(), always.begin(), always.end());
        if (own_program) before.insert(before.end(), at_start.begin(), at_start.end());
        before.insert(before.end(), after.begin(), after.end());
        before.insert(before.end(), no_namespaces.begin(), no_namespaces.end());
        return before;
    };
    using sandbox::plan::Namespaces;
    constexpr auto own = Namespaces::Own;
    constexpr auto none = Namespaces::NoneForThisUser;
    constexpr auto no_views = Namespaces::NoSafeViewFolder;
    // Without Landlock, or with one too old for a rule, the report says what
    // is left open.
    EXPECT_EQ(sandbox::plan::measures(decoder, 0, none),
        with({ "system call allow-list" }, { "files not confined: no landlock" }));
    // The number is the Landlock version of the kernel. Version 3 has no network rules, yet no gap
    // is reported for the decoder, while the updater with the same version gets "ports not
    // confined": the decoder has no port to reach in the first place.
    EXPECT_EQ(sandbox::plan::measures(decoder, 3, none), with({ "landlock", "system call allow-list" }));
    EXPECT_EQ(sandbox::plan::measures(decoder, 7, none),
        with({ "landlock", "landlock network", "landlock scoping", "system call allow-list" }));
    EXPECT_EQ(sandbox::plan::measures(updater, 3, none),
        with({ "landlock", "system call filter" }, { "ports not confined: landlock too old" }, false));
    // From version 4 on Landlock can limit ports, so "landlock network" joins the measures and the
    // updater's gap goes.
    EXPECT_EQ(sandbox::plan::measures(updater, 4, none),
        with({ "landlock", "landlock network", "system call filter" }, {}, false));
    // The sound helper has no socket at all: an old Landlock leaves nothing
    // of it open.
    EXPECT_EQ(sandbox::plan::measures(sound, 5, none),
        with({ "landlock", "landlock network", "system call allow-list" }));
    EXPECT_EQ(sandbox::plan::gaps(sound, 6, none), no_namespaces);
    // With namespaces of its own, its report says so first.
    EXPECT_TRUE(sandbox::plan::gaps(sound, 5, own).empty());
    const auto in_namespaces = sandbox::plan::measures(decoder, 7, own);
    // Only the first three entries are compared, to fix that the namespaces and the thread limit
    // come ahead of Landlock.
    EXPECT_EQ(V(in_namespaces.begin(), in_namespaces.begin() + 3),
        (V { "namespaces", "thread limit", "landlock" }));
    EXPECT_EQ(std::ranges::find(in_namespaces, no_namespaces[0]), in_namespaces.end());
    // Root without a safe folder for its views shares the launcher's
    // namespaces: never said to have its own, and the gap named for why.
    const auto no_view_folder = sandbox::plan::measures(decoder, 7, no_views);
    EXPECT_EQ(std::ranges::find(no_view_folder, "namespaces"), no_view_folder.end());
    EXPECT_EQ(std::ranges::find(no_view_folder, "thread limit"), no_view_folder.end());
    // The reason replaces the general namespace message instead of joining it: this is the whole
    // list of gaps.
    EXPECT_EQ(sandbox::plan::gaps(decoder, 7, no_views), V { sandbox::plan::VIEWS_NOT_SAFE });
    // Every measure is one the child's report accepts.
    for (const auto& plan : { decoder, updater, sound })
        for (const int abi : { 0, 7 })
            for (const auto namespaces : { own, none, no_views })
                for (const auto m : sandbox::plan::measures(plan, abi, namespaces))
                    EXPECT_NE(std::ranges::find(KNOWN_MEASURES, m), KNOWN_MEASURES.end()) << m;
}

} // namespace

} // namespace spawn_profile_test
} // namespace confine::spawn
