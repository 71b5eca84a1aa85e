// Where a link leads, and how a link target becomes one on a given channel.
#pragma once

#include "core/address/address.hpp"
#include "core/links/target.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace brimtal::links::destination {

// The longest name or description shown of a destination, in bytes: room
// for a whole address and the words around it.
inline constexpr std::size_t MAX_DESCRIPTION_BYTES = 2112;

struct PageDestination {
    std::uint16_t page = 0x100; // of the channel the tab shows
    friend bool operator==(const PageDestination&, const PageDestination&) = default;
};
struct ChannelDestination {
    address::Address address {}; // another channel, with a page when the link named one
    friend bool operator==(const ChannelDestination&, const ChannelDestination&) = default;
};
struct WebDestination {
    std::string address {}; // normalised; for the system web browser
    friend bool operator==(const WebDestination&, const WebDestination&) = default;
};

struct Destination {
    using Page = PageDestination;
    using Channel = ChannelDestination;
    using Web = WebDestination;
    std::variant<Page, Channel, Web> value {};

    // 1 page, 2 channel, 3 web: the kind of the run that shows it.
    [[nodiscard]] std::uint8_t kind() const;
    // "Page 1A0", "Page 1A0 of h.example", a channel's or a web address,
    // cleaned for showing.
    [[nodiscard]] std::string name() const;
    // The name, with where it leads when it leaves the channel.
    [[nodiscard]] std::string describe() const;
    friend bool operator==(const Destination&, const Destination&) = default;
};

// A named service of a channel, as its fetcher reported it.
struct Service {
    std::string name {};
    address::Address address {};
    friend bool operator==(const Service&, const Service&) = default;
};

// Resolves a target on the channel at `channel_address`. Links to the
// channel's own address, or to a three-digit .tti/.t42 file in its folder,
// become pages of the same channel.
[[nodiscard]] std::optional<Destination> resolve_target(
    const target::Target& target, std::span<const Service> services, const address::Address& channel_address);

} // namespace brimtal::links::destination
