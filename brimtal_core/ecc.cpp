#include "brimtal_core/ecc.hpp"

namespace brimtal_core::ecc {

namespace {

// One bit through the check-word register: feedback taps at bits 6, 8, 11
// and 15.
constexpr std::uint16_t shift_bit(std::uint16_t reg, unsigned bit)
{
    const unsigned feedback = (bit ^ (reg >> 6) ^ (reg >> 8) ^ (reg >> 11) ^ (reg >> 15)) & 1u;
    return static_cast<std::uint16_t>((reg << 1) | feedback);
}

constexpr std::uint16_t shift_byte_serially(std::uint16_t reg, std::uint8_t byte)
{
    for (int bit = 7; bit >= 0; --bit)
        reg = shift_bit(reg, (byte >> bit) & 1u);
    return reg;
}

// The register is linear over GF(2), so eight shifts of (register, byte)
// are the exclusive or of eight shifts of its low byte, of its high byte
// and of the input byte alone.
struct ByteStepTables {
    std::array<std::uint16_t, 256> from_low {};
    std::array<std::uint16_t, 256> from_high {};
    std::array<std::uint16_t, 256> from_input {};
};

constexpr ByteStepTables make_byte_step_tables()
{
    ByteStepTables tables;
    for (unsigned i = 0; i < 256; ++i) {
        tables.from_low[i] = shift_byte_serially(static_cast<std::uint16_t>(i), 0);
        tables.from_high[i] = shift_byte_serially(static_cast<std::uint16_t>(i << 8), 0);
        tables.from_input[i] = shift_byte_serially(0, static_cast<std::uint8_t>(i));
    }
    return tables;
}

constexpr ByteStepTables BYTE_STEP = make_byte_step_tables();

constexpr std::uint16_t shift_byte(std::uint16_t reg, std::uint8_t byte)
{
    return BYTE_STEP.from_low[reg & 0xFF] ^ BYTE_STEP.from_high[reg >> 8] ^ BYTE_STEP.from_input[byte];
}

constexpr bool byte_step_matches_serial()
{
    constexpr std::uint16_t registers[] {0x0000, 0x0001, 0x8000, 0x1234, 0xFFFF, 0xA5C3};
    for (std::uint16_t reg : registers)
        for (unsigned byte = 0; byte < 256; ++byte)
            if (shift_byte(reg, static_cast<std::uint8_t>(byte)) != shift_byte_serially(reg, static_cast<std::uint8_t>(byte)))
                return false;
    return true;
}
static_assert(byte_step_matches_serial());

} // namespace

void PageChecksum::update_all(std::span<const std::uint8_t> bytes)
{
    std::uint16_t reg = value;
    for (std::uint8_t byte : bytes)
        reg = shift_byte(reg, byte);
    value = reg;
}

} // namespace brimtal_core::ecc
