// The phone keyboard: starting, closing and finishing the relay that lets
// a phone type through a QR code and a PIN, what the interface's phone
// panel is told, the relay's keys and texts, and its end. The same request
// routine takes the interface's two typing requests (editing the address
// and terminal input).
#pragma once

#include "core/trusted_core/core.hpp"
#include "interface_types/states.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/keyboard.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace brimtal::trusted_core {

// A closed keyboard has this long to end by itself before it is killed.
inline constexpr std::chrono::seconds KEYBOARD_GRACE { 2 };
// The phone states: keys and text pass in state 2; 6 is the end.
inline constexpr std::uint8_t PHONE_TYPING = 2;
using interface_types::states::PHONE_ENDED;
// A phone's text is passed on with at most this many bytes.
inline constexpr std::size_t PHONE_TEXT_BYTES = protocol::keyboard::MAX_PHONE_TEXT_BYTES;

// The typing model's clock: the core's milliseconds (`elapsed_ms`), cut to
// 32 bits.
[[nodiscard]] std::uint32_t typing_ms(std::uint64_t elapsed_ms);

// The interface's requests about typing and the phone keyboard.
using KeyboardRequest = std::variant<protocol::interface::to_core::ToCore::PhonePanel,
    protocol::interface::to_core::ToCore::PhoneFinish, protocol::interface::to_core::ToCore::Editing,
    protocol::interface::to_core::ToCore::TerminalInput>;

// A keyboard that cannot start is the panel's problem, told to it as
// state 6; only a failed write to the interface is an error.
[[nodiscard]] Done start_keyboard(Core& core, KeyboardRequest&& message);
// One message of the keyboard `id`; those of a closed or replaced keyboard
// are dropped. The phone's keys and texts go to the window as the typing
// model takes them (keys, or only digits and the page keys); the panel's
// state is told at the pace of the images.
[[nodiscard]] Done on_keyboard(Core& core, std::uint64_t id, protocol::keyboard::FromKeyboard&& message);
// The keyboard `id` ended, with the reason when it broke its protocol.
[[nodiscard]] Done on_keyboard_ended(
    KeyboardLink& link, Telling& telling, std::uint64_t id, const EndReason& reason);
// The phone panel's state, to the interface.
[[nodiscard]] Done send_phone(const KeyboardLink& link, Telling& telling);
// An information line for the developer console.
void log_confined(Telling& telling, std::string_view line);
// The ASCII digits of the text in order, at most `limit` of them.
[[nodiscard]] std::string keep_digits(std::string_view text, std::size_t limit);

} // namespace brimtal::trusted_core
