/*
 * Checks a picture of the browser's window against what the decoder makes of the same channel
 * bytes, and tells tests where things lie in that window. The expected page comes from feeding the
 * bytes to a decoder engine and rendering the page at several moments, which also marks the
 * flashing pixels. The places come from drawing the interface's own model at the window's size
 * onto a recording canvas and reading back the regions it noted, so they follow the layout code
 * instead of fixed numbers. compare_page brings the two together: it maps window pixels to page
 * pixels, leaves out what may rightly differ, and reports the first difference with the count.
 */
#include "core/testing/page_match.hpp"

#include "core/trusted_core/timers.hpp"
#include "decoder/engine.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/size.hpp"
#include "interface_core/testing/recording_canvas.hpp"
#include "interface_core/wall/draw.hpp"
#include "interface_types/channel.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <functional>

namespace browser_run {

namespace {

using interface_core::geometry::Rect;

// The size every rendered raster must have; picture_of refuses any other before it indexes by page
// pixel.
constexpr std::size_t PAGE_PIXELS = std::size_t { PAGE_WIDTH } * PAGE_HEIGHT;
constexpr int ROW_HEIGHT = 20;
constexpr int COLUMN_WIDTH = 12;
// A sample this close to a page pixel's border may land on either side of
// it: Cairo maps window pixels to page pixels in fixed point.
constexpr double BORDER = 0.02;

// Packs the colour as 0xRRGGBB, the form the window's shots use, so the two compare as plain
// numbers.
std::uint32_t word_of(const decoder::links::Rgb& rgb)
{
    return (std::uint32_t { rgb.red } << 16) | (std::uint32_t { rgb.green } << 8) | rgb.blue;
}

// Dimmed to a quarter, for the pixels of a difference picture that agree.
std::uint32_t dimmed(std::uint32_t p)
{
    // The mask removes the two bits that each channel's shift pushes into the channel below:
    // 0xFF8040 shifted is 0x3FE010, and masked 0x3F2010, a quarter of each channel.
    return ((p >> 2) & 0x3F3F3F);
}

// The page pixels a window pixel's centre may sample along one axis: the
// one it falls on, and its neighbour when it lies at the border of the two.
struct Samples {
    int first = 0;
    int second = 0;
};

// With BORDER at 0.02, a position of 5.5 gives pixel 5 twice, 5.01 gives 5 and 4, and 5.99 gives 5
// and 6. At the page's edges the neighbour is clamped, so both indices stay within the size.
Samples samples(double at, int size)
{
    const int whole = std::clamp(static_cast<int>(std::floor(at)), 0, size - 1);
    const double fraction = at - std::floor(at);
    Samples s { whole, whole };
    if (fraction < BORDER) s.second = std::max(whole - 1, 0);
    if (fraction > 1 - BORDER) s.second = std::min(whole + 1, size - 1);
    return s;
}

// The browser's model, apart from the harness's Browser, the running program.
using Model = interface_core::browser::Browser;

// A fresh browser, made what the caller looks for by `set_up`, drawn in a
// window of this size: its regions and overlays lie where the window's do.
Model drawn(int width, int height, const std::function<void(Model&)>& set_up = {})
{
    // set_up runs before the drawing, because the regions and overlays are filled in by drawing
    // and show the state the model has then.
    Model browser = Model::create(true, 0);
    if (set_up) set_up(browser);
    interface_core::testing::RecordingCanvas canvas;
    interface_core::browser::draw::draw_browser(browser, canvas, 0, width, height);
    return browser;
}

} // namespace

namespace {

// An engine fed the channel bytes as the core feeds a local source.
decoder::engine::Engine fed_engine(std::span<const std::uint8_t> stream)
{
    // The engine is finished before it is returned, so what the last bytes left pending is in the
    // store when a page is rendered.
    auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    for (std::size_t at = 0; at < stream.size(); at += brimtal::trusted_core::FEED_PIECE_BYTES)
        (void)engine.feed(
            stream.subspan(at, std::min(brimtal::trusted_core::FEED_PIECE_BYTES, stream.size() - at)));
    (void)engine.finish();
    (void)engine.take_changed();
    return engine;
}

// Renders the page at twelve moments of one second. The first gives the colours, the links and
// whether there are sub-pages; the others only mark pixels that change. Nothing is returned if any
// of the renderings fails or has another size.
std::optional<PagePicture> picture_of(decoder::engine::Engine& engine, std::uint16_t page)
{
    PagePicture picture;
    picture.page = page;
    // Every phase of the flashing (the fast phases change every twelfth of
    // a second, the slow one at three quarters of it): pixels that differ
    // between two of them flash.
    constexpr std::uint64_t TWELFTH_US = 1'000'000 / 12 + 1;
    for (std::uint64_t phase = 0; phase < 12; ++phase) {
        auto rendered = engine.render_over(page, phase * TWELFTH_US, std::nullopt, {});
        if (!rendered || rendered->raster.size() != PAGE_PIXELS) return std::nullopt;
        // Still empty only in the first round, which fills the picture in and skips the
        // comparison.
        if (picture.pixels.empty()) {
            picture.pixels.resize(PAGE_PIXELS);
            picture.varies.assign(PAGE_PIXELS, 0);
            for (std::size_t i = 0; i < PAGE_PIXELS; ++i)
                picture.pixels[i] = word_of(rendered->palette[rendered->raster[i]]);
            picture.has_subpages = rendered->subcodes.size() > 1;
            for (const auto& link : rendered->links.candidates)
                picture.links.push_back({ link.target, link.row, link.column, link.width, link.double_height });
            continue;
        }
        // Comparing with the first phase is enough: if two phases differ from each other, at least
        // one of them differs from the first.
        for (std::size_t i = 0; i < PAGE_PIXELS; ++i)
            if (word_of(rendered->palette[rendered->raster[i]]) != picture.pixels[i]) picture.varies[i] = 1;
    }
    return picture;
}

} // namespace

std::optional<PagePicture> decoder_picture(std::span<const std::uint8_t> stream, std::uint16_t page)
{
    auto engine = fed_engine(stream);
    return picture_of(engine, page);
}

// Like decoder_picture, but the engine's link rows are emptied between the feeding and the
// rendering, so the picture is made without them.
std::optional<PagePicture> sent_picture(std::span<const std::uint8_t> stream, std::uint16_t page)
{
    auto engine = fed_engine(stream);
    engine.link_rows.clear();
    return picture_of(engine, page);
}

// The last column is included. In a picture drawn at twice the page's size, row 1 and columns 2 to
// 3 reach from 48 to 96 pixels right of the picture's corner and from 40 to 80 below it.
Rect cells_in_window(int row, int first, int last, Rect picture)
{
    const double x_scale = (picture.x1 - picture.x0) / PAGE_WIDTH;
    const double y_scale = (picture.y1 - picture.y0) / PAGE_HEIGHT;
    return Rect { picture.x0 + first * COLUMN_WIDTH * x_scale, picture.y0 + row * ROW_HEIGHT * y_scale,
        picture.x0 + (last + 1) * COLUMN_WIDTH * x_scale, picture.y0 + (row + 1) * ROW_HEIGHT * y_scale };
}

// Goes the way the window does: the layout gives the page area, the header's height comes off its
// top, and the tile is fitted into the rest. The rectangle is what draw_page_tile returns for the
// picture itself, not the tile around it.
Rect page_view_picture(int width, int height)
{
    using namespace interface_core;
    const browser::Browser browser = browser::Browser::create(true, 0);
    const Rect area = browser::draw::layout_of(browser, width, height, 0).page_area();
    const Rect wall_area { area.x0, area.y0 + wall::draw::HEADER_HEIGHT, area.x1, area.y1 };
    const Rect tile = wall::draw::page_view_rect(wall_area);
    interface_core::testing::RecordingCanvas canvas;
    return wall::draw::draw_page_tile(canvas, 0, 0x100, tile, browser::draw::BLACK);
}

// Gives whole window pixels for a click. At the page's own size, a link in row 3 from column 10, 4
// wide, has its centre 144 pixels right of the picture's corner and 70 below it. For a
// double-height link it is the middle of the upper row, still inside the link.
Pixel link_centre(const LinkCells& link, Rect picture)
{
    return {
        static_cast<int>(
            picture.x0 + (link.column + link.width / 2.0) * 12 * (picture.x1 - picture.x0) / PAGE_WIDTH),
        static_cast<int>(picture.y0 + (link.row + 0.5) * 20 * (picture.y1 - picture.y0) / PAGE_HEIGHT),
    };
}

// The places hold for a fresh browser; a window whose toolbar is laid out differently by its state
// needs a model set up the same way.
Rect step_button(int width, int height, bool forward)
{
    const Model browser = drawn(width, height);
    return forward ? browser.regions.forward : browser.regions.back;
}

Rect address_text(int width, int height)
{
    return drawn(width, height).regions.address_text;
}

Rect prompt_accept_button(int width, int height)
{
    const auto prompt = [](Model& browser) {
        using interface_core::browser::Prompt;
        // The button's place is noted only when a prompt is drawn, so one is set before the
        // drawing.
        browser.set_prompt(Prompt { .id = 1, .text = "Open https://w.example/ in your web browser?" }, 0);
    };
    return drawn(width, height, prompt).overlays.prompt_accept;
}

// Worked out from the address field: the box starts 1 pixel below it, is 30 pixels high and has
// the field's width.
Rect refusal_box(int width, int height)
{
    const Rect field = drawn(width, height).regions.address;
    return Rect { field.x0, field.y1 + 1, field.x1, field.y1 + 31 };
}

// Gives the menu's button and the place of one item in the open menu. An item the drawn menu
// doesn't have leaves its rectangle as it was made, so a caller should check it before clicking.
MenuPlaces main_menu_places(int width, int height, interface_core::browser::menu::Item item)
{
    const Model browser = drawn(width, height, [](Model& b) { b.menus.menu_open = true; });
    MenuPlaces places { browser.regions.menu, {} };
    const auto hit
        = std::ranges::find(browser.overlays.menu_items, item, &interface_core::browser::menu::Hit::item);
    if (hit != browser.overlays.menu_items.end()) places.item = hit->rect;
    return places;
}

// Draws the wall of thumbnails with the same pages at its greatest width and finds the tile of one
// page. Returns the picture's place with the part of the wall that shows, as a tile may be partly
// scrolled out; compare_page can take that part as its limit.
Placed largest_thumbnail_picture(int width, int height, std::span<const std::uint16_t> pages, std::uint16_t page)
{
    using namespace interface_core;
    const browser::Browser browser = browser::Browser::create(true, 0);
    const Rect area = browser::draw::layout_of(browser, width, height, 0).page_area();
    std::vector<browser::draw::BankEntry> entries;
    for (const std::uint16_t number : pages)
        entries.push_back({ .title = "page", .channel = 1, .page = number });
    wall::Wall wall;
    wall.max_width = size::max_width_for_window(static_cast<float>(area.x1 - area.x0 - 32));
    wall.width = wall.max_width;
    // A tween at rest makes the drawing at time 0 use the final width instead of a step on the way
    // to it.
    wall.width_tween = tween::Tween::resting(tween::EASE_OUT, wall::WIDTH_MS, wall.width);
    wall.reveal = canvas::PageKey { 1, page };
    interface_core::testing::RecordingCanvas canvas;
    (void)wall::draw::draw_wall(wall, canvas, area, entries, std::nullopt, 0);
    // The drawing notes the tiles it drew; a page that isn't among them gives an empty result.
    const auto tile = std::ranges::find(wall.drawn, canvas::PageKey { 1, page }, &wall::Drawn::key);
    if (tile == wall.drawn.end()) return {};
    // The wall's frame runs along the inside of its area.
    const Rect shown { area.x0 + 1, wall.area.y0, area.x1 - 1, area.y1 - 1 };
    return { wall::draw::draw_page_tile(canvas, 1, page, tile->rect, browser::draw::BLACK), shown };
}

Rect bar_bookmark_picture(int width, int height, std::string_view name)
{
    // The bar has this one bookmark, so the first item drawn is the one asked for, and its width
    // follows from the name.
    const Model browser = drawn(width, height, [&](Model& b) {
        interface_types::bookmarks::Bar bar;
        bar.shown = true;
        bar.entries.push_back({ .number = 1, .folder = false, .name = std::string(name), .address = {}, .path = {} });
        b.set_bar(std::move(bar));
    });
    const auto& items = browser.bookmarks_bar.bar_items;
    return items.empty() ? Rect {} : items.front().rect;
}

// Gives the place of a page's row in the list, with the page chosen. Each page named in
// with_subpages gets two sub-page rows, as these can move the rows after them. An empty rectangle
// means the number is no page or its row wasn't drawn.
Rect page_row_picture(int width, int height, std::span<const std::uint16_t> listed,
    std::span<const std::uint16_t> with_subpages, std::uint16_t page)
{
    const auto slot = interface_types::channel::page_index(page);
    if (!slot) return {};
    Model browser = drawn(width, height, [&](Model& b) {
        interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
        channel.number = 1;
        for (const std::uint16_t number : listed)
            if (const auto at = interface_types::channel::page_index(number))
                channel.slots[*at] = { "page", 2 };
        b.set_channel(std::move(channel));
        for (const std::uint16_t number : with_subpages)
            b.set_subpages(1, number, std::vector<interface_core::browser::SubpageRow>(2));
    });
    // Chosen once the list has its height, as a user chooses it in the window.
    browser.select_slot(*slot);
    interface_core::testing::RecordingCanvas canvas;
    // Drawn a second time because choosing the slot can change what the list shows; the rows read
    // below are from this drawing.
    interface_core::browser::draw::draw_browser(browser, canvas, 0, width, height);
    const auto& rows = browser.regions.page_rows;
    const auto row = std::ranges::find(rows, *slot, &interface_core::browser::regions::PageRow::slot);
    return row == rows.end() ? Rect {} : row->rect;
}

// Compares each window pixel with the page pixels it may have been sampled from, and returns the
// first that matches none, or nothing. An area that covers no whole pixel compares nothing and
// gives the same answer as a match, so the caller should make sure the rectangle isn't empty.
std::optional<Difference> compare_page(
    const Shot& shot, Rect picture, const PagePicture& page, Shot* diff, std::optional<Rect> within)
{
    const double sx = (picture.x1 - picture.x0) / PAGE_WIDTH;
    const double sy = (picture.y1 - picture.y0) / PAGE_HEIGHT;
    // The pixels the picture covers whole; its edges are blended with what lies beside it.
    const Rect seen = within ? Rect { std::max(picture.x0, within->x0), std::max(picture.y0, within->y0),
                                   std::min(picture.x1, within->x1), std::min(picture.y1, within->y1) }
                             : picture;
    // Rounded inwards, with the end excluded: a picture from 10.3 to 50.7 is compared from pixel
    // 11 to pixel 49. Both ends are also held within the shot.
    const int x0 = std::max(0, static_cast<int>(std::ceil(seen.x0)));
    const int y0 = std::max(0, static_cast<int>(std::ceil(seen.y0)));
    const int x1 = std::min(shot.width, static_cast<int>(std::floor(seen.x1)));
    const int y1 = std::min(shot.height, static_cast<int>(std::floor(seen.y1)));

    // Window pixels the window draws over the page, left out: each link's underline lies along the bottom
    // of its cells, up to 3 pixels thick over a 1-pixel halo above and
    // below, and a focus frame 2 pixels outside them.
    std::vector<std::uint8_t> drawn_over(static_cast<std::size_t>(shot.width) * shot.height, 0);
    for (const LinkCells& link : page.links) {
        const double bottom = picture.y0 + (link.row + (link.double_height ? 2 : 1)) * ROW_HEIGHT * sy;
        const double left = picture.x0 + link.column * COLUMN_WIDTH * sx;
        const double right = picture.x0 + (link.column + link.width) * COLUMN_WIDTH * sx;
        for (int y = std::max(0, static_cast<int>(bottom) - 6);
             y <= std::min(shot.height - 1, static_cast<int>(bottom) + 4); ++y)
            for (int x = std::max(0, static_cast<int>(left) - 4);
                 x <= std::min(shot.width - 1, static_cast<int>(right) + 4); ++x)
                drawn_over[static_cast<std::size_t>(y) * shot.width + x] = 1;
    }

    // The sub-page navigator, 136 by 30 pixels, 8 in from the page's top right corner.
    if (page.has_subpages) {
        // The navigator with 2 pixels to spare on each side: 8 to 38 below the top edge becomes 6
        // to 40, and 144 to 8 left of the right edge becomes 146 to 6.
        for (int y = std::max(0, static_cast<int>(picture.y0) + 6);
             y <= std::min(shot.height - 1, static_cast<int>(picture.y0) + 40); ++y)
            for (int x = std::max(0, static_cast<int>(picture.x1) - 146);
                 x <= std::min(shot.width - 1, static_cast<int>(picture.x1) - 6); ++x)
                drawn_over[static_cast<std::size_t>(y) * shot.width + x] = 1;
    }

    // The difference picture starts as the dimmed shot, so pixels that agree need no further step;
    // only those left out or wrong are painted over below.
    if (diff != nullptr) {
        *diff = shot;
        for (auto& p : diff->pixels)
            p = dimmed(p);
    }
    std::optional<Difference> first;
    std::size_t count = 0;
    for (int y = y0; y < y1; ++y) {
        const Samples v = samples((y + 0.5 - picture.y0) / sy, PAGE_HEIGHT);
        for (int x = x0; x < x1; ++x) {
            const Samples u = samples((x + 0.5 - picture.x0) / sx, PAGE_WIDTH);
            const std::size_t at = static_cast<std::size_t>(y) * shot.width + x;
            const auto page_at
                = [&](int px, int py) { return static_cast<std::size_t>(py) * PAGE_WIDTH + px; };
            // Row 0 holds the header's clock, which changes with time.
            const bool left_out = v.first < ROW_HEIGHT || v.second < ROW_HEIGHT || drawn_over[at] != 0
                || page.varies[page_at(u.first, v.first)] != 0
                || page.varies[page_at(u.second, v.second)] != 0
                || page.varies[page_at(u.first, v.second)] != 0
                || page.varies[page_at(u.second, v.first)] != 0;
            // Pixels that aren't compared are tinted blue, so the picture shows what the check did
            // not cover.
            if (left_out) {
                if (diff != nullptr) diff->pixels[at] = 0x000060 | dimmed(shot.pixels[at]);
                continue;
            }
            const std::uint32_t seen = shot.pixels[at];
            // Away from the borders all four are the same page pixel. Near one, the neighbour's
            // colour is accepted too, but never a blend of the two.
            const bool same = seen == page.pixels[page_at(u.first, v.first)]
                || seen == page.pixels[page_at(u.second, v.first)]
                || seen == page.pixels[page_at(u.first, v.second)]
                || seen == page.pixels[page_at(u.second, v.second)];
            if (same) continue;
            ++count;
            if (diff != nullptr) diff->pixels[at] = 0xFF0000;
            // The rows are scanned from the top and each from the left, so this is the topmost
            // difference. Its wanted colour is that of the pixel the centre falls on, though the
            // neighbours were tried as well.
            if (!first)
                first
                    = Difference { x, y, seen, page.pixels[page_at(u.first, v.first)], u.first, v.first, 0 };
        }
    }
    // The total is known only after the scan, so it is put into the first difference here.
    if (first) first->count = count;
    return first;
}

std::string describe(const Difference& d, std::uint16_t page)
{
    // The page number is printed in hexadecimal, the way it is written: 0x100 reads as page 100.
    return fmt::format(
        "page {:X}: {} pixels differ; the first is the window's pixel ({}, {}), #{:06X} where the "
        "decoder's page has #{:06X} at its pixel ({}, {})",
        page, d.count, d.x, d.y, d.seen, d.wanted, d.page_x, d.page_y);
}

} // namespace browser_run
