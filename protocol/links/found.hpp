// The link spans that a decoder found on a rendered page, as the decoder's
// link message carries them to the core.
#pragma once

#include <cstdint>
#include <string>

namespace protocol::links::found {

// One declared link span trimmed to the cells that the page really shows.
struct Candidate {
    std::string target;             // the span's target text
    bool double_height = false;     // the first visible cell is an upper half
    bool light_background = false;  // its background is light: mark the link in a dark colour
    std::uint8_t row = 0;           // 0 to 24
    std::uint8_t column = 0;        // of the first visible cell, 0 to 39
    std::uint8_t width = 0;         // cells, 1 to 40

    friend bool operator==(const Candidate&, const Candidate&) = default;
};

} // namespace protocol::links::found
