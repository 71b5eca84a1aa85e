// Handing web addresses to the system web browser. `acceptable` is the one
// check of which addresses may leave the browser this way; `open` starts the
// desktop's opener on an argument vector (never a shell) and waits a while
// for it to end, so that an opener that finds no web browser is told.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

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

// How long `open` waits for the opener to end. One still running then has
// started the web browser itself (which may run on in its place) and is
// taken as having opened the address; it is reaped whenever it ends.
inline constexpr std::chrono::milliseconds OPENER_WAIT { 10'000 };

// Starts the system opener on the address, its standard error on `errors`
// (the null device when -1), and waits for it at most `wait`: an opener
// that ends unsuccessfully is the Failed error, naming how it ended.
[[nodiscard]] std::expected<void, OpenError> open(
    std::string_view address, int errors = -1, std::chrono::milliseconds wait = OPENER_WAIT);

// The same with another program in place of the system opener (found on PATH
// unless it holds a "/"); it is given the argument vector {program, address}.
[[nodiscard]] std::expected<void, OpenError> open_with(const char* program, std::string_view address,
    int errors = -1, std::chrono::milliseconds wait = OPENER_WAIT);

} // namespace web_opener
