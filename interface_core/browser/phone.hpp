// The phone used as a keyboard: the core relays the keys typed on a phone
// that scanned a code, and its state for the panel that shows the code.
#pragma once

#include "interface_types/phone.hpp"
#include "interface_types/states.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace interface_core::browser::phone {

// The core's Phone message.
using interface_types::phone::Phone;
using interface_types::phone::QrCode;

using interface_types::states::PHONE_ENDED;

// The panel is 460 by 560 pixels, centred on the wall's area.
inline constexpr double PANEL_HALF_WIDTH = 230;
inline constexpr double PANEL_HALF_HEIGHT = 280;

// The phone keyboard: the core's last Phone message, while a phone is
// linked or being linked, and whether the panel shows.
struct PhoneKeyboard {
    std::optional<Phone> phone;
    bool phone_panel_open = false;
};

} // namespace interface_core::browser::phone

namespace interface_core::browser::phone_keys {

// The page keys of a phone key name: arrows 1 to 4, the Fastext keys 5 plus
// 256 times their number, a digit 0 (the digit is the name itself), none 255.
inline constexpr std::uint16_t ARROW_LEFT = 1;
inline constexpr std::uint16_t ARROW_RIGHT = 2;
inline constexpr std::uint16_t ARROW_UP = 3;
inline constexpr std::uint16_t ARROW_DOWN = 4;
inline constexpr std::uint16_t FASTEXT = 5;
inline constexpr std::uint16_t DIGIT = 0;
inline constexpr std::uint16_t NONE = 255;

[[nodiscard]] std::uint16_t phone_page_key(std::string_view name);

} // namespace interface_core::browser::phone_keys
