// Enhancement triplets: the 18-bit Hamming 24/18 values that packets 26, 28
// and 29 and object pages carry, thirteen to a packet.
#pragma once

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/packet.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace brimtal_core::packet::triplets {

// Thirteen triplets fill bytes 3 to 41 of a packet.
inline constexpr std::size_t TRIPLETS_PER_PACKET = 13;
inline constexpr std::size_t TRIPLET_BYTES = 3;
inline constexpr std::size_t FIRST_TRIPLET_BYTE = 3;

// ---- Triplet functions -------------------------------------------------
//
// What a triplet does, in the terms of ETS 300 706. Addresses 40 to 63 make
// row triplets, 0 to 39 column triplets (the column is the address). Every
// triplet has exactly one kind; no field is checked here, the users decide.

inline constexpr std::uint8_t FIRST_ROW_ADDRESS = 40;
inline constexpr std::uint8_t LAST_ADDRESS = 63;

// Object types of invocations and definitions (modes 0x11 to 0x13 and
// 0x15 to 0x17).
enum class ObjectType : std::uint8_t { Active = 0, Adaptive = 1, Passive = 2 };

// Where an invoked object is defined (bits 3-4 of the address). In an
// Object Definition the same bits say at which levels the object is used.
namespace object_source {
inline constexpr std::uint8_t LOCAL = 1;  // the page's own packets 26
inline constexpr std::uint8_t POP = 2;    // the page's object page
inline constexpr std::uint8_t GPOP = 3;   // the global object page
} // namespace object_source

// Bits of an Object Definition's source field: the levels it is marked for.
namespace definition_level {
inline constexpr std::uint8_t LEVEL_2_5 = 1;  // address bit 3
inline constexpr std::uint8_t LEVEL_3_5 = 2;  // address bit 4
} // namespace definition_level

// Bits of the Display Attributes data.
namespace display_attribute {
inline constexpr std::uint8_t DOUBLE_HEIGHT = 1u << 0;
inline constexpr std::uint8_t BOX = 1u << 1;
inline constexpr std::uint8_t CONCEAL = 1u << 2;
inline constexpr std::uint8_t INVERT = 1u << 4;
inline constexpr std::uint8_t UNDERLINE = 1u << 5;  // separated, for mosaics
inline constexpr std::uint8_t DOUBLE_WIDTH = 1u << 6;
} // namespace display_attribute

namespace function {

struct FullScreenColour {             // 0: row, mode 0x00
    std::uint8_t colour = 0;          // data & 0x1F
    std::uint8_t extent = 0;          // data >> 5
    friend constexpr bool operator==(const FullScreenColour&, const FullScreenColour&) = default;
};
struct FullRowColour {                // 1: row, mode 0x01
    std::uint8_t address = 0;
    std::uint8_t colour = 0;
    std::uint8_t extent = 0;          // 0 this row, 3 this and the following rows
    friend constexpr bool operator==(const FullRowColour&, const FullRowColour&) = default;
};
struct SetActivePosition {            // 2: row, mode 0x04
    std::uint8_t address = 0;         // the row
    std::uint8_t data = 0;            // the column
    friend constexpr bool operator==(const SetActivePosition&, const SetActivePosition&) = default;
};
struct AddressDisplayRow0 {           // 3: row, mode 0x07
    std::uint8_t address = 0;
    std::uint8_t colour = 0;
    std::uint8_t extent = 0;
    friend constexpr bool operator==(const AddressDisplayRow0&, const AddressDisplayRow0&) = default;
};
struct PdcRow {                       // 4: row, modes 0x08 to 0x0D
    std::uint8_t mode = 0;
    std::uint8_t address = 0;
    std::uint8_t data = 0;
    friend constexpr bool operator==(const PdcRow&, const PdcRow&) = default;
};
struct OriginModifier {               // 5: row, mode 0x10
    std::uint8_t row_offset = 0;      // address - 40
    std::uint8_t column_offset = 0;   // data
    friend constexpr bool operator==(const OriginModifier&, const OriginModifier&) = default;
};
struct ObjectInvocation {             // 6: row, modes 0x11 to 0x13
    ObjectType object_type = ObjectType::Active;
    std::uint8_t source = 0;          // (address >> 3) & 3: object_source
    std::uint16_t pointer = 0;        // (address & 3) x 128 + data
    friend constexpr bool operator==(const ObjectInvocation&, const ObjectInvocation&) = default;
};
struct ObjectDefinition {             // 7: row, modes 0x15 to 0x17
    ObjectType object_type = ObjectType::Active;
    std::uint8_t source = 0;          // the levels: definition_level bits
    std::uint16_t pointer = 0;
    friend constexpr bool operator==(const ObjectDefinition&, const ObjectDefinition&) = default;
};
struct TerminationMarker {            // 8: row, mode 0x1F at address 63
    std::uint8_t termination_type = 0;  // data & 7
    friend constexpr bool operator==(const TerminationMarker&, const TerminationMarker&) = default;
};
struct ReservedRow {                  // 9: every other row triplet
    std::uint8_t mode = 0;
    std::uint8_t address = 0;
    std::uint8_t data = 0;
    friend constexpr bool operator==(const ReservedRow&, const ReservedRow&) = default;
};
struct ForegroundColour {             // 10: column, mode 0x00
    std::uint8_t column = 0;
    std::uint8_t colour = 0;          // data & 0x1F
    std::uint8_t reserved = 0;        // data >> 5
    friend constexpr bool operator==(const ForegroundColour&, const ForegroundColour&) = default;
};
struct G1Character {                  // 11: column, mode 0x01
    std::uint8_t column = 0;
    std::uint8_t code = 0;
    friend constexpr bool operator==(const G1Character&, const G1Character&) = default;
};
struct G3Character {                  // 12: column, modes 0x02 and 0x0B
    std::uint8_t column = 0;
    std::uint8_t code = 0;
    bool level25 = false;             // mode 0x02 (level 2.5); mode 0x0B is level 3.5
    friend constexpr bool operator==(const G3Character&, const G3Character&) = default;
};
struct BackgroundColour {             // 13: column, mode 0x03
    std::uint8_t column = 0;
    std::uint8_t colour = 0;
    std::uint8_t reserved = 0;
    friend constexpr bool operator==(const BackgroundColour&, const BackgroundColour&) = default;
};
struct PdcColumn {                    // 14: column, mode 0x06
    std::uint8_t column = 0;
    std::uint8_t data = 0;
    friend constexpr bool operator==(const PdcColumn&, const PdcColumn&) = default;
};
struct AdditionalFlash {              // 15: column, mode 0x07
    std::uint8_t column = 0;
    std::uint8_t flash_mode = 0;      // data & 3
    std::uint8_t rate_and_phase = 0;  // (data >> 2) & 7
    std::uint8_t reserved = 0;        // data >> 5
    friend constexpr bool operator==(const AdditionalFlash&, const AdditionalFlash&) = default;
};
struct ModifiedDesignation {          // 16: column, mode 0x08
    std::uint8_t column = 0;
    std::uint8_t designation = 0;     // data
    friend constexpr bool operator==(const ModifiedDesignation&, const ModifiedDesignation&) = default;
};
struct G0Character {                  // 17: column, mode 0x09
    std::uint8_t column = 0;
    std::uint8_t code = 0;
    friend constexpr bool operator==(const G0Character&, const G0Character&) = default;
};
struct DisplayAttributes {            // 18: column, mode 0x0C
    std::uint8_t column = 0;
    std::uint8_t data = 0;            // display_attribute bits
    friend constexpr bool operator==(const DisplayAttributes&, const DisplayAttributes&) = default;
};
struct G2Character {                  // 19: column, mode 0x0F
    std::uint8_t column = 0;
    std::uint8_t code = 0;
    friend constexpr bool operator==(const G2Character&, const G2Character&) = default;
};
struct G0Diacritical {                // 20: column, modes 0x10 to 0x1F
    std::uint8_t column = 0;
    std::uint8_t code = 0;
    std::uint8_t mark = 0;            // mode & 0x0F; 0 no mark
    friend constexpr bool operator==(const G0Diacritical&, const G0Diacritical&) = default;
};
struct ColumnNotActedOn {             // 21: column, modes 0x0D (DRCS) and 0x0E (font style)
    std::uint8_t column = 0;
    std::uint8_t mode = 0;
    std::uint8_t data = 0;
    friend constexpr bool operator==(const ColumnNotActedOn&, const ColumnNotActedOn&) = default;
};
struct ReservedColumn {               // 22: column, modes 0x04, 0x05 and 0x0A
    std::uint8_t column = 0;
    std::uint8_t mode = 0;
    std::uint8_t data = 0;
    friend constexpr bool operator==(const ReservedColumn&, const ReservedColumn&) = default;
};

} // namespace function

// The 23 kinds; the variant's index is the kind number.
using TripletFunction = std::variant<
    function::FullScreenColour,    // 0
    function::FullRowColour,       // 1
    function::SetActivePosition,   // 2
    function::AddressDisplayRow0,  // 3
    function::PdcRow,              // 4
    function::OriginModifier,      // 5
    function::ObjectInvocation,    // 6
    function::ObjectDefinition,    // 7
    function::TerminationMarker,   // 8
    function::ReservedRow,         // 9
    function::ForegroundColour,    // 10
    function::G1Character,         // 11
    function::G3Character,         // 12
    function::BackgroundColour,    // 13
    function::PdcColumn,           // 14
    function::AdditionalFlash,     // 15
    function::ModifiedDesignation, // 16
    function::G0Character,         // 17
    function::DisplayAttributes,   // 18
    function::G2Character,         // 19
    function::G0Diacritical,       // 20
    function::ColumnNotActedOn,    // 21
    function::ReservedColumn>;     // 22

inline constexpr std::size_t TRIPLET_KINDS = 23;
static_assert(std::variant_size_v<TripletFunction> == TRIPLET_KINDS);

// Kind names, for traces.
inline constexpr std::array<std::string_view, TRIPLET_KINDS> KIND_NAMES {
    "Full Screen Colour",                            // 0
    "Full Row Colour",                               // 1
    "Set Active Position",                           // 2
    "Address Display Row 0",                         // 3
    "Programme Delivery Control row triplet",        // 4
    "Origin Modifier",                               // 5
    "Object Invocation",                             // 6
    "Object Definition",                             // 7
    "Termination Marker",                            // 8
    "reserved row triplet",                          // 9
    "Foreground Colour",                             // 10
    "G1 character",                                  // 11
    "G3 character",                                  // 12
    "Background Colour",                             // 13
    "Programme Delivery Control column triplet",     // 14
    "Additional Flash Functions",                    // 15
    "Modified G0 and G2 Character Set Designation",  // 16
    "G0 character",                                  // 17
    "Display Attributes",                            // 18
    "G2 character",                                  // 19
    "G0 character with diacritical mark",            // 20
    "column triplet not acted on",                   // 21
    "reserved column triplet",                       // 22
};

constexpr std::uint8_t kind_of(const TripletFunction& function) { return static_cast<std::uint8_t>(function.index()); }

constexpr std::string_view kind_name(const TripletFunction& function) { return KIND_NAMES[function.index()]; }

// The row a row triplet's address names: 40 is row 24, 41 to 63 rows 1 to 23.
constexpr std::uint8_t row_of_address(std::uint8_t address)
{
    return address == FIRST_ROW_ADDRESS ? std::uint8_t {24} : static_cast<std::uint8_t>(address - FIRST_ROW_ADDRESS);
}

// One 18-bit triplet: address in bits 0-5, mode in bits 6-10, data in bits
// 11-17.
struct Triplet {
    std::uint8_t address = 0;  // 6 bits
    std::uint8_t mode = 0;     // 5 bits
    std::uint8_t data = 0;     // 7 bits

    static constexpr Triplet from_value(std::uint32_t value)
    {
        return {
            .address = static_cast<std::uint8_t>(value & 0x3F),
            .mode = static_cast<std::uint8_t>((value >> 6) & 0x1F),
            .data = static_cast<std::uint8_t>((value >> 11) & 0x7F),
        };
    }

    // The 18-bit value; bits beyond each field's width are dropped.
    constexpr std::uint32_t value() const
    {
        return (address & 0x3Fu) | (mode & 0x1Fu) << 6 | (data & 0x7Fu) << 11;
    }

    // The triplet's kind with its fields. Pure and total.
    constexpr TripletFunction function() const;

    friend constexpr bool operator==(const Triplet&, const Triplet&) = default;
};

namespace detail {

constexpr TripletFunction row_function(std::uint8_t address, std::uint8_t mode, std::uint8_t data)
{
    using namespace function;
    const auto colour = static_cast<std::uint8_t>(data & 0x1F);
    const auto extent = static_cast<std::uint8_t>(data >> 5);
    const auto source = static_cast<std::uint8_t>((address >> 3) & 3);
    const auto pointer = static_cast<std::uint16_t>((address & 3) * 128 + data);
    switch (mode) {
    case 0x00: return FullScreenColour {colour, extent};
    case 0x01: return FullRowColour {address, colour, extent};
    case 0x04: return SetActivePosition {address, data};
    case 0x07: return AddressDisplayRow0 {address, colour, extent};
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        return PdcRow {mode, address, data};
    case 0x10: return OriginModifier {static_cast<std::uint8_t>(address - FIRST_ROW_ADDRESS), data};
    case 0x11: case 0x12: case 0x13:
        return ObjectInvocation {static_cast<ObjectType>(mode - 0x11), source, pointer};
    case 0x15: case 0x16: case 0x17:
        return ObjectDefinition {static_cast<ObjectType>(mode - 0x15), source, pointer};
    case 0x1F:
        if (address == LAST_ADDRESS) return TerminationMarker {static_cast<std::uint8_t>(data & 7)};
        return ReservedRow {mode, address, data};
    default:
        // 0x02, 0x03, 0x05, 0x06, 0x0E, 0x0F, 0x14, 0x18 to 0x1E
        return ReservedRow {mode, address, data};
    }
}

constexpr TripletFunction column_function(std::uint8_t column, std::uint8_t mode, std::uint8_t data)
{
    using namespace function;
    if (mode >= 0x10) return G0Diacritical {column, data, static_cast<std::uint8_t>(mode & 0x0F)};
    const auto colour = static_cast<std::uint8_t>(data & 0x1F);
    const auto reserved = static_cast<std::uint8_t>(data >> 5);
    switch (mode) {
    case 0x00: return ForegroundColour {column, colour, reserved};
    case 0x01: return G1Character {column, data};
    case 0x02: return G3Character {column, data, true};
    case 0x03: return BackgroundColour {column, colour, reserved};
    case 0x06: return PdcColumn {column, data};
    case 0x07:
        return AdditionalFlash {column, static_cast<std::uint8_t>(data & 3), static_cast<std::uint8_t>((data >> 2) & 7),
                                reserved};
    case 0x08: return ModifiedDesignation {column, data};
    case 0x09: return G0Character {column, data};
    case 0x0B: return G3Character {column, data, false};
    case 0x0C: return DisplayAttributes {column, data};
    case 0x0D: case 0x0E: return ColumnNotActedOn {column, mode, data};
    case 0x0F: return G2Character {column, data};
    default:
        // 0x04, 0x05, 0x0A
        return ReservedColumn {column, mode, data};
    }
}

} // namespace detail

constexpr TripletFunction Triplet::function() const
{
    const auto a = static_cast<std::uint8_t>(address & 0x3F);
    const auto m = static_cast<std::uint8_t>(mode & 0x1F);
    const auto d = static_cast<std::uint8_t>(data & 0x7F);
    if (a >= FIRST_ROW_ADDRESS) return detail::row_function(a, m, d);
    return detail::column_function(a, m, d);
}

// The thirteen triplets of a packet; absent where the code word was
// uncorrectable.
using PacketTriplets = std::array<std::optional<Triplet>, TRIPLETS_PER_PACKET>;

// The 24/18 word of triplet k (0 to 12) of a packet, first byte least
// significant.
constexpr std::uint32_t triplet_word(const Packet& packet, std::size_t k)
{
    const std::size_t at = FIRST_TRIPLET_BYTE + TRIPLET_BYTES * k;
    return packet.bytes[at] | packet.bytes[at + 1] << 8 | packet.bytes[at + 2] << 16;
}

// Decodes the thirteen 24/18 words of bytes 3 to 41.
std::array<ecc::Hamming2418Result, TRIPLETS_PER_PACKET> decode_words(const Packet& packet);

// Turns thirteen 24/18 results into triplets; an uncorrectable word gives
// an absent triplet.
PacketTriplets from_words(std::span<const ecc::Hamming2418Result, TRIPLETS_PER_PACKET> words);

// `from_words(decode_words(packet))` in one pass.
PacketTriplets decode_triplets(const Packet& packet);

// The thirteen triplets as their 18-bit values, for readers of the bit
// stream they carry (packets 28 and 29): 0 where the code word was
// uncorrectable, and bit k of `decoded` set for each triplet k that decoded.
struct TripletValues {
    std::array<std::uint32_t, TRIPLETS_PER_PACKET> values {};
    std::uint16_t decoded = 0;
};
inline constexpr std::uint16_t EVERY_TRIPLET = (1u << TRIPLETS_PER_PACKET) - 1;

// Decodes the thirteen 24/18 words of bytes 3 to 41 as values.
TripletValues decode_values(const Packet& packet);

// The values of decoded triplets.
TripletValues values_of(const PacketTriplets& triplets);

namespace encode {

// Packet `packet_number` of `magazine` (8 is written as 0) with the
// designation code in byte 2 and triplet k (1 to 13) protected by Hamming
// 24/18 in bytes 3k to 3k + 2. Packets 26, 28 and 29.
Packet triplet_packet(std::uint8_t magazine, std::uint8_t packet_number, std::uint8_t designation,
                      std::span<const Triplet, TRIPLETS_PER_PACKET> triplets);

} // namespace encode

} // namespace brimtal_core::packet::triplets
