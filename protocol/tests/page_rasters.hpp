// Page-like 480 x 500 rasters for the frame codec's tests and benchmark:
// a small level-1 painter (text glyphs from the Bedstead font, separated-free
// mosaics, foreground and background colours, flashing) over 25 rows of 40
// cells, fed with synthetic rows or with the rows of real TTI pages.
#pragma once

#include "protocol/frame_image.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace page_rasters {

inline constexpr std::size_t ROWS = 25;
inline constexpr std::size_t COLUMNS = 40;
inline constexpr std::size_t CELL_WIDTH_DOTS = 12;
inline constexpr std::size_t CELL_HEIGHT_DOTS = 20;
static_assert(COLUMNS * CELL_WIDTH_DOTS == protocol::frame::PAGE_WIDTH_DOTS);
static_assert(ROWS * CELL_HEIGHT_DOTS == protocol::frame::PAGE_HEIGHT_DOTS);

// The eight level-1 colours, black to white.
inline const std::vector<protocol::frame::Rgb> LEVEL1_PALETTE = {
    { 0, 0, 0 },
    { 255, 0, 0 },
    { 0, 255, 0 },
    { 255, 255, 0 },
    { 0, 0, 255 },
    { 255, 0, 255 },
    { 0, 255, 255 },
    { 255, 255, 255 },
};

using Dots = std::vector<std::uint8_t>;

// 6 x 10 glyph cells (bit 5 = left column) for U+0020 to U+007E.
using Glyph = std::array<std::uint8_t, 10>;

inline std::map<std::uint32_t, Glyph> load_glyphs(const std::string& tsv_path)
{
    std::map<std::uint32_t, Glyph> glyphs;
    std::ifstream in(tsv_path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("U+", 0) != 0) continue;
        std::vector<std::string> columns;
        std::stringstream fields(line);
        for (std::string column; std::getline(fields, column, '\t');)
            columns.push_back(column);
        std::uint32_t code = std::stoul(columns.at(0).substr(2), nullptr, 16);
        if (code > 0x7E) continue;
        Glyph glyph {};
        std::stringstream rows(columns.at(11));
        std::size_t r = 0;
        for (std::string row; std::getline(rows, row, ',') && r < glyph.size(); ++r)
            glyph[r] = static_cast<std::uint8_t>(std::stoul(row, nullptr, 16));
        glyphs[code] = glyph;
    }
    return glyphs;
}

// A blocky stand-in when the font file is not at hand: a glyph per code
// drawn from the code's bits.
inline Glyph pattern_glyph(std::uint8_t code)
{
    Glyph glyph {};
    if (code == 0x20) return glyph;
    for (std::size_t r = 1; r < 8; ++r)
        glyph[r] = static_cast<std::uint8_t>(((code * (r + 3)) ^ (code >> (r % 3))) & 0x1E);
    return glyph;
}

// One displayed cell.
struct Cell {
    std::uint8_t code = 0x20;
    std::uint8_t foreground = 7;
    std::uint8_t background = 0;
    bool mosaic = false;
    bool flashing = false;
};

using Page = std::array<std::array<Cell, COLUMNS>, ROWS>;

class Painter {
public:
    explicit Painter(std::map<std::uint32_t, Glyph> glyphs)
        : m_glyphs(std::move(glyphs))
    {
    }

    // The page's raster; flashing cells show their background in the off
    // phase.
    Dots paint(const Page& page, bool flash_on) const
    {
        Dots dots(protocol::frame::DOTS, 0);
        for (std::size_t row = 0; row < ROWS; ++row) {
            for (std::size_t column = 0; column < COLUMNS; ++column)
                paint_cell(dots, row, column, page[row][column], flash_on);
        }
        return dots;
    }

private:
    Glyph glyph(std::uint8_t code) const
    {
        auto found = m_glyphs.find(code);
        return found != m_glyphs.end() ? found->second : pattern_glyph(code);
    }

    void paint_cell(Dots& dots, std::size_t row, std::size_t column, const Cell& cell, bool flash_on) const
    {
        const bool hidden = cell.flashing && !flash_on;
        const Glyph shape = glyph(cell.code);
        for (std::size_t y = 0; y < CELL_HEIGHT_DOTS; ++y) {
            for (std::size_t x = 0; x < CELL_WIDTH_DOTS; ++x) {
                bool lit = false;
                if (cell.mosaic && (cell.code & 0x20) != 0) {
                    // Sextants: two columns by three rows; bit 6 stands for bit 5.
                    std::size_t sextant = (y < 7 ? 0 : y < 13 ? 2 : 4) + (x < 6 ? 0 : 1);
                    std::uint8_t bits
                        = static_cast<std::uint8_t>((cell.code & 0x1F) | ((cell.code & 0x40) >> 1));
                    lit = ((bits >> sextant) & 1) != 0;
                } else {
                    lit = ((shape[y / 2] >> (5 - x / 2)) & 1) != 0;
                }
                std::size_t at = (row * CELL_HEIGHT_DOTS + y) * protocol::frame::PAGE_WIDTH_DOTS
                    + column * CELL_WIDTH_DOTS + x;
                dots[at] = lit && !hidden ? cell.foreground : cell.background;
            }
        }
    }

    std::map<std::uint32_t, Glyph> m_glyphs;
};

// Applies one row of level-1 codes (spacing attributes shown as spaces).
inline void set_row(Page& page, std::size_t row, const std::string& codes)
{
    Cell state;
    for (std::size_t column = 0; column < COLUMNS; ++column) {
        std::uint8_t code = column < codes.size() ? static_cast<std::uint8_t>(codes[column]) & 0x7F : 0x20;
        Cell cell = state;
        cell.code = code < 0x20 ? 0x20 : code;
        if (code >= 0x01 && code <= 0x07) {
            state.foreground = code;
            state.mosaic = false;
        } else if (code >= 0x11 && code <= 0x17) {
            state.foreground = code - 0x10;
            state.mosaic = true;
        } else if (code == 0x08) {
            state.flashing = true;
        } else if (code == 0x09) {
            state.flashing = false;
            cell.flashing = false;
        } else if (code == 0x1C) {
            state.background = 0;
            cell.background = 0;
        } else if (code == 0x1D) {
            state.background = state.foreground;
            cell.background = state.foreground;
        }
        page[row][column] = cell;
    }
}

// The rows of the first sub-page of a TTI file ("OL,row,text", escape then
// code + 0x40 for control codes).
inline Page tti_page(const std::string& path)
{
    Page page {};
    for (std::size_t row = 0; row < ROWS; ++row)
        set_row(page, row, "");
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool seen_page = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("PN,", 0) == 0) {
            if (seen_page) break;
            seen_page = true;
        }
        if (line.rfind("OL,", 0) != 0) continue;
        std::size_t comma = line.find(',', 3);
        if (comma == std::string::npos) continue;
        std::size_t row = std::stoul(line.substr(3, comma - 3));
        if (row >= ROWS) continue;
        std::string codes;
        for (std::size_t i = comma + 1; i < line.size(); ++i) {
            auto c = static_cast<std::uint8_t>(line[i]);
            if (c == 0x1B && i + 1 < line.size())
                c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(line[++i]) - 0x40);
            codes.push_back(static_cast<char>(c & 0x7F));
        }
        set_row(page, row, codes);
    }
    return page;
}

// A synthetic page: a header with a clock, a mosaic banner, text rows in
// several colours, a third of the rows flashing (one banner row and seven
// text rows), and a Fastext row.
inline Page synthetic_page(std::uint32_t seed)
{
    std::mt19937 random(seed);
    auto text = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s.push_back(random() % 6 == 0 ? ' ' : static_cast<char>('A' + random() % 58));
        return s;
    };
    Page page {};
    set_row(page, 0, std::string(" P100 \x03") + text(20) + "\x07" + "12:34:56");
    for (std::size_t row = 1; row < 4; ++row) {
        std::string mosaic = row == 2 ? "\x14\x1D\x16\x08" : "\x14\x1D\x16";
        for (std::size_t i = 3; i < COLUMNS; ++i)
            mosaic.push_back(static_cast<char>(0x20 | (random() & 0x1F) | ((random() & 1) << 6)));
        set_row(page, row, mosaic);
    }
    for (std::size_t row = 4; row < 24; ++row) {
        std::string codes(1, static_cast<char>(1 + random() % 7));
        if (row % 3 == 1) codes += "\x08";
        codes += text(30);
        set_row(page, row, codes);
    }
    set_row(page, 24, "\x01Index \x02News  \x03Sport \x06Weather");
    return page;
}

// Every dot a random one of 32 colours.
inline Dots noise(std::uint32_t seed)
{
    std::mt19937 random(seed);
    Dots dots(protocol::frame::DOTS);
    for (auto& dot : dots)
        dot = static_cast<std::uint8_t>(random() % 32);
    return dots;
}

} // namespace page_rasters
