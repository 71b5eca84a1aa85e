// Reading input messages: one item at a time, or a whole message with each
// item handed to a visitor. Nothing is copied: texts and bodies are views
// into the bytes given.
#pragma once

#include "brimtal_input/event.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace brimtal_input::event::decode {

struct Item {
    InputEvent event;
    std::size_t length_bytes = 0; // from the item's first byte to its last field

    friend bool operator==(const Item&, const Item&) = default;
};

// Decodes the item at the front of the bytes: nothing when they are empty,
// else one text run or one event with the bytes it took. Bytes after the
// item are not looked at.
[[nodiscard]] std::expected<std::optional<Item>, InputError> read(std::span<const std::uint8_t> bytes);

// Decodes a whole input message of at most 4,096 bytes, calling `visit`
// with each item in order. An item cut short by the message's end is
// `Length`. Items before a failing one have already been visited.
template <typename Visitor>
    requires std::invocable<Visitor&, const InputEvent&>
[[nodiscard]] std::expected<void, InputError> read_message(std::span<const std::uint8_t> message, Visitor&& visit)
{
    if (message.size() > MAX_MESSAGE_BYTES)
        return std::unexpected(InputError::length());
    while (!message.empty()) {
        auto item = read(message);
        if (!item) {
            if (item.error() == error::ends_early())
                return std::unexpected(InputError::length());
            return std::unexpected(item.error());
        }
        // A non-empty slice always gives an item.
        visit(static_cast<const InputEvent&>((*item)->event));
        message = message.subspan((*item)->length_bytes);
    }
    return {};
}

} // namespace brimtal_input::event::decode
