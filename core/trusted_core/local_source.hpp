// The stream of a channel the core holds itself: a recording on disk as the
// broker read it, or the start page the core wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brimtal::trusted_core {

struct LocalSource {
    std::vector<std::uint8_t> bytes {};
    std::size_t position = 0; // bytes already fed to the channel's decoder
    bool end_sent = false;    // the decoder was told that the stream ended

    friend bool operator==(const LocalSource&, const LocalSource&) = default;
};

} // namespace brimtal::trusted_core
