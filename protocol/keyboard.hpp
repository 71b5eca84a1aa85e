// The channel between the core and the phone-keyboard relay (a program
// outside this repository), which lets a phone type through a QR code and
// a PIN.
#pragma once

#include "protocol/error.hpp"
#include "protocol/io.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol::keyboard {

using error::ProtocolError;

inline constexpr std::uint8_t MAX_QR_SIZE = 177; // modules per side of the largest QR code
inline constexpr std::size_t MAX_PIN_BYTES = 8;
inline constexpr std::uint8_t MAX_PHONE_STATE = 6;
inline constexpr std::size_t MAX_KEY_NAME_BYTES = 32;
inline constexpr std::size_t MAX_PHONE_TEXT_BYTES = 995;

enum class ToKind : std::uint8_t { Stop = 'x' };
enum class FromKind : std::uint8_t { Qr = 'p', State = 'q', Key = 'r', Text = 's' };

struct KindInfo {
    FromKind kind;
    std::string_view name;
    std::size_t min_len;
    std::size_t max_len;
};

inline constexpr std::array<KindInfo, 4> FROM_KEYBOARD_KINDS { {
    { FromKind::Qr,    "qr",    2, 1 + (MAX_QR_SIZE * MAX_QR_SIZE + 7) / 8 + 2 + MAX_PIN_BYTES },
    { FromKind::State, "state", 2, 2 },
    { FromKind::Key,   "key",   2, 1 + MAX_KEY_NAME_BYTES },
    { FromKind::Text,  "text",  0, MAX_PHONE_TEXT_BYTES },
} };

// The user has finished with the phone keyboard.
struct Stop {
    friend bool operator==(const Stop&, const Stop&) = default;
};

using ToKeyboard = std::variant<Stop>;

namespace from {

// A QR code to show, size x size modules, row after row, and perhaps a PIN.
struct Qr {
    std::uint8_t size = 1;
    std::vector<std::uint8_t> modules; // ceil(size * size / 8) bytes
    std::optional<std::string> pin;    // ASCII digits
    friend bool operator==(const Qr&, const Qr&) = default;
};

struct State {
    std::uint8_t state = 0; // 0 to 6
    std::uint8_t detail = 0;
    friend bool operator==(const State&, const State&) = default;
};

struct Key {
    bool flag = false; // passed on with the key to the interface
    std::string name;
    friend bool operator==(const Key&, const Key&) = default;
};

struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};

} // namespace from

using FromKeyboard = std::variant<from::Qr, from::State, from::Key, from::Text>;

// The bytes of modules a QR code of this size takes.
[[nodiscard]] constexpr std::size_t qr_module_bytes(std::uint8_t size)
{
    return (std::size_t { size } * size + 7) / 8;
}

[[nodiscard]] std::expected<void, ProtocolError> write_to_keyboard(io::ByteSink& sink);
[[nodiscard]] std::expected<std::optional<FromKeyboard>, ProtocolError> read_from_keyboard(io::ByteSource& source);

// What a decoded message holds on the heap beyond the value itself, counted
// as the allocator's blocks: what it costs the core while it waits to be
// handled. Allocates nothing.
[[nodiscard]] std::uint64_t held_bytes(const FromKeyboard& message);

// The relay's writer: the other end, for test peers.
[[nodiscard]] std::expected<void, ProtocolError> write_from_keyboard(io::ByteSink& sink, const FromKeyboard& message);

// True for the phone keys that may move between pages: the digits, the
// arrows and the four colour keys.
[[nodiscard]] bool navigates_pages(std::string_view key_name);

} // namespace protocol::keyboard
