// Recognising a stream's format from its first bytes: a UTF-8 byte-order
// mark and a command line of a page file, the start code of a PES packet,
// the sync bytes of a transport stream, and for packet streams a score of
// how many records carry decodable Hamming 8/4 addresses under each T42
// framing and start offset and under either sliced VBI byte order.
//
// The launcher calls it to decide whether a local file is a teletext stream
// at all, so at end of input it refuses what no recorder writes: a short
// input whose only hint of a transport stream is one 0x47 byte, and input
// made only of zero bytes.
#pragma once

#include "brimtal_formats/detect.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace brimtal_formats::detect::scoring {

// Bytes detection looks at: 300 records of the longest T42 framing (45).
inline constexpr std::size_t DETECTION_BYTES = 13'500;
// Records judged per candidate framing and start offset.
inline constexpr std::size_t MAX_SCORED_RECORDS = 300;
static_assert(DETECTION_BYTES == MAX_SCORED_RECORDS * 45);

// The format is known. Skip is where the stream starts: the T42 start
// offset, the length of a byte-order mark before page-file text (3 or 0),
// 0 for the other formats.
struct Found {
    Format format = Format::T42;
    std::uint8_t variant = 0;
    std::size_t skip = 0;

    friend bool operator==(const Found&, const Found&) = default;
};

// More bytes are needed before anything can be said.
struct NeedMore {
    friend bool operator==(const NeedMore&, const NeedMore&) = default;
};

// Not a format this system reads.
struct Unknown {
    friend bool operator==(const Unknown&, const Unknown&) = default;
};

using Detection = std::variant<Found, NeedMore, Unknown>;

enum class EndOfInput : bool {
    No,  // more bytes may follow
    Yes, // these are all the bytes there are
};

// Looks at the first bytes of an input (the first DETECTION_BYTES of longer
// ones). Decisive, never NeedMore, with DETECTION_BYTES or at end of input.
// Allocates nothing.
[[nodiscard]] Detection detect(std::span<const std::uint8_t> bytes, EndOfInput end);

} // namespace brimtal_formats::detect::scoring

namespace brimtal_formats::detect {
using scoring::detect;
using scoring::Detection;
} // namespace brimtal_formats::detect
