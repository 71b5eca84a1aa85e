/*
 * Exercises how a settings file is made ready for a wanted format and how a file is replaced as a
 * whole. The Prepare tests lay files of some formats into a TempFolder, call prepare and compare
 * the returned path and the format copied from, if there was a copy. The UpdateWriter tests call
 * write_atomically directly and look at the content, the mode and the ".new" file beside the
 * target. Both groups put a directory at that ".new" path to make a write fail, then check that
 * earlier files are untouched.
 */
#include "update/profile.hpp"
#include "update/testing/temp_folder.hpp"
#include "update/testing/unprivileged.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace profile_test {

namespace {

using update::profile::prepare;
using update::profile::Prepared;
using update::testing::read_file;
using update::testing::TempFolder;
using update::testing::write_file;

// 3 * 1024 * 1024 bytes, far above the files written here, so the limit decides nothing except in
// the test that passes its own 100.
constexpr std::size_t LIMIT = 3'145'728;

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. A failed
// stat gives 0, which no test expects, so a missing file fails the comparison with 0600.
mode_t mode_of(const std::filesystem::path& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

TEST(FileNames, ByFormat)
{
    // Formats 0 and 1 share the name without a number; numbers begin at 2, and the largest 32-bit
    // format is written out in full.
    EXPECT_EQ(update::profile::file_name("settings", 0), "settings.txt");
    EXPECT_EQ(update::profile::file_name("settings", 1), "settings.txt");
    EXPECT_EQ(update::profile::file_name("settings", 2), "settings-2.txt");
    EXPECT_EQ(update::profile::file_name("settings", 4294967295u), "settings-4294967295.txt");
    EXPECT_EQ(update::files::with_suffix("/a/settings.txt", ".new"), "/a/settings.txt.new");
}

TEST(Prepare, FormatOneIsUsedAsItStands)
{
    TempFolder folder;
    EXPECT_EQ(
        prepare(folder.path(), "settings", 1, LIMIT), (Prepared { folder / "settings.txt", std::nullopt }));
    write_file(folder / "settings.txt", "brimtal-settings 1\n");
    EXPECT_EQ(
        prepare(folder.path(), "settings", 1, LIMIT), (Prepared { folder / "settings.txt", std::nullopt }));
    EXPECT_EQ(
        prepare(folder.path(), "settings", 0, LIMIT), (Prepared { folder / "settings.txt", std::nullopt }));
    // With no older format to copy from, nothing may be written, not even a temporary file.
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.txt.new"));
}

TEST(Prepare, CopiesTheNewestOlderFormat)
{
    TempFolder folder;
    // The length is given because the text holds a zero byte, where a plain literal would end: 20
    // bytes are spelled out and the literal's own closing zero makes 21.
    const std::string first = std::string("format one\n\0\xFF binary", 21);
    write_file(folder / "settings.txt", first);
    ::umask(022);
    auto prepared = prepare(folder.path(), "settings", 3, LIMIT);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(*prepared, (Prepared { folder / "settings-3.txt", 1u }));
    EXPECT_EQ(read_file(folder / "settings-3.txt"), first);
    EXPECT_EQ(read_file(folder / "settings.txt"), first);
    // Under a umask of 022 a file created with 0666 would show 0644, so 0600 has to come from the
    // copy itself.
    EXPECT_EQ(mode_of(folder / "settings-3.txt"), 0600u);

    // The wanted file has to go first, since prepare copies nothing over one that is present. With
    // formats 1 and 2 both there, 2 is then the source.
    std::filesystem::remove(folder / "settings-3.txt");
    write_file(folder / "settings-2.txt", "format two\n");
    EXPECT_EQ(prepare(folder.path(), "settings", 3, LIMIT), (Prepared { folder / "settings-3.txt", 2u }));
    EXPECT_EQ(read_file(folder / "settings-3.txt"), "format two\n");

    // Present, even empty, it is used as it is.
    write_file(folder / "settings-3.txt", "");
    EXPECT_EQ(
        prepare(folder.path(), "settings", 3, LIMIT), (Prepared { folder / "settings-3.txt", std::nullopt }));
    EXPECT_EQ(read_file(folder / "settings-3.txt"), "");
}

TEST(Prepare, LooksAtSixtyFourOlderFormatsAtMost)
{
    TempFolder folder;
    // Wanted format 70 allows a look back to 70 - 64 = 6, so the files of formats 1 to 5 are out
    // of reach. The wanted path is still returned, with no source and no file made.
    for (std::uint32_t format = 1; format <= 5; ++format)
        write_file(folder / update::profile::file_name("settings", format), "too old");
    EXPECT_EQ(prepare(folder.path(), "settings", 70, LIMIT),
        (Prepared { folder / "settings-70.txt", std::nullopt }));
    EXPECT_FALSE(std::filesystem::exists(folder / "settings-70.txt"));
    write_file(folder / "settings-6.txt", "oldest looked at");
    EXPECT_EQ(prepare(folder.path(), "settings", 70, LIMIT), (Prepared { folder / "settings-70.txt", 6u }));
    EXPECT_EQ(read_file(folder / "settings-70.txt"), "oldest looked at");
}

TEST(Prepare, OnlyRegularFilesAreCopiedButAnyWantedPathIsKept)
{
    TempFolder folder;
    // A directory under the newer name is passed over and the search goes on to format 1.
    std::filesystem::create_directory(folder / "settings-2.txt");
    write_file(folder / "settings.txt", "one");
    EXPECT_EQ(prepare(folder.path(), "settings", 3, LIMIT), (Prepared { folder / "settings-3.txt", 1u }));
    // The wanted path is kept even when it is a directory, although settings-3.txt from the copy
    // above could serve as a source.
    std::filesystem::create_directory(folder / "settings-4.txt");
    EXPECT_EQ(
        prepare(folder.path(), "settings", 4, LIMIT), (Prepared { folder / "settings-4.txt", std::nullopt }));
}

TEST(Prepare, AnOlderFileOverTheLimitIsNotCopied)
{
    TempFolder folder;
    write_file(folder / "settings.txt", std::string(101, 's'));
    auto refused = prepare(folder.path(), "settings", 2, 100);
    ASSERT_FALSE(refused);
    // The refusal names the older file that was too long, not the wanted one.
    EXPECT_EQ(refused.error().display(folder.path(), "settings"),
        (folder / "settings.txt").string() + " is longer than 100 bytes");
    EXPECT_FALSE(std::filesystem::exists(folder / "settings-2.txt"));
    write_file(folder / "settings.txt", std::string(100, 's'));
    EXPECT_EQ(prepare(folder.path(), "settings", 2, 100), (Prepared { folder / "settings-2.txt", 1u }));
}

TEST(Prepare, AFailedCopyLeavesNoWantedFile)
{
    TempFolder folder;
    write_file(folder / "settings.txt", "one");
    // The directory sits where the temporary file would go. The error then carries format 2, the
    // wanted file's, because it was the writing that failed.
    std::filesystem::create_directory(folder / "settings-2.txt.new");
    auto refused = prepare(folder.path(), "settings", 2, LIMIT);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().format, 2u);
    EXPECT_FALSE(std::filesystem::exists(folder / "settings-2.txt"));
    EXPECT_EQ(read_file(folder / "settings.txt"), "one");
}

TEST(UpdateWriter, ReplacesPrivatelyWhateverTheUmask)
{
    TempFolder folder;
    const auto file = folder / "settings-2.txt";
    write_file(file, "old");
    ::chmod(file.c_str(), 0644);
    // A umask of 0 removes no bits, so a mode left to the umask would show up as wider than 0600.
    // The old mask is put back before the assertions, which may leave the test early.
    mode_t old_mask = ::umask(0);
    auto written = update::files::write_atomically(file, bytes_of("new text"));
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error().display(file);
    EXPECT_EQ(read_file(file), "new text");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_FALSE(std::filesystem::exists(folder / "settings-2.txt.new"));

    // A stale temporary file is replaced.
    write_file(folder / "settings-2.txt.new", "a much longer stale temporary text");
    ::chmod((folder / "settings-2.txt.new").c_str(), 0666);
    // The shorter text must stand alone with no tail of the stale one, and the mode must be 0600,
    // not the stale file's 0666.
    ASSERT_TRUE(update::files::write_atomically(file, bytes_of("x")));
    EXPECT_EQ(read_file(file), "x");
    EXPECT_EQ(mode_of(file), 0600u);

    // A link planted as the temporary file is not followed: its target stays.
    write_file(folder / "elsewhere.txt", "kept");
    std::filesystem::create_symlink(folder / "elsewhere.txt", folder / "settings-2.txt.new");
    ASSERT_TRUE(update::files::write_atomically(file, bytes_of("y")));
    EXPECT_EQ(read_file(file), "y");
    EXPECT_EQ(read_file(folder / "elsewhere.txt"), "kept");
    // Renaming the planted link into place would leave a link here.
    EXPECT_FALSE(std::filesystem::is_symlink(file));
}

TEST(UpdateWriter, AFailedWriteLeavesThePreviousFile)
{
    TempFolder folder;
    const auto file = folder / "settings-2.txt";
    write_file(file, "previous");
    std::filesystem::create_directory(folder / "settings-2.txt.new");
    EXPECT_EQ(update::files::write_atomically(file, bytes_of("new")).error(),
        update::files::FileError::system(EISDIR));
    EXPECT_EQ(read_file(file), "previous");
    EXPECT_FALSE(update::files::write_atomically(folder / "missing/file.txt", bytes_of("new")));

    // With the directory gone, the folder's mode 0755 is what stops the write: another user may
    // enter the folder but not create the temporary file in it.
    std::filesystem::remove(folder / "settings-2.txt.new");
    ::chmod(folder.path().c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    bool refused = update::testing::as_unprivileged(
        [&] { return !update::files::write_atomically(file, bytes_of("new")).has_value(); });
    EXPECT_TRUE(refused);
    EXPECT_EQ(read_file(file), "previous");
}

} // namespace

} // namespace profile_test
