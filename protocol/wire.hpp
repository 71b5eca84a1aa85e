// Taking a message body apart field by field, and building one.
#pragma once

#include "brimtal_base/page.hpp"
#include "protocol/error.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

namespace protocol::wire {

using error::FieldWord;
using error::ProtocolError;

// Takes a body's fields in order from the front of the payload. Each field
// is checked as it is taken; the first failure decides the error.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> payload)
        : m_rest(payload)
    {
    }

    [[nodiscard]] std::expected<std::uint8_t, ProtocolError> u8();
    [[nodiscard]] std::expected<std::uint16_t, ProtocolError> u16();
    [[nodiscard]] std::expected<std::uint32_t, ProtocolError> u32();
    // A one-byte flag that must be 0 or 1; anything else is `field`.
    [[nodiscard]] std::expected<bool, ProtocolError> flag(FieldWord field);
    // A one-byte choice that must be at most `max`; anything else is `field`.
    [[nodiscard]] std::expected<std::uint8_t, ProtocolError> choice(std::uint8_t max, FieldWord field);
    [[nodiscard]] std::expected<std::span<const std::uint8_t>, ProtocolError> bytes(std::size_t count);
    // A valid page number 0x100 to 0x899 ("page number").
    [[nodiscard]] std::expected<std::uint16_t, ProtocolError> page_number();
    // A page number where 0 means no page.
    [[nodiscard]] std::expected<std::optional<std::uint16_t>, ProtocolError> page_number_or_none();
    [[nodiscard]] std::expected<brimtal_base::page::PageKey, ProtocolError> page_key();
    // Four bytes row, column, width, height ("area outside the page").
    [[nodiscard]] std::expected<brimtal_base::page::Area, ProtocolError> area();

    // Everything not taken yet (for a last field that fills the payload).
    [[nodiscard]] std::span<const std::uint8_t> take_rest();
    [[nodiscard]] std::size_t remaining() const { return m_rest.size(); }
    // After the last field: left-over bytes are "payload longer than its fields".
    [[nodiscard]] std::expected<void, ProtocolError> finish() const;

private:
    std::span<const std::uint8_t> m_rest;
};

// A payload being built, checked as it grows; written whole by the frame
// writer once every field is in.
struct Payload {
    std::vector<std::uint8_t> bytes;

    void put_u8(std::uint8_t v) { bytes.push_back(v); }
    void put_u16(std::uint16_t v);
    void put_u32(std::uint32_t v);
    void put_bytes(std::span<const std::uint8_t> v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
    [[nodiscard]] std::expected<void, ProtocolError> put_page_number(std::uint16_t page);
    [[nodiscard]] std::expected<void, ProtocolError> put_page_key(brimtal_base::page::PageKey key);
    [[nodiscard]] std::expected<void, ProtocolError> put_area(brimtal_base::page::Area area);
};

} // namespace protocol::wire
