// Strict parsing of http, https, ws and wss addresses into one canonical
// text held inside the value. Only a narrow, unambiguous form is accepted:
// no user names, no fragments, no numeric host forms other than the dotted
// quad, no characters a server could read two ways.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

namespace brimtal_web::url {

// The longest address text taken, and the room for its canonical text.
inline constexpr std::size_t MAX_URL_BYTES = 2048;

enum class Scheme : std::uint8_t {
    Http = 0,
    Https = 1,
    Ws = 2,
    Wss = 3,
};

struct Host {
    struct Ipv4 {
        std::array<std::uint8_t, 4> octets;
        friend bool operator==(const Ipv4&, const Ipv4&) = default;
    };
    struct Ipv6 {
        std::array<std::uint16_t, 8> groups; // groups[0] is the most significant
        friend bool operator==(const Ipv6&, const Ipv6&) = default;
    };
    struct Name {
        friend bool operator==(const Name&, const Name&) = default;
    };

    std::variant<Ipv4, Ipv6, Name> value {};

    friend bool operator==(const Host&, const Host&) = default;
};

// Why an address text was refused; the numbers are the errors' codes.
enum class UrlError : std::uint8_t {
    TooLong = 0,
    NotPrintable = 1,
    Backslash = 2,
    Fragment = 3,
    Scheme = 4,
    UserInfo = 5,
    Host = 6,
    Ipv4 = 7,
    Ipv6 = 8,
    Port = 9,
    Character = 10,
};

[[nodiscard]] const char* display(UrlError error);

struct Url {
    std::array<char, MAX_URL_BYTES> serialization_bytes {};
    std::uint16_t serialization_length = 0;
    Scheme scheme = Scheme::Http;
    Host host {};
    std::uint16_t host_start = 0;             // after "[" for an IPv6 host
    std::uint16_t host_end = 0;               // before "]" for an IPv6 host
    std::optional<std::uint16_t> port;        // 1 to 65535, when the address gives one
    std::uint16_t path_start = 0;             // the path always begins with "/"
    std::optional<std::uint16_t> query_start; // the byte after "?"

    [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view text);
    // A host field that is already canonical: no upper case, an IPv6 address without brackets.
    [[nodiscard]] static std::expected<Host, UrlError> parse_host_only(std::string_view text);

    [[nodiscard]] std::string_view serialization() const
    {
        return { serialization_bytes.data(), serialization_length };
    }
    [[nodiscard]] std::string_view path() const;
    [[nodiscard]] std::string_view host_text() const;
    // The query after "?" (possibly empty), or nothing when the address has no "?".
    [[nodiscard]] std::optional<std::string_view> query() const;
};

} // namespace brimtal_web::url
