// The flag number of a kept cookie and the Set-Cookie text rebuilt from a
// kept cookie's line.
#pragma once

#include "brimtal_web/bytes.hpp"
#include "brimtal_web/cookie/store.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace brimtal_web::cookie::persist {

// Bits of the flag number:
inline constexpr std::uint64_t FLAG_SECURE = 1u << 0;
inline constexpr std::uint64_t FLAG_HTTP_ONLY = 1u << 1;
inline constexpr std::uint64_t FLAG_PARTITIONED = 1u << 2;
inline constexpr std::uint64_t FLAG_SET_SECURELY = 1u << 3;
inline constexpr unsigned SAME_SITE_SHIFT = 4; // bits 4 and 5: 1 Strict, 2 Lax, 3 None, 0 unset
// The largest flag number a kept line may carry.
inline constexpr std::uint64_t MAX_FLAGS = 255;

struct Flags {
    bool secure = false;
    bool http_only = false;
    bool partitioned = false;
    bool set_securely = false;
    store::SameSite same_site = store::SameSite::Unset;
};

[[nodiscard]] std::uint64_t encode_flags(const Flags& flags);

// Appends "; Secure", "; HttpOnly", "; Partitioned" and the SameSite text of
// the flags; bit 3 writes nothing. Writes nothing and fails when it does not fit.
[[nodiscard]] std::expected<void, bytes::WriteError> decode_flags(std::uint64_t flags, bytes::Writer& out);

// The longest Set-Cookie text rebuilt from a kept line.
inline constexpr std::size_t MAX_HEADER_TEXT_BYTES = 4175;

// "name=value; Max-Age=N" and the flags' attributes, where N is what is
// left of the cookie's life (0 when it has passed). An empty name still
// writes its "=", so that the text is read back with an empty name.
[[nodiscard]] std::expected<void, bytes::WriteError> header_text(bytes::Writer& out, std::string_view name,
    std::string_view value, std::uint64_t expiry, std::uint64_t now, std::uint64_t flags);

} // namespace brimtal_web::cookie::persist
