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

// The reveal, hold and mix flags of a page's view.
struct ViewFlags {
    bool reveal = false;
    bool hold = false;
    bool mix = false;
    friend bool operator==(const ViewFlags&, const ViewFlags&) = default;
};

// The view last sent to a decoder. Until a view was sent for the page
// (`subcode_sent` false) the decoder shows its newest sub-page with no
// flags; once sent, `subcode` is the chosen sub-page (none: the newest).
// The flags belong to `flags_page` and count for no other page.
struct DecoderView {
    bool active = false;
    std::uint32_t channel = 0;
    std::uint16_t page = 0;
    bool subcode_sent = false;
    std::optional<std::uint16_t> subcode {};
    std::uint16_t flags_page = 0;
    ViewFlags flags {};
    friend bool operator==(const DecoderView&, const DecoderView&) = default;
};

// A sub-page chosen for a page before the page is shown: applied once,
// when the interface reports the page shown.
struct PendingView {
    std::uint32_t channel = 0;
    std::uint16_t page = 0;
    std::optional<std::uint16_t> subcode {};
    friend bool operator==(const PendingView&, const PendingView&) = default;
};

// The page the interface shows of the active tab's channel; `shown` false
// when it shows none (the channel is then the active tab's, page 0).
struct ShownPage {
    bool shown = false;
    std::uint32_t channel = 0;
    std::uint16_t page = 0;
    friend bool operator==(const ShownPage&, const ShownPage&) = default;
};

// The visible pages of the active channel and the channel last told them.
struct VisiblePages {
    std::vector<std::uint16_t> pages {};
    std::optional<std::uint32_t> told {};
    friend bool operator==(const VisiblePages&, const VisiblePages&) = default;
};

} // namespace brimtal::trusted_core
