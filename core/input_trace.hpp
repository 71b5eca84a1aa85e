// The input trace of `--input-trace`: one short line of words for every
// input message the core sends a channel's fetcher, so that a developer sees
// what a page receives. A key held down shows as one line with a growing
// count of repeats.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brimtal::input_trace {

// The longest line, in bytes.
inline constexpr std::size_t LINE_BYTES = 40;

struct Note {
    std::string line;
    std::uint64_t total = 0;
    std::uint64_t repeats = 0;

    // The repeat count as the interface message carries it.
    [[nodiscard]] std::uint32_t repeats_u32() const;
};

class InputTrace {
public:
    // Describes the encoded input message about to be written to a fetcher
    // and counts it.
    [[nodiscard]] Note note(std::span<const std::uint8_t> message);

    [[nodiscard]] const std::optional<std::string>& last() const { return m_last; }
    [[nodiscard]] std::uint64_t total() const { return m_total; }
    [[nodiscard]] std::uint64_t repeats() const { return m_repeats; }

private:
    std::optional<std::string> m_last;
    std::uint64_t m_total = 0;
    std::uint64_t m_repeats = 0;
};

// The line of one message, before counting.
[[nodiscard]] std::string describe(std::span<const std::uint8_t> message);

} // namespace brimtal::input_trace
