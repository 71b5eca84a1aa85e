/*
 * Maps key codes to names and back over two tables that share one code range, CODE_NAMES for 0 to
 * 127 and NAMES_FROM_128 for 128 to 235.
 */
#include "brimtal_input/keys.hpp"

#include <array>

namespace brimtal_input::keys {

std::optional<std::string_view> name(std::uint32_t code)
{
    if (code < CODE_NAMES.size()) {
        const std::string_view slot = CODE_NAMES[code];
        if (slot.empty())
            return std::nullopt;
        return slot;
    }
    // The code is at least 128 here, so the subtraction cannot wrap: 129 gives 1, which is "Alt",
    // and 236 gives 108, one past the end.
    const std::uint32_t k = code - UNIDENTIFIED;
    if (k >= NAMES_FROM_128.size())
        return std::nullopt;
    return NAMES_FROM_128[k];
}

std::optional<std::uint32_t> code(std::string_view name)
{
    // Empty slots hold an empty view, so without this test an empty name would match slot 0.
    if (name.empty())
        return std::nullopt;
    for (std::uint32_t i = 0; i < CODE_NAMES.size(); ++i)
        if (CODE_NAMES[i] == name)
            return i;
    for (std::uint32_t k = 0; k < NAMES_FROM_128.size(); ++k)
        if (NAMES_FROM_128[k] == name)
            return UNIDENTIFIED + k;
    return std::nullopt;
}

bool is_modifier(std::uint32_t code)
{
    // CapsLock, ScrollLock, NumLock; ShiftLeft to MetaRight.
    if ((code >= 15 && code <= 17) || (code >= 80 && code <= 91))
        return true;
    // The other modifiers, codes 129 to 139, are matched by name and so do not depend on table
    // order.
    const auto key = name(code);
    if (!key)
        return false;
    static constexpr std::array<std::string_view, 11> MODIFIER_VALUES {
        "Alt", "AltGraph", "Control", "Fn", "FnLock", "Hyper", "Meta", "Shift", "Super", "Symbol", "SymbolLock",
    };
    for (const std::string_view value : MODIFIER_VALUES)
        if (value == *key)
            return true;
    return false;
}

} // namespace brimtal_input::keys
