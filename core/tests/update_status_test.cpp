// The core's update status on its own: offers against the launcher's state,
// the once-only announcement, downloads and stagings, the update text, the
// timed work's deadline and the healthy report's conditions.
#include "core/trusted_core/update_notices.hpp"
#include "core/trusted_core/update_status.hpp"
#include "core/trusted_core/updater_link.hpp"

#include <gtest/gtest.h>

namespace update_status_test {

namespace {

using namespace std::chrono_literals;
namespace tc = brimtal::trusted_core;
using tc::UpdateStatus;
using update::version::Version;
using update::wire::FromUpdater;
using Instant = tc::UpdateClock::time_point;

// A fixed instant on the update clock, so deadlines can be compared exactly and no test has to
// wait for real time.
const Instant START = Instant {} + 1000h;

// The text has to be a state that parses, because the result is dereferenced without a check.
update::state::State state_of(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return *update::state::State::parse({ bytes, text.size() });
}

// An installed copy that runs 1.0.0 and has 1.2.0 marked as bad. The start time is set because the
// healthy report is measured from it.
UpdateStatus installed()
{
    return { .state = state_of("brimtal-state 2\ncurrent 1.0.0\nbad 1.2.0\n"), .started = START };
}

// The updater's answer to a check; without a version it clears the newest one known.
FromUpdater checked(std::optional<Version> newest)
{
    return { FromUpdater::Checked { newest, 0 } };
}

TEST(UpdateStatus, OffersOnlyNewerGoodVersionsAndAnnouncesEachOnce)
{
    UpdateStatus status = installed();
    // None of the three may be offered: 1.0.0 is the running version, 0.9.9 is older, and 1.2.0 is
    // newer but marked as bad.
    for (const Version v : { Version { 1, 0, 0 }, Version { 0, 9, 9 }, Version { 1, 2, 0 } }) {
        status.apply(checked(v), 100);
        EXPECT_EQ(status.offer(), std::nullopt) << v.display();
        EXPECT_FALSE(status.notice_due) << v.display();
    }
    status.apply(checked(std::nullopt), 100);
    EXPECT_EQ(status.newest, std::nullopt);

    status.apply(checked(Version { 1, 3, 0 }), 200);
    EXPECT_EQ(status.offer(), (Version { 1, 3, 0 }));
    EXPECT_TRUE(status.notice_due);
    // The second argument of apply is the time recorded for the check.
    EXPECT_EQ(status.last_check, 200);
    // Whoever shows the notice clears the flag. The version stays in noticed, which is why the
    // same 1.3.0 does not raise the flag again while 1.4.0 does.
    status.notice_due = false; // announced
    status.apply(checked(Version { 1, 3, 0 }), 300);
    EXPECT_FALSE(status.notice_due);
    status.apply(checked(Version { 1, 4, 0 }), 400);
    EXPECT_TRUE(status.notice_due);
    EXPECT_EQ(status.noticed, (Version { 1, 4, 0 }));

    // Without a launcher state nothing is ever offered.
    UpdateStatus uninstalled;
    uninstalled.apply(checked(Version { 9, 0, 0 }), 100);
    EXPECT_EQ(uninstalled.offer(), std::nullopt);
    EXPECT_FALSE(uninstalled.notice_due);
}

TEST(UpdateStatus, TheRunningVersionIsTheTrialsWhenThereIsOne)
{
    UpdateStatus status { .state = state_of("brimtal-state 2\ncurrent 1.0.0\ntrial 1.5.0 0 0 1\n") };
    // 1.4.0 is newer than the current 1.0.0 but older than the 1.5.0 on trial, so it must not be
    // offered. Comparing with the current version alone would offer a step back.
    status.apply(checked(Version { 1, 4, 0 }), 1);
    EXPECT_EQ(status.offer(), std::nullopt);
    status.apply(checked(Version { 1, 6, 0 }), 1);
    EXPECT_EQ(status.offer(), (Version { 1, 6, 0 }));
}

TEST(UpdateStatus, DownloadsAreStagedOrFailOnlyForTheVersionAsked)
{
    UpdateStatus status = installed();
    status.apply(checked(Version { 1, 3, 0 }), 1);
    tc::download_offered(status); // no updater runs: nothing is written
    EXPECT_EQ(status.downloading, (Version { 1, 3, 0 }));
    // Starting the download also settles the notice and withdraws the offer, so the same version
    // cannot be asked for twice.
    EXPECT_FALSE(status.notice_due);
    EXPECT_EQ(status.offer(), std::nullopt);

    // This answer names 1.4.0 while 1.3.0 is being fetched, so it neither ends the download nor
    // counts as staged.
    status.apply({ FromUpdater::Staged { Version { 1, 4, 0 } } }, 2);
    EXPECT_EQ(status.downloading, (Version { 1, 3, 0 }));
    EXPECT_EQ(status.staged, std::nullopt);

    status.apply({ FromUpdater::Staged { Version { 1, 3, 0 } } }, 3);
    EXPECT_EQ(status.downloading, std::nullopt);
    EXPECT_EQ(status.staged, (Version { 1, 3, 0 }));
    // 1.3.0 is still newer than the running version, but once staged it needs no further offer.
    EXPECT_EQ(status.offer(), std::nullopt);

    // A version newer than the staged one is offered again, so a second download can begin.
    status.apply(checked(Version { 1, 4, 0 }), 4);
    tc::download_offered(status);
    status.apply({ FromUpdater::Failed { "no room", std::nullopt } }, 5);
    EXPECT_EQ(status.downloading, std::nullopt);
    EXPECT_EQ(status.failure, "no room");
    // A failed download brings the offer back, so the user can try again.
    EXPECT_EQ(status.offer(), (Version { 1, 4, 0 }));
    // A later check that went well clears the failure.
    status.apply(checked(Version { 1, 4, 0 }), 6);
    EXPECT_EQ(status.failure, std::nullopt);
}

TEST(UpdateStatus, UpdateTexts)
{
    // The cases go from no launcher state, through a state that could not be read, to a good state
    // in a build without update keys. Each has a text of its own.
    EXPECT_EQ(tc::update_text(UpdateStatus {}),
        "This copy was not installed by the installer, so it does not update itself");
    EXPECT_EQ(tc::update_text(UpdateStatus { .state_error = "the launcher's state is not one: x" }),
        "Updates unavailable: the launcher's state is not one: x");
    EXPECT_EQ(tc::update_text(installed()), "This build carries no update keys, so it does not update itself");
    // Written out as a literal, so a change of the program's version has to be made here too.
    EXPECT_EQ(tc::own_version_text(), "0.1.0");
}

TEST(UpdateStatus, TheHealthyReportWaitsTwoSecondsAfterAReadyInterfaceInTime)
{
    UpdateStatus status = installed();
    // Without a ready interface there is nothing to wait for, so no deadline is set.
    EXPECT_EQ(status.deadline(), std::nullopt);
    status.interface_ready = START + 5s;
    EXPECT_EQ(status.deadline(), START + 7s);

    // One millisecond before the two seconds are over: 5 s + 2 s = 7 s after the start. A call
    // that comes too early must do nothing, so the timed work may call it at any moment.
    tc::report_healthy(status, nullptr, START + 6999ms);
    EXPECT_FALSE(status.healthy_reported);
    tc::report_healthy(status, nullptr, START + 7s);
    EXPECT_TRUE(status.healthy_reported);
    // The report is made once; afterwards it asks for no further wake-up.
    EXPECT_EQ(status.deadline(), std::nullopt);

    // Ready exactly 30 s after the start still counts; later never does.
    status = installed();
    status.interface_ready = START + 30s;
    EXPECT_EQ(status.deadline(), START + 32s);
    status.interface_ready = START + 31s;
    // Ready at 31 s is past the limit of 30 s, so even a call an hour later reports nothing.
    EXPECT_EQ(status.deadline(), std::nullopt);
    tc::report_healthy(status, nullptr, START + 1h);
    EXPECT_FALSE(status.healthy_reported);

    status = installed();
    status.interface_ready = START + 5s;
    // Settings that could not be read withhold the report although the interface was ready in
    // time.
    status.settings_read = false;
    EXPECT_EQ(status.deadline(), std::nullopt);
}

TEST(UpdateStatus, OnlyAHelperFaultWithholdsTheHealthyReport)
{
    // A failed check (the user is offline) is no fault of this version.
    UpdateStatus status = installed();
    status.interface_ready = START + 1s;
    status.apply({ FromUpdater::Failed { "offline", std::nullopt } }, 1);
    // The failed check leaves the deadline at 1 s + 2 s, as if nothing had happened.
    EXPECT_EQ(status.deadline(), START + 3s);

    tc::record_fault(status, "the decoder stopped: broken");
    tc::record_fault(status, "the fetcher stopped");
    // The first fault is kept and the second does not replace it, since the first is the likelier
    // cause.
    EXPECT_EQ(status.start_fault, "the decoder stopped: broken");
    EXPECT_EQ(status.deadline(), std::nullopt);
    // A later check that went well does not hide it.
    status.apply(checked(std::nullopt), 2);
    // A good check clears the failure of an earlier check, but start_fault is separate and lasts.
    EXPECT_EQ(status.deadline(), std::nullopt);
    tc::report_healthy(status, nullptr, START + 1h);
    EXPECT_FALSE(status.healthy_reported);

    // After the report, faults are not recorded.
    status = installed();
    // The version has already been reported healthy, so a later fault has nothing left to
    // withhold.
    status.healthy_reported = true;
    tc::record_fault(status, "late");
    EXPECT_EQ(status.start_fault, std::nullopt);
}

TEST(UpdateStatus, TheDailyCheckCountsOnlyWhileAnUpdaterRuns)
{
    UpdateStatus status = installed();
    status.next_check = START + tc::CHECK_PERIOD;
    // next_check is set, but without an updater nobody could carry out the check, so it must not
    // wake the timed work.
    EXPECT_EQ(status.deadline(), std::nullopt);
    status.updater.emplace();
    EXPECT_EQ(status.deadline(), START + tc::CHECK_PERIOD);
    status.interface_ready = START;
    // Two things are now due, and the deadline is the earlier one: the healthy report, two seconds
    // after an interface that was ready at the start.
    EXPECT_EQ(status.deadline(), START + 2s);
    status.updater.reset();
}

} // namespace

} // namespace update_status_test
