/*
 * Checks the 40 character codes composed for one row of a level 1 page, and the mask of columns
 * reported as missing. A stored row passes through its parity masks and the parity mode, while row
 * 0 also takes a label and clock from the overlay and row 24 obeys its own display rule. Codes
 * come out without their parity bit, and a column that cannot be shown becomes a space or, in mode
 * 2, 0x7F.
 */
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/level1/page.hpp"

#include "brimtal_core/tests/acq_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <string_view>

namespace level1_page_test {

namespace {

using namespace brimtal_core::level1;
using namespace brimtal_core::level1::page;
using brimtal_core::acq::store::StoredPage;
using brimtal_core::render::CompositionOptions;
using brimtal_core::render::PageOverlay;

// Bit n stands for column n in the parity masks and in the missing mask.
constexpr std::uint64_t ALL_COLUMNS = (1ULL << 40) - 1;

using brimtal_core::ecc::with_odd_parity;

using brimtal_core::testing::store_row;

std::string text_of(const RowCodes& codes)
{
    return std::string(codes.codes.begin(), codes.codes.end());
}

// The copy has no length check, so the label must fit the overlay's array.
PageOverlay labelled(std::string_view label)
{
    PageOverlay overlay;
    std::copy(label.begin(), label.end(), overlay.label.begin());
    return overlay;
}

TEST(Level1Page, ParityModesDecideWhichBytesCountAsReceived)
{
    auto page = std::make_unique<StoredPage>();
    store_row(*page, 3, "ABCDEFGH");
    page->correct_parity_masks[3] &= ~(1ULL << 1);  // B now held with a parity error
    page->correct_parity_masks[3] &= ~(1ULL << 2);  // C never received correctly
    page->ever_correct_masks[3] &= ~(1ULL << 2);

    // By default a column is missing only if it was never received correctly, so B is still shown
    // from its earlier reception and C is not.
    CompositionOptions options;
    RowCodes codes = row_codes(3, page.get(), {}, options, {});
    EXPECT_EQ(text_of(codes).substr(0, 4), "AB D");
    EXPECT_EQ(codes.missing, 1ULL << 2);

    // Mode 1 asks for correct parity in the byte now held, so B is lost too.
    options.parity_mode = 1;
    codes = row_codes(3, page.get(), {}, options, {});
    EXPECT_EQ(text_of(codes).substr(0, 4), "A  D");
    EXPECT_EQ(codes.missing, (1ULL << 1) | (1ULL << 2));

    options.parity_mode = 2;
    codes = row_codes(3, page.get(), {}, options, {});
    // The literal is split because the D would otherwise be read as part of the hexadecimal
    // escape.
    EXPECT_EQ(text_of(codes).substr(0, 4), "A\x7F\x7F" "D");
}

TEST(Level1Page, RowsNotReceivedAreSpaces)
{
    auto page = std::make_unique<StoredPage>();
    RowCodes codes = row_codes(5, page.get(), {}, {}, {});
    EXPECT_EQ(text_of(codes), std::string(40, ' '));
    // A row that never arrived is blank without any column being reported; the mask is for gaps
    // within a received row.
    EXPECT_EQ(codes.missing, 0U);
    EXPECT_EQ(text_of(row_codes(5, nullptr, {}, {}, {})), std::string(40, ' '));
    EXPECT_EQ(text_of(row_codes(25, page.get(), {}, {}, {})), std::string(40, ' '));
}

TEST(Level1Page, HeaderTakesTheLabelAndClock)
{
    auto page = std::make_unique<StoredPage>();
    store_row(*page, 0, "XXXXXXXX CEEFAX 100  Mon 14 Dec  12:34/56");
    // Columns 0 to 7 and column 9, the C of CEEFAX, are marked as not received. Only column 9 is
    // reported below, as the label covers the first eight.
    page->correct_parity_masks[0] = ALL_COLUMNS & ~0xFFULL & ~(1ULL << 9);
    page->ever_correct_masks[0] = page->correct_parity_masks[0];

    PageOverlay overlay = labelled("P100   ");
    RowCodes codes = row_codes(0, page.get(), {}, {}, overlay);
    EXPECT_EQ(text_of(codes), std::string("P100   \x07 ") + " EEFAX 100  Mon 14 Dec  12:34/5");
    EXPECT_EQ(codes.missing, 1ULL << 9);

    overlay.clock_shown = true;
    // The clock replaces columns 32 to 39. Its fourth byte fails the parity check and leaves a
    // space in column 35.
    overlay.clock = { with_odd_parity('0'), with_odd_parity('9'), with_odd_parity(':'), 0x30,  // even parity
                      with_odd_parity('0'), with_odd_parity('0'), with_odd_parity('/'), with_odd_parity('1') };
    codes = row_codes(0, page.get(), {}, {}, overlay);
    EXPECT_EQ(text_of(codes).substr(32), "09: 00/1");

    // Without a stored page: the label and spaces, no clock.
    codes = row_codes(0, nullptr, {}, {}, overlay);
    EXPECT_EQ(text_of(codes), std::string("P100   \x07") + std::string(32, ' '));
    EXPECT_EQ(codes.missing, 0U);
}

TEST(Level1Page, Row24Rules)
{
    auto page = std::make_unique<StoredPage>();
    store_row(*page, 24, "Fastext");
    // The default rule shows a received row 24 only when link control is true; absent and false
    // both blank it.
    CompositionOptions options;
    EXPECT_EQ(text_of(row_codes(24, page.get(), {}, options, {})).substr(0, 7), "       ");
    PagePackets packets { .link_control = true };
    EXPECT_EQ(text_of(row_codes(24, page.get(), packets, options, {})).substr(0, 7), "Fastext");
    packets.link_control = false;
    EXPECT_EQ(text_of(row_codes(24, page.get(), packets, options, {})).substr(0, 7), "       ");

    options.row24_rule = brimtal_core::render::Row24Rule::Received;
    EXPECT_EQ(text_of(row_codes(24, page.get(), {}, options, {})).substr(0, 7), "Fastext");
    options.row24_rule = brimtal_core::render::Row24Rule::Never;
    EXPECT_EQ(text_of(row_codes(24, page.get(), { .link_control = true }, options, {})).substr(0, 7), "       ");

    PageOverlay overlay;
    overlay.row24_supplied = true;
    // 0xC1 is A with its parity bit. The supplied row is shown without a page and although the
    // rule is still Never.
    overlay.row24.fill(0xC1);
    RowCodes codes = row_codes(24, nullptr, {}, options, overlay);
    EXPECT_EQ(text_of(codes), std::string(40, 'A'));
    EXPECT_EQ(codes.missing, 0U);
}

} // namespace

} // namespace level1_page_test
