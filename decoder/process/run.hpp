// The channel decoder's life: announce itself, build the engine, start the
// reader thread, then apply each core message (or a flashing deadline) and
// write what resulted, flushing once a turn.
#pragma once

#include "protocol/error.hpp"

#include <cstddef>
#include <expected>

namespace decoder::process {

// Runs on standard input and output until the core says quit, the input
// ends, or reading or writing fails.
[[nodiscard]] std::expected<void, protocol::error::ProtocolError> run(std::size_t store_pages);

// The same on the given descriptors.
[[nodiscard]] std::expected<void, protocol::error::ProtocolError> run_on(std::size_t store_pages, int input_fd,
                                                                         int output_fd);

} // namespace decoder::process
