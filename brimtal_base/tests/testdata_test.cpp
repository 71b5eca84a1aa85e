#include "brimtal_base/testing/testdata.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace testdata_test {

namespace {

namespace fs = std::filesystem;
using brimtal_base::testing::missing_program;
using brimtal_base::testing::program_path;

// Sets a variable of the environment for the life of the object, then puts
// back what was there.
class Variable {
public:
    Variable(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Variable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class Programs : public testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(root);
        for (const char* folder : { "first", "second", "second/folder-named-tool" })
            fs::create_directories(root / folder);
        make(root / "first" / "plain", fs::perms::owner_read | fs::perms::owner_write);
        make(root / "second" / "plain", fs::perms::owner_all);
        make(root / "second" / "tool", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root); }

    static void make(const fs::path& file, fs::perms perms)
    {
        std::ofstream(file) << "#!/bin/sh\n";
        fs::permissions(file, perms);
    }

    fs::path root = fs::path(testing::TempDir()) / ("testdata-test-" + std::to_string(::getpid()));
};

// A program is looked for in PATH's folders in order, as posix_spawnp looks
// for it: a file that cannot be run and a folder of that name are passed
// over, and a name with a slash is taken as it stands.
TEST_F(Programs, AreFoundAsTheSystemWouldRunThem)
{
    const std::string first = (root / "first").native();
    const std::string second = (root / "second").native();
    const Variable path("PATH", (first + ":" + second).c_str());
    EXPECT_EQ(program_path("plain"), second + "/plain");
    EXPECT_EQ(program_path("tool"), second + "/tool");
    EXPECT_EQ(program_path("folder-named-tool"), "");
    EXPECT_EQ(program_path("absent"), "");
    EXPECT_EQ(program_path(""), "");
    EXPECT_EQ(program_path(second + "/tool"), second + "/tool");
    EXPECT_EQ(program_path(first + "/plain"), "");
    EXPECT_EQ(missing_program({ "plain", "tool" }), "");
    EXPECT_EQ(missing_program({ "tool", "absent", "other-absent" }), "absent");
}

TEST_F(Programs, AreLookedForInNoFolderWhenPathIsEmptyOfThem)
{
    const Variable path("PATH", (root / "first").c_str());
    EXPECT_EQ(missing_program({ "tool" }), "tool");
}

// In CI a missing program fails the test run, and the failure names it.
TEST(MissingFromTheMachine, FailsTheTestNamingItWhenRequired)
{
    const Variable required("BRIMTAL_REQUIRE_TESTDATA", "1");
    EXPECT_FATAL_FAILURE(
        SKIP_FOR_MISSING("missing program xdotool"), "missing program xdotool (BRIMTAL_REQUIRE_TESTDATA=1)");
    EXPECT_FATAL_FAILURE(SKIP_WITHOUT_PROGRAMS("sh", "brimtal-no-such-program"),
        "missing program brimtal-no-such-program (scripts/setup installs it)");
    EXPECT_FATAL_FAILURE(SKIP_WITHOUT_TESTDATA("no/such/recording.t42"), "no/such/recording.t42");
}

// What a check reported, and whether the code after it ran: the check
// ends the function it stands in, as it ends a test.
struct Outcome {
    bool went_on = false;
    std::vector<testing::TestPartResult::Type> reported;
};

Outcome outcome_of(void (*check)(bool& went_on))
{
    Outcome outcome;
    testing::TestPartResultArray results;
    {
        const testing::ScopedFakeTestPartResultReporter capture(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        check(outcome.went_on);
    }
    for (int i = 0; i < results.size(); ++i)
        outcome.reported.push_back(results.GetTestPartResult(i).type());
    return outcome;
}

void all_there(bool& went_on)
{
    SKIP_WITHOUT_PROGRAMS("sh", "/bin/sh");
    went_on = true;
}

void one_missing(bool& went_on)
{
    SKIP_WITHOUT_PROGRAMS("sh", "brimtal-no-such-program");
    went_on = true;
}

// With every program there, even where a missing one would fail, the check
// reports nothing and the test goes on; with one missing it ends the test,
// as a skip outside CI and as a failure in it.
TEST(MissingFromTheMachine, LetsTheTestGoOnWhenNothingIsMissing)
{
    using Type = testing::TestPartResult::Type;
    struct Case {
        const char* required;
        void (*check)(bool&);
        bool went_on;
        std::vector<Type> reported;
    };
    const Case cases[] = {
        { "1", all_there, true, {} },
        { "1", one_missing, false, { Type::kFatalFailure } },
        { nullptr, all_there, true, {} },
        { nullptr, one_missing, false, { Type::kSkip } },
    };
    for (const Case& c : cases) {
        const Variable required("BRIMTAL_REQUIRE_TESTDATA", c.required);
        const Outcome outcome = outcome_of(c.check);
        const std::string row = std::string(c.required != nullptr ? "required" : "not required")
            + (c.check == all_there ? ", every program there" : ", one missing");
        EXPECT_EQ(outcome.went_on, c.went_on) << row;
        EXPECT_EQ(outcome.reported, c.reported) << row;
    }
}

} // namespace

} // namespace testdata_test
