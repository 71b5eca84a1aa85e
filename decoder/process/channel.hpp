// The core's messages on their way from the reader thread to the main loop:
// an unbounded queue, so the reader never waits for the loop.
#pragma once

#include "protocol/decoder/to_decoder.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace decoder::process {

// The core's standard input ended cleanly.
struct EndOfInput {
    friend bool operator==(const EndOfInput&, const EndOfInput&) = default;
};

using CoreMessage = std::variant<protocol::decoder::ToDecoder, EndOfInput, protocol::error::ProtocolError>;

// What waiting on the channel gave.
struct TimedOut {};
struct Closed {};
using Received = std::variant<CoreMessage, TimedOut, Closed>;

class Channel {
public:
    // False once the receiving side has gone: the sender stops.
    bool send(CoreMessage message);
    // The sender will send nothing more.
    void close_sender();
    // The receiver has gone.
    void close_receiver();

    // The next message; with a deadline, TimedOut once it has passed (at once
    // for a deadline in the past); Closed when the sender has gone and
    // nothing is left.
    [[nodiscard]] Received receive(std::optional<std::chrono::steady_clock::time_point> deadline);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<CoreMessage> items_;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
};

// The reader thread's body: reads the core's messages from `input_fd`
// through an 8 KiB buffer and sends each into the channel, up to and
// including the end of input or the first error.
void read_messages(int input_fd, const std::shared_ptr<Channel>& channel);

// Starts the reader thread, detached; a thread that cannot start ends the
// process.
void start_reader(int input_fd, std::shared_ptr<Channel> channel);

} // namespace decoder::process
