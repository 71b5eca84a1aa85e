/*
 * Checks how character sets and the national option are chosen for a page from its header bits,
 * the designation codes of packets 28 and 29, and the presentation level. A code is a group in its
 * upper bits and three option bits below, so 0x21 is group 4 with bits 1. An invalid code is tried
 * again with group 0, and if that is invalid too, the default is English with Latin sets. The
 * tests read the result mostly from the report, which also names the source that won.
 */
#include "brimtal_core/level1/designation.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace level1_designation_test {

namespace {

using namespace brimtal_core::level1;
using namespace brimtal_core::level1::designation;
using brimtal_core::acq::store::StoredPage;
using brimtal_core::render::CompositionOptions;

// In the three option bits C12 counts 4, C13 counts 2 and C14 counts 1, the reverse of their order
// in control_bits: C13 and C14 together give 3.
constexpr std::uint16_t C12 = 1U << 12;
constexpr std::uint16_t C13 = 1U << 13;
constexpr std::uint16_t C14 = 1U << 14;

// Everything but the level keeps its default, so a test that needs another option sets it on the
// returned copy.
CompositionOptions at_level(brimtal_core::PresentationLevel level)
{
    CompositionOptions options;
    options.level = level;
    return options;
}

TEST(Designation, HeaderBitsAloneSelectTheNationalOption)
{
    struct Case {
        std::uint16_t control_bits;
        std::uint8_t national_option;
    };
    // Seven of the eight combinations; the eighth, with all bits set, has no valid option in group
    // 0 and is tested on its own below.
    const Case cases[] = {
        { 0, 1 },                  // English
        { C14, 4 },                // German
        { C13, 11 },               // Swedish/Finnish/Hungarian
        { C13 | C14, 5 },          // Italian
        { C12, 3 },                // French
        { C12 | C14, 8 },          // Portuguese/Spanish
        { C12 | C13, 0 },          // Czech/Slovak
    };
    auto page = std::make_unique<StoredPage>();
    for (const Case& c : cases) {
        page->control_bits = c.control_bits;
        DesignationReport report = designation_report(page.get(), {}, {}, at_level(brimtal_core::PresentationLevel::LEVEL_3_5));
        EXPECT_EQ(report.national_option, c.national_option) << std::hex << c.control_bits;
        EXPECT_EQ(report.g0_set, 0);
        EXPECT_EQ(report.g2_set, 0);
        EXPECT_EQ(report.designation_source, DesignationSource::None);
        // 0xFE says that there is no second set, while 0xFF, seen in later tests, goes with a G0
        // set that has no national option.
        EXPECT_EQ(report.second_national_option, 0xFE);
        EXPECT_EQ(report.fallback_used, 0);
    }
    page->control_bits = C13 | C14;
    DesignationReport report = designation_report(page.get(), {}, {}, at_level(brimtal_core::PresentationLevel::LEVEL_3_5));
    EXPECT_EQ(report.header_bits, 3);
    // With no designation the group is 0, so the code equals the header bits.
    EXPECT_EQ(report.code, 0x03);
    EXPECT_EQ(report.national_option, 5);
}

TEST(Designation, AllHeaderBitsSetFallBackToTheDefault)
{
    auto page = std::make_unique<StoredPage>();
    page->control_bits = C12 | C13 | C14;
    Designation designation = resolve_designation(page.get(), {}, {}, at_level(brimtal_core::PresentationLevel::LEVEL_3_5));
    // In order: G2 set, national option, G0 set, second national option, second G0 set, fallback
    // flag. Bits 7 make code 0x07, which is invalid, hence option 1 and the flag.
    EXPECT_EQ(designation, (Designation { 0, 1, 0, 0xFE, 0, 1 }));
}

TEST(Designation, MagazinePacket29GivesGreekWithoutSecondSet)
{
    // 0x37 is group 6 with bits 7. The second code 0x7F designates no second set.
    MagazineData magazine { .designations_29_0 = DesignationCodes { 0x37, 0x7F } };
    DesignationReport report = designation_report(nullptr, {}, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_3_5));
    EXPECT_EQ(report.designation_source, DesignationSource::Magazine29_0);
    EXPECT_EQ(report.national_option_source, NationalOptionSource::Designation);
    EXPECT_EQ(report.g0_set, 4);
    EXPECT_EQ(report.g2_set, 2);
    EXPECT_EQ(report.national_option, 0xFF);
    EXPECT_EQ(report.second_national_option, 0xFE);
    EXPECT_EQ(report.code, 0x37);
    // The 6, 7 and 0x37 near the end are the group, the bits and the whole code. No page is given,
    // so the 7 can come only from the packet.
    EXPECT_EQ(report.bytes(), (std::array<std::uint8_t, 13> { 0, 1, 2, 2, 0xFF, 4, 0xFE, 0, 0, 6, 7, 0x37, 0 }));
    EXPECT_EQ(resolve_designation(nullptr, {}, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_3_5)).bytes(),
              (std::array<std::uint8_t, 6> { 2, 0xFF, 4, 0xFE, 0, 0 }));
}

TEST(Designation, InvalidCodeFallsBackToTheBitsThenToTheDefault)
{
    // 0x0F is group 1 with bits 7. The retry in group 0 keeps the bits and gives 0x07, invalid as
    // well, so the default is used.
    MagazineData magazine { .designations_29_0 = DesignationCodes { 0x0F, 0x7F } };
    DesignationReport report = designation_report(nullptr, {}, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_3_5));
    EXPECT_EQ(report.fallback_used, 1);
    EXPECT_EQ(report.national_option, 1);
    EXPECT_EQ(report.g0_set, 0);
    EXPECT_EQ(report.g2_set, 0);

    // Group 5, bits 3: invalid, so group 0 bits 3 (Italian) is used.
    magazine.designations_29_0 = DesignationCodes { 0x2B, 0x7F };
    report = designation_report(nullptr, {}, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_3_5));
    EXPECT_EQ(report.fallback_used, 1);
    EXPECT_EQ(report.national_option, 5);
    // The report holds the code that was used in the end, not the received 0x2B.
    EXPECT_EQ(report.code, 0x03);
}

TEST(Designation, PrecedenceAndLevels)
{
    // All four packets are present at first. Each later step disables or removes the source that
    // won, so the order of the steps matters.
    auto page = std::make_unique<StoredPage>();
    page->control_bits = C14;  // German by the header
    PagePackets packets {
        .function_28_0 = PageFunction { 0, 0 },
        .designations_28_0 = DesignationCodes { 0x20, 0x24 },  // Cyrillic 1, second Cyrillic 2
        .function_28_4 = PageFunction { 0, 0 },
        .designations_28_4 = DesignationCodes { 0x37, 0x7F },
    };
    // The four codes have different groups, so the group 4 seen below at level 1 can only come
    // from 28/0.
    MagazineData magazine { .designations_29_0 = DesignationCodes { 0x55, 0x7F },
                            .designations_29_4 = DesignationCodes { 0x47, 0x7F } };

    DesignationReport report = designation_report(page.get(), packets, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_3_5));
    EXPECT_EQ(report.designation_source, DesignationSource::Page28_0);
    EXPECT_EQ(report.g0_set, 1);
    EXPECT_EQ(report.second_g0_set, 2);
    EXPECT_EQ(report.second_national_option, 0xFF);

    // At level 1 the header bits choose within the designation's group:
    // group 4 with bits 1 is code 0x21, German with Latin G0.
    report = designation_report(page.get(), packets, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_1));
    EXPECT_EQ(report.national_option_source, NationalOptionSource::HeaderBits);
    EXPECT_EQ(report.code, 0x21);
    EXPECT_EQ(report.national_option, 4);
    EXPECT_EQ(report.g0_set, 0);
    EXPECT_EQ(report.fallback_used, 0);
    page->control_bits = C12 | C13 | C14;  // group 4 bits 7: invalid, and so is 0x07
    report = designation_report(page.get(), packets, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_1));
    EXPECT_EQ(report.fallback_used, 1);
    EXPECT_EQ(report.national_option, 1);
    // Back to valid bits, so that the steps below differ only in packets and level.
    page->control_bits = C14;

    // A 28/0 of another page function does not designate; 28/4 only at 3.5.
    packets.function_28_0 = PageFunction { 2, 0 };
    EXPECT_EQ(designation_report(page.get(), packets, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_3_5)).designation_source,
              DesignationSource::Page28_4);
    // At level 2.5 the 28/4 is passed over, although it is still there.
    EXPECT_EQ(designation_report(page.get(), packets, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_2_5)).designation_source,
              DesignationSource::Magazine29_0);
    magazine.designations_29_0.reset();
    // With 29/0 gone nothing designates at level 2.5, as 29/4 is not used there either.
    EXPECT_EQ(designation_report(page.get(), packets, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_2_5)).designation_source,
              DesignationSource::None);
    packets.designations_28_4.reset();
    EXPECT_EQ(designation_report(page.get(), packets, magazine, at_level(brimtal_core::PresentationLevel::LEVEL_3_5)).designation_source,
              DesignationSource::Magazine29_4);

    CompositionOptions fixed = at_level(brimtal_core::PresentationLevel::LEVEL_3_5);
    // The fixed value stands for option bits and not for an option number: 3 makes code 0x03,
    // Italian, option 5. It also overrides the C14 of the page.
    fixed.fixed_national_option = 3;
    report = designation_report(page.get(), {}, {}, fixed);
    EXPECT_EQ(report.national_option_source, NationalOptionSource::Fixed);
    EXPECT_EQ(report.national_option, 5);
}

TEST(Designation, CountsRowsWithEscapeCodes)
{
    // Rows 1 and 24 give the expected 2: the two escapes in row 1 count once. The code is compared
    // without its parity bit, and 0x1B counts even though its parity is even.
    auto page = std::make_unique<StoredPage>();
    page->rows[0][10] = 0x1B;   // the header does not count
    page->rows[1][0] = 0x9B;    // ESC with its parity bit
    page->rows[1][5] = 0x1B;
    page->rows[24][39] = 0x1B;
    page->rows[25][0] = 0x1B;   // row 25 does not count
    EXPECT_EQ(designation_report(page.get(), {}, {}, at_level(brimtal_core::PresentationLevel::LEVEL_3_5)).esc_rows, 2);
}

} // namespace

} // namespace level1_designation_test
