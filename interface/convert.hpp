// The core's messages in the browser model's own terms: each function takes
// one wire payload as the reader gave it and gives what the model's setter
// takes. Values the wire readers already checked pass unchanged.
//
// These stay conversions because the model keeps other shapes than the
// wire: the strip's certificate problem is 255 for none and 0 to 6 in the
// model (the index of its texts), 0 for none and 1 to 7 on the wire; a link
// record's flags byte becomes the run's double-height and light fields of
// the model's link index; the prompt gains the time it was set and its
// secure flag; the typing state is derived from the message's switches and
// holds echo state of its own; pointing keeps only the destination's text.
#pragma once

#include "interface_core/browser/browser.hpp"
#include "protocol/interface/to_interface.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace brimtal_interface::convert {

namespace wire = protocol::interface::to_interface;
namespace browser = interface_core::browser;

// The echo bits of a text cursor's flags that the model reads.
inline constexpr std::uint8_t CURSOR_ECHO_FLAGS = 0x03;

[[nodiscard]] browser::Strip strip(wire::ToInterface::Strip&& strip);
[[nodiscard]] interface_core::links::PageLinks page_links(wire::HyperlinkUpdate::Links&& links);
[[nodiscard]] std::optional<std::string> pointing(wire::HyperlinkUpdate::Pointing&& pointing);
[[nodiscard]] std::optional<browser::Prompt> prompt(
    wire::HyperlinkUpdate::Prompt&& prompt, std::uint64_t now_ms);
// An inactive message still names its page; the model turns typing off.
[[nodiscard]] std::optional<browser::TypingState> typing(const wire::ToInterface::Typing& typing);

} // namespace brimtal_interface::convert
