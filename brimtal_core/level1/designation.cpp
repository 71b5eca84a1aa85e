/*
 * Works out which character sets a page is shown with. The best available designation packet
 * supplies a group, and that packet, the page header or a fixed option supplies three national
 * option bits; together they form a seven-bit code that is looked up in a sorted table. Codes
 * missing from the table fall back to group 0 and finally to English. One shared routine does this
 * for both public functions, so the full report and the shorter result used for composition cannot
 * disagree.
 */
#include "brimtal_core/level1/designation.hpp"

#include "brimtal_core/charset/charset.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace brimtal_core::level1::designation {

namespace {

// Marks table entries without a national option, which are exactly those with a nonzero G0 set. It
// is copied into the report unchanged, so readers of national_option must expect 0xFF.
inline constexpr std::uint8_t NONE = 0xFF;
// As a second code this value means that no second set is designated.
inline constexpr std::uint8_t NO_SECOND_CODE = 0x7F;
inline constexpr std::uint8_t ESC = 0x1B;

struct DesignationRow {
    std::uint8_t code;
    DesignationEntry entry;  // national option, G0 set, G2 set
};

// The default G0 and G2 character set designation and national option
// selection of ETS 300 706. Codes not listed are invalid.
constexpr std::array DESIGNATION_ROWS {
    DesignationRow { 0x00, {    1, 0, 0 } },  // English
    DesignationRow { 0x01, {    4, 0, 0 } },  // German
    DesignationRow { 0x02, {   11, 0, 0 } },  // Swedish/Finnish/Hungarian
    DesignationRow { 0x03, {    5, 0, 0 } },  // Italian
    DesignationRow { 0x04, {    3, 0, 0 } },  // French
    DesignationRow { 0x05, {    8, 0, 0 } },  // Portuguese/Spanish
    DesignationRow { 0x06, {    0, 0, 0 } },  // Czech/Slovak
    DesignationRow { 0x08, {    7, 0, 0 } },  // Polish
    DesignationRow { 0x09, {    4, 0, 0 } },  // German
    DesignationRow { 0x0A, {   11, 0, 0 } },  // Swedish/Finnish/Hungarian
    DesignationRow { 0x0B, {    5, 0, 0 } },  // Italian
    DesignationRow { 0x0C, {    3, 0, 0 } },  // French
    DesignationRow { 0x0E, {    0, 0, 0 } },  // Czech/Slovak
    DesignationRow { 0x10, {    1, 0, 0 } },  // English
    DesignationRow { 0x11, {    4, 0, 0 } },  // German
    DesignationRow { 0x12, {   11, 0, 0 } },  // Swedish/Finnish/Hungarian
    DesignationRow { 0x13, {    5, 0, 0 } },  // Italian
    DesignationRow { 0x14, {    3, 0, 0 } },  // French
    DesignationRow { 0x15, {    8, 0, 0 } },  // Portuguese/Spanish
    DesignationRow { 0x16, {   12, 0, 0 } },  // Turkish
    DesignationRow { 0x1D, {   10, 0, 0 } },  // Serbian/Croatian/Slovenian
    DesignationRow { 0x1F, {    9, 0, 0 } },  // Rumanian
    DesignationRow { 0x20, { NONE, 1, 1 } },  // Cyrillic option 1 (Serbian/Croatian)
    DesignationRow { 0x21, {    4, 0, 0 } },  // German
    DesignationRow { 0x22, {    2, 0, 0 } },  // Estonian
    DesignationRow { 0x23, {    6, 0, 0 } },  // Lettish/Lithuanian
    DesignationRow { 0x24, { NONE, 2, 1 } },  // Cyrillic option 2 (Russian/Bulgarian)
    DesignationRow { 0x25, { NONE, 3, 1 } },  // Cyrillic option 3 (Ukrainian)
    DesignationRow { 0x26, {    0, 0, 0 } },  // Czech/Slovak
    DesignationRow { 0x36, {   12, 0, 0 } },  // Turkish
    DesignationRow { 0x37, { NONE, 4, 2 } },  // Greek
    DesignationRow { 0x40, {    1, 0, 3 } },  // English with Arabic G2
    DesignationRow { 0x44, {    3, 0, 3 } },  // French with Arabic G2
    DesignationRow { 0x47, { NONE, 5, 3 } },  // Arabic
    DesignationRow { 0x55, { NONE, 6, 3 } },  // Hebrew
    DesignationRow { 0x57, { NONE, 5, 3 } },  // Arabic
};

// designation_entry searches by halving, so a row inserted out of order must fail the build rather
// than become unreachable.
static_assert(std::ranges::is_sorted(DESIGNATION_ROWS, std::ranges::less {}, &DesignationRow::code));
static_assert(std::ranges::adjacent_find(DESIGNATION_ROWS, {}, &DesignationRow::code) == DESIGNATION_ROWS.end());

// Control bits C12 to C14 (bit n = Cn).
inline constexpr unsigned C12 = 12;
inline constexpr unsigned C13 = 13;
inline constexpr unsigned C14 = 14;

// Packs the bits with C12 as the most significant, the order the low three bits of a table code
// use. With C12 clear and C13 and C14 set the result is 3, which in group 0 is Italian.
std::uint8_t header_national_bits(std::uint16_t control_bits)
{
    return static_cast<std::uint8_t>(((control_bits >> C12) & 1U) << 2
                                   | ((control_bits >> C13) & 1U) << 1
                                   | ((control_bits >> C14) & 1U));
}

// An absent function does not count as function 0, so a page packet's designation is used only
// when its function is known.
bool is_basic_page(const std::optional<PageFunction>& function)
{
    return function.has_value() && function->function == 0;
}

// The two fields agree: None comes with empty codes, and every other source with codes present.
// Callers can therefore test codes alone.
struct Source {
    DesignationSource source = DesignationSource::None;
    std::optional<DesignationCodes> codes {};
};

// The order of the tests is the precedence: page packets before magazine packets, and within each
// the /0 form before the /4 form, which counts only at level 3.5. A page with just 28/4 in a
// magazine with 29/0 thus uses 28/4 at level 3.5 but 29/0 below it.
Source designation_source(const PagePackets& packets, const MagazineData& magazine, PresentationLevel level)
{
    bool level_3_5 = level == render::level::LEVEL_3_5;
    if (packets.designations_28_0 && is_basic_page(packets.function_28_0))
        return { DesignationSource::Page28_0, packets.designations_28_0 };
    if (level_3_5 && packets.designations_28_4 && is_basic_page(packets.function_28_4))
        return { DesignationSource::Page28_4, packets.designations_28_4 };
    if (magazine.designations_29_0)
        return { DesignationSource::Magazine29_0, magazine.designations_29_0 };
    if (level_3_5 && magazine.designations_29_4)
        return { DesignationSource::Magazine29_4, magazine.designations_29_4 };
    return {};
}

// Counts rows, not codes: a row with several ESC bytes adds one. Row 0 is left out, and the top
// bit of each byte is masked off before comparing. page.rows must reach index 24.
std::uint8_t rows_with_esc(const acq::store::StoredPage& page)
{
    unsigned count = 0;
    for (std::size_t row = 1; row <= 24; ++row) {
        bool has_esc = std::ranges::any_of(page.rows[row], [](std::uint8_t byte) { return (byte & 0x7F) == ESC; });
        count += has_esc ? 1 : 0;
    }
    return static_cast<std::uint8_t>(std::min(count, unsigned { std::numeric_limits<std::uint8_t>::max() }));
}

} // namespace

std::optional<DesignationEntry> designation_entry(std::uint8_t code)
{
    auto found = std::ranges::lower_bound(DESIGNATION_ROWS, code, {}, &DesignationRow::code);
    if (found == DESIGNATION_ROWS.end() || found->code != code)
        return std::nullopt;
    return found->entry;
}

namespace {

// The report without its count of rows holding an ESC code, which takes a
// pass over the page's rows and is not needed to compose the page.
DesignationReport report_without_esc_rows(const acq::store::StoredPage* page, const PagePackets& packets,
                                          const MagazineData& magazine, const render::CompositionOptions& options)
{
    DesignationReport report;
    Source source = designation_source(packets, magazine, options.level);
    report.designation_source = source.source;
    // Without a page the header bits count as 0, so a report can still be made from the packets
    // and options alone.
    report.header_bits = page != nullptr ? header_national_bits(page->control_bits) : 0;

    // A fixed option wins at every level, and a fixed value of 0 counts as set. It replaces only
    // the three low bits; the group is still chosen below.
    if (options.fixed_national_option) {
        report.national_option_bits = *options.fixed_national_option & 0x07;
        report.national_option_source = NationalOptionSource::Fixed;
    } else if (options.level >= render::level::LEVEL_2_5 && source.codes) {
        report.national_option_bits = source.codes->first & 0x07;
        report.national_option_source = NationalOptionSource::Designation;
    } else {
        report.national_option_bits = report.header_bits;
        report.national_option_source = NationalOptionSource::HeaderBits;
    }
    // The group comes from the packet even when the bits did not. At level 1.5, a first code of
    // 0x24 gives group 4, and header bits 5 then make 0x25, Cyrillic option 3.
    std::uint8_t group = source.codes ? (source.codes->first >> 3) & 0x0F : options.default_group & 0x0F;

    report.group = group;
    report.code = static_cast<std::uint8_t>(group << 3 | report.national_option_bits);
    std::optional<DesignationEntry> entry = designation_entry(report.code);
    if (!entry) {
        // Keeps the option bits and drops the group: group 3 with bits 1 gives the unlisted 0x19,
        // which becomes 0x01, German.
        report.fallback_used = 1;
        report.group = 0;
        report.code = report.national_option_bits;
        entry = designation_entry(report.code);
    }
    // Group 0 has no entry for bits 7, so the second lookup can fail too. The report then keeps
    // code 0x07 while showing the English sets.
    DesignationEntry first = entry.value_or(DesignationEntry { 1, 0, 0 });  // English, Latin G0 and G2
    report.g2_set = first.g2_set;
    report.national_option = first.national_option;
    report.g0_set = first.g0_set;

    // These defaults stay when there is no second code or the table does not list it; an unlisted
    // second code does not set fallback_used.
    report.second_national_option = charset::default_second_g0();
    report.second_g0_set = 0;
    if (source.codes && source.codes->second != NO_SECOND_CODE) {
        if (std::optional<DesignationEntry> second = designation_entry(source.codes->second & 0x7F)) {
            report.second_national_option = second->national_option;
            report.second_g0_set = second->g0_set;
        }
    }
    return report;
}

} // namespace

DesignationReport designation_report(const acq::store::StoredPage* page, const PagePackets& packets,
                                     const MagazineData& magazine, const render::CompositionOptions& options)
{
    DesignationReport report = report_without_esc_rows(page, packets, magazine, options);
    // Filled in only here, since the shared routine leaves the count out to spare composition the
    // pass over the rows.
    report.esc_rows = page != nullptr ? rows_with_esc(*page) : 0;
    return report;
}

Designation resolve_designation(const acq::store::StoredPage* page, const PagePackets& packets,
                                const MagazineData& magazine, const render::CompositionOptions& options)
{
    const DesignationReport report = report_without_esc_rows(page, packets, magazine, options);
    return Designation {
        .g2_set = report.g2_set,
        .national_option = report.national_option,
        .g0_set = report.g0_set,
        .second_national_option = report.second_national_option,
        .second_g0_set = report.second_g0_set,
        .fallback_used = report.fallback_used,
    };
}

} // namespace brimtal_core::level1::designation
