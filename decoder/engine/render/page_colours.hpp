// The colour-resolution view of a composed page.
#pragma once

#include "brimtal_core/render/colours.hpp"
#include "decoder/engine/render/composed_page.hpp"
#include "decoder/engine/render/render_options.hpp"

namespace decoder::engine::render {

// Gathers the page-wide values for colour resolution once, so that the rasteriser can reuse them
// for each cell it plans.
[[nodiscard]] constexpr brimtal_core::render::colours::PageColours page_colours(const ComposedPage& page)
{
    return {.row_colours = page.row_colours, .boxed_page = page.boxed_page, .view_mode = page.view_mode};
}

// Tests bit 0 alone: 0x03 reveals concealed cells, 0x02 does not.
[[nodiscard]] constexpr brimtal_core::render::colours::Reveal reveal_of(std::uint8_t view_flags)
{
    return (view_flags & VIEW_REVEAL) != 0 ? brimtal_core::render::colours::Reveal::On
                                           : brimtal_core::render::colours::Reveal::Off;
}

} // namespace decoder::engine::render
