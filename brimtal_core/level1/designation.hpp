// Which character sets a page uses: its G0 set with national option, its
// second G0 set and its G2 set, worked out from its packets 28/0 and 28/4,
// the magazine's packets 29/0 and 29/4, the header's national option bits and
// the composition options.
#pragma once

#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/level1/sources.hpp"
#include "brimtal_core/render/options.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::level1::designation {

// Where the national option bits came from.
enum class NationalOptionSource : std::uint8_t {
    HeaderBits = 0,
    Designation = 1,  // levels 2.5 and 3.5
    Fixed = 2,        // the fixed national option
};

// Which packet supplied the designation codes.
enum class DesignationSource : std::uint8_t {
    Page28_0 = 0,
    Page28_4 = 1,
    Magazine29_0 = 2,
    Magazine29_4 = 3,
    None = 4,
};

struct DesignationReport {
    std::uint8_t fallback_used = 0;  // 1: the code was invalid and the bits alone (or the default) served
    NationalOptionSource national_option_source = NationalOptionSource::HeaderBits;
    DesignationSource designation_source = DesignationSource::None;
    std::uint8_t g2_set = 0;
    std::uint8_t national_option = 1;          // of the first G0 set; 0xFF none
    std::uint8_t g0_set = 0;                   // of the first G0 set
    std::uint8_t second_national_option = 0xFE;  // 0xFE: no second G0 set
    std::uint8_t second_g0_set = 0;            // meaningless with 0xFE
    std::uint8_t header_bits = 0;              // C12 x 4 + C13 x 2 + C14
    std::uint8_t group = 0;
    std::uint8_t national_option_bits = 0;
    std::uint8_t code = 0;                     // group x 8 + bits
    std::uint8_t esc_rows = 0;                 // rows 1 to 24 holding an ESC code, at most 255

    // The 13 report bytes in the order of the fields above.
    constexpr std::array<std::uint8_t, 13> bytes() const
    {
        return { fallback_used, static_cast<std::uint8_t>(national_option_source),
                 static_cast<std::uint8_t>(designation_source), g2_set, national_option, g0_set,
                 second_national_option, second_g0_set, header_bits, group, national_option_bits, code, esc_rows };
    }

    friend constexpr bool operator==(const DesignationReport&, const DesignationReport&) = default;
};

// The sets a page is composed with.
struct Designation {
    std::uint8_t g2_set = 0;
    std::uint8_t national_option = 1;
    std::uint8_t g0_set = 0;
    std::uint8_t second_national_option = 0xFE;
    std::uint8_t second_g0_set = 0;
    std::uint8_t fallback_used = 0;

    constexpr std::array<std::uint8_t, 6> bytes() const
    {
        return { g2_set, national_option, g0_set, second_national_option, second_g0_set, fallback_used };
    }

    friend constexpr bool operator==(const Designation&, const Designation&) = default;
};

// One entry of the designation table: a national option byte (0 to 12, 0xFF
// none), a G0 set and a G2 set.
struct DesignationEntry {
    std::uint8_t national_option;
    std::uint8_t g0_set;
    std::uint8_t g2_set;

    friend constexpr bool operator==(const DesignationEntry&, const DesignationEntry&) = default;
};

// The entry of a 7-bit designation code, or none when the code is invalid.
std::optional<DesignationEntry> designation_entry(std::uint8_t code);

DesignationReport designation_report(const acq::store::StoredPage* page, const PagePackets& packets,
                                     const MagazineData& magazine, const render::CompositionOptions& options);

Designation resolve_designation(const acq::store::StoredPage* page, const PagePackets& packets,
                                const MagazineData& magazine, const render::CompositionOptions& options);

} // namespace brimtal_core::level1::designation
