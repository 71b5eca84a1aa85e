// Handing web addresses to the system web browser. `acceptable` is the one
// check of which addresses may leave the browser this way; `start` starts
// the desktop's opener on an argument vector (never a shell), and `wait`
// waits a while for it to end, so that an opener that finds no web browser
// is told.
//
// The opener's standard error is a file of its own (`output_file`), never
// a pipe of the caller's: the web browser it starts may inherit it and run
// on long after the caller has ended, and a pipe nobody reads any more
// would kill the browser at its next line (SIGPIPE). The file has a fixed
// size and is sealed against growth, so that what is written past its end
// fails harmlessly and costs nothing.
#pragma once

#include "brimtal_base/descriptor.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace web_opener {

// The program that opens an address in the user's web browser, found on PATH.
inline constexpr const char* SYSTEM_OPENER = "xdg-open";

struct OpenError {
    enum class Kind : std::uint8_t {
        NotAcceptable, // "not an https or http address"
        StartFailed,   // "the web browser could not be opened: {system text}"
        Failed,        // "the web browser could not be opened: {program} {how it ended}"
    };
    Kind kind = Kind::NotAcceptable;
    int system_error = 0; // errno of a failed start
    std::string ended;    // Failed: the opener and how it ended, "xdg-open exited with status 3"

    [[nodiscard]] std::string display() const;
    friend bool operator==(const OpenError&, const OpenError&) = default;
};

// True when the address begins with "https://" or "http://" (lower case) and
// holds only ASCII letters, digits and the signs # % & * + , - . / : = ? @ [ ] _ ~
[[nodiscard]] bool acceptable(std::string_view address);

// How long an opener is waited for. One still running then has started the
// web browser itself (which may run on in its place) and is taken as having
// opened the address.
inline constexpr std::chrono::milliseconds OPENER_WAIT { 10'000 };

// The size of an opener's output file: what it and everything it starts
// may write there in all.
inline constexpr std::size_t OUTPUT_BYTES = 65'536;

// A new output file for an opener: an anonymous file in memory of
// OUTPUT_BYTES, close-on-exec, sealed against growing and shrinking. A
// failure is the StartFailed error: nothing can be started without it.
[[nodiscard]] std::expected<brimtal_base::descriptor::Descriptor, OpenError> output_file();

// Starts `program` (found on PATH unless it holds a "/") with the argument
// vector {program, address}, in a process group of its own, its standard
// input and output on the null device and its standard error on `output`
// (the null device when -1). An address that is not acceptable starts
// nothing. The caller waits for the process (`wait`) and reaps it.
[[nodiscard]] std::expected<pid_t, OpenError> start(
    std::string_view address, int output = -1, const char* program = SYSTEM_OPENER);

// How a wait for an opener ended without an error: it ended successfully,
// or it still runs (the wait's limit passed, or it was given up).
enum class Waited : std::uint8_t { Ended, Running };

// Waits for a started opener at most `limit`, and no longer than `give_up`
// (when given) is open at its other end. An opener that ended unsuccessfully
// is the Failed error, naming `program` (its file name) and how it ended.
// One still running is left as it is: it is the caller's to reap.
[[nodiscard]] std::expected<Waited, OpenError> wait(
    pid_t opener, std::chrono::milliseconds limit, int give_up = -1, std::string_view program = SYSTEM_OPENER);

// What has been written to an output file from its start so far, at most
// OUTPUT_BYTES; nothing when it cannot be read.
[[nodiscard]] std::string written(int output);

} // namespace web_opener
