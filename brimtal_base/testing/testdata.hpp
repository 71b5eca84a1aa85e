// The real recordings and pages some tests read live outside the repository,
// in the shared test-data folder beside the checkout (BRIMTAL_TESTDATA_DIR,
// set by cmake/brimtal.cmake). A clone without that folder still runs every
// other test: a test that needs one of its files starts with
//     SKIP_WITHOUT_TESTDATA("t42/recording.t42");
// and is skipped, naming the missing file. Where the folder must be there (CI),
// BRIMTAL_REQUIRE_TESTDATA=1 in the environment turns the skip into a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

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
        if (!std::filesystem::exists(path, error))
            return path;
    }
    return {};
}

// Whether a missing file fails the test rather than skipping it.
inline bool testdata_required()
{
    const char* value = std::getenv("BRIMTAL_REQUIRE_TESTDATA");
    return value != nullptr && std::string_view(value) == "1";
}

} // namespace brimtal_base::testing

// Ends the running test (or SetUp, or SetUpTestSuite) when one of the named
// shared files is missing: skipped, or failed under BRIMTAL_REQUIRE_TESTDATA=1.
#define SKIP_WITHOUT_TESTDATA(...)                                                                      \
    if (const std::string brimtal_missing_testdata = ::brimtal_base::testing::missing_testdata({ __VA_ARGS__ }); \
        !brimtal_missing_testdata.empty()) {                                                          \
        if (::brimtal_base::testing::testdata_required())                                             \
            GTEST_FAIL() << "missing test recording " << brimtal_missing_testdata                     \
                         << " (BRIMTAL_REQUIRE_TESTDATA=1)";                                          \
        GTEST_SKIP() << "missing test recording " << brimtal_missing_testdata;                        \
    }
