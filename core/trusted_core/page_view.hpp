// What the core remembers of the pages it shows through the decoders: the
// sub-page lists the decoders reported, the view last sent to a decoder,
// and the page list last told to a channel's decoder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brimtal::trusted_core {

// One page's sub-codes and the sub-code shown, as its decoder reported them.
struct SubpageList {
    std::vector<std::uint16_t> subcodes {};
    std::uint16_t shown = 0;
    friend bool operator==(const SubpageList&, const SubpageList&) = default;
};
// Keyed by (channel, page), ordered by channel, then page.
using SubpageLists = std::map<std::pair<std::uint32_t, std::uint16_t>, SubpageList>;

// The view last sent to a decoder.
struct DecoderView {
    bool active = false;
    std::uint32_t channel = 0;
    std::uint16_t page = 0;
    friend bool operator==(const DecoderView&, const DecoderView&) = default;
};

// The visible pages of the active channel and the channel last told them.
struct VisiblePages {
    std::vector<std::uint16_t> pages {};
    std::optional<std::uint32_t> told {};
    friend bool operator==(const VisiblePages&, const VisiblePages&) = default;
};

} // namespace brimtal::trusted_core
