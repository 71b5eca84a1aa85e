/*
 * Turns IP address text into arrays of octets or 16-bit groups and back again. The parsers walk a
 * string_view part by part and give nullopt at the first broken rule. An IPv6 text with "::" is
 * read as two separate halves by one group reader, which passes a dotted tail to the IPv4 parser.
 * Each public writer notes the length of the output, runs a helper that may stop midway, and cuts
 * the output back on failure, so a failed write leaves no partial address behind.
 */
#include "brimtal_web/ip.hpp"

#include "brimtal_base/try.hpp"

namespace brimtal_web::ip {

using bytes::is_ascii_digit;
using bytes::is_hex_digit;

std::optional<Octets> parse_dotted_quad(std::string_view text)
{
    Octets octets {};
    std::size_t part = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view digits
            = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        // The test of part comes before the store below, so a fifth part in "1.2.3.4.5" never
        // indexes past the array. Three digits at most keep value at 999 or less, so it cannot
        // overflow.
        if (part == 4 || digits.empty() || digits.size() > 3) return std::nullopt;
        if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
        unsigned value = 0;
        for (const char c : digits) {
            if (!is_ascii_digit(c)) return std::nullopt;
            value = value * 10 + unsigned(c - '0');
        }
        if (value > 255) return std::nullopt;
        octets[part++] = std::uint8_t(value);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Too few parts end the loop normally: "1.2.3" arrives here with part at 3.
    if (part != 4) return std::nullopt;
    return octets;
}

namespace {

// The caller must have checked is_hex_digit first. 'F' is lowered to 'f' and gives 5 + 10 = 15.
unsigned hex_value(char c)
{
    if (is_ascii_digit(c)) return unsigned(c - '0');
    return unsigned(bytes::ascii_lower(c) - 'a' + 10);
}

// Reads the ":"-separated groups of `text` into `out` from index 0; the
// last group may be a dotted quad when `ipv4_tail` allows. An empty text
// holds no groups. Gives the number of groups or nothing.
std::optional<std::size_t> parse_groups(std::string_view text, bool ipv4_tail, Groups& out)
{
    // Zero groups is a valid answer because either side of "::" may be empty. Without a "::"
    // parse_ipv6 refuses it, as it needs all eight.
    if (text.empty()) return 0;
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        const bool last = colon == std::string_view::npos;
        const std::string_view group = text.substr(start, last ? text.npos : colon - start);
        if (last && ipv4_tail && group.find('.') != std::string_view::npos) {
            const auto quad = parse_dotted_quad(group);
            // A quad fills two groups, so with seven already read there is no room for it.
            if (!quad || count + 2 > out.size()) return std::nullopt;
            out[count++] = std::uint16_t((*quad)[0] << 8 | (*quad)[1]);
            out[count++] = std::uint16_t((*quad)[2] << 8 | (*quad)[3]);
            return count;
        }
        // An empty group means a stray colon, as at the end of "1:2:". The count is tested before
        // the store, so a ninth group is refused and not written.
        if (group.empty() || group.size() > 4 || count == out.size()) return std::nullopt;
        unsigned value = 0;
        for (const char c : group) {
            if (!is_hex_digit(c)) return std::nullopt;
            value = value << 4 | hex_value(c);
        }
        out[count++] = std::uint16_t(value);
        if (last) return count;
        start = colon + 1;
    }
}

} // namespace

std::optional<Groups> parse_ipv6(std::string_view text)
{
    const std::size_t gap = text.find("::");
    Groups groups {};
    if (gap == std::string_view::npos) {
        const auto count = parse_groups(text, true, groups);
        if (!count || *count != groups.size()) return std::nullopt;
        return groups;
    }
    Groups head {};
    Groups tail {};
    const auto head_count = parse_groups(text.substr(0, gap), false, head);
    // A second "::" needs no test of its own: in "1::2::3" the tail is "2::3", whose empty group
    // is refused.
    const auto tail_count = parse_groups(text.substr(gap + 2), true, tail);
    // At most seven written groups, so that "::" stands for at least one.
    if (!head_count || !tail_count || *head_count + *tail_count > groups.size() - 1) return std::nullopt;
    for (std::size_t i = 0; i < *head_count; ++i)
        groups[i] = head[i];
    // The tail is aligned to the end. In "1::2:3" two tail groups land at 6 and 7, and indexes 1
    // to 5 keep their initial zeros.
    for (std::size_t i = 0; i < *tail_count; ++i)
        groups[groups.size() - *tail_count + i] = tail[i];
    return groups;
}

namespace {

std::expected<void, bytes::WriteError> write_ipv4_parts(bytes::Writer& out, const Octets& octets)
{
    TRY(out.decimal(octets[0]));
    for (std::size_t i = 1; i < octets.size(); ++i) {
        TRY(out.byte('.'));
        TRY(out.decimal(octets[i]));
    }
    return {};
}

} // namespace

std::expected<void, bytes::WriteError> write_ipv4(bytes::Writer& out, const Octets& octets)
{
    const std::size_t mark = out.len;
    auto written = write_ipv4_parts(out, octets);
    if (!written) out.truncate(mark);
    return written;
}

namespace {

std::expected<void, bytes::WriteError> write_hex_group(bytes::Writer& out, std::uint16_t group)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    char text[4];
    std::size_t length = 0;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned nibble = (group >> shift) & 0xF;
        // Leading zero digits are skipped, but the last digit is written in any case, so 0x00A0
        // gives "a0" and 0 gives "0".
        if (nibble != 0 || started || shift == 0) {
            text[length++] = DIGITS[nibble];
            started = true;
        }
    }
    return out.put(std::string_view(text, length));
}

std::expected<void, bytes::WriteError> write_ipv6_parts(bytes::Writer& out, const Groups& groups)
{
    const bool ipv4_mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0
        && groups[4] == 0 && groups[5] == 0xFFFF;
    if (ipv4_mapped) {
        TRY(out.put("::ffff:"));
        return write_ipv4(out,
            { std::uint8_t(groups[6] >> 8), std::uint8_t(groups[6]), std::uint8_t(groups[7] >> 8),
                std::uint8_t(groups[7]) });
    }

    // The longest run of at least two zero groups; the first of equal runs.
    std::size_t best_start = groups.size();
    // Starting from a length of 1 keeps a lone zero group from being shortened. If no longer run
    // turns up, best_start stays at 8, which the writing loop never reaches.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < groups.size();) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < groups.size() && groups[end] == 0)
            ++end;
        if (end - i > best_length) {
            best_start = i;
            best_length = end - i;
        }
        i = end;
    }

    for (std::size_t i = 0; i < groups.size();) {
        if (i == best_start) {
            TRY(out.put("::"));
            i += best_length;
            continue;
        }
        // The "::" already holds the colon on both of its sides, so the group right after the run
        // gets none. 1:0:0:2:0:0:0:3 has its longest run at index 4 and is written as
        // "1:0:0:2::3".
        if (i != 0 && i != best_start + best_length) TRY(out.byte(':'));
        TRY(write_hex_group(out, groups[i]));
        ++i;
    }
    return {};
}

} // namespace

std::expected<void, bytes::WriteError> write_ipv6(bytes::Writer& out, const Groups& groups)
{
    // write_ipv4 cuts back only to its own start, so the "::ffff:" before it has to be removed
    // here.
    const std::size_t mark = out.len;
    auto written = write_ipv6_parts(out, groups);
    if (!written) out.truncate(mark);
    return written;
}

} // namespace brimtal_web::ip
