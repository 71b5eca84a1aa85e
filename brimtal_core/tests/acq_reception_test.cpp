// Page reception through Decoder::push and tick, with the decoder process's
// store sizes and settings.
#include "acq_fixture.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"

#include "brimtal_core/acq/reception.hpp"
#include "brimtal_core/packet/editorial_links.hpp"
#include "brimtal_core/packet/page_data.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <vector>

namespace acq_reception_test {

namespace {

using namespace brimtal_core;
using namespace brimtal_core::testing;
using acq::store::ANY_SUBCODE;
using acq::store::PageState;
using Events = std::vector<std::string>;

// Masks in the form that header() takes as its control bits. Without C11 a header is in parallel
// mode, and without C4 it keeps the rows already stored.
constexpr std::uint16_t C4 = packet::control::ERASE_PAGE;
constexpr std::uint16_t C8 = packet::control::UPDATE_INDICATOR;
constexpr std::uint16_t C9 = packet::control::INTERRUPTED_SEQUENCE;
constexpr std::uint16_t C11 = packet::control::MAGAZINE_SERIAL;

// A byte that no Hamming 8/4 code word is within one bit of.
std::uint8_t uncorrectable_byte()
{
    // Looks the byte up instead of fixing one. The 16 code words and their 8 one-bit neighbours
    // each cover 16 * 9 = 144 of the 256 values, which leaves 112 to find, so the return after the
    // loop is not reached.
    for (unsigned b = 0; b < 256; ++b)
        if (ecc::HAMMING84_TABLE[b].status == ecc::Status::Uncorrectable) return static_cast<std::uint8_t>(b);
    return 0;
}

std::string line_text(int row) { return "ROW " + std::to_string(row) + " OF THE PAGE"; }

// Brings an expected text to the 40 characters that row_text returns; a longer one would be cut.
std::string padded(std::string text)
{
    text.resize(40, ' ');
    return text;
}

// Header of page 100, rows 1 to 23, header of page 101: every row is
// reported, the page completes, and the store holds its rows.
TEST(Reception, PageIsStartedUpdatedAndCompletedByTheNextHeader)
{
    Channel ch;
    ch.push(header(1, 0x00, 0, 0, "BRIMTAL 100 MON 14 DEC 10:00/00"), 1000);
    // Row r arrives at 1000 + 20 * r, so the last one, row 23, comes at 1460. The update time is
    // checked against that below.
    for (int r = 1; r <= 23; ++r)
        ch.push(row(1, static_cast<std::uint8_t>(r), line_text(r)), 1000 + 20 * r);
    Events expected {"PageStarted 100/0000"};
    for (int r = 1; r <= 23; ++r)
        expected.push_back("PageUpdated 100/0000 row " + std::to_string(r));
    EXPECT_EQ(ch.take_events(), expected);

    // The next header of the same magazine is what ends a page. Completion of the old page is
    // reported before the start of the new one.
    ch.push(header(1, 0x01), 2000);
    EXPECT_EQ(ch.take_events(), (Events {"PageCompleted 100/0000", "PageStarted 101/0000"}));

    const acq::store::StoredPage* page = ch.decoder.pages.get(1, 0x00, ANY_SUBCODE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state, PageState::Complete);
    // Header text starts at column 8. The columns before it hold no text in a header packet and
    // read as spaces.
    EXPECT_EQ(row_text(*page, 0), padded("        BRIMTAL 100 MON 14 DEC 10:00/00"));
    for (int r = 1; r <= 23; ++r)
        EXPECT_EQ(row_text(*page, static_cast<std::size_t>(r)), padded(line_text(r))) << "row " << r;
    // Row 24 was not sent: it reads as spaces and its bit in rows_present stays clear.
    EXPECT_EQ(row_text(*page, 24), padded(""));
    EXPECT_EQ(page->rows_present, 0x00FFFFFFu);  // rows 0 to 23
    EXPECT_EQ(page->header_count, 1u);
    // The first reception is the header's time and stays there, while the update time follows the
    // last row.
    EXPECT_EQ(page->first_reception_us, 1000u);
    EXPECT_EQ(page->update_us, 1000u + 20 * 23);
    EXPECT_EQ(page->parity_error_count, 0u);
    EXPECT_EQ(ch.decoder.pages.get(1, 0x00, 0x0000), page);
}

TEST(Reception, SecondReceptionMergesWithC4ClearAndErasesWithC4Set)
{
    Channel ch;
    ch.push(header(1, 0x00), 0);
    ch.push(row(1, 1, "FIRST"), 10);
    ch.push(row(1, 2, "SECOND"), 20);
    ch.push(header(1, 0x01), 30);
    ch.take_events();

    // C4 clear: row 1 is sent again, row 2 is kept.
    ch.push(header(1, 0x00), 40);
    ch.push(row(1, 1, "FIRST AGAIN"), 50);
    EXPECT_EQ(ch.take_events(), (Events {"PageCompleted 101/0000", "PageStarted 100/0000", "PageUpdated 100/0000 row 1"}));
    // This pointer is used again after the erasing header below, so those checks also depend on
    // the page staying in the same slot.
    const auto* page = ch.decoder.pages.get(1, 0x00, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(row_text(*page, 1), padded("FIRST AGAIN"));
    EXPECT_EQ(row_text(*page, 2), padded("SECOND"));
    EXPECT_EQ(page->header_count, 2u);

    // C4 set: erased first, so row 2 is spaces again.
    ch.push(header(1, 0x01), 60);
    ch.push(header(1, 0x00, 0, C4), 70);
    ch.push(row(1, 1, "THIRD TIME"), 80);
    // The header for page 100 first completes page 101, then erases, then starts the page. A
    // listener that clears its picture on PageErased therefore does so before any new row arrives.
    EXPECT_EQ(ch.take_events(), (Events {"PageCompleted 100/0000", "PageStarted 101/0000", "PageCompleted 101/0000",
                                         "PageErased 100/0000", "PageStarted 100/0000", "PageUpdated 100/0000 row 1"}));
    EXPECT_EQ(row_text(*page, 1), padded("THIRD TIME"));
    EXPECT_EQ(row_text(*page, 2), padded(""));
    // Bits 0 and 1: the header's own row and row 1. Row 2 was erased and has not been sent since.
    EXPECT_EQ(page->rows_present, 0b011u);
    // Erasing must also forget that good bytes were once received. Otherwise a damaged byte
    // arriving later could be refused in favour of an erased space.
    EXPECT_EQ(page->ever_correct_masks[2], 0u);
    // The slot was reused, not a second one taken.
    std::array<std::uint16_t, 64> subcodes {};
    EXPECT_EQ(ch.decoder.pages.subcodes(1, 0x00, subcodes), 1u);
}

TEST(Reception, SilentMagazineCompletesOnlyAfterMoreThanTheTimeout)
{
    Channel ch;
    ch.push(header(1, 0x00), 5'000);
    ch.push(row(1, 1, "ONLY ROW"), 7'000);
    ch.take_events();

    // The silence is counted from the last packet at 7'000, not from the header at 5'000. Exactly
    // 100'000 microseconds is still within the limit; one more ends the page.
    ch.tick(7'000 + 100'000);
    EXPECT_EQ(ch.take_events(), Events {});
    EXPECT_EQ(ch.decoder.pages.get(1, 0x00, 0)->state, PageState::Partial);
    EXPECT_EQ(ch.decoder.magazine(1).state, fsm::MagazineState::Receiving);

    ch.tick(7'000 + 100'001);
    EXPECT_EQ(ch.take_events(), Events {"PageCompleted 100/0000"});
    EXPECT_EQ(ch.decoder.pages.get(1, 0x00, 0)->state, PageState::Complete);
    EXPECT_EQ(ch.decoder.magazine(1).state, fsm::MagazineState::Idle);
    // An idle magazine holds no slot, which leaves the completed page open to eviction.
    EXPECT_FALSE(ch.decoder.magazine(1).current_slot);
}

TEST(Reception, TimeoutsVisitMagazineEightFirst)
{
    Channel ch;
    ch.push(header(1, 0x00), 0);
    ch.push(header(8, 0x00), 10);
    // This packet does not time out the other magazines, although they have been silent for about
    // 150'000 microseconds: their completions come from the tick below.
    ch.push(header(2, 0x00), 150'000);
    ch.take_events();
    // Magazine 1 has been silent for 200'000 microseconds and magazine 8 for 199'990, both over
    // the limit; magazine 2 has been silent for only 50'000 and goes on. The order is that of the
    // visit, not of the silence, for magazine 1 has waited longer.
    ch.tick(200'000);
    EXPECT_EQ(ch.take_events(), (Events {"PageCompleted 800/0000", "PageCompleted 100/0000"}));
    EXPECT_EQ(ch.decoder.magazine(2).state, fsm::MagazineState::Receiving);
}

TEST(Reception, PageNotReceivedForTheStaleAgeGoesStaleAndComesBack)
{
    Channel ch;
    ch.push(header(1, 0x00), 0);
    ch.push(row(1, 1, "NEWS"), 1'000);
    // Completes the page by time-out, so that its event is gone before the stale age is tested.
    ch.tick(200'000);
    ch.take_events();

    // The age counts from the row at 1'000, not from the time-out. Exactly 60 seconds is not yet
    // stale; one microsecond more is.
    ch.tick(1'000 + 60'000'000);
    EXPECT_EQ(ch.take_events(), Events {});
    ch.tick(1'000 + 60'000'001);
    EXPECT_EQ(ch.take_events(), Events {"PageStale 100/0000"});
    EXPECT_EQ(ch.decoder.pages.get(1, 0x00, 0)->state, PageState::Stale);
    // Staleness is reported once, when the state changes, and not again at later ticks.
    ch.tick(1'000 + 90'000'000);
    EXPECT_EQ(ch.take_events(), Events {});

    // A stale page keeps its slot and its rows. The header returns it to Partial, and since C4 is
    // clear the old row 1 is still there.
    ch.push(header(1, 0x00), 100'000'000);
    EXPECT_EQ(ch.take_events(), Events {"PageStarted 100/0000"});
    EXPECT_EQ(ch.decoder.pages.get(1, 0x00, 0)->state, PageState::Partial);
    EXPECT_EQ(row_text(*ch.decoder.pages.get(1, 0x00, 0), 1), padded("NEWS"));
}

TEST(Reception, ParallelModeKeepsOtherMagazinesReceiving)
{
    Channel ch;
    ch.push(header(1, 0x00), 0);
    ch.push(row(1, 1, "ONE"), 10);
    ch.push(header(2, 0x00), 20);
    ch.push(row(1, 2, "TWO"), 30);
    ch.push(row(2, 1, "MAGAZINE TWO"), 40);
    // Row 2 of magazine 1 arrives after the header of magazine 2 and still goes to page 100: in
    // parallel mode a header ends only a page of its own magazine.
    EXPECT_EQ(ch.take_events(), (Events {"PageStarted 100/0000", "PageUpdated 100/0000 row 1", "PageStarted 200/0000",
                                         "PageUpdated 100/0000 row 2", "PageUpdated 200/0000 row 1"}));
    EXPECT_EQ(ch.decoder.magazine(1).state, fsm::MagazineState::Receiving);
}

TEST(Reception, SerialModeEndsEveryMagazinesPageAtAnyHeader)
{
    Channel ch;
    ch.push(header(1, 0x00, 0, C11), 0);
    ch.push(row(1, 1, "ONE"), 10);
    // With C11 set this header also ends the page of magazine 1, so the row that follows for
    // magazine 1 has no page to go to.
    ch.push(header(2, 0x00, 0, C11), 20);
    ch.push(row(1, 2, "TWO"), 30);
    ch.push(row(2, 1, "MAGAZINE TWO"), 40);
    // The late row is discarded as OtherMagazine, not as RowWithoutHeader: it belongs to a
    // magazine other than the one the serial transmission has moved on to.
    EXPECT_EQ(ch.take_events(), (Events {"PageStarted 100/0000", "PageUpdated 100/0000 row 1", "PageCompleted 100/0000",
                                         "PageStarted 200/0000", "PacketDiscarded OtherMagazine",
                                         "PageUpdated 200/0000 row 1"}));
    EXPECT_EQ(ch.decoder.magazine(1).state, fsm::MagazineState::Idle);
    EXPECT_EQ(row_text(*ch.decoder.pages.get(1, 0x00, 0), 2), padded(""));
}

TEST(Reception, TimeFillingHeaderEndsItsMagazineAndInSerialModeEveryMagazine)
{
    Channel parallel;
    parallel.push(header(1, 0x00), 0);
    parallel.push(header(2, 0x00), 10);
    // Page number FF is time filling: it ends the page of magazine 1 but starts none, so no
    // PageStarted follows.
    parallel.push(header(1, 0xFF), 20);
    EXPECT_EQ(parallel.take_events(), (Events {"PageStarted 100/0000", "PageStarted 200/0000", "PageCompleted 100/0000"}));
    EXPECT_EQ(parallel.decoder.magazine(2).state, fsm::MagazineState::Receiving);

    Channel serial;
    serial.push(header(1, 0x00, 0, C11), 0);
    serial.push(header(1, 0xFF, 0, C11), 20);
    EXPECT_EQ(serial.take_events(), (Events {"PageStarted 100/0000", "PageCompleted 100/0000"}));
    serial.push(header(2, 0x00, 0, C11), 30);
    // Here the time-filling header is in magazine 3 and the open page in magazine 2. Serial mode
    // ends that page all the same.
    serial.push(header(3, 0xFF, 0, C11), 40);
    EXPECT_EQ(serial.take_events(), (Events {"PageStarted 200/0000", "PageCompleted 200/0000"}));
}

TEST(Reception, HeaderWithDamagedSubcodeEndsThePageAndStartsNothing)
{
    Channel ch;
    ch.push(header(1, 0x00), 0);
    ch.push(row(1, 1, "ROW"), 10);
    ch.take_events();
    auto damaged = header(1, 0x01);
    damaged.bytes[6] = uncorrectable_byte();  // S3
    ch.push(damaged, 20);
    // The page number is still readable, so the header does end page 100. Without its sub-code the
    // new page cannot be identified, and the magazine goes idle so that following rows are not
    // stored under a wrong page.
    EXPECT_EQ(ch.take_events(), Events {"PageCompleted 100/0000"});
    ASSERT_EQ(ch.events.size(), 0u);
    EXPECT_EQ(ch.decoder.magazine(1).state, fsm::MagazineState::Idle);
    EXPECT_EQ(ch.decoder.pages.get(1, 0x01, ANY_SUBCODE), nullptr);
}

TEST(Reception, RowsOfAnIdleMagazineAreDiscardedAndOfAnAbsorbingOneDropped)
{
    acq::Settings level_1;
    // The level matters for the second half: from level 2.5 up, page 31A would be stored and its
    // row would be reported.
    level_1.level = acq::level::LEVEL_1;
    Channel ch(level_1);
    ch.push(row(3, 1, "NO HEADER"), 0);
    EXPECT_EQ(ch.take_events(), Events {"PacketDiscarded RowWithoutHeader"});

    ch.push(header(3, 0x1A), 10);  // not decimal: not stored at level 1
    ch.push(row(3, 1, "ABSORBED"), 20);
    // An absorbing magazine knows its page and has chosen not to store it, so its rows raise no
    // discard event. That event is kept for rows whose page is unknown.
    EXPECT_EQ(ch.take_events(), Events {});
    EXPECT_EQ(ch.decoder.magazine(3).state, fsm::MagazineState::Absorbing);

    auto bad_address = row(3, 1, "X");
    // Byte 0 is part of the packet address. Without it neither magazine nor row number is known,
    // so the packet is discarded before the state of magazine 3 is looked at.
    bad_address.bytes[0] = uncorrectable_byte();
    ch.push(bad_address, 30);
    EXPECT_EQ(ch.take_events(), Events {"PacketDiscarded Address"});
}

TEST(Reception, NonDecimalPagesAreStoredFromLevel2p5OrWithStoreAll)
{
    struct Case {
        PresentationLevel level;
        bool store_all;
        bool stored;
    };
    // Level 2.5 is the lowest level that stores the page by itself. The last case shows
    // store_all_pages overruling the level.
    for (const Case c : {Case {level::LEVEL_1, false, false}, Case {level::LEVEL_1_5, false, false},
                         Case {level::LEVEL_2_5, false, true}, Case {level::LEVEL_3_5, false, true},
                         Case {level::LEVEL_1, true, true}}) {
        acq::Settings settings;
        settings.level = c.level;
        settings.store_all_pages = c.store_all;
        Channel ch(settings);
        // The digit A makes 11A a non-decimal page number.
        ch.push(header(1, 0x1A), 0);
        ch.push(row(1, 1, "HEX PAGE"), 10);
        EXPECT_EQ(ch.decoder.pages.get(1, 0x1A, 0) != nullptr, c.stored) << "level " << int(c.level);
    }
}

TEST(Reception, ParityErrorsFollowTheParityMode)
{
    // Each mode gets a channel of its own, so that no good byte or error count is carried over.
    for (const std::uint8_t mode : {0, 1}) {
        acq::Settings settings;
        settings.parity_mode = mode;
        Channel ch(settings);
        ch.push(header(1, 0x00), 0);
        ch.push(row(1, 1, "GOOD TEXT"), 10);
        auto damaged = row(1, 1, "GOOD TEXT");
        // Two address bytes come before the text, so column 3 is byte 5. 'D' is 0x44, sent as 0xC4
        // with odd parity; flipping bit 0 gives 0xC5, which has four bits set and fails the check.
        damaged.bytes[2 + 3] ^= 0x01;  // column 3: 'D' with even parity
        ch.push(damaged, 20);

        const auto& page = *ch.decoder.pages.get(1, 0x00, 0);
        // The error is counted in both modes, and the column stays marked as once received
        // correctly. The modes differ only in which byte is kept.
        EXPECT_EQ(page.parity_error_count, 1u);
        EXPECT_TRUE(page.ever_correct_masks[1] & (1u << 3));
        if (mode == 0) {
            // Mode 0 keeps the good byte from the first reception, so the column still counts as
            // correct.
            EXPECT_EQ(page.rows[1][3], with_odd_parity('D'));
            EXPECT_TRUE(page.correct_parity_masks[1] & (1u << 3));
        } else {
            // Mode 1 stores the damaged byte over the good one and clears the column's bit, so
            // that a reader can tell the byte is doubtful.
            EXPECT_EQ(page.rows[1][3], damaged.bytes[5]);
            EXPECT_FALSE(page.correct_parity_masks[1] & (1u << 3));
        }
    }
}

TEST(Reception, ByteWithBadParityIsStoredWhereNoGoodByteWasEverReceived)
{
    acq::store::StoredPage slot;
    const std::array<std::uint8_t, 3> bytes {with_odd_parity('A'), 0x03 /* even */, with_odd_parity('C')};
    // Three bytes from column 38 would reach column 40, so the third is dropped. The result counts
    // bytes with bad parity, here the one at column 39, even though that byte is stored.
    EXPECT_EQ(acq::reception::store_row(slot, 5, 38, bytes, 0), 1u);  // only columns 38 and 39
    EXPECT_EQ(slot.rows[5][38], bytes[0]);
    EXPECT_EQ(slot.rows[5][39], 0x03);
    // Only column 38 is marked. A damaged byte that fills an empty column must not pass for a good
    // one, or a later damaged byte would be weighed against it.
    EXPECT_EQ(slot.correct_parity_masks[5], std::uint64_t {1} << 38);
    EXPECT_EQ(slot.ever_correct_masks[5], std::uint64_t {1} << 38);
    EXPECT_EQ(slot.rows_present, 1u << 5);
}

// Whole rows take a path of their own: every byte value at every column,
// against the parity of each byte alone.
TEST(Reception, WholeRowsMarkEveryColumnByItsOwnParity)
{
    for (unsigned first = 0; first < 256; ++first) {
        std::array<std::uint8_t, acq::store::ROW_BYTES> bytes {};
        // Steps of 7 make neighbouring columns differ. The sum wraps at 256, so as `first` runs
        // through its 256 values each column sees each byte value once.
        for (std::size_t c = 0; c < bytes.size(); ++c)
            bytes[c] = static_cast<std::uint8_t>(first + c * 7);
        std::uint64_t odd = 0;
        // Builds the expected mask one byte at a time, so it does not depend on how either storing
        // function works out parity.
        for (std::size_t c = 0; c < bytes.size(); ++c)
            odd |= std::uint64_t {ecc::odd_parity(bytes[c])} << c;

        for (const bool whole : {false, true}) {
            // A new slot for each path: bytes left by the other one would change which damaged
            // bytes are accepted.
            acq::store::StoredPage slot;
            const auto rejected = whole ? acq::reception::store_whole_row(slot, 2, bytes, 1)
                                        : acq::reception::store_row(slot, 2, 0, bytes, 1);
            EXPECT_EQ(slot.correct_parity_masks[2], odd) << first;
            EXPECT_EQ(slot.ever_correct_masks[2], odd) << first;
            // The complement also sets bits 40 to 63, which stand for no column, so it is cut to
            // 40 bits before counting.
            EXPECT_EQ(rejected, static_cast<std::uint32_t>(std::popcount(~odd & 0xFF'FFFF'FFFF))) << first;
            EXPECT_EQ(slot.rows[2], bytes) << first;
        }
    }
}

TEST(Reception, FullStoreEvictsTheOldestSlotThatNoMagazineIsReceivingInto)
{
    // Three slots: page 100 takes slot 0, page 200 slot 1 and page 201 slot 2, and the next new
    // page has to evict.
    Channel ch({}, 3);
    ch.push(header(1, 0x00), 0);  // slot 0, magazine 1 goes on receiving
    ch.push(header(2, 0x00), 10);
    ch.push(header(2, 0x01), 20);
    ch.push(row(1, 1, "STILL HERE"), 30);
    ch.take_events();
    // Page 201 completes first, which frees slot 2 for eviction too. Slot 0 is still in use by
    // magazine 1, so the choice is between slot 1 (time 10) and slot 2 (time 20), and slot 1 goes.
    ch.push(header(2, 0x02), 40);
    EXPECT_EQ(ch.take_events(), (Events {"PageCompleted 201/0000", "PageStarted 202/0000"}));
    EXPECT_EQ(ch.decoder.pages.get(2, 0x00, 0), nullptr);  // the oldest that could go
    ASSERT_NE(ch.decoder.pages.get(1, 0x00, 0), nullptr);
    EXPECT_EQ(ch.decoder.magazine(1).current_slot, std::optional<std::size_t> {0});
    EXPECT_EQ(ch.decoder.magazine(2).current_slot, std::optional<std::size_t> {1});

    // Every slot some magazine's current slot: the page is not stored.
    Channel one({}, 1);
    one.push(header(1, 0x00), 0);
    one.push(header(2, 0x00), 10);
    // Page 200 gets no PageStarted, since it has no slot, and page 100 is not disturbed.
    EXPECT_EQ(one.take_events(), Events {"PageStarted 100/0000"});
    // The magazine still follows its page, only without a slot, so code that finds a magazine
    // receiving must check current_slot before using it.
    EXPECT_EQ(one.decoder.magazine(2).state, fsm::MagazineState::Receiving);
    EXPECT_FALSE(one.decoder.magazine(2).current_slot);
}

TEST(Reception, UpdateIndicatorAndRollingHeader)
{
    Channel ch;
    ch.push(header(1, 0x00, 0, C8, "CEEFAX 100 Mon 14 Dec   10:00/01"), 0);
    // The update indicator is raised after the page has started, so a listener already knows the
    // page it refers to.
    EXPECT_EQ(ch.take_events(), (Events {"PageStarted 100/0000", "UpdateIndicator 100/0000"}));
    auto rolling = [&] {
        std::string text;
        for (auto b : ch.decoder.rolling_header)
            text.push_back(static_cast<char>(b & 0x7F));
        return text;
    };
    EXPECT_EQ(rolling(), "CEEFAX 100 Mon 14 Dec   10:00/01");
    // C9 keeps the text and takes only the clock.
    ch.push(header(2, 0x00, 0, C9, "OTHER TEXT              10:00/02"), 10);
    // The clock is the last eight of the 32 characters. The first 24 still come from the header of
    // page 100.
    EXPECT_EQ(rolling(), "CEEFAX 100 Mon 14 Dec   10:00/02");

    acq::Settings no_rolling;
    no_rolling.rolling_clock = false;
    Channel still(no_rolling);
    still.push(header(1, 0x00, 0, 0, "ANY TEXT                10:00/03"), 0);
    // With the rolling clock off the text part stays at its initial spaces. No parity bits need
    // stripping here, because a space has odd parity without one.
    EXPECT_EQ(std::string(still.decoder.rolling_header.begin(), still.decoder.rolling_header.end()).substr(0, 24),
              std::string(24, ' '));
}

TEST(Reception, PacketsOfRows26To28AreStoredInTheSlot)
{
    Channel ch;
    ch.push(header(4, 0x56, 0x0003), 0);
    std::array<packet::triplets::Triplet, 13> triplets {};
    triplets[0] = {.address = 41, .mode = 0x04, .data = 0};
    // The third argument is the designation, which selects the place: 26/2 is kept at packet26[2]
    // and sets bit 2 of packet26_present, so the mask is 4.
    ch.push(packet::triplets::encode::triplet_packet(4, 26, 2, triplets), 10);
    std::array<std::optional<packet::PageLink>, 6> links {};
    links[0] = packet::PageLink {4, 0x57, 0x3F7F};
    ch.push(packet::editorial_links::encode::links(4, links, true, 0x1234), 20);
    packet::page_data::PresentationFields fields;
    fields.display = packet::page_data::DisplayFields {.default_screen_colour = 4};
    ch.push(packet::page_data::encode::page_enhancement(4, 0, 0, 0, fields), 30);
    // Each of the three packets is reported as an update of the page, with its packet number in
    // place of a text row.
    EXPECT_EQ(ch.take_events(), (Events {"PageStarted 456/0003", "PageUpdated 456/0003 row 26",
                                         "PageUpdated 456/0003 row 27", "PageUpdated 456/0003 row 28"}));

    const auto& page = *ch.decoder.pages.get(4, 0x56, 3);
    EXPECT_EQ(page.packet26_present, 1u << 2);
    EXPECT_EQ(page.packet26[2][0], triplets[0]);
    ASSERT_TRUE(page.editorial_links);
    EXPECT_EQ(page.editorial_links->links[0], links[0]);
    EXPECT_TRUE(page.editorial_links->link_control);
    ASSERT_TRUE(page.page_enhancement[0]);
    EXPECT_EQ(page.page_enhancement[0]->fields.display->default_screen_colour, 4);
    EXPECT_FALSE(page.page_enhancement[1]);
    // A page with page function 0 stays a page.
    EXPECT_FALSE(ch.decoder.enhancements.holds_page(4, 0x56));
}

TEST(Reception, PageFunctionTurnsAPageIntoAnEnhancementPage)
{
    Channel ch;
    // Nothing marks this page as an enhancement page yet, so its header stores and announces it
    // like any other page.
    ch.push(header(2, 0xA0, 0x0001), 0);
    ch.push(packet::page_data::encode::page_enhancement(2, 3, 4, 0, {}), 10);  // 28/3: DRCS page
    ch.push(row(2, 1, "PATTERN DATA"), 20);
    // Ends the page. A change in an enhancement page is reported once, when its reception ends,
    // and no PageCompleted follows the earlier PageStarted because the page has left the page
    // store.
    ch.push(header(2, 0xA1), 30);
    EXPECT_EQ(ch.take_events(), (Events {"PageStarted 2A0/0001", "PageUpdated 2A0/0001 row 28",
                                         "EnhancementPageChanged 2A0/1", "PageStarted 2A1/0000"}));
    EXPECT_EQ(ch.decoder.pages.get(2, 0xA0, ANY_SUBCODE), nullptr);  // released on its first reception
    const auto view = ch.decoder.enhancements.get(acq::enhancement::entry_key(2, 0xA0, 1));
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->entry->page_function_known);
    EXPECT_EQ(view->entry->page_function, 4);
    // For this page, row 1 is held as packet 0 of the entry, so an index into the view is not the
    // transmitted row number.
    ASSERT_TRUE(view->packet(0));
    EXPECT_EQ((*view->packet(0))[0] & 0x7F, 'P');

    // Received again unchanged: collected as an enhancement page from its
    // header on, with no change to report.
    ch.push(header(2, 0xA0, 0x0001), 40);
    ch.push(packet::page_data::encode::page_enhancement(2, 3, 4, 0, {}), 50);
    ch.push(row(2, 1, "PATTERN DATA"), 60);
    ch.push(header(2, 0xA1), 70);
    // Page 2A0 raises no event at all this time: no PageStarted, as its function is remembered,
    // and no change, as its bytes are the same. Both events belong to page 2A1.
    EXPECT_EQ(ch.take_events(), (Events {"PageCompleted 2A1/0000", "PageStarted 2A1/0000"}));
}

TEST(Reception, CompositionLinksAndMagazineOrganisationTablesNameEnhancementPages)
{
    Channel ch;
    // 27/4 link: function 0 (GPOP), validity 1, marker set, sub-pages 1, to
    // page 3C0 from a page of magazine 1 (magazine bits 1 XOR 3 = 2).
    std::array<packet::triplets::Triplet, 13> t {};
    // From bit 0: function 0, validity 1 at bit 2, page units 0 at bit 6, the marker at bit 10,
    // the magazine difference 2 at bit 11 and page tens C at bit 14.
    const std::uint32_t w1 = 0 | 1u << 2 | 0x0u << 6 | 1u << 10 | 2u << 11 | 0xCu << 14;
    // The sub-page flags start at bit 2, so this sets the first of them.
    const std::uint32_t w2 = 1u << 2;
    t[0] = packet::triplets::Triplet::from_value(w1);
    t[1] = packet::triplets::Triplet::from_value(w2);
    ch.push(packet::triplets::encode::triplet_packet(1, 27, 4, t), 0);  // no header needed
    EXPECT_EQ(ch.decoder.known_enhancement_pages().size(), 1u);
    EXPECT_TRUE(ch.decoder.is_known_enhancement_page(3, 0xC0));

    // Page 3C0 is now collected, not stored.
    ch.push(header(3, 0xC0), 10);
    ch.push(row(3, 1, "OBJECTS"), 20);
    EXPECT_EQ(ch.decoder.pages.get(3, 0xC0, ANY_SUBCODE), nullptr);
    EXPECT_TRUE(ch.decoder.enhancements.get(acq::enhancement::entry_key(3, 0xC0, 0)));

    // The known list keeps the 128 latest pages.
    for (unsigned i = 0; i < 200; ++i)
        ch.decoder.add_known_enhancement_page(static_cast<std::uint8_t>(1 + i % 8), static_cast<std::uint8_t>(i));
    // Together with 3C0, 201 pages have been added, so the list has dropped its oldest ones
    // instead of growing or refusing new ones.
    EXPECT_EQ(ch.decoder.known_enhancement_pages().size(), acq::KNOWN_ENHANCEMENT_PAGES);
    // The front is the oldest page kept. Of 0 to 199 the last 128 are 72 to 199, and page 72 was
    // added with magazine 1 + 72 % 8 = 1.
    EXPECT_EQ(ch.decoder.known_enhancement_pages().front(), (acq::KnownPage {1 + 72 % 8, 72}));
}

TEST(Reception, MagazineOrganisationTableRowsNameObjectPages)
{
    Channel ch;
    ch.push(header(3, 0xFE), 0);
    EXPECT_EQ(ch.take_events(), Events {});  // collected, not stored
    // Row 19: four object-page links of ten Hamming 8/4 bytes; the first
    // names page 35A, the second is time filling, the others are damaged.
    std::array<std::uint8_t, 40> data {};
    // Makes all four links unreadable first; the loop below then repairs the first twenty bytes,
    // which are links one and two.
    data.fill(uncorrectable_byte());
    // The first three values are the magazine, the page tens and the page units: 3, 5, A for page
    // 35A. In the next link 3, F, F is the time-filling page number.
    const std::array<std::uint8_t, 10> link_35a {3, 5, 0xA, 0, 1, 1, 0, 0, 0, 0};
    const std::array<std::uint8_t, 10> link_3ff {3, 0xF, 0xF, 0, 1, 1, 0, 0, 0, 0};
    for (std::size_t k = 0; k < 10; ++k) {
        data[k] = ecc::hamming84_encode(link_35a[k]);
        data[10 + k] = ecc::hamming84_encode(link_3ff[k]);
    }
    ch.push(packet::encode::row(3, 19, data), 10);
    EXPECT_TRUE(ch.decoder.is_known_enhancement_page(3, 0x5A));
    // One page only: neither the time-filling link nor the two damaged ones may enter the list,
    // where they would use up places.
    EXPECT_EQ(ch.decoder.known_enhancement_pages().size(), 1u);

    // The same links in row 18 teach nothing.
    Channel other;
    other.push(header(3, 0xFE), 0);
    other.push(packet::encode::row(3, 18, data), 10);
    EXPECT_TRUE(other.decoder.known_enhancement_pages().empty());

    // The next header ends the reception of page 3FE, and only then is its change reported.
    ch.push(header(3, 0x00), 20);
    EXPECT_EQ(ch.take_events(), (Events {"EnhancementPageChanged 3FE/0", "PageStarted 300/0000"}));
}

TEST(Reception, MagazineDataAndBroadcastData)
{
    Channel ch;
    packet::page_data::PresentationFields fields;
    auto packet29 = [&](std::uint8_t magazine) {
        // The encoder writes packet 28. Packet 29 has the same contents here, so replacing the two
        // address bytes is enough to make one.
        auto p = packet::page_data::encode::page_enhancement(magazine, 0, 0, 0, fields);
        const auto address = packet::encode::address(magazine, 29);  // packet 29 rather than 28
        p.bytes[0] = address[0];
        p.bytes[1] = address[1];
        return p;
    };
    ch.push(packet29(1), 0);
    ch.push(packet29(1), 10);
    // One event for two packets: the second has the same contents, so there is nothing new to
    // report.
    EXPECT_EQ(ch.take_events(), Events {"MagazineDataChanged 1"});
    EXPECT_TRUE(ch.decoder.magazine(1).packet29[0]);

    auto packet830 = [](std::uint8_t network_byte) {
        std::array<std::uint8_t, 39> bytes {};
        bytes.fill(0x20);
        // Bits arrive in reverse order: 0x01 reads as 0x80 and 0x20 as 0x04, which gives network
        // 8004. With 0x02 the high byte is 0x40, so the network is 4004.
        bytes[6] = network_byte;  // byte 9, bit-reversed: the high byte
        bytes[7] = 0x20;          // byte 10: low byte 0x04
        auto p = packet::encode::raw(8, 30, 0, bytes);
        return p;
    };
    ch.push(packet830(0x01), 20);
    ch.push(packet830(0x01), 30);
    // Unlike magazine data, broadcast data is reported for each packet, even when it repeats. The
    // first network seen leaves the stored packet 29 alone, as there was no other network before
    // it.
    EXPECT_EQ(ch.take_events(), (Events {"BroadcastData 8004", "BroadcastData 8004"}));
    ch.push(packet830(0x02), 40);
    // A different network means a different service, so the magazine data kept from the old one is
    // dropped, and that is reported ahead of the new broadcast data.
    EXPECT_EQ(ch.take_events(), (Events {"MagazineDataChanged 1", "BroadcastData 4004"}));
    EXPECT_FALSE(ch.decoder.magazine(1).packet29[0]);
}

TEST(Reception, TraceReportsMachineSteps)
{
    acq::Settings settings;
    settings.trace = true;
    Channel ch(settings);
    ch.push(header(1, 0x00), 0);
    std::vector<std::string> traces;
    // Other events are in the list too; only the two kinds of trace are turned into text, in the
    // order they were raised.
    for (const auto& e : ch.events) {
        if (const auto* t = std::get_if<acq::MagazineTrace>(&e))
            traces.push_back(std::string(t->previous) + " " + std::string(t->event) + " " + std::string(t->action) + " "
                             + std::string(t->next));
        if (const auto* t = std::get_if<acq::PageTrace>(&e))
            traces.push_back(std::string(t->previous) + " " + std::string(t->event) + " " + std::string(t->action) + " "
                             + std::string(t->next));
    }
    // Only magazine 1 acts; the unrelated headers change nothing.
    EXPECT_EQ(traces, (std::vector<std::string> {"Idle storable header start page Receiving",
                                                 "Empty reception started raise page started Partial"}));
}

TEST(Reception, PushAllocatesNothing)
{
    // Eight slots for eight magazines: the store is full after the first round of headers, so the
    // paths that reuse a slot are measured as well.
    Channel ch({}, 8);
    // The packets are built beforehand, because this vector and the encoders may allocate. The
    // stream has 32 pages * 8 magazines * 27 packets = 6912 packets.
    std::vector<packet::Packet> stream;
    for (std::uint8_t page = 0; page < 0x20; ++page) {
        for (std::uint8_t magazine = 1; magazine <= 8; ++magazine) {
            // Sub-codes 0 to 3, page numbers with hex digits and an erase on every fifth page send
            // the packets down different paths.
            stream.push_back(header(magazine, page, page & 3, page % 5 == 0 ? C4 : 0));
            for (std::uint8_t r = 1; r <= 25; ++r)
                stream.push_back(row(magazine, r, "SOME TEXT"));
            // Page 7 gets function 2 and so becomes an enhancement page, which brings the second
            // store into the measurement.
            stream.push_back(packet::page_data::encode::page_enhancement(magazine, 0, page == 7 ? 2 : 0, 0, {}));
        }
    }
    std::size_t events = 0;
    // Taken after the channel and the stream exist, so that only the decoder's own work is
    // counted.
    const auto before = brimtal_base::testing::allocation_count();
    std::uint64_t time = 0;
    for (const auto& p : stream)
        ch.decoder.push(p, {}, time += 64, [&](const acq::Event&) { ++events; });
    // Lies 200'000 microseconds past the last packet, so the time-outs of all magazines run inside
    // the measured part too.
    ch.decoder.tick(time + 200'000, [&](const acq::Event&) { ++events; });
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    // Guards against an empty success: more events than packets shows that the stream was really
    // decoded and not discarded early.
    EXPECT_GT(events, stream.size());
}

} // namespace

} // namespace acq_reception_test
