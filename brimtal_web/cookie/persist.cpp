/*
 * Turns a cookie's attributes into a flag number and that number back into Set-Cookie text. Both
 * public writers go through one flag writer, so attributes come out in the same order from each.
 * The inner writers stop at the first failed write and may leave part of their text behind; the
 * public ones note the writer's length beforehand and cut back to it on failure.
 */
#include "brimtal_web/cookie/persist.hpp"

#include "brimtal_base/try.hpp"

namespace brimtal_web::cookie::persist {

using store::SameSite;

// The SameSite numbers differ from the enum's own values (Strict is 0 there, 1 here), so a cast
// cannot replace the switch. Secure with Lax gives 1 | 2 << 4 = 33.
std::uint64_t encode_flags(const Flags& flags)
{
    std::uint64_t same_site = 0;
    switch (flags.same_site) {
    case SameSite::Strict:
        same_site = 1;
        break;
    case SameSite::Lax:
        same_site = 2;
        break;
    case SameSite::None:
        same_site = 3;
        break;
    case SameSite::Unset:
        same_site = 0;
        break;
    }
    return (flags.secure ? FLAG_SECURE : 0) | (flags.http_only ? FLAG_HTTP_ONLY : 0)
        | (flags.partitioned ? FLAG_PARTITIONED : 0) | (flags.set_securely ? FLAG_SET_SECURELY : 0)
        | same_site << SAME_SITE_SHIFT;
}

namespace {

std::expected<void, bytes::WriteError> write_flags(std::uint64_t flags, bytes::Writer& out)
{
    if (flags & FLAG_SECURE) TRY(out.put("; Secure"));
    if (flags & FLAG_HTTP_ONLY) TRY(out.put("; HttpOnly"));
    if (flags & FLAG_PARTITIONED) TRY(out.put("; Partitioned"));
    switch ((flags >> SAME_SITE_SHIFT) & 0xF) {
    case 1:
        TRY(out.put("; SameSite=Strict"));
        break;
    case 2:
        TRY(out.put("; SameSite=Lax"));
        break;
    case 3:
        TRY(out.put("; SameSite=None"));
        break;
    default:
        break;
    }
    return {};
}

std::expected<void, bytes::WriteError> write_header_text(bytes::Writer& out, std::string_view name,
    std::string_view value, std::uint64_t expiry, std::uint64_t now, std::uint64_t flags)
{
    TRY(out.put(name));
    TRY(out.byte('='));
    TRY(out.put(value));
    TRY(out.put("; Max-Age="));
    // Both times are unsigned: without the test, a passed expiry would wrap to a huge lifetime.
    TRY(out.decimal(expiry > now ? expiry - now : 0));
    return write_flags(flags, out);
}

} // namespace

std::expected<void, bytes::WriteError> decode_flags(std::uint64_t flags, bytes::Writer& out)
{
    const std::size_t mark = out.len;
    auto written = write_flags(flags, out);
    if (!written) out.truncate(mark);
    return written;
}

std::expected<void, bytes::WriteError> header_text(bytes::Writer& out, std::string_view name,
    std::string_view value, std::uint64_t expiry, std::uint64_t now, std::uint64_t flags)
{
    const std::size_t mark = out.len;
    auto written = write_header_text(out, name, value, expiry, now, flags);
    if (!written) out.truncate(mark);
    return written;
}

} // namespace brimtal_web::cookie::persist
