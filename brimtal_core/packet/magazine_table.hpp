// Object-page links of a magazine organisation table (page xFE): four links
// of ten Hamming 8/4 bytes in the 40 data bytes of its packets 19 to 24.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_core::packet::magazine_table {

// The page byte of a magazine organisation table (page M FE of magazine M).
inline constexpr std::uint8_t MOT_PAGE = 0xFE;

inline constexpr std::size_t DATA_BYTES = 40;
inline constexpr std::size_t LINKS_PER_PACKET = 4;
inline constexpr std::size_t LINK_BYTES = 10;

enum class ObjectType : std::uint8_t { None = 0, Active = 1, Adaptive = 2, Passive = 3 };

// A default object named by the link; type None has reference 0.
struct DefaultObject {
    ObjectType type = ObjectType::None;
    std::uint8_t reference = 0;

    friend constexpr bool operator==(const DefaultObject&, const DefaultObject&) = default;
};

// The flags of nibble 4, all 0 when its bit 0 is set. Composition reads
// flag 1 and flag 2 as the left and right side panels and flag 3 as black
// background colour substitution.
struct SidePanelRecord {
    std::uint8_t flag_1 = 0;
    std::uint8_t flag_2 = 0;
    std::uint8_t present = 1;  // always 1
    std::uint8_t flag_3 = 0;

    friend constexpr bool operator==(const SidePanelRecord&, const SidePanelRecord&) = default;
};

struct ObjectPageLink {
    std::uint8_t magazine = 8;        // 1 to 8
    bool link_flag = false;
    std::uint8_t page = 0;            // tens << 4 | units
    std::uint8_t subcode_nibble = 0;
    SidePanelRecord side_panels;
    DefaultObject object_1;
    DefaultObject object_2;

    friend constexpr bool operator==(const ObjectPageLink&, const ObjectPageLink&) = default;
};

// Link `index` (0 to 3) of a table packet's 40 data bytes (bytes 2 to 41);
// absent when any of its ten bytes is uncorrectable or the index is 4 or
// more.
std::optional<ObjectPageLink> mot_object_link(std::span<const std::uint8_t, DATA_BYTES> data, std::size_t index);

} // namespace brimtal_core::packet::magazine_table
