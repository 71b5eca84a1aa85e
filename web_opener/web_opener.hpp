// Handing web addresses to the system web browser. `acceptable` is the one
// check of which addresses may leave the browser this way; `open` starts the
// desktop's opener on an argument vector (never a shell) and does not wait.
#pragma once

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
    };
    Kind kind = Kind::NotAcceptable;
    int system_error = 0; // errno of a failed start

    [[nodiscard]] std::string display() const;
    friend bool operator==(const OpenError&, const OpenError&) = default;
};

// True when the address begins with "https://" or "http://" (lower case) and
// holds only ASCII letters, digits and the signs # % & * + , - . / : = ? @ [ ] _ ~
[[nodiscard]] bool acceptable(std::string_view address);

// Starts the system opener on the address and returns once it has started.
[[nodiscard]] std::expected<void, OpenError> open(std::string_view address);

// The same with another program in place of the system opener (found on PATH
// unless it holds a "/"); it is given the argument vector {program, address}.
[[nodiscard]] std::expected<void, OpenError> open_with(const char* program, std::string_view address);

} // namespace web_opener
