// The teletext packets of a local recording as its decoder reads them,
// for the developer console: the core reads each piece it feeds with the
// reader of the recording's format (page files as the packets a
// broadcaster would send for them), and the console lists and counts the
// packets as it does a server's.
#pragma once

#include "brimtal_formats/detect/automatic.hpp"
#include "brimtal_formats/detect/scoring.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brimtal::trusted_core {

struct ReadPackets {
    // Held behind a pointer: a reader keeps its format's buffers.
    std::unique_ptr<brimtal_formats::detect::automatic::AutoReader> reader;
    // The packets of the last piece, 42 bytes each; kept to be reused.
    std::vector<std::uint8_t> packets {};
};

// A reader for a recording of the format, from its first byte.
[[nodiscard]] ReadPackets read_packets_of(const brimtal_formats::detect::scoring::Found& format);

// The packets the piece completes (the reader keeps a partial one for the
// next piece); with `ended`, after the piece, the ones the end of the
// recording completes.
enum class Ending : std::uint8_t { Goes, Ended };
[[nodiscard]] std::span<const std::uint8_t> packets_of_piece(
    ReadPackets& reading, std::span<const std::uint8_t> piece, Ending ending);

} // namespace brimtal::trusted_core
