// The end-to-end tests' check of what the window shows: a page rendered by
// the decoder's own engine from the same channel bytes the core feeds a
// decoder, compared pixel by pixel with the page view of a window's picture.
#pragma once

#include "core/testing/browser_run.hpp"
#include "interface_core/browser/menu.hpp"
#include "interface_core/geometry.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace browser_run {

inline constexpr int PAGE_WIDTH = 480;
inline constexpr int PAGE_HEIGHT = 500;

// One link found on the page, in cells: the window underlines it.
struct LinkCells {
    std::string target; // what the cells name, such as a page number
    int row = 0;
    int column = 0;
    int width = 0;
    bool double_height = false;
};

// A page as a decoder draws it: 480 x 500 pixels (0x00RRGGBB), and the
// pixels that change with time (flashing) and so are not compared.
struct PagePicture {
    std::uint16_t page = 0;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> varies;
    std::vector<LinkCells> links;
    bool has_subpages = false; // the window shows its sub-page navigator over the page
};

// The page as a decoder shows it once it has been fed these channel bytes
// as the core feeds a local source (pieces of the core's size, then the
// end of the stream): acquired, composed for the default view (the newest
// sub-page) and rasterised by the decoder's engine. None when the stream
// holds no such page.
[[nodiscard]] std::optional<PagePicture> decoder_picture(
    std::span<const std::uint8_t> stream, std::uint16_t page);

// The page as the packets of the channel alone draw it: as decoder_picture,
// without the row 24 that the decoder lays over a page file's page from its
// labelled links, so that a test can check that row against the page sent.
[[nodiscard]] std::optional<PagePicture> sent_picture(std::span<const std::uint8_t> stream, std::uint16_t page);

// Where a window of this size (in pixels, at scale 1) draws the page of its
// settled page view (a zoomed page), as the interface's layout places it.
[[nodiscard]] interface_core::geometry::Rect page_view_picture(int width, int height);

// The pixel at the middle of a link's cells on a page drawn at `picture`
// (such as page_view_picture's).
struct Pixel {
    int x = 0;
    int y = 0;
};
[[nodiscard]] Pixel link_centre(const LinkCells& link, interface_core::geometry::Rect picture);

// The window pixels of the cells of one row from column `first` to column
// `last` of a page drawn at `picture` (such as page_view_picture's).
[[nodiscard]] interface_core::geometry::Rect cells_in_window(
    int row, int first, int last, interface_core::geometry::Rect picture);

// Where a window of this size (in pixels, at scale 1) draws its Back or
// Forward button.
[[nodiscard]] interface_core::geometry::Rect step_button(int width, int height, bool forward);

// Where a window of this size draws the Open button of a prompt.
[[nodiscard]] interface_core::geometry::Rect prompt_accept_button(int width, int height);

// Where a window of this size draws the text of its address field.
[[nodiscard]] interface_core::geometry::Rect address_text(int width, int height);
// The box under the address field that holds the refusal of a typed text.
[[nodiscard]] interface_core::geometry::Rect refusal_box(int width, int height);

// Where a window of this size, its bookmarks bar shown, draws the bar's
// one bookmark of that name.
[[nodiscard]] interface_core::geometry::Rect bar_bookmark_picture(int width, int height, std::string_view name);

// Where a window of this size draws its menu button, and the row of the
// main menu's item once that menu is open.
struct MenuPlaces {
    interface_core::geometry::Rect button;
    interface_core::geometry::Rect item;
};
[[nodiscard]] MenuPlaces main_menu_places(int width, int height, interface_core::browser::menu::Item item);

// Where a window of this size draws the page of a thumbnail at the wall's
// largest width, once the wall has scrolled it into view for its page
// among the pages listed (one magazine's, ascending), and the part of the
// window the wall shows.
struct Placed {
    interface_core::geometry::Rect picture;
    interface_core::geometry::Rect shown;
};
[[nodiscard]] Placed largest_thumbnail_picture(
    int width, int height, std::span<const std::uint16_t> pages, std::uint16_t page);

// Where a window of this size draws the side list's row of a page once it
// is chosen, the list scrolled to it, among the pages listed (one
// magazine's, any of which may have sub-pages: the sub-page list then
// takes the lower part of the list's room); an empty rectangle when the
// list draws no such row.
[[nodiscard]] interface_core::geometry::Rect page_row_picture(int width, int height,
    std::span<const std::uint16_t> listed, std::span<const std::uint16_t> with_subpages, std::uint16_t page);

struct Difference {
    int x = 0; // the first differing window pixel, row by row
    int y = 0;
    std::uint32_t seen = 0;
    std::uint32_t wanted = 0;
    int page_x = 0; // the page pixel it shows
    int page_y = 0;
    std::size_t count = 0; // differing pixels in all
};

// Compares the pixels of the shot that lie wholly inside `picture` (and
// inside `within`, when given) with the
// page scaled into it as the window scales it (nearest neighbour). A window
// pixel whose centre falls within 1/50 of a page pixel of a pixel border
// may show either page pixel. Not compared: row 0, whose clock changes
// with time; flashing pixels; a band about the bottom of each link's cells,
// where the window draws its underline; the sub-page navigator the window
// draws over the top right corner of a page with sub-pages. None when every compared pixel
// matches; else the first difference, and `diff` (when given) becomes a
// picture of the shot with matching pixels dimmed, differing ones red and
// those not compared blue.
[[nodiscard]] std::optional<Difference> compare_page(const Shot& shot, interface_core::geometry::Rect picture,
    const PagePicture& page, Shot* diff = nullptr,
    std::optional<interface_core::geometry::Rect> within = std::nullopt);

[[nodiscard]] std::string describe(const Difference& difference, std::uint16_t page);

} // namespace browser_run
