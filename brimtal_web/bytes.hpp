// Byte-string helpers of the web rules: a writer into a caller's buffer of
// fixed size that refuses to grow, and small text tests and readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace brimtal_web::bytes {

// A write that did not fit in what was left of the buffer.
enum class WriteError : std::uint8_t { Full };

[[nodiscard]] constexpr const char* display(WriteError error)
{
    switch (error) {
    case WriteError::Full:
        return "the text does not fit in its buffer";
    }
    return "";
}

// Appends into a buffer that its caller owns and sizes. A write either fits
// whole or writes nothing, so a failed write never leaves half a field.
struct Writer {
    std::span<char> buf;
    std::size_t len = 0; // bytes written from the start of buf; never above buf.size()

    explicit Writer(std::span<char> buffer)
        : buf(buffer)
    {
    }

    [[nodiscard]] std::size_t capacity() const { return buf.size(); }
    [[nodiscard]] std::size_t remaining() const { return buf.size() - len; }
    [[nodiscard]] std::string_view text() const { return { buf.data(), len }; }

    [[nodiscard]] std::expected<void, WriteError> put(std::string_view bytes);
    [[nodiscard]] std::expected<void, WriteError> byte(char value);
    // Decimal digits without sign or leading zeros; 0 is written "0".
    [[nodiscard]] std::expected<void, WriteError> decimal(std::uint64_t value);
    // Takes back what was written past `length`, e.g. a partly written record.
    void truncate(std::size_t length);
};

// Copies as many leading bytes of `source` as `destination` holds; gives their number.
std::size_t copy_prefix(std::span<char> destination, std::string_view source);

// The value of 1 to `max_digits` ASCII digits; nothing for an empty or longer
// text, any other byte (signs too) or a value above 2^64 - 1.
[[nodiscard]] std::optional<std::uint64_t> parse_decimal(std::string_view text, std::size_t max_digits);

// Whether `text` begins with `prefix`, ASCII letters compared without regard
// to case; other bytes must be equal.
[[nodiscard]] bool starts_with_ignore_case(std::string_view text, std::string_view prefix);

// The number of digits Writer::decimal writes for `value`.
[[nodiscard]] constexpr std::size_t decimal_digits(std::uint64_t value)
{
    std::size_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}
static_assert(decimal_digits(0) == 1 && decimal_digits(9) == 1 && decimal_digits(10) == 2);
static_assert(decimal_digits(UINT64_MAX) == 20);

[[nodiscard]] constexpr char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}
[[nodiscard]] constexpr bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool is_hex_digit(char c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ASCII letters compared without regard to case; other bytes must be equal.
[[nodiscard]] bool equals_ignore_case(std::string_view a, std::string_view b);

} // namespace brimtal_web::bytes
