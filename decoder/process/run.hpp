// The channel decoder's life: announce itself, build the engine, start the
// reader thread, then apply each core message (or a flashing deadline) and
// write what resulted, flushing once a turn.
#pragma once

#include "brimtal_formats/detect/scoring.hpp"
#include "protocol/error.hpp"

#include <cstddef>
#include <expected>
#include <optional>

namespace decoder::process {

using KnownFormat = std::optional<brimtal_formats::detect::scoring::Found>;

// Runs on standard input and output until the core says quit, the input
// ends, or reading or writing fails. With a known format the live stream
// is read from its first byte in that format, not detected.
[[nodiscard]] std::expected<void, protocol::error::ProtocolError> run(std::size_t store_pages,
                                                                      KnownFormat format = std::nullopt);

// The same on the given descriptors.
[[nodiscard]] std::expected<void, protocol::error::ProtocolError> run_on(std::size_t store_pages, int input_fd,
                                                                         int output_fd,
                                                                         KnownFormat format = std::nullopt);

} // namespace decoder::process
