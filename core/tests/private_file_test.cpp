/*
 * Checks folder creation, bounded reads and atomic replacement on a real file system, and judges
 * each by what is left on disk: contents read back, permission bits taken with lstat, and names
 * that must not exist. Each test works in a TempFolder of its own. The umask, signal handling and
 * file size limits belong to the whole process, so a test that depends on them sets them itself,
 * and the size limit is set only in a forked child.
 */
#include "core/private_file.hpp"
#include "update/testing/temp_folder.hpp"
#include "update/testing/unprivileged.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace private_file_test {

namespace {

using brimtal::private_file::Bounded;
using brimtal::private_file::make_folder;
using brimtal::private_file::read_bounded;
using brimtal::private_file::write_atomically;
using update::testing::read_file;
using update::testing::TempFolder;
using update::testing::write_file;

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type bits. A path that cannot be examined gives 0, which matches none of the modes expected
// here.
mode_t mode_of(const std::filesystem::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Restores the umask when the test ends.
struct Umask {
    // umask returns the mask it replaces, so setting the new one is also how the old one is
    // learned.
    explicit Umask(mode_t mask)
        : old(::umask(mask))
    {
    }
    ~Umask() { ::umask(old); }
    mode_t old;
};

// Wraps the expected string as a successful Bounded holding Text, so that one comparison rules out
// an error, Missing and TooLong as well as different contents.
Bounded text(std::string s)
{
    return Bounded { Bounded::Text { std::move(s) } };
}

TEST(PrivateFolder, MadeWithParentsForItsOwnerOnly)
{
    TempFolder temp;
    // Under this mask a folder asked for with 0777 would come out as 0755, so finding 0700 shows
    // that make_folder narrows the mode itself, for the parents too.
    Umask mask(022);
    ASSERT_TRUE(make_folder(temp / "a/b/c"));
    EXPECT_EQ(mode_of(temp / "a"), 0700u);
    EXPECT_EQ(mode_of(temp / "a/b/c"), 0700u);
    // An existing folder is kept as it is.
    std::filesystem::create_directory(temp / "open");
    ::chmod((temp / "open").c_str(), 0755);
    ASSERT_TRUE(make_folder(temp / "open"));
    EXPECT_EQ(mode_of(temp / "open"), 0755u);
    // With a trailing slash the path's last component is empty; the folder named before it must
    // still be made, and made private.
    ASSERT_TRUE(make_folder(temp / "open/inner/"));
    EXPECT_EQ(mode_of(temp / "open/inner"), 0700u);
    // A file where a folder belongs is an error.
    write_file(temp / "file", "x");
    EXPECT_FALSE(make_folder(temp / "file"));
    EXPECT_FALSE(make_folder(temp / "file/below"));
}

TEST(BoundedRead, ExactlyTheLimitIsReadOneByteMoreIsNot)
{
    TempFolder temp;
    write_file(temp / "settings.txt", std::string(100, 's'));
    EXPECT_EQ(read_bounded(temp / "settings.txt", 100), text(std::string(100, 's')));
    EXPECT_EQ(read_bounded(temp / "settings.txt", 99), (Bounded { Bounded::TooLong {} }));
    write_file(temp / "empty.txt", "");
    // A limit of 0 still lets an empty file through as empty text, distinct from Missing and
    // TooLong.
    EXPECT_EQ(read_bounded(temp / "empty.txt", 0), text(""));
}

TEST(BoundedRead, AHugeFileIsNeverRead)
{
    TempFolder temp;
    // A sparse file of a terabyte: reading it would take hours and all memory.
    int fd = ::open((temp / "huge.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // 2^40 bytes. The shift is done in off_t because it would overflow an int.
    ASSERT_EQ(::ftruncate(fd, off_t { 1 } << 40), 0);
    ::close(fd);
    EXPECT_EQ(read_bounded(temp / "huge.txt", 3'145'728), (Bounded { Bounded::TooLong {} }));
}

// A file that grows after its size was taken: a pipe has size 0 and then
// never ends. Reading stops one byte past the limit.
TEST(BoundedRead, AFileThatGrowsPastTheLimitIsTooLong)
{
    ::signal(SIGPIPE, SIG_IGN);
    TempFolder temp;
    auto fifo = temp / "history.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread. Its loop ends once the reader closes: with SIGPIPE ignored, write then returns -1.
    // The thread is joined before the TempFolder goes, being declared after it.
    std::jthread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        std::string chunk(4'096, 'h');
        while (::write(fd, chunk.data(), chunk.size()) > 0) { }
        ::close(fd);
    });
    // Twelve chunks make 49,152 bytes, still under the limit; the thirteenth reaches 53,248 and
    // passes it.
    EXPECT_EQ(read_bounded(fifo, 50'000), (Bounded { Bounded::TooLong {} }));
}

TEST(BoundedRead, InvalidUtf8BecomesReplacementCharacters)
{
    TempFolder temp;
    write_file(temp / "a.txt", std::string_view("\x66\xFF\x67", 3));
    // 0xFF can never occur in UTF-8, so it becomes U+FFFD, whose encoding is three bytes: the 3
    // bytes read come back as 5.
    EXPECT_EQ(read_bounded(temp / "a.txt", 100), text("f\xEF\xBF\xBDg"));
}

TEST(BoundedRead, MissingFileOrFolderIsMissingOtherFailuresAreErrors)
{
    TempFolder temp;
    EXPECT_EQ(read_bounded(temp / "none.txt", 100), (Bounded { Bounded::Missing {} }));
    EXPECT_EQ(read_bounded(temp / "no-folder/none.txt", 100), (Bounded { Bounded::Missing {} }));
    std::filesystem::create_directory(temp / "folder.txt");
    // Linux lets a folder be opened for reading and fails only the read, with EISDIR. That must
    // reach the caller as an error, not as Missing.
    auto folder = read_bounded(temp / "folder.txt", 1 << 20);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), brimtal::private_file::FileError::system(EISDIR));
}

TEST(AtomicWrite, WritesAPrivateFileInAPrivateFolder)
{
    TempFolder temp;
    // An empty mask takes no bits away, so the private modes below can come only from the modes
    // write_atomically uses.
    Umask mask(0);
    const auto folder = temp / "config/brimtal";
    ASSERT_TRUE(write_atomically(folder, "settings.txt", "settings.txt.new", "brimtal-settings 1\n"));
    EXPECT_EQ(read_file(folder / "settings.txt"), "brimtal-settings 1\n");
    EXPECT_EQ(mode_of(folder / "settings.txt"), 0600u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(temp / "config"), 0700u);
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.txt.new"));

    // Replacing: an older file with open bits ends as the new private one.
    ::chmod((folder / "settings.txt").c_str(), 0644);
    ASSERT_TRUE(write_atomically(folder, "settings.txt", "settings.txt.new", "second"));
    EXPECT_EQ(read_file(folder / "settings.txt"), "second");
    EXPECT_EQ(mode_of(folder / "settings.txt"), 0600u);
}

TEST(AtomicWrite, ALeftOverTemporaryFileIsReplaced)
{
    TempFolder temp;
    write_file(temp / "history.txt.new", "half of an interrupted wri");
    ::chmod((temp / "history.txt.new").c_str(), 0666);
    // Reusing the leftover file would keep its 0666 mode and, without truncation, the tail of its
    // longer text.
    ASSERT_TRUE(write_atomically(temp.path(), "history.txt", "history.txt.new", "whole"));
    EXPECT_EQ(read_file(temp / "history.txt"), "whole");
    EXPECT_EQ(mode_of(temp / "history.txt"), 0600u);
}

TEST(AtomicWrite, ALinkAtTheTemporaryNameIsNeverFollowed)
{
    TempFolder temp;
    write_file(temp / "target", "precious");
    std::filesystem::create_symlink(temp / "target", temp / "settings.txt.new");
    ASSERT_TRUE(write_atomically(temp.path(), "settings.txt", "settings.txt.new", "new"));
    EXPECT_EQ(read_file(temp / "target"), "precious");
    // The final name must hold a regular file: renaming the link itself into place would also read
    // back through it.
    EXPECT_EQ(read_file(temp / "settings.txt"), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(temp / "settings.txt"));
    // A dangling link too: creation would otherwise make its target.
    std::filesystem::create_symlink(temp / "made-through-link", temp / "settings.txt.new");
    ASSERT_TRUE(write_atomically(temp.path(), "settings.txt", "settings.txt.new", "again"));
    EXPECT_FALSE(std::filesystem::exists(temp / "made-through-link"));
}

TEST(AtomicWrite, AFailedWriteLeavesThePreviousFileUntouched)
{
    TempFolder temp;
    write_file(temp / "bookmarks.txt", "brimtal-bookmarks 1\nprevious\n");
    // A folder standing at the temporary name.
    std::filesystem::create_directories(temp / "bookmarks.txt.new/inside");
    // The folder is not empty, so neither unlink nor rmdir can clear the name.
    EXPECT_FALSE(write_atomically(temp.path(), "bookmarks.txt", "bookmarks.txt.new", "new"));
    EXPECT_EQ(read_file(temp / "bookmarks.txt"), "brimtal-bookmarks 1\nprevious\n");
    std::filesystem::remove_all(temp / "bookmarks.txt.new");

    // A folder its writer may not write into.
    ::chmod(temp.path().c_str(), 0755);
    ::chmod((temp / "bookmarks.txt").c_str(), 0644);
    // Permission bits do not hold back root, so the attempt is made without privileges. Mode 0755
    // lets other users enter the folder and read the file, but not create a name there.
    bool refused = update::testing::as_unprivileged([&] {
        return !write_atomically(temp.path(), "bookmarks.txt", "bookmarks.txt.new", "new").has_value();
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(read_file(temp / "bookmarks.txt"), "brimtal-bookmarks 1\nprevious\n");
    EXPECT_FALSE(std::filesystem::exists(temp / "bookmarks.txt.new"));
}

TEST(AtomicWrite, AWriteStoppedHalfWayLeavesNoTemporaryFile)
{
    TempFolder temp;
    write_file(temp / "session.txt", "previous");
    // In a child process whose files may not grow past 4 KiB (the write
    // fails rather than kill it), a 64 KiB save fails part way.
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // The first 4,096 bytes still fit, so the failure comes after the temporary file has
        // received data.
        const rlimit small { 4096, 4096 };
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The child exits with 0 when the save failed, as expected. It leaves through _exit so
        // that it neither runs the TempFolder destructor, which the parent still relies on, nor
        // goes on with the remaining tests.
        const auto written
            = write_atomically(temp.path(), "session.txt", "session.txt.new", std::string(65'536, 's'));
        ::_exit(written ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED tells an ordinary exit from death by a signal, which would prove nothing about the
    // cleanup.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not fail";
    EXPECT_EQ(read_file(temp / "session.txt"), "previous");
    EXPECT_FALSE(std::filesystem::exists(temp / "session.txt.new"));
}

} // namespace

} // namespace private_file_test
