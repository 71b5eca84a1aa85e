// Test helper: pages as the bytes of a bare T42 stream, to feed an engine
// as a whole file.
#pragma once

#include "engine_fixture.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace decoder::testing {

struct TestPage {
    std::uint16_t page = 0x150;
    std::uint16_t subcode = 0;
    std::vector<std::string> rows; // rows 1, 2, ...
    std::string header_text = "";  // 32 header characters, the last 8 the clock
};

inline void append(std::vector<std::uint8_t>& bytes, const brimtal_core::packet::Packet& packet)
{
    bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
}

inline std::vector<std::uint8_t> t42_bytes(const std::vector<TestPage>& pages)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& page : pages) {
        append(bytes, header(page.page, page.subcode, page.header_text));
        for (std::size_t r = 0; r < page.rows.size(); ++r)
            append(bytes, row(page.page, static_cast<std::uint8_t>(r + 1), page.rows[r]));
    }
    return bytes;
}

} // namespace decoder::testing
