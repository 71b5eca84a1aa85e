// Small checks of the window's pictures that end-to-end tests of several
// areas share.
#pragma once

#include "core/testing/browser_run.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace browser_run_test {

// How many pixels of the colour the rectangle of the shot holds.
inline std::size_t pixels_of(const browser_run::Shot& shot, std::uint32_t colour, int x0, int y0, int x1, int y1)
{
    std::size_t n = 0;
    for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x)
            n += shot.at(x, y) == colour;
    return n;
}

} // namespace browser_run_test
