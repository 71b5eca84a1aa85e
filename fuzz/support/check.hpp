// What every fuzz target checks with: a failed promise prints what broke and
// aborts, so that the driver (or libFuzzer) keeps the input that did it.
// Standard error is flushed first: a target may buffer it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#define FUZZ_CHECK(condition, what)                                                                          \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "fuzz: %s:%d: %s (%s)\n", __FILE__, __LINE__, what, #condition);            \
            std::fflush(stderr);                                                                             \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// Checks that two texts are equal; prints both (their first 4000 bytes)
// when they are not.
#define FUZZ_CHECK_SAME_TEXT(left, right, what)                                                              \
    do {                                                                                                     \
        const auto& fuzz_left_owner_ = (left);                                                               \
        const auto& fuzz_right_owner_ = (right);                                                             \
        const std::string_view fuzz_left_ = fuzz_left_owner_;                                                \
        const std::string_view fuzz_right_ = fuzz_right_owner_;                                              \
        if (fuzz_left_ != fuzz_right_) {                                                                     \
            std::fprintf(stderr, "fuzz: first:\n%.*s\nfuzz: second:\n%.*s\n",                                \
                int(fuzz_left_.size() < 4000 ? fuzz_left_.size() : 4000), fuzz_left_.data(),                 \
                int(fuzz_right_.size() < 4000 ? fuzz_right_.size() : 4000), fuzz_right_.data());             \
            FUZZ_CHECK(false, what);                                                                         \
        }                                                                                                    \
    } while (false)

namespace fuzz {

// True when the bytes are well-formed UTF-8: no stray continuation bytes,
// no over-long forms, no surrogates, nothing past U+10FFFF.
[[nodiscard]] inline bool valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1FU;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0FU;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07U;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0U) != 0x80U) return false;
            code = (code << 6) | (next & 0x3FU);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Cuts an input into chunks whose lengths are drawn from the input itself,
// so that one input always gives the same cuts (1 to 97 bytes, now and then
// an empty chunk).
class Chunks {
public:
    explicit Chunks(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
        for (std::uint8_t b : bytes)
            m_state = (m_state ^ b) * 0x100000001B3ULL;
    }

    // The next chunk; done() after the last.
    [[nodiscard]] std::span<const std::uint8_t> next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::size_t wanted = (m_state >> 33) % 16 == 0 ? 0 : 1 + (m_state >> 40) % 97;
        const std::size_t length = wanted < m_bytes.size() - m_at ? wanted : m_bytes.size() - m_at;
        const auto chunk = m_bytes.subspan(m_at, length);
        m_at += length;
        return chunk;
    }
    [[nodiscard]] bool done() const { return m_at == m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    std::uint64_t m_state = 0xCBF29CE484222325ULL;
};

[[nodiscard]] inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return { reinterpret_cast<const char*>(data), size };
}

} // namespace fuzz
