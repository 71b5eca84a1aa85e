// The decision of a page's links: which of the links, number links, controls
// and pointer areas a decoder reported are kept, and where each link leads.
// Report entries that break a rule are dropped one by one.
#pragma once

#include "core/links/destination.hpp"
#include "interface_core/links.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace brimtal::links {

inline constexpr std::size_t MAX_RUNS = 8;
inline constexpr std::size_t MAX_CONTROLS = 32;
inline constexpr std::size_t MAX_POINTER_AREAS = 8;

struct Run {
    interface_core::links::LinkRun run {};
    destination::Destination destination {};
    std::uint64_t since_ms = 0; // when this run with this destination first appeared
    friend bool operator==(const Run&, const Run&) = default;
};

struct NumberEntry {
    std::uint16_t page = 0x100;
    destination::Destination destination {};
    friend bool operator==(const NumberEntry&, const NumberEntry&) = default;
};

struct Decision {
    std::vector<Run> runs {}; // sorted by row, then column
    std::vector<NumberEntry> numbers {};
    std::vector<interface_core::links::Area> controls {};
    std::vector<interface_core::links::Area> pointer_areas {};
    friend bool operator==(const Decision&, const Decision&) = default;
};

// Every run gets `now_ms` as its `since_ms`; carrying it over from an older
// image is the caller's.
[[nodiscard]] Decision decide(const protocol::decoder::from::Links& report,
    std::span<const destination::Service> services, const address::Address& channel_address,
    std::uint64_t now_ms);

} // namespace brimtal::links
