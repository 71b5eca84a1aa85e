// Names of page images.
#pragma once

#include "brimtal_base/page.hpp"

namespace interface_core::canvas {

// One page image: a channel number and a page number.
using brimtal_base::page::PageKey;

} // namespace interface_core::canvas
