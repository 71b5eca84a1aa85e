// The children's standard error on its way to the launcher's own: every
// child (the core and each helper) writes into one pipe, and a thread of
// the launcher passes what comes out on a line at a time, each line put
// through the one cleaning rule of shown text, so that no child reaches
// the user's terminal with a control sequence (a window title, a clipboard
// write, a cleared screen). A line is at most MAX_LINE_BYTES long; a
// longer one is passed on in pieces of that size, so a child that writes
// without end costs the launcher no memory beyond a line.
#pragma once

#include "brimtal_base/descriptor.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <thread>

namespace brimtal::launcher::error_relay {

inline constexpr std::size_t MAX_LINE_BYTES = 16'384;
// How long the relay goes on passing what is left once the launcher is
// done with its children, for a process that still holds the pipe.
inline constexpr std::chrono::milliseconds DRAIN_LIMIT { 1'000 };

// The line being gathered.
struct Lines {
    std::array<char, MAX_LINE_BYTES> held {};
    std::size_t size = 0;
};

// Passes each line the bytes complete, cleaned and ended by a line feed,
// to `to`; a line that fills MAX_LINE_BYTES goes as it is, cut on a
// character boundary. What is left is kept for the next bytes.
void take(Lines& lines, std::span<const char> bytes, int to);
// Passes on what is left as a last line, when anything is.
void flush(Lines& lines, int to);

// A running relay. Ending it (finish, or its destruction) closes the
// launcher's copy of the write end and waits for the thread, which ends
// when every writer has closed its copy or DRAIN_LIMIT has passed; a thread
// held longer (in a write to a standard error nobody reads) is left behind.
struct Relay {
    brimtal_base::descriptor::Descriptor write_end; // every child's standard error
    brimtal_base::descriptor::Descriptor wake;      // tells the thread to finish
    std::thread thread;

    Relay() = default;
    Relay(Relay&&) = default;
    Relay& operator=(Relay&&) = delete;
    ~Relay();
};

// Starts the thread, which passes the pipe's lines to `to`, with every
// signal blocked (signals to the launcher go to its main thread).
[[nodiscard]] std::expected<Relay, std::string> start(int to);
void finish(Relay& relay);

} // namespace brimtal::launcher::error_relay
