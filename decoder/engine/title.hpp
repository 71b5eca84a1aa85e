// The title of a composed page: the first row from 1 to 23 that is mostly
// text and holds more than two letters or digits, its words joined by single
// spaces; empty when no row qualifies.
#pragma once

#include "decoder/engine/render/compose.hpp"

#include <string>

namespace decoder::engine::title {

[[nodiscard]] std::string of_page(const render::ComposedPage& page);

} // namespace decoder::engine::title
