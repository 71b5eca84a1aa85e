#include "brimtal_web/bytes.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace brimtal_web::bytes {

std::expected<void, WriteError> Writer::put(std::string_view bytes)
{
    if (bytes.size() > remaining()) return std::unexpected(WriteError::Full);
    if (!bytes.empty()) std::memcpy(buf.data() + len, bytes.data(), bytes.size());
    len += bytes.size();
    return {};
}

std::expected<void, WriteError> Writer::byte(char value)
{
    return put(std::string_view(&value, 1));
}

std::expected<void, WriteError> Writer::decimal(std::uint64_t value)
{
    // 2^64 - 1 has 20 digits.
    std::array<char, 20> digits {};
    std::size_t start = digits.size();
    do {
        digits[--start] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return put(std::string_view(digits.data() + start, digits.size() - start));
}

void Writer::truncate(std::size_t length)
{
    len = std::min(len, length);
}

std::size_t copy_prefix(std::span<char> destination, std::string_view source)
{
    const std::size_t count = std::min(destination.size(), source.size());
    if (count != 0) std::memcpy(destination.data(), source.data(), count);
    return count;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::size_t max_digits)
{
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = std::uint64_t(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equals_ignore_case(text.substr(0, prefix.size()), prefix);
}

bool equals_ignore_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

} // namespace brimtal_web::bytes
