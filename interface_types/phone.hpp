// The phone keyboard's panel as the core sends it: the state the phone relay
// last reported, its detail, the code to scan and the PIN to enter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_types::phone {

// A code to scan: its side in modules, then one bit a module, row by row,
// in the relay's bit order.
struct QrCode {
    std::uint8_t size = 1;             // modules a side, 1 to 177
    std::vector<std::uint8_t> modules; // (size * size + 7) / 8 bytes
    friend bool operator==(const QrCode&, const QrCode&) = default;
};

struct Phone {
    std::uint8_t state = 0;  // below 7
    std::uint8_t detail = 0; // meaningful in state 4 only (the tries left), 0 otherwise
    std::optional<QrCode> qr;
    std::optional<std::string> pin; // at most 8 bytes
    friend bool operator==(const Phone&, const Phone&) = default;
};

} // namespace interface_types::phone
