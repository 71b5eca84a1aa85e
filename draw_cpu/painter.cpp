/*
 * Measures text through a cache of layouts and paints a layout's glyphs with Cairo. text_width and
 * line_height both call layout, which looks in the map by style, then by text, and shapes only on
 * a miss; paint_layout takes such a layout and draws its runs.
 */
#include "draw_cpu/painter.hpp"

#include <bit>
#include <limits>

namespace draw_cpu {

using interface_core::canvas::Style;

StyleKey style_key(Style style)
{
    return StyleKey { std::bit_cast<std::uint32_t>(style.size), style.mono, style.bold, style.small_caps };
}

std::size_t StyleKeyHash::operator()(const StyleKey& key) const noexcept
{
    // The three flags fill the bits freed by the shift, so different keys never pack alike: size
    // 14.0 in bold gives 0x20B000002.
    const std::uint64_t packed = (std::uint64_t { key.size_bits } << 3) | (key.mono ? 4U : 0U)
        | (key.bold ? 2U : 0U) | (key.small_caps ? 1U : 0U);
    return std::hash<std::uint64_t> {}(packed * 0x9E3779B97F4A7C15ULL);
}

Painter::Painter()
    : recording(record::Recording::make(damage::DeviceBox {}))
{
}

double Painter::text_width(std::string_view text, Style style)
{
    const shaping::Layout* made = layout(*this, text, style);
    return made == nullptr ? 0.0 : static_cast<double>(made->width);
}

double Painter::line_height(Style style)
{
    // Height is measured without small capitals, so both variants of a style share one cached
    // entry.
    style.small_caps = false;
    const shaping::Layout* made = layout(*this, "X", style);
    return made == nullptr ? 0.0 : static_cast<double>(made->height);
}

const shaping::Layout* layout(Painter& painter, std::string_view text, Style style)
{
    const StyleKey key = style_key(style);
    if (const auto by_style = painter.layout_cache.find(key); by_style != painter.layout_cache.end()) {
        if (const auto found = by_style->second.find(text); found != by_style->second.end())
            return &found->second;
    }
    // Emptying must come before the insertion below, or the pointer returned would dangle.
    if (painter.layout_count >= LAYOUT_CACHE_LIMIT) {
        painter.layout_cache.clear();
        painter.layout_count = 0;
    }

    std::optional<shaping::Layout> made;
    if (style.small_caps
        && text.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        const SmallCaps capitals = small_caps(text);
        made = shaping::lay_out(painter.fonts, painter.layouts, capitals.text, style, capitals.ranges);
    } else {
        made = shaping::lay_out(painter.fonts, painter.layouts, text, style, {});
    }
    // A failure is not cached, so the next call with this text tries again.
    if (!made) return nullptr;

    // The key is the original text, not its capitals, since that is what the lookup above uses.
    auto [entry, _] = painter.layout_cache[key].emplace(std::string(text), std::move(*made));
    if (painter.layout_count != std::numeric_limits<std::size_t>::max()) ++painter.layout_count;
    return &entry->second;
}

void paint_layout(cairo_t* cairo, const shaping::Layout& layout, interface_core::geometry::Point at,
    interface_core::theme::Colour colour)
{
    // Saving keeps the shift, font and colour set here from leaking into the caller's later
    // drawing.
    cairo_save(cairo);
    cairo_translate(cairo, at.x, at.y);
    cairo_set_source_rgb(cairo, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
    for (const shaping::Run& run : layout.runs) {
        if (run.count == 0) continue;
        cairo_set_font_face(cairo, run.face->painter);
        cairo_set_font_size(cairo, run.size);
        cairo_show_glyphs(cairo, layout.glyphs.data() + run.first, static_cast<int>(run.count));
    }
    cairo_restore(cairo);
}

} // namespace draw_cpu
