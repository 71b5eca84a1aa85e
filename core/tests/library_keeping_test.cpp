// Keeping the history and the bookmarks in the settings folder, on the
// stores alone with a recording telling: a failed save is told once, a
// save that succeeds again says so, and the history expires once a day.
#include "core/tests/recording_telling.hpp"
#include "core/trusted_core/bookmark_pages.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/library.hpp"
#include "update/testing/temp_folder.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace library_keeping_test {

namespace {

namespace tc = brimtal::trusted_core;
using tc::KeptFile;
using tc::testing::RecordingTelling;
using update::testing::TempFolder;

constexpr std::int64_t DAY_SECONDS = 86'400;

enum class Place : std::uint8_t { None, NotAFolder, Folder };

struct Stores {
    brimtal::history::History history {};
    brimtal::bookmarks::Bookmarks bookmarks {};
    tc::LibraryState library {};
    std::set<KeptFile> failed_saves {};
    RecordingTelling telling {};
};

std::optional<std::filesystem::path> place(const TempFolder& temp, Place kind)
{
    switch (kind) {
    case Place::None:
        return std::nullopt;
    case Place::NotAFolder:
        update::testing::write_file(temp / "not-a-folder", "a file");
        return temp / "not-a-folder";
    case Place::Folder:
        return temp.path();
    }
    return std::nullopt;
}

// A visit to the page on the day.
void visit(brimtal::history::History& history, std::int64_t day)
{
    (void)history.record(
        { .address = fmt::format("https://day{}.example/#100", day), .channel_title = "Channel" },
        day * DAY_SECONDS, 0);
}

TEST(LibraryKeeping, AFailedSaveIsToldOnceAndASaveThatSucceedsAgainSaysSo)
{
    const std::string error = fmt::format("report - {}: ", static_cast<int>(tc::ConsoleLevel::Error));
    const std::string information
        = fmt::format("report - {}: ", static_cast<int>(tc::ConsoleLevel::Information));
    struct Case {
        const char* what;
        KeptFile file;
        Place place;
        bool failed_before;
        // The lines told, each by its start.
        std::vector<std::string> told;
        bool failed_after;
    };
    const std::string history_notice = fmt::format("notice: {}", tc::save_failed_notice(KeptFile::History));
    const std::string bookmarks_notice
        = fmt::format("notice: {}", tc::save_failed_notice(KeptFile::Bookmarks));
    const std::vector<Case> cases {
        { "history, no settings folder", KeptFile::History, Place::None, false, {}, false },
        { "history, first failure", KeptFile::History, Place::NotAFolder, false,
            { error + "history could not be written in ", history_notice }, true },
        { "history, failure again", KeptFile::History, Place::NotAFolder, true, {}, true },
        { "history, saved again", KeptFile::History, Place::Folder, true,
            { information + "the history is saved again" }, false },
        { "history, saved", KeptFile::History, Place::Folder, false, {}, false },
        { "bookmarks, no settings folder", KeptFile::Bookmarks, Place::None, false, {}, false },
        { "bookmarks, first failure", KeptFile::Bookmarks, Place::NotAFolder, false,
            { error + "the bookmarks could not be written in ", bookmarks_notice }, true },
        { "bookmarks, failure again", KeptFile::Bookmarks, Place::NotAFolder, true, {}, true },
        { "bookmarks, saved again", KeptFile::Bookmarks, Place::Folder, true,
            { information + "the bookmarks are saved again" }, false },
        { "bookmarks, saved", KeptFile::Bookmarks, Place::Folder, false, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp;
        const std::optional<std::filesystem::path> folder = place(temp, c.place);
        Stores stores;
        visit(stores.history, 20'000);
        (void)*stores.bookmarks.add(brimtal::bookmarks::OTHER, "Kept", "https://kept.example/");
        // A file whose save failed before stays among the failed ones
        // beside another's.
        stores.failed_saves.insert(KeptFile::Settings);
        if (c.failed_before) stores.failed_saves.insert(c.file);

        if (c.file == KeptFile::History)
            tc::save_history(stores.history, folder, stores.failed_saves, stores.telling);
        else
            tc::save_bookmarks(stores.bookmarks, stores.library, folder, stores.failed_saves, stores.telling);

        ASSERT_EQ(stores.telling.told.size(), c.told.size())
            << fmt::format("{}", fmt::join(stores.telling.told, "\n"));
        for (std::size_t i = 0; i < c.told.size(); ++i)
            EXPECT_TRUE(stores.telling.told[i].starts_with(c.told[i])) << stores.telling.told[i];
        EXPECT_EQ(stores.failed_saves.contains(c.file), c.failed_after);
        EXPECT_TRUE(stores.failed_saves.contains(KeptFile::Settings));
        // Only a failed bookmark save becomes the manager's status.
        const bool bookmarks_failed = c.file == KeptFile::Bookmarks && c.place == Place::NotAFolder;
        EXPECT_EQ(stores.library.bookmark_status, bookmarks_failed ? "The bookmarks could not be saved" : "");
        const char* name = c.file == KeptFile::History ? "history.txt" : "bookmarks.txt";
        EXPECT_EQ(std::filesystem::exists(temp / name), c.place == Place::Folder);
    }
}

TEST(LibraryKeeping, TheHistoryExpiresOnceADayAndIsSavedWhenRowsWent)
{
    constexpr std::int64_t TODAY = 20'000;
    struct Case {
        const char* what;
        std::optional<std::int64_t> expired_day;
        std::int64_t oldest_visit; // the day of the oldest row
        std::size_t rows_after;
        bool saved;
    };
    const std::vector<Case> cases {
        { "already expired today: an old row stays", TODAY, TODAY - 200, 2, false },
        { "a new day with an old row", TODAY - 1, TODAY - 200, 1, true },
        { "the first expiry with an old row", std::nullopt, TODAY - 200, 1, true },
        { "a new day, nothing old", TODAY - 1, TODAY - brimtal::history::KEPT_EARLIER_DAYS, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder temp;
        const std::optional<std::filesystem::path> folder = temp.path();
        Stores stores;
        visit(stores.history, c.oldest_visit);
        visit(stores.history, TODAY);
        stores.library.expired_day = c.expired_day;

        tc::daily_expiry(stores.history, stores.library, folder, stores.failed_saves, stores.telling, TODAY);

        EXPECT_EQ(stores.library.expired_day, TODAY);
        EXPECT_EQ(stores.history.rows.size(), c.rows_after);
        EXPECT_EQ(std::filesystem::exists(temp / "history.txt"), c.saved);
        EXPECT_TRUE(stores.telling.told.empty());
        EXPECT_TRUE(stores.failed_saves.empty());
    }
}

} // namespace

} // namespace library_keeping_test
