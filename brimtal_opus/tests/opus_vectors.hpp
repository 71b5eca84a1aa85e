// Reads the test vectors of testdata/opus: per packet a 32-bit big-endian
// length, the encoder's final range (32-bit big-endian), then the packet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace brimtal_opus::vectors {

struct Packet {
    std::vector<std::uint8_t> bytes; // empty for a lost packet
    std::uint32_t final_range = 0;
};

inline std::filesystem::path testdata(const std::string& name)
{
    return std::filesystem::path(BRIMTAL_TESTDATA_DIR) / "opus" / name;
}

inline std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::optional<std::vector<Packet>> read_vector(const std::string& name)
{
    auto file = read_file(testdata(name));
    if (!file) return std::nullopt;
    const auto& b = *file;
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16
            | static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
    };
    std::vector<Packet> packets;
    std::size_t at = 0;
    while (at + 8 <= b.size()) {
        std::uint32_t length = be32(at);
        Packet p;
        p.final_range = be32(at + 4);
        at += 8;
        if (at + length > b.size()) break;
        p.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
            b.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        packets.push_back(std::move(p));
    }
    return packets;
}

} // namespace brimtal_opus::vectors

namespace brimtal_opus::vectors {

// A .dec file: 48 kHz mono 16-bit little-endian samples.
inline std::optional<std::vector<std::int16_t>> read_pcm(const std::string& name)
{
    auto file = read_file(testdata(name));
    if (!file) return std::nullopt;
    std::vector<std::int16_t> pcm(file->size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>((*file)[2 * i] | (*file)[2 * i + 1] << 8);
    return pcm;
}

} // namespace brimtal_opus::vectors
