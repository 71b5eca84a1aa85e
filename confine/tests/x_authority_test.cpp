// X authority files: their records, the displays DISPLAY names, the
// entries a window keeps of them, the reading of a file the user names,
// and the copy the launcher makes for the window's role.
#include "brimtal_base/testing/groups.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "confine/environment.hpp"
#include "confine/sandbox/x_authority.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace confine::sandbox::x_authority {
namespace x_authority_test {
namespace {

namespace fs = std::filesystem;

// The cookies of the cases: no error text may hold any of them.
const std::string COOKIE = "cookie-for-disp7";
const std::string OTHER_COOKIE = "cookie-other-one";
const std::string WILD_COOKIE = "cookie-wild-kind";

Entry entry(std::uint16_t family, std::string address, std::string number, std::string data = COOKIE,
    std::string name = std::string(MIT_COOKIE))
{
    return Entry { family, std::move(address), std::move(number), std::move(name), std::move(data) };
}

void expect_no_cookie(std::string_view text)
{
    for (const std::string& cookie : { COOKIE, OTHER_COOKIE, WILD_COOKIE })
        EXPECT_EQ(text.find(cookie.substr(0, 6)), std::string_view::npos) << text;
}

TEST(XAuthorityRecords, WrittenRecordsReadBackAsXauthLaysThemOut)
{
    const std::vector<Entry> entries { entry(FAMILY_LOCAL, "vm", "7"),
        entry(FAMILY_WILD, "", "", std::string("\0\x01\xFF", 3), "XDM-AUTHORIZATION-1"),
        entry(0, "", "", "", "") };
    const auto written = write(entries);
    const auto read = parse(written);
    ASSERT_TRUE(read.has_value()) << read.error().display();
    EXPECT_EQ(*read, entries);
    // Big-endian family, then each field after its big-endian length.
    const std::string first = std::string("\x01\x00", 2) + std::string("\x00\x02", 2) + "vm"
        + std::string("\x00\x01", 2) + "7" + std::string("\x00\x12", 2) + "MIT-MAGIC-COOKIE-1"
        + std::string("\x00\x10", 2) + COOKIE;
    ASSERT_GE(written.size(), first.size());
    EXPECT_EQ(std::string(written.begin(), written.begin() + static_cast<long>(first.size())), first);
    EXPECT_TRUE(parse({}).value().empty());
}

// A record cut anywhere names the record and the field it ends in, and
// never any of the file's bytes.
TEST(XAuthorityRecords, ACutRecordNamesItsRecordAndField)
{
    const auto one = write(std::vector { entry(FAMILY_LOCAL, "vm", "7") });
    const auto two
        = write(std::vector { entry(FAMILY_LOCAL, "vm", "7"), entry(FAMILY_WILD, "", "7", OTHER_COOKIE) });
    // Where the second record's fields end: family 2, address 2 + 0,
    // number 2 + 1, name 2 + 18, data 2 + 16.
    const struct {
        std::size_t kept; // bytes of the second record
        std::string_view field;
    } cases[] = {
        { 1, "family" },
        { 2, "address" },
        { 3, "address" },
        { 4, "display number" },
        { 6, "display number" },
        { 7, "authorization name" },
        { 20, "authorization name" },
        { 27, "authorization data" },
        { 41, "authorization data" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        std::vector<std::uint8_t> cut(two.begin(), two.begin() + static_cast<long>(one.size() + c.kept));
        const auto read = parse(cut);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().record, 2u);
        EXPECT_EQ(read.error().field.view(), c.field);
        EXPECT_EQ(read.error().display(), "record 2 ends inside its " + std::string(c.field));
        expect_no_cookie(read.error().display());
    }
    EXPECT_EQ(parse(two).value().size(), 2u);
}

TEST(XAuthorityDisplay, DisplaysAreReadAsXlibReadsThem)
{
    const struct {
        std::string_view text;
        std::optional<Display> display;
    } cases[] = {
        { ":0", Display { "", "0", true } },
        { ":12.1", Display { "", "12", true } },
        { "unix:3", Display { "unix", "3", true } },
        { "unix/:4", Display { "", "4", true } },
        { "unix/vm:4.0", Display { "vm", "4", true } },
        { "/tmp/launch-a/org.xquartz:0", Display { "", "0", true } },
        { "localhost:10.0", Display { "localhost", "10", false } },
        { "vm:0", Display { "vm", "0", false } },
        { "tcp/:5", Display { "", "5", false } },
        { "vm::0", std::nullopt }, // DECnet
        { "", std::nullopt },
        { ":", std::nullopt },
        { ":x", std::nullopt },
        { ":1.", std::nullopt },
        { ":1.a", std::nullopt },
        { "wayland-0", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_display(c.text), c.display) << c.text;
}

// Of a user's file, the window keeps the MIT-MAGIC-COOKIE-1 entries Xlib
// would take for a local connection to its display, in the file's order,
// each as a FamilyWild entry for the display's number.
TEST(XAuthorityFilter, OnlyThisDisplaysCookiesAreKeptAsWildEntries)
{
    const std::vector<Entry> file {
        entry(FAMILY_LOCAL, "vm", "8", OTHER_COOKIE),                // another display
        entry(FAMILY_LOCAL, "vm", "7"),                              // this one
        entry(FAMILY_LOCAL, "other-host", "7", OTHER_COOKIE),        // another host's
        entry(0, std::string("\x7F\0\0\x01", 4), "7", OTHER_COOKIE), // over TCP
        entry(FAMILY_LOCAL, "vm", "7", OTHER_COOKIE, "XDM-AUTHORIZATION-1"),
        entry(FAMILY_WILD, "anything", "7", WILD_COOKIE),
        entry(FAMILY_LOCAL, "vm", "", OTHER_COOKIE), // every display of this host
    };
    const auto kept = for_display(file, Display { "", "7", true }, "vm");
    const std::vector<Entry> wanted { entry(FAMILY_WILD, "", "7"), entry(FAMILY_WILD, "", "7", WILD_COOKIE),
        entry(FAMILY_WILD, "", "7", OTHER_COOKIE) };
    EXPECT_EQ(kept, wanted);
    // A display the window reaches over TCP, which its confinement gives
    // it no network for, gets none.
    EXPECT_TRUE(for_display(file, Display { "vm", "7", false }, "vm").empty());
    // An entry without a display number is every display's.
    const std::vector<Entry> any_display { entry(FAMILY_WILD, "", "9", OTHER_COOKIE) };
    EXPECT_EQ(for_display(file, Display { "", "9", true }, "vm"), any_display);
}

class XAuthorityFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path file(std::string_view name, const std::vector<std::uint8_t>& bytes) const
    {
        const fs::path path = root / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ::chmod(path.c_str(), 0600);
        return path;
    }

    fs::path root = fs::path(::testing::TempDir()) / ("x-authority-" + std::to_string(::getpid()));
};

// Only a regular file of at most 64 KiB is read, never waiting on a pipe;
// what it says of a file it refuses holds none of its bytes.
TEST_F(XAuthorityFile, OnlyARegularFileOfBoundedSizeIsRead)
{
    const auto records = write(std::vector { entry(FAMILY_LOCAL, "vm", "7") });
    const fs::path good = file("good", records);
    const fs::path largest = file("largest", std::vector<std::uint8_t>(MAX_FILE_BYTES, 0));
    const fs::path larger = file("larger", std::vector<std::uint8_t>(MAX_FILE_BYTES + 1, 0));
    fs::create_symlink(good, root / "link");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_directories(root / "folder");

    EXPECT_EQ(read_file(good), records);
    EXPECT_EQ(read_file(largest).value().size(), MAX_FILE_BYTES);
    // A link is followed, as Xlib follows it.
    EXPECT_EQ(read_file(root / "link"), records);
    const struct {
        fs::path path;
        FileError::Kind kind;
        std::string_view said;
    } refused[] = {
        { larger, FileError::Kind::TooLarge, "it is larger than 64 KiB" },
        { root / "pipe", FileError::Kind::NotRegular, "it is not a regular file" },
        { root / "folder", FileError::Kind::NotRegular, "it is not a regular file" },
        { "/dev/null", FileError::Kind::NotRegular, "it is not a regular file" },
        { root / "missing", FileError::Kind::Missing, "there is no such file" },
    };
    for (const auto& r : refused) {
        const auto read = read_file(r.path);
        ASSERT_FALSE(read.has_value()) << r.path;
        EXPECT_EQ(read.error().kind, r.kind) << r.path;
        EXPECT_EQ(read.error().display(), r.said) << r.path;
    }

    // Cut inside the cookie: the field is named, the cookie never shown.
    auto cut
        = write(std::vector { entry(FAMILY_WILD, "", "7", WILD_COOKIE), entry(FAMILY_LOCAL, "vm", "7") });
    cut.pop_back();
    const auto entries = entries_for(file("cut", cut).native(), Display { "", "7", true }, "vm");
    ASSERT_FALSE(entries.has_value());
    EXPECT_EQ(entries.error().display(),
        "it holds no X authority records: record 2 ends inside its authorization data");
    expect_no_cookie(entries.error().display());
    const std::vector<Entry> wanted { entry(FAMILY_WILD, "", "7") };
    EXPECT_EQ(entries_for(good.native(), Display { "", "7", true }, "vm").value(), wanted);
}

// Links are followed as Xlib follows them (dotfile managers and some
// desktops link the file from elsewhere), with the reader's own rights:
// what a link leads to is read as the file itself would be, a file the
// reader may not read is "Permission denied", and the refusals stay.
TEST_F(XAuthorityFile, ALinkIsFollowedWithTheReadersOwnRights)
{
    const auto records = write(std::vector { entry(FAMILY_LOCAL, "vm", "7") });
    const fs::path good = file("good", records);
    fs::create_symlink(good, root / "link");
    fs::create_symlink("link", root / "link-to-link"); // relative, and a link again
    fs::create_directories(root / "elsewhere");
    fs::create_symlink("../good", root / "elsewhere" / "up");
    fs::create_symlink(root / "missing", root / "dangling");
    fs::create_symlink("/dev/null", root / "null");
    fs::create_symlink(root / "elsewhere", root / "folder");
    fs::create_symlink(file("larger", std::vector<std::uint8_t>(MAX_FILE_BYTES + 1, 0)), root / "large");
    fs::create_symlink("loop", root / "loop");
    for (const char* link : { "link", "link-to-link", "elsewhere/up" })
        EXPECT_EQ(read_file(root / link), records) << link;
    const struct {
        std::string_view link;
        FileError::Kind kind;
        std::string_view said;
    } refused[] = {
        { "dangling", FileError::Kind::Missing, "there is no such file" },
        { "null", FileError::Kind::NotRegular, "it is not a regular file" },
        { "folder", FileError::Kind::NotRegular, "it is not a regular file" },
        { "large", FileError::Kind::TooLarge, "it is larger than 64 KiB" },
        { "loop", FileError::Kind::System, "Too many levels of symbolic links" },
    };
    for (const auto& r : refused) {
        const auto read = read_file(root / r.link);
        ASSERT_FALSE(read.has_value()) << r.link;
        EXPECT_EQ(read.error().kind, r.kind) << r.link;
        EXPECT_EQ(read.error().display(), r.said) << r.link;
    }
    // Root reads every file; what the user may not read is shown for the
    // user who ran sudo below.
    if (::geteuid() == 0) return;
    ::chmod(good.c_str(), 0);
    const auto closed = read_file(root / "link");
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().display(), "Permission denied");
}

// For the user who ran sudo the file is read with that user's identity
// alone, groups included: none of root's, not even those sudo leaves it
// (root's group, with which root's 0640 files such as /etc/sudoers would
// open). Links are followed with those rights, and the refusals stay.
// Root's own identity is the same afterwards.
TEST_F(XAuthorityFile, ForAUserItIsReadWithThatUsersIdentityAlone)
{
    SKIP_UNLESS_ROOT("reading a file with another user's identity");
    constexpr uid_t NOBODY = 65534;
    // A group of root's that the user is not in, besides root's own.
    constexpr gid_t ROOTS_OTHER_GROUP = 4242;
    const brimtal_base::testing::HeldGroups roots({ 0, ROOTS_OTHER_GROUP });
    ASSERT_TRUE(roots.held());
    const User user = user_of(NOBODY, NOBODY);
    EXPECT_EQ(user.uid, NOBODY);
    EXPECT_EQ(user.gid, NOBODY);
    ASSERT_TRUE(std::ranges::find(user.groups, NOBODY) != user.groups.end());
    for (const gid_t roots_group : { gid_t { 0 }, ROOTS_OTHER_GROUP })
        ASSERT_TRUE(std::ranges::find(user.groups, roots_group) == user.groups.end());

    // The way to the files is open to everyone.
    ::chmod(root.c_str(), 0755);
    const auto records = write(std::vector { entry(FAMILY_LOCAL, "vm", "7") });
    const auto owned = [&](std::string_view name, const std::vector<std::uint8_t>& bytes, uid_t uid,
                           gid_t gid, mode_t mode) {
        const fs::path path = file(name, bytes);
        EXPECT_EQ(::chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    };
    const fs::path users = owned("users", records, NOBODY, NOBODY, 0600);
    fs::create_symlink(users, root / "link-to-users");
    fs::create_symlink(owned("roots-group", records, 0, 0, 0640), root / "link-to-roots-group");
    fs::create_symlink(
        owned("other-group", records, 0, ROOTS_OTHER_GROUP, 0640), root / "link-to-other-group");
    fs::create_symlink(owned("roots", records, 0, 0, 0600), root / "link-to-roots");
    fs::create_directories(root / "closed");
    ::chmod((root / "closed").c_str(), 0700);
    file("closed/open", records);
    ::chmod((root / "closed" / "open").c_str(), 0644);
    fs::create_symlink(root / "closed" / "open", root / "link-into-a-closed-folder");
    fs::create_symlink(
        owned("larger", std::vector<std::uint8_t>(MAX_FILE_BYTES + 1, 0), NOBODY, NOBODY, 0600),
        root / "large");
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::chown((root / "pipe").c_str(), NOBODY, NOBODY), 0);
    fs::create_symlink("/dev/null", root / "null");
    fs::create_directories(root / "folder");
    ASSERT_EQ(::chown((root / "folder").c_str(), NOBODY, NOBODY), 0);

    EXPECT_EQ(read_file(users, user), records);
    EXPECT_EQ(read_file(root / "link-to-users", user), records);
    const struct {
        std::string_view name;
        FileError::Kind kind;
        std::string_view said;
    } refused[] = {
        { "link-to-roots-group", FileError::Kind::System, "Permission denied" },
        { "link-to-other-group", FileError::Kind::System, "Permission denied" },
        { "link-to-roots", FileError::Kind::System, "Permission denied" },
        { "link-into-a-closed-folder", FileError::Kind::System, "Permission denied" },
        { "large", FileError::Kind::TooLarge, "it is larger than 64 KiB" },
        { "pipe", FileError::Kind::NotRegular, "it is not a regular file" },
        { "null", FileError::Kind::NotRegular, "it is not a regular file" },
        { "folder", FileError::Kind::NotRegular, "it is not a regular file" },
        { "missing", FileError::Kind::Missing, "there is no such file" },
    };
    for (const auto& r : refused) {
        const auto read = read_file(root / r.name, user);
        ASSERT_FALSE(read.has_value()) << r.name;
        EXPECT_EQ(read.error().kind, r.kind) << r.name;
        EXPECT_EQ(read.error().display(), r.said) << r.name;
    }
    // Cut records are named as when read with the process's own rights.
    auto cut
        = write(std::vector { entry(FAMILY_WILD, "", "7", WILD_COOKIE), entry(FAMILY_LOCAL, "vm", "7") });
    cut.pop_back();
    const auto entries = entries_for(
        owned("cut", cut, NOBODY, NOBODY, 0600).native(), Display { "", "7", true }, "vm", user);
    ASSERT_FALSE(entries.has_value());
    EXPECT_EQ(entries.error().display(),
        "it holds no X authority records: record 2 ends inside its authorization data");
    expect_no_cookie(entries.error().display());
    const std::vector<Entry> wanted { entry(FAMILY_WILD, "", "7") };
    EXPECT_EQ(entries_for(users.native(), Display { "", "7", true }, "vm", user).value(), wanted);

    // An identity that cannot be taken (more groups than the system
    // allows) reads nothing, and says so.
    User too_many = user;
    too_many.groups.assign(NGROUPS_MAX + 1, NOBODY);
    const auto refused_identity = read_file(users, too_many);
    ASSERT_FALSE(refused_identity.has_value());
    EXPECT_EQ(refused_identity.error().display(),
        "it cannot be read with the rights of the user who ran sudo: Invalid argument");

    // Root's own identity never changed.
    EXPECT_EQ(brimtal_base::testing::HeldGroups::now(), (std::vector<gid_t> { 0, ROOTS_OTHER_GROUP }));
    EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);
    EXPECT_EQ(::setfsgid(static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(::geteuid(), 0u);
}

} // namespace
} // namespace x_authority_test
} // namespace confine::sandbox::x_authority

namespace confine::environment {
namespace display_authority_test {
namespace {

namespace fs = std::filesystem;
namespace xauth = sandbox::x_authority;

const std::string COOKIE = "cookie-for-disp7";
const std::string OTHER_COOKIE = "cookie-other-one";

// Sets or unsets environment variables for one test, putting them back
// afterwards.
class Variables {
public:
    void set(const char* name, const std::optional<std::string>& value)
    {
        if (std::ranges::none_of(m_old, [&](const auto& old) { return old.first == name; })) {
            const char* old = std::getenv(name);
            m_old.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~Variables()
    {
        for (const auto& [name, value] : m_old) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_old;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> value_of(const Environment& environment, std::string_view name)
{
    const auto found = std::ranges::find(environment, name, &std::pair<std::string, std::string>::first);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// The launcher's state of the X authority is one per process: each case
// starts and ends without it.
class DisplayAuthority : public ::testing::Test {
protected:
    void SetUp() override
    {
        remove_display_authority();
        fs::remove_all(root);
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        fs::create_directories(root / "home");
        // The user's files, readable on the way by any user.
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(root / "home", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        variables.set("XDG_RUNTIME_DIR", (root / "run").native());
        variables.set("HOME", (root / "home").native());
        variables.set("DISPLAY", ":7");
        variables.set("XAUTHORITY", std::nullopt);
        variables.set("SUDO_UID", std::nullopt);
        variables.set("SUDO_GID", std::nullopt);
    }
    void TearDown() override
    {
        remove_display_authority();
        fs::remove_all(root);
    }

    // The user's authority file: this display's cookie beside another's.
    fs::path users_file(const std::string& name = ".Xauthority") const
    {
        const auto bytes = xauth::write(std::vector {
            xauth::Entry {
                xauth::FAMILY_LOCAL, xauth::host_name(), "8", std::string(xauth::MIT_COOKIE), OTHER_COOKIE },
            xauth::Entry {
                xauth::FAMILY_LOCAL, xauth::host_name(), "7", std::string(xauth::MIT_COOKIE), COOKIE },
        });
        const fs::path path = root / "home" / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ::chmod(path.c_str(), 0600);
        return path;
    }

    static std::vector<xauth::Entry> entries_in(const std::string& path)
    {
        return xauth::parse(xauth::read_file(path).value()).value();
    }

    Variables variables;
    fs::path root = fs::path(::testing::TempDir()) / ("display-authority-" + std::to_string(::getpid()));
};

// The role's XAUTHORITY names a 0600 copy, in a folder of this user's
// alone in the private temporary folder, of this display's cookie alone;
// the file it came from is named beside it, and the copy goes with the
// run.
TEST_F(DisplayAuthority, TheWindowGetsACopyOfItsDisplaysCookieAlone)
{
    const fs::path original = users_file("chosen");
    variables.set("XAUTHORITY", original.native());
    const Environment environment = confine::environment::environment({ role::Kind::Interface });
    EXPECT_TRUE(std::ranges::is_sorted(environment));
    const auto copy = value_of(environment, "XAUTHORITY");
    ASSERT_TRUE(copy.has_value());
    EXPECT_NE(*copy, original.native());
    const fs::path folder = fs::path(*copy).parent_path();
    EXPECT_EQ(folder.parent_path(), root / "run" / "brimtal");
    EXPECT_TRUE(folder.filename().native().starts_with(X_AUTHORITY_FOLDER_PREFIX)) << *copy;
    EXPECT_EQ(fs::path(*copy).filename(), X_AUTHORITY_COPY);
    struct stat st { };
    ASSERT_EQ(::lstat(copy->c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    const std::vector<xauth::Entry> wanted { xauth::Entry {
        xauth::FAMILY_WILD, "", "7", std::string(xauth::MIT_COOKIE), COOKIE } };
    EXPECT_EQ(entries_in(*copy), wanted);
    EXPECT_EQ(value_of(environment, X_AUTHORITY_SOURCE), original.native());
    EXPECT_EQ(value_of(environment, X_AUTHORITY_PROBLEM), std::nullopt);
    // Made once: a later start of the window is given the same.
    EXPECT_EQ(confine::environment::environment({ role::Kind::Interface }), environment);
    // No other role hears of it.
    for (const auto kind : { role::Kind::TrustedCore, role::Kind::SoundHelper, role::Kind::Decoder })
        EXPECT_EQ(value_of(confine::environment::environment({ kind }), "XAUTHORITY"), std::nullopt);

    remove_display_authority();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(original));
}

// Without XAUTHORITY the file is the home's, as Xlib's; without DISPLAY
// there is nothing to give, not even the user's XAUTHORITY.
TEST_F(DisplayAuthority, TheFileIsXlibsOwnAndOnlyForAnXDisplay)
{
    const fs::path home_file = users_file();
    Environment environment = confine::environment::environment({ role::Kind::Interface });
    EXPECT_EQ(value_of(environment, X_AUTHORITY_SOURCE), home_file.native());
    ASSERT_TRUE(value_of(environment, "XAUTHORITY").has_value());
    EXPECT_EQ(entries_in(*value_of(environment, "XAUTHORITY")).size(), 1u);

    remove_display_authority();
    variables.set("DISPLAY", std::nullopt);
    variables.set("XAUTHORITY", home_file.native());
    environment = confine::environment::environment({ role::Kind::Interface });
    for (const std::string_view name : { "XAUTHORITY", X_AUTHORITY_SOURCE, X_AUTHORITY_PROBLEM })
        EXPECT_EQ(value_of(environment, name), std::nullopt) << name;
    for (const auto& made : fs::directory_iterator(root / "run" / "brimtal"))
        EXPECT_FALSE(made.path().filename().native().starts_with(X_AUTHORITY_FOLDER_PREFIX)) << made.path();
}

// A file that cannot be used leaves the window an empty copy, and says
// why without a cookie's byte.
TEST_F(DisplayAuthority, AFileThatCannotBeUsedIsSaidWhyAndGivesNothing)
{
    auto cut = xauth::write(std::vector { xauth::Entry {
        xauth::FAMILY_LOCAL, xauth::host_name(), "7", std::string(xauth::MIT_COOKIE), COOKIE } });
    cut.resize(cut.size() - 3);
    std::ofstream(root / "home" / "cut", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
    std::ofstream(root / "home" / "large") << std::string(xauth::MAX_FILE_BYTES + 1, 'x');
    const struct {
        std::string file;
        std::string_view problem;
    } cases[] = {
        { "cut", "it holds no X authority records: record 1 ends inside its authorization data" },
        { "large", "it is larger than 64 KiB" },
        { "missing", "there is no such file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        remove_display_authority();
        variables.set("XAUTHORITY", (root / "home" / c.file).native());
        const Environment environment = confine::environment::environment({ role::Kind::Interface });
        EXPECT_EQ(value_of(environment, X_AUTHORITY_PROBLEM), std::string(c.problem));
        EXPECT_EQ(value_of(environment, X_AUTHORITY_SOURCE), (root / "home" / c.file).native());
        const auto copy = value_of(environment, "XAUTHORITY");
        ASSERT_TRUE(copy.has_value());
        EXPECT_TRUE(entries_in(*copy).empty());
    }
    remove_display_authority();
    variables.set("XAUTHORITY", std::nullopt);
    variables.set("HOME", std::nullopt);
    const Environment environment = confine::environment::environment({ role::Kind::Interface });
    EXPECT_EQ(value_of(environment, X_AUTHORITY_PROBLEM), "neither XAUTHORITY nor HOME is set");
    EXPECT_EQ(value_of(environment, X_AUTHORITY_SOURCE), std::nullopt);
}

// Under sudo the file is read with the rights of the user who ran it:
// theirs is read, also through a link, one only root could read is not,
// whatever groups sudo left root.
TEST_F(DisplayAuthority, UnderSudoTheFileIsReadWithTheUsersRights)
{
    SKIP_UNLESS_ROOT("acting for the user who ran sudo takes root");
    const uid_t nobody = 65534;
    const fs::path original = users_file("chosen");
    variables.set("XAUTHORITY", original.native());
    variables.set("SUDO_UID", std::to_string(nobody));
    variables.set("SUDO_GID", std::to_string(nobody));
    Environment environment = confine::environment::environment({ role::Kind::Interface });
    EXPECT_EQ(value_of(environment, X_AUTHORITY_PROBLEM), "Permission denied");
    EXPECT_TRUE(entries_in(value_of(environment, "XAUTHORITY").value()).empty());

    remove_display_authority();
    ASSERT_EQ(::chown(original.c_str(), nobody, nobody), 0);
    environment = confine::environment::environment({ role::Kind::Interface });
    EXPECT_EQ(value_of(environment, X_AUTHORITY_PROBLEM), std::nullopt);
    // The copy is root's own, and root's rights are back.
    const std::string copy = value_of(environment, "XAUTHORITY").value();
    EXPECT_EQ(entries_in(copy).size(), 1u);
    struct stat st { };
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(::setfsuid(static_cast<uid_t>(-1)), 0);

    // Through a link, as Xlib reads it.
    remove_display_authority();
    fs::create_symlink(original, root / "home" / "link");
    variables.set("XAUTHORITY", (root / "home" / "link").native());
    environment = confine::environment::environment({ role::Kind::Interface });
    EXPECT_EQ(value_of(environment, X_AUTHORITY_PROBLEM), std::nullopt);
    EXPECT_EQ(entries_in(value_of(environment, "XAUTHORITY").value()).size(), 1u);

    // Root's group, which sudo leaves root, opens none of root's files for
    // the user: a 0640 file of root's group is "Permission denied".
    const brimtal_base::testing::HeldGroups roots({ 0 });
    ASSERT_TRUE(roots.held());
    remove_display_authority();
    ASSERT_EQ(::chown(original.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(original.c_str(), 0640), 0);
    environment = confine::environment::environment({ role::Kind::Interface });
    EXPECT_EQ(value_of(environment, X_AUTHORITY_PROBLEM), "Permission denied");
    EXPECT_TRUE(entries_in(value_of(environment, "XAUTHORITY").value()).empty());
}

} // namespace
} // namespace display_authority_test
} // namespace confine::environment
