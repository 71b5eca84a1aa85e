#include "brimtal_input/keys.hpp"

namespace brimtal_input::keys {

std::optional<std::string_view> name(std::uint32_t code)
{
    if (code < CODE_NAMES.size()) {
        const std::string_view slot = CODE_NAMES[code];
        if (slot.empty())
            return std::nullopt;
        return slot;
    }
    const std::uint32_t k = code - UNIDENTIFIED;
    if (k >= NAMES_FROM_128.size())
        return std::nullopt;
    return NAMES_FROM_128[k];
}

std::optional<std::uint32_t> code(std::string_view name)
{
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

} // namespace brimtal_input::keys
