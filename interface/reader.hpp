// The reader thread: every message of the core becomes an Incoming event
// posted to the main thread's loop.
#pragma once

#include "interface/incoming.hpp"
#include "interface/loop.hpp"
#include "protocol/io.hpp"

namespace brimtal_interface::reader {

// The event of one core message; none for the core's End, which ends the
// reading.
[[nodiscard]] std::optional<incoming::Incoming> convert(
    protocol::interface::to_interface::ToInterface&& message);

// Reads the source until its end, an error or End, posting each event.
// Stops as soon as a post fails (the loop has ended).
void read_from(protocol::io::ByteSource& source, loop::Proxy& proxy);

// The body of the reader thread: standard input through an 8 KiB buffer.
void read_core(loop::Proxy proxy);

} // namespace brimtal_interface::reader
