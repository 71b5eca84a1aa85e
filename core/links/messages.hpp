// The hyperlink messages the core sends the interface from the links model:
// a page image's links, the destination under the pointer, the prompt.
#pragma once

#include "core/links/links.hpp"
#include "interface_types/flags.hpp"
#include "protocol/interface/to_interface.hpp"

#include <optional>

namespace brimtal::links {

using interface_types::flags::RECORD_DOUBLE_HEIGHT;
using interface_types::flags::RECORD_LIGHT;

[[nodiscard]] protocol::interface::to_interface::HyperlinkUpdate links_message(
    PageKey key, const LinksUpdate& update);
// No pointing: the pointer is over no link.
[[nodiscard]] protocol::interface::to_interface::HyperlinkUpdate pointing_message(
    const std::optional<follow::Pointing>& pointing);
// No prompt: none is open any more.
[[nodiscard]] protocol::interface::to_interface::HyperlinkUpdate prompt_message(
    const std::optional<follow::Follow::Prompt>& prompt);

} // namespace brimtal::links
