// The launcher's look at the user's command line: which arguments are
// paths, how they become absolute, and the plain words for each path that
// cannot be a channel.
#include "brimtal_base/testing/testdata.hpp"
#include "core/launcher/command_line.hpp"
#include "core/launcher/source.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace command_line_test {

namespace {

namespace fs = std::filesystem;
namespace cl = brimtal::launcher::command_line;
using cl::PathProblem;

// One page of a page file: enough for format detection to name TTI.
constexpr std::string_view PAGE_FILE = "DE,test page\r\nPN,10000\r\nSC,0000\r\nPS,8000\r\n"
                                       "OL,1,Hello from a page file\r\nFL,101,102,103,104,8ff,100\r\n";

class CommandLine : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(root);
        fs::create_directories(root / "home" / ".hidden");
        fs::create_directories(root / "home" / "pages");
        fs::create_directories(root / "home" / "nothing");
        write(root / "home" / "page.tti", PAGE_FILE);
        write(root / "home" / "pages" / "P100.tti", PAGE_FILE);
        write(root / "home" / "nothing" / "notes.txt", "just words\n");
        write(root / "home" / ".hidden" / "page.tti", PAGE_FILE);
        write(root / "home" / "notes.txt", "a shopping list, not a recording\n");
        rules = brimtal::launcher::canonical_in(root / "home", { root / "home" / "config" });
    }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& path, std::string_view text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    cl::Checked check(std::vector<std::string> arguments) const
    {
        std::vector<const char*> argv { "brimtal" };
        for (const auto& a : arguments)
            argv.push_back(a.c_str());
        return cl::check(argv, root / "home", rules);
    }

    fs::path root = fs::path(testing::TempDir()) / ("command-line-" + std::to_string(::getpid()));
    brimtal::launcher::SourceRules rules;
};

TEST_F(CommandLine, PathsBecomeAbsoluteAndAddressesAndOptionsPassUnchanged)
{
    const fs::path home = fs::canonical(root / "home");
    const auto checked = check({ "page.tti", "--no-keychain", "https://example.org/#101", "brimtal:home",
        "--allow-local", "10.0.0.7", "./pages/", "example.org", home.native() + "/pages/../page.tti" });
    EXPECT_TRUE(checked.refused.empty());
    const std::vector<std::string> expected { "brimtal", (root / "home" / "page.tti").native(), "--no-keychain",
        "https://example.org/#101", "brimtal:home", "--allow-local", "10.0.0.7",
        (root / "home" / "pages").native(), "example.org", (home / "page.tti").native() };
    EXPECT_EQ(checked.arguments, expected);
}

TEST_F(CommandLine, EachMistakeHasItsOwnWordsAndTheRestStillOpens)
{
    write(root / "home" / "locked.t42", "x");
    ::chmod((root / "home" / "locked.t42").c_str(), 0);
    fs::create_directories(root / "home" / "config");
    write(root / "home" / "config" / "page.tti", PAGE_FILE);
    const bool root_reads_anything = ::geteuid() == 0;

    // A hidden folder is private only inside the home folder.
    fs::create_directories(root / "media" / ".hidden");
    write(root / "media" / ".hidden" / "page.tti", PAGE_FILE);
    const std::string hidden_outside_home = (root / "media" / ".hidden" / "page.tti").native();

    const auto checked = check({ "missing.t42", "notes.txt", "nothing", ".hidden/page.tti", "config/page.tti",
        "locked.t42", "/dev/null", "page.tti", hidden_outside_home });
    std::vector<std::pair<std::string, PathProblem>> refused;
    for (const auto& r : checked.refused)
        refused.emplace_back(r.argument, r.problem);
    // Each refusal knows its place among the arguments given on.
    for (const auto& r : checked.refused)
        EXPECT_EQ(r.place, 1u) << r.argument;
    std::vector<std::pair<std::string, PathProblem>> expected { { "missing.t42", PathProblem::Missing },
        { "notes.txt", PathProblem::NotARecording }, { "nothing", PathProblem::EmptyFolder },
        { ".hidden/page.tti", PathProblem::Private }, { "config/page.tti", PathProblem::Private } };
    // Root reads a file whatever its bits say; one byte is then no recording.
    expected.emplace_back("locked.t42", root_reads_anything ? PathProblem::NotARecording : PathProblem::Unreadable);
    expected.emplace_back("/dev/null", PathProblem::NotAFile);
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(checked.arguments,
        (std::vector<std::string> { "brimtal", (root / "home" / "page.tti").native(), hidden_outside_home }));

    EXPECT_EQ(cl::display(PathProblem::Missing), "there is no such file or folder");
    EXPECT_EQ(cl::display(PathProblem::EmptyFolder), "this folder holds no teletext recording or page file");
}

TEST_F(CommandLine, AFileLargerThanTheBrokerReadsIsRefusedWithoutReadingIt)
{
    const fs::path big = root / "home" / "big.t42";
    write(big, "");
    fs::resize_file(big, brimtal::launcher::MAX_SOURCE_BYTES + 1); // sparse: costs no disk
    EXPECT_EQ(cl::check_path(big, rules), std::unexpected(PathProblem::TooLarge));
    EXPECT_EQ(cl::display(PathProblem::TooLarge), "this file is larger than 64 MiB, the most one channel may be");
}

TEST_F(CommandLine, WhatCountsAsAPath)
{
    struct Case {
        std::string_view argument;
        bool path;
    };
    for (const Case c : { Case { "/x", true }, Case { "./x", true }, Case { "~/x.t42", true },
             Case { "news.TS", true }, Case { "page.tti", true }, Case { "pages", true },
             Case { "example.org", false }, Case { "https://example.org/a.ts", false },
             Case { "file:///x.t42", false }, Case { "BRIMTAL:home", false }, Case { "", false } })
        EXPECT_EQ(cl::names_a_path(c.argument, root / "home"), c.path) << c.argument;
}

TEST_F(CommandLine, RealRecordingsAndAFolderOfRealPagesPass)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test012-arte-fr.ts", "tti/teefax-mirror", "t42/vhs-teletext-template.t42");
    const brimtal::launcher::SourceRules none;
    for (const char* name : { "ts/tsduck-test012-arte-fr.ts", "tti/teefax-mirror", "t42/vhs-teletext-template.t42" })
        EXPECT_TRUE(cl::check_path(brimtal_base::testing::testdata_path(name), none).has_value()) << name;
    EXPECT_EQ(cl::check_path(brimtal_base::testing::testdata_path("README.md"), none),
        std::unexpected(PathProblem::NotARecording));
}

} // namespace

} // namespace command_line_test
