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
#include "core/launcher/threads.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace brimtal::launcher::error_relay {

inline constexpr std::size_t MAX_LINE_BYTES = 16'384;
// How long the relay goes on passing what is left once the launcher is
// done with its children, for a process that still holds the pipe: within
// the bound the launcher's end waits for its threads.
inline constexpr std::chrono::milliseconds DRAIN_LIMIT { 500 };
static_assert(DRAIN_LIMIT < threads::END_LIMIT);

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

// A running relay: the write end every child's standard error is a copy
// of. The launcher lets go of its own copy once it starts no more children
// (finish); asked to end by its owner, the thread passes on what is left
// until every writer has closed its copy or DRAIN_LIMIT has passed.
struct Relay {
    brimtal_base::descriptor::Descriptor write_end;
};

// Starts the thread, which passes the pipe's lines to `to`, through the
// launcher's owner of threads.
[[nodiscard]] std::expected<Relay, std::string> start(int to, threads::Owner& owner);
void finish(Relay& relay);

} // namespace brimtal::launcher::error_relay
