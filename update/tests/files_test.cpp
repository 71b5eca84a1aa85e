/*
 * Tests read_bounded against real files: contents around the limit, paths that cannot be read as
 * files, and a pipe that never runs dry. Errors are compared both as FileError values and, for two
 * of them, as the text shown to a user.
 */
#include "update/files.hpp"
#include "update/testing/temp_folder.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace files_test {

namespace {

using update::files::FileError;
using update::files::read_bounded;
using update::testing::TempFolder;
using update::testing::write_file;

std::string as_text(const std::vector<std::uint8_t>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

TEST(ReadBounded, ReadsUpToItsLimitAndRefusesMore)
{
    TempFolder folder;
    // An empty file is a success with no bytes, and a file of exactly the limit is still read
    // whole.
    for (std::size_t length : { 0u, 1u, 2'047u, 2'048u }) {
        std::string content(length, 'a');
        write_file(folder / "state", content);
        auto bytes = read_bounded(folder / "state", 2'048);
        ASSERT_TRUE(bytes) << length;
        EXPECT_EQ(as_text(*bytes), content);
    }
    write_file(folder / "state", std::string(2'049, 'a'));
    auto refused = read_bounded(folder / "state", 2'048);
    // Must stop the test on failure, since error() on a result holding a value is undefined
    // behaviour.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FileError::too_long(2'048));
    EXPECT_EQ(refused.error().display(folder / "state"),
        (folder / "state").string() + " is longer than 2048 bytes");
}

TEST(ReadBounded, OpenErrorsComeBackUnchanged)
{
    TempFolder folder;
    auto missing = read_bounded(folder / "none", 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), FileError::system(ENOENT));
    EXPECT_EQ(
        missing.error().display(folder / "none"), (folder / "none").string() + ": No such file or directory");
    // Linux lets a folder be opened for reading; it is the read that then fails with EISDIR.
    auto folder_itself = read_bounded(folder.path(), 10);
    ASSERT_FALSE(folder_itself);
    EXPECT_EQ(folder_itself.error(), FileError::system(EISDIR));
}

// A source that never ends (a pipe kept full by a writer) costs no more
// than the limit and one byte.
TEST(ReadBounded, StopsOneBytePastTheLimitOfAnEndlessInput)
{
    ::signal(SIGPIPE, SIG_IGN);
    TempFolder folder;
    auto fifo = folder / "endless";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Needs its own thread, because opening a pipe for writing blocks until a reader opens it.
    // Being declared after the folder, the thread is joined before the folder is removed.
    std::jthread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::string chunk(4'096, 'z');
        // With SIGPIPE ignored, a write after the reader has closed returns -1 and ends the loop,
        // instead of killing the test program.
        while (::write(fd, chunk.data(), chunk.size()) > 0) { }
        ::close(fd);
    });
    // Passing this limit takes 25 chunks, 102'400 bytes, so the reader has to go on through many
    // reads.
    auto refused = read_bounded(fifo, 100'000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FileError::too_long(100'000));
    // The reader closed its end, so the writer's next write fails and it ends.
}

} // namespace

} // namespace files_test
