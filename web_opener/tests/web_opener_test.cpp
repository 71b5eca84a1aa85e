#include "update/testing/temp_folder.hpp"
#include "web_opener/web_opener.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace web_opener_test {

namespace {

TEST(WebOpenerAcceptable, TableOfAddresses)
{
    struct Case {
        const char* address;
        bool acceptable;
    };
    const Case cases[] = {
        { "https://example.com/", true },
        { "http://example.com/a/b?x=1&y=a%20b", true }, // query of two fields, the second escaped
        { "http://", true },                            // the prefix alone passes
        { "https://h.example/#frag[1]@x~_*+,-.=:", true },
        { "HTTPS://example.com/", false }, // scheme in capitals
        { "Http://example.com/", false },
        { "ftp://example.com/", false },
        { "https:/example.com/", false },
        { "https://example.com/a b", false }, // space
        { "https://example.com/(a)", false }, // parentheses
        { "https://example.com/\t", false },
        { "https://example.com/\x7f", false },
        { "https://example.com/\xc3\xa9", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(web_opener::acceptable(c.address), c.acceptable) << c.address;

    // Every refused sign, alone in a path.
    for (char sign : std::string_view("!\"$'();<>\\^`{|}")) {
        const std::string address = std::string("https://a.b/") + sign;
        EXPECT_FALSE(web_opener::acceptable(address)) << address;
    }
    // Every other printable byte passes.
    int allowed = 0;
    for (int c = '!'; c <= '~'; ++c) {
        const std::string address = std::string("https://a.b/") + static_cast<char>(c);
        allowed += web_opener::acceptable(address) ? 1 : 0;
    }
    EXPECT_EQ(allowed, 26 + 26 + 10 + 17);
}

TEST(WebOpenerOpen, UnacceptableStartsNothing)
{
    const std::filesystem::path record
        = std::filesystem::path(BRIMTAL_TEST_BINARY_DIR) / "unacceptable.record";
    std::filesystem::remove(record);
    setenv("BRIMTAL_FAKE_BROWSER_RECORD", record.c_str(), 1);
    const auto result = web_opener::open_with(BRIMTAL_FAKE_BROWSER, "https://a.b/ $(touch x)");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, web_opener::OpenError::Kind::NotAcceptable);
    EXPECT_EQ(result.error().display(), "not an https or http address");
    // An address opened after it, into a record of its own: once that
    // record is written, one the refused address had started would be too.
    const std::filesystem::path later
        = std::filesystem::path(BRIMTAL_TEST_BINARY_DIR) / "after-unacceptable.record";
    std::filesystem::remove(later);
    setenv("BRIMTAL_FAKE_BROWSER_RECORD", later.c_str(), 1);
    ASSERT_TRUE(web_opener::open_with(BRIMTAL_FAKE_BROWSER, "https://a.b/").has_value());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(later) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(later)) << "the stand-in browser never ran";
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(WebOpenerOpen, ProgramThatCannotStart)
{
    const update::testing::TempFolder folder;
    const auto result = web_opener::open_with((folder / "no-such-opener").c_str(), "https://a.b/");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, web_opener::OpenError::Kind::StartFailed);
    EXPECT_EQ(result.error().display(), "the web browser could not be opened: No such file or directory");
}

TEST(WebOpenerOpen, StartsTheProgramWithTheArgumentVector)
{
    const std::filesystem::path record = std::filesystem::path(BRIMTAL_TEST_BINARY_DIR) / "started.record";
    std::filesystem::remove(record);
    setenv("BRIMTAL_FAKE_BROWSER_RECORD", record.c_str(), 1);
    // Signs that a shell would act on, if one were in the way, reach the program as they are.
    const std::string address = "https://h.example/a?b=1&c=2#x*";
    ASSERT_TRUE(web_opener::open_with(BRIMTAL_FAKE_BROWSER, address).has_value());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(record)) << "the stand-in browser never ran";
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
        std::string("arg ") + BRIMTAL_FAKE_BROWSER + "\narg " + address + "\nown group 1\nnull streams 1\n");
}

// An opener that finds no web browser is waited for and told, with how it
// ended; its standard error goes where it is asked to. One that is still
// running when the wait is over has started the web browser.
TEST(WebOpenerOpen, AFailedOpenerIsTold)
{
    const std::filesystem::path folder
        = std::filesystem::path(BRIMTAL_TEST_BINARY_DIR) / ("failing-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path failing = folder / "no-browser";
    std::ofstream(failing) << "#!/bin/sh\necho \"no method available for opening $1\" >&2\nexit 3\n";
    const std::filesystem::path slow = folder / "slow-browser";
    std::ofstream(slow) << "#!/bin/sh\nexec sleep 5\n";
    for (const auto& program : { failing, slow })
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::filesystem::path said = folder / "said";
    const int errors = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errors, 0);

    const auto result = web_opener::open_with(failing.c_str(), "https://a.b/", errors);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, web_opener::OpenError::Kind::Failed);
    EXPECT_EQ(result.error().display(), "the web browser could not be opened: no-browser exited with status 3");
    ::close(errors);
    std::ifstream in(said);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "no method available for opening https://a.b/\n");

    EXPECT_TRUE(web_opener::open_with(slow.c_str(), "https://a.b/", -1, std::chrono::milliseconds(50)).has_value());
    std::filesystem::remove_all(folder);
}

} // namespace

} // namespace web_opener_test
