/*
 * Converts palette-indexed frames into Cairo surfaces, one per page key, and works out which
 * pixels changed. set_page writes a frame into the spare surface, compares it with the picture
 * held for the key and, if they differ, stores it and grows that key's box in page_damage. The
 * surface it replaces becomes the next spare when nothing else refers to it, so steady updates of
 * a page swap two buffers instead of allocating.
 */
#include "draw_cpu/pages.hpp"

#include "brimtal_base/try.hpp"
#include "draw_cpu/painter.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace draw_cpu::pages {

namespace {

// Cairo leaves the top byte of an RGB24 word undefined, so comparisons must ignore it.
constexpr std::uint32_t RGB_MASK = 0x00FFFFFFU;

} // namespace

Surface make_surface()
{
    Surface surface { cairo_image_surface_create(CAIRO_FORMAT_RGB24, PAGE_WIDTH, PAGE_HEIGHT) };
    // words_of hands out the pixels as one unbroken run, so a stride with padding at the row ends
    // has to be refused.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS
        || cairo_image_surface_get_stride(surface.get()) != PAGE_WIDTH * 4)
        return nullptr;
    return surface;
}

std::span<std::uint32_t> words_of(cairo_surface_t* surface)
{
    // Pending Cairo drawing must reach memory first; whoever writes through the span must then
    // call cairo_surface_mark_dirty.
    cairo_surface_flush(surface);
    return { reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface)), PAGE_PIXELS };
}

damage::DeviceBox changed_box(std::span<const std::uint32_t> held, std::span<const std::uint32_t> fresh)
{
    const std::size_t count = std::min(held.size(), fresh.size());
    // The box starts inside out and grows row by row: a lone difference at word 965 lies in row 2,
    // column 5, and gives (5, 2, 6, 3).
    std::uint16_t x0 = PAGE_WIDTH;
    std::uint16_t y0 = PAGE_HEIGHT;
    std::uint16_t x1 = 0;
    std::uint16_t y1 = 0;
    for (std::size_t row_start = 0; row_start < count; row_start += PAGE_WIDTH) {
        const std::size_t row_end = std::min(row_start + PAGE_WIDTH, count);
        // Equal bytes are equal colours: most rows of a new frame are.
        if (std::memcmp(held.data() + row_start, fresh.data() + row_start,
                (row_end - row_start) * sizeof(std::uint32_t))
            == 0)
            continue;
        std::size_t first = row_start;
        while (first < row_end && ((held[first] ^ fresh[first]) & RGB_MASK) == 0)
            ++first;
        // The rows may differ only in the unused byte. Past this check a differing pixel exists,
        // which is what stops the backward scan below.
        if (first == row_end) continue;
        std::size_t last = row_end - 1;
        while (((held[last] ^ fresh[last]) & RGB_MASK) == 0)
            --last;
        const auto y = static_cast<std::uint16_t>(row_start / PAGE_WIDTH);
        x0 = std::min(x0, static_cast<std::uint16_t>(first - row_start));
        x1 = std::max(x1, static_cast<std::uint16_t>(last - row_start + 1));
        y0 = std::min(y0, y);
        y1 = static_cast<std::uint16_t>(y + 1);
    }
    if (x1 == 0) return {};
    return { x0, y0, x1, y1 };
}

} // namespace draw_cpu::pages

namespace draw_cpu {

using interface_core::canvas::PageKey;
using pages::PageError;

std::expected<void, PageError> Painter::set_page(PageKey key, std::span<const std::uint8_t> palette,
    std::uint8_t screen_index, std::span<const std::uint8_t> indices)
{
    // The checks come before the first change of state, so a refused frame leaves the held picture
    // and its damage alone.
    if (indices.size() != pages::PAGE_PIXELS) return std::unexpected(PageError::Size);
    const std::size_t colours = palette.size() / 3;
    if (screen_index >= colours) return std::unexpected(PageError::Index);
    const interface_core::theme::Colour screen_colour { palette[screen_index * 3],
        palette[screen_index * 3 + 1], palette[screen_index * 3 + 2] };

    // One maximum over the frame proves each index in range, so the conversion loop needs no check
    // per pixel.
    std::uint8_t top = 0;
    for (const std::uint8_t index : indices)
        top = std::max(top, index);
    if (top >= colours) return std::unexpected(PageError::Index);

    // Indices are bytes, so 256 entries suffice and further palette colours are unreachable. The
    // triple 255, 128, 0 becomes 0x00FF8000.
    std::array<std::uint32_t, 256> words {};
    for (std::size_t i = 0; i < colours && i < words.size(); ++i)
        words[i] = (std::uint32_t { palette[i * 3] } << 16) | (std::uint32_t { palette[i * 3 + 1] } << 8)
            | palette[i * 3 + 2];

    if (!spare_page) spare_page = pages::make_surface();
    // Cairo fails to make a surface only when memory runs out, where
    // operator new would end the program too.
    BRIMTAL_ASSERT(spare_page);
    const std::span<std::uint32_t> fresh = pages::words_of(spare_page.get());
    for (std::size_t i = 0; i < pages::PAGE_PIXELS; ++i)
        fresh[i] = words[indices[i]];

    const auto held = pages.find(key);
    if (held != pages.end() && held->second.screen != screen_colour) {
        page_damage[key] = pages::PAGE_BOX; // a new screen colour: the whole page
    } else {
        const damage::DeviceBox changed = held == pages.end()
            ? pages::PAGE_BOX
            : pages::changed_box(pages::words_of(held->second.pixels.get()), fresh);
        if (changed.empty()) return {}; // the same picture: keep it and its id
        const auto [pending, first] = page_damage.try_emplace(key, changed);
        // An earlier box may still be waiting for the key; the union covers both changes.
        if (!first) pending->second = damage::unite(pending->second, changed);
    }

    cairo_surface_mark_dirty(spare_page.get());
    pages::PageImage image;
    image.paint = pages::Pattern { cairo_pattern_create_for_surface(spare_page.get()) };
    cairo_pattern_set_filter(image.paint.get(), CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(image.paint.get(), CAIRO_EXTEND_PAD);
    image.pixels = std::move(spare_page);
    image.id = next_image++;
    image.screen = screen_colour;

    if (held == pages.end()) {
        pages.emplace(key, std::move(image));
        return {};
    }
    // The replaced picture's pixels serve the next picture once nothing else holds them.
    pages::PageImage old = std::exchange(held->second, std::move(image));
    // The pattern holds its own reference to the surface. Unless it goes first, the count below
    // could not be 1 and the surface would not be reused.
    old.paint.reset();
    if (cairo_surface_get_reference_count(old.pixels.get()) == 1) spare_page = std::move(old.pixels);
    return {};
}

void Painter::prune(std::span<const PageKey> keep)
{
    std::erase_if(pages,
        [&](const auto& entry) { return std::find(keep.begin(), keep.end(), entry.first) == keep.end(); });
}

} // namespace draw_cpu
