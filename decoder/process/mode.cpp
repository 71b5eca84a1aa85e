/*
 * Picks the run mode from the first two arguments after the program name. A page count must pass a
 * strict decimal parser and then a range check; failing either gives the usage text, which is
 * built from the same constants the checks use.
 */
#include "decoder/process/mode.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <string_view>

namespace decoder::process {

namespace {

constexpr std::string_view STORE_PAGES = "--store-pages";
constexpr std::string_view BOOKMARKS = "--bookmarks";

// One or more ASCII digits, optionally after a single "+", within 64 bits.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text)
{
    if (text.starts_with('+')) text.remove_prefix(1);
    // Catches both an empty value and a lone "+", which would otherwise come out as 0.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying so the sum cannot wrap: with digit 6 the limit is
        // 1844674407370955160, so 1844674407370955161 is refused, while digit 5 still lets it
        // through.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

std::string usage_text()
{
    return fmt::format("usage: brimtal-decoder [{} {} to {} | {}]", STORE_PAGES, MIN_STORE_PAGES_OPTION,
        MAX_STORE_PAGES_OPTION, BOOKMARKS);
}

Mode mode(std::span<const char* const> arguments)
{
    if (arguments.size() < 2) return modes::Run {};
    const std::string_view option = arguments[1];
    if (arguments.size() < 3) {
        // Accepted only as the last argument; with anything after it, the option check below gives
        // the usage text.
        if (option == BOOKMARKS) return modes::Bookmarks {};
        return modes::Usage { usage_text() };
    }
    // Arguments after the value are not looked at.
    const std::string_view value = arguments[2];
    if (option != STORE_PAGES) return modes::Usage { usage_text() };
    const auto count = unsigned_decimal(value);
    if (!count || *count < MIN_STORE_PAGES_OPTION || *count > MAX_STORE_PAGES_OPTION)
        return modes::Usage { usage_text() };
    return modes::Run { static_cast<std::size_t>(*count) };
}

} // namespace decoder::process
