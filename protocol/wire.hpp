// Taking a message body apart field by field, and building one.
#pragma once

#include "brimtal_base/byte_cursor.hpp"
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

// Takes a body's fields in order from the front of the payload.
using Cursor = brimtal_base::byte_cursor::Cursor;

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
