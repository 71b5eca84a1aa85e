// The core's messages on their way from the reader thread to the main loop:
// an unbounded queue, so the reader never waits for the loop.
#pragma once

#include "brimtal_base/event_queue.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include <variant>

namespace decoder::process {

// The core's standard input ended cleanly.
struct EndOfInput {
    friend bool operator==(const EndOfInput&, const EndOfInput&) = default;
};

using CoreMessage = std::variant<protocol::decoder::ToDecoder, EndOfInput, protocol::error::ProtocolError>;

// The reader's end of the queue; the loop holds the receiver.
using CoreMessages = brimtal_base::event_queue::Sender<CoreMessage>;

// The reader thread's body: reads the core's messages from `input_fd`
// through an 8 KiB buffer and sends each into the channel, up to and
// including the end of input or the first error.
void read_messages(int input_fd, const CoreMessages& messages);

// Starts the reader thread, detached; a thread that cannot start ends the
// process.
void start_reader(int input_fd, CoreMessages messages);

} // namespace decoder::process
