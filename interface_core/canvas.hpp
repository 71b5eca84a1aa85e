// Names of page images.
#pragma once

#include <cstdint>

namespace interface_core::canvas {

// One page image: a channel number and a page number.
struct PageKey {
    std::uint32_t channel = 0;
    std::uint16_t page = 0;

    friend bool operator==(const PageKey&, const PageKey&) = default;
    friend auto operator<=>(const PageKey&, const PageKey&) = default;
};

} // namespace interface_core::canvas
