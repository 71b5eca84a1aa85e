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
using tc::RecordingTelling;
using update::testing::TempFolder;

// Days are handed to the stores as numbers counted from the epoch; multiplying by this gives the
// first second of the day.
constexpr std::int64_t DAY_SECONDS = 86'400;

// The three states a settings folder can be in when a save is tried: not there at all, a path that
// cannot hold files, and a working folder.
enum class Place : std::uint8_t { None, NotAFolder, Folder };

struct Stores {
    brimtal::history::History history {};
    brimtal::bookmarks::Bookmarks bookmarks {};
    tc::LibraryState library {};
    // The memory between one save and the next: a file listed here failed last time, so a further
    // failure stays quiet and a success is worth telling.
    std::set<KeptFile> failed_saves {};
    RecordingTelling telling {};
};

// Turns a state into the argument the saves take. For NotAFolder it makes an ordinary file and
// returns its path, so any write beneath that path fails without the test having to change
// permissions.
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
    // Reached by no enumerator; it gives the function a value to return after the switch.
    return std::nullopt;
}

// A visit to the page on the day.
void visit(brimtal::history::History& history, std::int64_t day)
{
    (void)history.record(
        { .address = fmt::format("https://day{}.example/#100", day), .channel_title = "Channel" },
        day * DAY_SECONDS, 0);
}

// Runs the five cases for both files, ten rounds in all. Every round starts with a fresh folder
// and fresh stores, so what was told or written in one cannot satisfy the checks of another.
TEST(LibraryKeeping, AFailedSaveIsToldOnceAndASaveThatSucceedsAgainSaysSo)
{
    // The recording writes a report as its level's number and its text. Taking the number from the
    // enum keeps the expected lines right if the levels are renumbered.
    const std::string error = fmt::format("report - {}: ", static_cast<int>(tc::ConsoleLevel::Error));
    const std::string information
        = fmt::format("report - {}: ", static_cast<int>(tc::ConsoleLevel::Information));
    // What is told of each file: the failure (by its start), the notice,
    // and the save that succeeds again.
    struct File {
        KeptFile file;
        const char* name;
        // Both lines are expected in this order: first the report for the console, then the
        // notice. The report is given only up to "written in ", because what comes after it is not
        // fixed.
        std::vector<std::string> failed;
        std::vector<std::string> saved_again;
    };
    const std::vector<File> files {
        { KeptFile::History, "history.txt",
            { error + "history could not be written in ",
                fmt::format("notice: {}", tc::save_failed_notice(KeptFile::History)) },
            { information + "the history is saved again" } },
        { KeptFile::Bookmarks, "bookmarks.txt",
            { error + "the bookmarks could not be written in ",
                fmt::format("notice: {}", tc::save_failed_notice(KeptFile::Bookmarks)) },
            { information + "the bookmarks are saved again" } },
    };
    enum class Told : std::uint8_t { Nothing, Failed, SavedAgain };
    struct Case {
        const char* what;
        Place place;
        bool failed_before;
        Told told;
        bool failed_after;
    };
    // The outcome depends on the place and on whether the last save failed. A failure is told when
    // the file was not yet among the failed ones, and a success when it was; the other
    // combinations are silent. Without a folder nothing is tried, so the file does not count as
    // failed either.
    const std::vector<Case> cases {
        { "no settings folder", Place::None, false, Told::Nothing, false },
        { "the first failure", Place::NotAFolder, false, Told::Failed, true },
        { "a failure again", Place::NotAFolder, true, Told::Nothing, true },
        { "saved again", Place::Folder, true, Told::SavedAgain, false },
        { "saved", Place::Folder, false, Told::Nothing, false },
    };
    for (const File& f : files)
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", f.name, c.what));
            const TempFolder temp;
            const std::optional<std::filesystem::path> folder = place(temp, c.place);
            Stores stores;
            visit(stores.history, 20'000);
            (void)*stores.bookmarks.add(brimtal::bookmarks::OTHER, "Kept", "https://kept.example/");
            // A file whose save failed before stays among the failed ones
            // beside another's.
            stores.failed_saves.insert(KeptFile::Settings);
            // Stands in for an earlier failed save, so that one call is enough to test a repeated
            // failure or a recovery.
            if (c.failed_before) stores.failed_saves.insert(f.file);

            if (f.file == KeptFile::History)
                tc::save_history(stores.history, folder, stores.failed_saves, stores.telling);
            else
                tc::save_bookmarks(
                    stores.bookmarks, stores.library, folder, stores.failed_saves, stores.telling);

            const std::vector<std::string> told = c.told == Told::Failed ? f.failed
                : c.told == Told::SavedAgain                             ? f.saved_again
                                                                         : std::vector<std::string> {};
            // This has to stop the test on a mismatch: the loop below uses the expected count to
            // index what was told, and a shorter list would be read past its end.
            ASSERT_EQ(stores.telling.told.size(), told.size())
                << fmt::format("{}", fmt::join(stores.telling.told, "\n"));
            for (std::size_t i = 0; i < told.size(); ++i)
                EXPECT_TRUE(stores.telling.told[i].starts_with(told[i])) << stores.telling.told[i];
            EXPECT_EQ(stores.failed_saves.contains(f.file), c.failed_after);
            // A save may add or take out its own entry and no other, whether it fails or succeeds.
            EXPECT_TRUE(stores.failed_saves.contains(KeptFile::Settings));
            // Only a failed bookmark save becomes the manager's status.
            const bool bookmarks_failed = f.file == KeptFile::Bookmarks && c.place == Place::NotAFolder;
            // The status follows the failure itself and not the telling: it is also set in "a
            // failure again", where nothing is told.
            EXPECT_EQ(
                stores.library.bookmark_status, bookmarks_failed ? "The bookmarks could not be saved" : "");
            EXPECT_EQ(std::filesystem::exists(temp / f.name), c.place == Place::Folder);
        }
}

// Each case holds one old row and one of today, and the number of rows left shows whether the old
// one went.
TEST(LibraryKeeping, TheHistoryExpiresOnceADayAndIsSavedWhenRowsWent)
{
    constexpr std::int64_t TODAY = 20'000;
    struct Case {
        const char* what;
        // The day of the last expiry, or none when there has not been one yet; none must lead to
        // an expiry just as an earlier day does.
        std::optional<std::int64_t> expired_day;
        std::int64_t oldest_visit; // the day of the oldest row
        std::size_t rows_after;
        bool saved;
    };
    // The last case sits on the limit: a row exactly KEPT_EARLIER_DAYS old is still kept, so both
    // rows stay and no file is written. The rows 200 days old are past the limit.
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
        // The address contains the day, so the two visits make two separate rows.
        visit(stores.history, c.oldest_visit);
        visit(stores.history, TODAY);
        stores.library.expired_day = c.expired_day;

        tc::daily_expiry(stores.history, stores.library, folder, stores.failed_saves, stores.telling, TODAY);

        // The day is noted even when nothing was old enough to go, which keeps later calls on the
        // same day from searching the history again.
        EXPECT_EQ(stores.library.expired_day, TODAY);
        EXPECT_EQ(stores.history.rows.size(), c.rows_after);
        // The folder starts empty, so the presence of the file shows whether a save took place.
        EXPECT_EQ(std::filesystem::exists(temp / "history.txt"), c.saved);
        EXPECT_TRUE(stores.telling.told.empty());
        EXPECT_TRUE(stores.failed_saves.empty());
    }
}

} // namespace

} // namespace library_keeping_test
