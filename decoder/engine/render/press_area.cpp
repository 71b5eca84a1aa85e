#include "decoder/engine/render/rendered.hpp"

namespace decoder::engine::render {

namespace {
// Moves a colour index to the other colour table of its pair (0 with 1, 2 with 3).
constexpr std::uint8_t OTHER_TABLE = 0x08;
} // namespace

void press_area(ComposedPage& page, Rectangle area, bool pressed)
{
    if (area.width == 0 || area.height == 0)
        return;
    for (std::size_t row = area.row; row < std::size_t {area.row} + area.height && row < PAGE_ROWS; ++row) {
        for (std::size_t column = area.column; column < std::size_t {area.column} + area.width && column < PAGE_COLUMNS;
             ++column) {
            Cell& cell = page.cells[row][column];
            cell.foreground ^= OTHER_TABLE;
            cell.background ^= OTHER_TABLE;
            if (pressed)
                cell.attributes ^= brimtal_core::render::cell_attr::INVERTED;
        }
    }
}

} // namespace decoder::engine::render
