// The address field while it is edited: its text, the suggestion chosen
// among the core's answer, whether the last key deleted, and how far the
// text is scrolled.
#pragma once

#include "interface_core/editor.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace interface_core::browser::address_field {

// The address field's limit.
inline constexpr std::size_t ADDRESS_LIMIT_BYTES = 2048;

struct AddressField {
    bool editing = false;
    editor::Editor address = editor::Editor::with_limit(ADDRESS_LIMIT_BYTES);
    bool suggestion_chosen = false;
    std::size_t suggestion_index = 0;
    bool deleting = false;
    double address_scroll = 0;
    // The text last sent to be opened, until the core answers it; and the
    // core's refusal of it, shown under the field while it is corrected.
    std::optional<std::string> sent;
    std::string refusal;
};

} // namespace interface_core::browser::address_field
