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
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Waits for a started opener to end, at most 10 s; whether it did.
bool ends(pid_t opener)
{
    const auto waited = web_opener::wait(opener, std::chrono::seconds(10));
    return waited.has_value() && *waited == web_opener::Waited::Ended;
}

TEST(WebOpenerOpen, UnacceptableStartsNothing)
{
    const std::filesystem::path record
        = std::filesystem::path(BRIMTAL_TEST_BINARY_DIR) / "unacceptable.record";
    std::filesystem::remove(record);
    setenv("BRIMTAL_FAKE_BROWSER_RECORD", record.c_str(), 1);
    const auto result = web_opener::start("https://a.b/ $(touch x)", -1, BRIMTAL_FAKE_BROWSER);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, web_opener::OpenError::Kind::NotAcceptable);
    EXPECT_EQ(result.error().display(), "not an https or http address");
    // An address opened after it, into a record of its own: once that
    // record is written, one the refused address had started would be too.
    const std::filesystem::path later
        = std::filesystem::path(BRIMTAL_TEST_BINARY_DIR) / "after-unacceptable.record";
    std::filesystem::remove(later);
    setenv("BRIMTAL_FAKE_BROWSER_RECORD", later.c_str(), 1);
    const auto started = web_opener::start("https://a.b/", -1, BRIMTAL_FAKE_BROWSER);
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(ends(*started));
    ASSERT_TRUE(std::filesystem::exists(later)) << "the stand-in browser never ran";
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(WebOpenerOpen, ProgramThatCannotStart)
{
    const update::testing::TempFolder folder;
    const auto result = web_opener::start("https://a.b/", -1, (folder / "no-such-opener").c_str());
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
    const auto started = web_opener::start(address, -1, BRIMTAL_FAKE_BROWSER);
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(ends(*started));
    ASSERT_TRUE(std::filesystem::exists(record)) << "the stand-in browser never ran";
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
        std::string("arg ") + BRIMTAL_FAKE_BROWSER + "\narg " + address + "\nown group 1\nnull streams 1\n");
}

// Opener programs of the test's own, in a folder removed with it.
struct Openers {
    std::filesystem::path folder
        = std::filesystem::path(BRIMTAL_TEST_BINARY_DIR) / ("openers-" + std::to_string(::getpid()));
    Openers() { std::filesystem::create_directories(folder); }
    ~Openers() { std::filesystem::remove_all(folder); }
    Openers(const Openers&) = delete;
    Openers& operator=(const Openers&) = delete;

    std::filesystem::path make(const char* name, const std::string& script) const
    {
        const std::filesystem::path program = folder / name;
        std::ofstream(program) << "#!/bin/sh\n" << script;
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }
};

// An opener that finds no web browser is waited for and told, with how it
// ended; what it wrote is in its output file. One that is still running
// when the wait is over, or when the wait is given up, has started the web
// browser and is left running.
TEST(WebOpenerOpen, AFailedOpenerIsTold)
{
    const Openers openers;
    const auto failing = openers.make("no-browser", "echo \"no method available for opening $1\" >&2\nexit 3\n");
    const auto slow = openers.make("slow-browser", "exec sleep 30\n");

    auto output = web_opener::output_file();
    ASSERT_TRUE(output.has_value()) << output.error().display();
    const auto started = web_opener::start("https://a.b/", output->get(), failing.c_str());
    ASSERT_TRUE(started.has_value());
    const auto result = web_opener::wait(*started, std::chrono::seconds(10), -1, failing.native());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, web_opener::OpenError::Kind::Failed);
    EXPECT_EQ(result.error().display(), "the web browser could not be opened: no-browser exited with status 3");
    EXPECT_EQ(web_opener::written(output->get()), "no method available for opening https://a.b/\n");

    for (const bool given_up : { false, true }) {
        SCOPED_TRACE(given_up ? "given up" : "out of time");
        int give_up[2];
        ASSERT_EQ(::pipe2(give_up, O_CLOEXEC), 0);
        const auto running = web_opener::start("https://a.b/", -1, slow.c_str());
        ASSERT_TRUE(running.has_value());
        const auto before = std::chrono::steady_clock::now();
        if (given_up) ::close(give_up[1]);
        const auto waited = web_opener::wait(
            *running, given_up ? std::chrono::seconds(60) : std::chrono::milliseconds(50), give_up[0]);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
        ASSERT_TRUE(waited.has_value());
        EXPECT_EQ(*waited, web_opener::Waited::Running);
        // Left running: it is the caller's to end or reap.
        EXPECT_EQ(::waitpid(*running, nullptr, WNOHANG), 0);
        ::kill(*running, SIGKILL);
        EXPECT_EQ(::waitpid(*running, nullptr, 0), *running);
        ::close(give_up[0]);
        if (!given_up) ::close(give_up[1]);
    }
}

// The output file holds OUTPUT_BYTES; what an opener and the programs it
// started write past them fails, without a signal, and the file stays the
// size it was made. Nothing the opener does makes it grow.
TEST(WebOpenerOpen, TheOutputFileTakesWhatFitsAndRefusesTheRest)
{
    const Openers openers;
    const std::filesystem::path status = openers.folder / "status";
    const auto flooding = openers.make("flooding",
        "head -c 70000 /dev/zero | tr '\\0' x >&2\n(echo late >&2)\necho $? > " + status.native() + "\nexit 0\n");
    auto output = web_opener::output_file();
    ASSERT_TRUE(output.has_value()) << output.error().display();
    EXPECT_EQ(::fcntl(output->get(), F_GET_SEALS) & (F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL),
        F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    EXPECT_EQ(::fcntl(output->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    const auto started = web_opener::start("https://a.b/", output->get(), flooding.c_str());
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(ends(*started));
    EXPECT_EQ(web_opener::written(output->get()), std::string(web_opener::OUTPUT_BYTES, 'x'));
    struct stat file { };
    ASSERT_EQ(::fstat(output->get(), &file), 0);
    EXPECT_EQ(file.st_size, static_cast<off_t>(web_opener::OUTPUT_BYTES));
    EXPECT_EQ(::ftruncate(output->get(), 2 * static_cast<off_t>(web_opener::OUTPUT_BYTES)), -1);
    // The late line failed as a write fails: status 1, not killed by SIGPIPE.
    std::ifstream in(status);
    std::string said;
    std::getline(in, said);
    EXPECT_EQ(said, "1");
}

} // namespace

} // namespace web_opener_test
