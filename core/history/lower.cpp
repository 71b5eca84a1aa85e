#include "core/history/lower.hpp"

#include <cstdint>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <vector>

namespace brimtal::history {

namespace {

// Space reused across calls, so lowering many texts allocates only while
// it grows.
struct Buffers {
    std::vector<UChar> source;
    std::vector<UChar> lowered;
};

Buffers& buffers()
{
    thread_local Buffers held;
    return held;
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Runs an ICU conversion that reports the length it needs, growing the
// buffer once when it was too small. The length written, or nothing.
template <typename Convert>
std::optional<std::int32_t> convert_into(std::vector<UChar>& buffer, Convert convert)
{
    if (buffer.empty()) buffer.resize(256);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t length = convert(buffer.data(), static_cast<std::int32_t>(buffer.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
            buffer.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        return length;
    }
    return std::nullopt;
}

} // namespace

bool is_ascii(std::string_view text)
{
    // Eight bytes at a time, then the rest.
    while (text.size() >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data(), 8);
        if ((word & 0x8080'8080'8080'8080ULL) != 0) return false;
        text.remove_prefix(8);
    }
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void lower_into(std::string& out, std::string_view text)
{
    out.clear();
    if (is_ascii(text)) {
        out.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            out[i] = ascii_lower(text[i]);
        return;
    }
    Buffers& held = buffers();
    auto source_length
        = convert_into(held.source, [text](UChar* dest, std::int32_t capacity, UErrorCode* status) {
              std::int32_t length = 0;
              u_strFromUTF8WithSub(dest, capacity, &length, text.data(),
                  static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, status);
              return length;
          });
    if (!source_length) return;
    auto lowered_length = convert_into(
        held.lowered, [&held, source_length](UChar* dest, std::int32_t capacity, UErrorCode* status) {
            return u_strToLower(dest, capacity, held.source.data(), *source_length, "", status);
        });
    if (!lowered_length) return;
    // Back to UTF-8: every UTF-16 unit takes at most three bytes.
    out.resize(static_cast<std::size_t>(*lowered_length) * 3);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, held.lowered.data(),
        *lowered_length, &status);
    out.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(length));
}

std::string lower(std::string_view text)
{
    std::string out;
    lower_into(out, text);
    return out;
}

bool ascii_lower_starts_with(std::string_view ascii, std::string_view prefix)
{
    if (prefix.size() > ascii.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(ascii[i]) != prefix[i]) return false;
    return true;
}

bool ascii_lower_contains(std::string_view ascii, std::string_view needle)
{
    if (needle.empty()) return true;
    if (needle.size() > ascii.size()) return false;
    const char first = needle.front();
    for (std::size_t at = 0; at + needle.size() <= ascii.size(); ++at)
        if (ascii_lower(ascii[at]) == first && ascii_lower_starts_with(ascii.substr(at), needle)) return true;
    return false;
}

std::string_view trim_white_space(std::string_view text)
{
    auto next = [&text](std::int32_t at, UChar32& c) {
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at,
            static_cast<std::int32_t>(text.size()), c);
        return at;
    };
    std::int32_t start = 0;
    const auto size = static_cast<std::int32_t>(text.size());
    while (start < size) {
        UChar32 c = 0;
        std::int32_t after = next(start, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = after;
    }
    std::int32_t end = size;
    while (end > start) {
        UChar32 c = 0;
        std::int32_t before = end;
        U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), start, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::optional<std::size_t> lower_prefix_end(std::string_view text, std::string_view lowered)
{
    if (lowered.size() <= text.size() && is_ascii(text.substr(0, lowered.size())) && is_ascii(lowered))
        return ascii_lower_starts_with(text, lowered) ? std::optional(lowered.size()) : std::nullopt;
    std::string scratch;
    const auto size = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < size) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, size, c);
        lower_into(scratch, text.substr(0, static_cast<std::size_t>(at)));
        if (scratch == lowered) return static_cast<std::size_t>(at);
        // A longer prefix never lowers to a shorter text.
        if (scratch.size() > lowered.size()) break;
    }
    return std::nullopt;
}

} // namespace brimtal::history
