// Channel addresses: web addresses, recorded streams on disk and the start
// page. `parse` is the only way an Address is made from text; it is a pure
// function, so callers show, log or skip its message as they see fit.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimtal::address {

// The longest address text, in bytes of UTF-8.
inline constexpr std::size_t MAX_ADDRESS_BYTES = 2048;
// A fragment's sub-code must be below this ("any sub-page" and above are not taken).
inline constexpr std::uint16_t ANY_SUBPAGE = 0x3F7F;

struct Address {
    std::string text {};                          // the normalised address
    std::string name {};                          // host, file name or "Brimtal"
    std::optional<std::filesystem::path> path {}; // present only for a file address
    std::optional<std::uint16_t> page {};
    std::optional<std::uint16_t> subpage {};
    bool secure = false;

    // The address without its fragment (a file address's whole text).
    [[nodiscard]] std::string_view channel_text() const;
    [[nodiscard]] bool same_channel(const Address& other) const;
    [[nodiscard]] bool is_start_page() const;
    // The address of one page of the same channel, or nothing when its
    // text would be too long. The page is not checked.
    [[nodiscard]] std::optional<Address> with_page(std::uint16_t page) const;
    // The channel's address as it is opened, naming no page.
    [[nodiscard]] Address without_page() const;

    friend bool operator==(const Address&, const Address&) = default;
};

// Why a text is not an address. `scheme` is kept only for BadScheme.
struct ParseError {
    enum class Kind : std::uint8_t {
        Empty,         // "Enter an address"
        TooLong,       // "Addresses are limited to 2048 characters"
        NotHome,       // "The only brimtal: address is brimtal:home"
        RelativePath,  // "File addresses need a full path"
        HiddenInPath,  // "Addresses cannot contain hidden characters"
        BadScheme,     // "{scheme}: addresses cannot be opened; use https or http"
        UserName,      // "Addresses with a user name cannot be opened"
        BadPort,       // "That port is not a number from 0 to 65535"
        BadHost,       // "That host name cannot be opened"
        SpaceOrHidden, // "Addresses cannot contain spaces or hidden characters"
    };
    Kind kind = Kind::Empty;
    std::string scheme {};

    [[nodiscard]] std::string display() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

[[nodiscard]] std::expected<Address, ParseError> parse(std::string_view text);

// The page and sub-code a fragment (the text after a "#") names, if any.
[[nodiscard]] std::optional<std::uint16_t> fragment_page(std::string_view fragment);
[[nodiscard]] std::optional<std::uint16_t> fragment_subpage(std::string_view fragment);

// Code points with the Unicode White_Space property, trimmed from both ends
// of a typed address.
[[nodiscard]] bool is_white_space(char32_t c);
// Control and invisible characters: the set text cleaning drops.
[[nodiscard]] bool is_hidden(char32_t c);

} // namespace brimtal::address
