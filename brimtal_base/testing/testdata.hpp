// What some tests need from the machine rather than from the code: the real
// recordings and pages in the shared test-data folder beside the checkout
// (BRIMTAL_TESTDATA_DIR, set by cmake/brimtal.cmake), and programs such as
// Xvfb, xdotool or ImageMagick that the window tests drive. A clone without
// them still runs every other test: a test that needs one starts with
//     SKIP_WITHOUT_TESTDATA("t42/recording.t42");
//     SKIP_WITHOUT_PROGRAMS("Xvfb", "xdotool");
// and is skipped, naming what is missing. Where everything must be there
// (CI), BRIMTAL_REQUIRE_TESTDATA=1 in the environment turns every such skip
// into a failure that names it; SKIP_FOR_MISSING is the one place that
// decides, for whatever else a test finds missing. A test that needs root
// starts with SKIP_UNLESS_ROOT("why"), which fails instead where CI is set.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace brimtal_base::testing {

// The path of a file or folder in the shared test data.
inline std::string testdata_path(std::string_view name)
{
    return std::string(BRIMTAL_TESTDATA_DIR) + "/" + std::string(name);
}

// The path of the first named file or folder that is not there, or an empty
// text when all of them are.
inline std::string missing_testdata(std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names) {
        std::string path = testdata_path(name);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) return path;
    }
    return {};
}

// Whether a missing file or program fails the test rather than skipping it.
inline bool testdata_required()
{
    const char* value = std::getenv("BRIMTAL_REQUIRE_TESTDATA");
    return value != nullptr && std::string_view(value) == "1";
}

// Whether this is a CI run (CI set and not empty), which runs as root:
// there a test that needs root fails rather than skipping.
inline bool ci_run()
{
    const char* value = std::getenv("CI");
    return value != nullptr && value[0] != '\0';
}

// Where the program of that name runs from: the name itself when it holds a
// slash, else the first executable file of that name in a folder of PATH,
// as posix_spawnp and execvp find it; an empty text when there is none.
inline std::string program_path(std::string_view name)
{
    if (name.empty()) return {};
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return ::access(path.c_str(), X_OK) == 0 ? path : std::string {};
    }
    const char* search = std::getenv("PATH");
    std::string_view folders = search != nullptr ? search : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        std::string path = std::string(folder.empty() ? "." : folder) + "/" + std::string(name);
        std::error_code error;
        if (::access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path, error)) return path;
        if (colon == std::string_view::npos) return {};
        folders.remove_prefix(colon + 1);
    }
}

// The first named program that PATH does not hold, or an empty text when it
// holds all of them.
inline std::string missing_program(std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (program_path(name).empty()) return std::string(name);
    return {};
}

} // namespace brimtal_base::testing

// Ends the running test (or SetUp, or SetUpTestSuite) because of what the
// machine lacks, told by the streamed text: skipped, or failed under
// BRIMTAL_REQUIRE_TESTDATA=1.
#define SKIP_FOR_MISSING(...)                                                                                \
    do {                                                                                                     \
        if (::brimtal_base::testing::testdata_required())                                                    \
            GTEST_FAIL() << __VA_ARGS__ << " (BRIMTAL_REQUIRE_TESTDATA=1)";                                  \
        else                                                                                                 \
            GTEST_SKIP() << __VA_ARGS__;                                                                     \
    } while (false)

// Ends the running test when one of the named shared files is missing.
#define SKIP_WITHOUT_TESTDATA(...)                                                                           \
    if (const std::string brimtal_missing_testdata                                                           \
        = ::brimtal_base::testing::missing_testdata({ __VA_ARGS__ });                                        \
        !brimtal_missing_testdata.empty()) {                                                                 \
        SKIP_FOR_MISSING("missing test recording " << brimtal_missing_testdata);                             \
    }

// Ends the running test when one of the named programs is not on PATH.
#define SKIP_WITHOUT_PROGRAMS(...)                                                                           \
    if (const std::string brimtal_missing_program                                                            \
        = ::brimtal_base::testing::missing_program({ __VA_ARGS__ });                                         \
        !brimtal_missing_program.empty()) {                                                                  \
        SKIP_FOR_MISSING("missing program " << brimtal_missing_program << " (scripts/setup installs it)");   \
    }

// Ends the running test when it does not run as root, told by the streamed
// text (what it needs root for): skipped, or failed where CI is set.
#define SKIP_UNLESS_ROOT(...)                                                                                \
    if (::geteuid() != 0) {                                                                                  \
        if (::brimtal_base::testing::ci_run())                                                               \
            GTEST_FAIL() << "not root: " << __VA_ARGS__ << " (CI is set)";                                   \
        else                                                                                                 \
            GTEST_SKIP() << "not root: " << __VA_ARGS__;                                                     \
    }
