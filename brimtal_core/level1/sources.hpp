// What level 1 composition and the designation resolution read of a page's
// packets 27/0 and 28 and of its magazine's packets 29, as acquisition keeps
// them decoded.
#pragma once

#include <cstdint>
#include <optional>

namespace brimtal_core::level1 {

// The default G0/G2 designation and the second G0 designation of a packet 28
// or 29 (7-bit codes; a second code of 0x7F designates no second set).
struct DesignationCodes {
    std::uint8_t first = 0;
    std::uint8_t second = 0x7F;

    friend constexpr bool operator==(const DesignationCodes&, const DesignationCodes&) = default;
};

// Page function and page coding of a packet 28.
struct PageFunction {
    std::uint8_t function = 0;
    std::uint8_t coding = 0;

    friend constexpr bool operator==(const PageFunction&, const PageFunction&) = default;
};

// Each field is absent when the packet was not received or the field did not
// decode.
struct PagePackets {
    std::optional<bool> link_control {};                  // 27/0: its link-control flag
    std::optional<PageFunction> function_28_0 {};         // 28/0: function and coding
    std::optional<DesignationCodes> designations_28_0 {}; // 28/0: designations
    std::optional<PageFunction> function_28_3 {};         // 28/3
    std::optional<PageFunction> function_28_4 {};         // 28/4
    std::optional<DesignationCodes> designations_28_4 {}; // 28/4
};

// The magazine's packets 29/0 and 29/4, each with its designations decoded.
struct MagazineData {
    std::optional<DesignationCodes> designations_29_0 {};
    std::optional<DesignationCodes> designations_29_4 {};
};

} // namespace brimtal_core::level1
