// The packets of a CELT recording in the test data, for the tests and the
// benchmarks that carry Opus sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace opus_packets_testing {

// The 150 packets of 160 bytes of opus/celt-fb-64k-cbr.bit, whose packets
// each follow their length and final range (four big-endian bytes each).
inline std::vector<std::vector<std::uint8_t>> opus_packets()
{
    using Bytes = std::vector<std::uint8_t>;
    std::ifstream in(std::string(BRIMTAL_TESTDATA_DIR) + "/opus/celt-fb-64k-cbr.bit", std::ios::binary);
    const Bytes file { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at + 8 <= file.size();) {
        const std::size_t n
            = static_cast<std::size_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        if (at + 8 + n > file.size()) break;
        packets.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
            file.begin() + static_cast<std::ptrdiff_t>(at + 8 + n));
        at += 8 + n;
    }
    return packets;
}

} // namespace opus_packets_testing
