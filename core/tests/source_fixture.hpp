// Streams and folders for the local-source tests.
#pragma once

#include "brimtal_core/ecc.hpp"
#include "core/launcher/source.hpp"
#include "update/testing/temp_folder.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brimtal::testing {

using Bytes = std::vector<std::uint8_t>;

// A bare T42 stream of `packets` packets: rows 0 to 24 of magazine 1 with
// Hamming-coded addresses and spaces of odd parity; `fill` varies the text.
inline Bytes t42_stream(std::size_t packets, std::uint8_t fill = 'a')
{
    Bytes bytes;
    bytes.reserve(packets * 42);
    for (std::size_t i = 0; i < packets; ++i) {
        std::uint8_t row = static_cast<std::uint8_t>(i % 25);
        bytes.push_back(brimtal_core::ecc::hamming84_encode(static_cast<std::uint8_t>(1 | ((row & 1) << 3))));
        bytes.push_back(brimtal_core::ecc::hamming84_encode(static_cast<std::uint8_t>(row >> 1)));
        for (int c = 0; c < 40; ++c) {
            std::uint8_t ch = static_cast<std::uint8_t>(fill + (c % 20));
            bytes.push_back(std::popcount(ch) % 2 == 1 ? ch : static_cast<std::uint8_t>(ch | 0x80));
        }
    }
    return bytes;
}

inline Bytes bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

inline Bytes concat(std::initializer_list<const Bytes*> parts)
{
    Bytes all;
    for (const Bytes* part : parts) {
        all.insert(all.end(), part->begin(), part->end());
        all.push_back('\n');
    }
    return all;
}

inline std::string path_text(const std::filesystem::path& path)
{
    return path.string();
}

} // namespace brimtal::testing
