// Taking a message body apart field by field: big-endian numbers, byte
// runs, and the checked fields every channel shares. Each field is checked as
// it is taken; the first failure decides the error, which names the field.
#pragma once

#include "brimtal_base/field_word.hpp"
#include "brimtal_base/page.hpp"
#include "brimtal_base/wire_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace brimtal_base::byte_cursor {

using wire_error::ProtocolError;

// The words of the two faults every body can have.
inline constexpr FieldWord ENDS_EARLY = "payload ends early";
inline constexpr FieldWord LONGER_THAN_FIELDS = "payload longer than its fields";

// Takes a body's fields in order from the front of the payload. A field
// that does not fit takes nothing.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> payload)
        : m_rest(payload)
    {
    }

    [[nodiscard]] std::expected<std::uint8_t, ProtocolError> u8();
    [[nodiscard]] std::expected<std::uint16_t, ProtocolError> u16();
    [[nodiscard]] std::expected<std::uint32_t, ProtocolError> u32();
    [[nodiscard]] std::expected<std::uint64_t, ProtocolError> u64();
    // A one-byte flag that must be 0 or 1; anything else is `field`.
    [[nodiscard]] std::expected<bool, ProtocolError> flag(FieldWord field);
    // A one-byte choice that must be at most `max`; anything else is `field`.
    [[nodiscard]] std::expected<std::uint8_t, ProtocolError> choice(std::uint8_t max, FieldWord field);
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, ProtocolError> bytes(std::size_t count);
    // A valid page number 0x100 to 0x899 ("page number").
    [[nodiscard]] std::expected<std::uint16_t, ProtocolError> page_number();
    // A page number where 0 means no page.
    [[nodiscard]] std::expected<std::optional<std::uint16_t>, ProtocolError> page_number_or_none();
    [[nodiscard]] std::expected<page::PageKey, ProtocolError> page_key();
    // Four bytes row, column, width, height ("area outside the page").
    [[nodiscard]] std::expected<page::Area, ProtocolError> area();

    // Everything not taken yet (for a last field that fills the payload).
    [[nodiscard]] std::span<const std::uint8_t> take_rest();
    [[nodiscard]] std::span<const std::uint8_t> rest() const { return m_rest; }
    [[nodiscard]] std::size_t remaining() const { return m_rest.size(); }
    // After the last field: left-over bytes are LONGER_THAN_FIELDS.
    [[nodiscard]] std::expected<void, ProtocolError> finish() const;

private:
    std::span<const std::uint8_t> m_rest;
};

// The cursor for a reader that speaks its own error type: each failure is
// handed to `translate` (which tells ENDS_EARLY and LONGER_THAN_FIELDS by
// the error's field) before it is returned.
template <typename E, E (*translate)(const ProtocolError&)> class Translated {
public:
    explicit Translated(std::span<const std::uint8_t> payload)
        : m_cursor(payload)
    {
    }

    [[nodiscard]] std::expected<std::uint8_t, E> u8() { return mapped(m_cursor.u8()); }
    [[nodiscard]] std::expected<std::uint16_t, E> u16() { return mapped(m_cursor.u16()); }
    [[nodiscard]] std::expected<std::uint32_t, E> u32() { return mapped(m_cursor.u32()); }
    [[nodiscard]] std::expected<std::uint64_t, E> u64() { return mapped(m_cursor.u64()); }
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, E> bytes(std::size_t count)
    {
        return mapped(m_cursor.bytes(count));
    }
    [[nodiscard]] std::span<const std::uint8_t> take_rest() { return m_cursor.take_rest(); }
    [[nodiscard]] std::span<const std::uint8_t> rest() const { return m_cursor.rest(); }
    [[nodiscard]] std::size_t remaining() const { return m_cursor.remaining(); }
    [[nodiscard]] std::expected<void, E> finish() const
    {
        if (auto done = m_cursor.finish(); !done) return std::unexpected(translate(done.error()));
        return {};
    }

private:
    template <typename T> static std::expected<T, E> mapped(std::expected<T, ProtocolError>&& taken)
    {
        if (!taken) return std::unexpected(translate(taken.error()));
        return *std::move(taken);
    }

    Cursor m_cursor;
};

} // namespace brimtal_base::byte_cursor
