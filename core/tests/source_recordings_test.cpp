// The shared recordings read as local sources: every stream byte for byte,
// a folder in name order, and the files that are not streams refused.
#include "core/launcher/source.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "update/testing/temp_folder.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace source_recordings_test {

namespace {

using brimtal::launcher::Bytes;
using brimtal::launcher::read_source;

const std::filesystem::path TESTDATA = BRIMTAL_TESTDATA_DIR;

Bytes file_bytes(const std::filesystem::path& path)
{
    std::string text = update::testing::read_file(path);
    return { text.begin(), text.end() };
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::ranges::sort(files);
    return files;
}

TEST(SourceRecordings, EveryStreamComesBackByteForByte)
{
    for (const char* folder : { "ts", "pes", "t42" }) {
        SKIP_WITHOUT_TESTDATA(folder);
        for (const auto& file : files_in(TESTDATA / folder)) {
            auto read = read_source(file.string());
            if (file.extension() == ".srt") {
                EXPECT_FALSE(read) << file;
                continue;
            }
            ASSERT_TRUE(read) << file;
            EXPECT_TRUE(*read == file_bytes(file)) << file;
        }
    }
}

TEST(SourceRecordings, PageFileIsAStream)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P100-Index.tti");
    const auto page = TESTDATA / "tti/teefax-mirror/P100-Index.tti";
    auto read = read_source(page.string());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, file_bytes(page));
}

TEST(SourceRecordings, FolderGivesItsStreamsInNameOrder)
{
    SKIP_WITHOUT_TESTDATA("t42");
    Bytes expected;
    for (const auto& file : files_in(TESTDATA / "t42")) {
        Bytes bytes = file_bytes(file);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        expected.push_back('\n');
    }
    auto read = read_source((TESTDATA / "t42").string());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), expected.size());
    EXPECT_TRUE(*read == expected);
}

TEST(SourceRecordings, TextsAreRefused)
{
    SKIP_WITHOUT_TESTDATA("README.md", "bedstead-glyphs.tsv");
    EXPECT_FALSE(read_source((TESTDATA / "README.md").string()));
    EXPECT_FALSE(read_source((TESTDATA / "bedstead-glyphs.tsv").string()));
}

} // namespace

} // namespace source_recordings_test

