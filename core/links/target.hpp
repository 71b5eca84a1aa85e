// Link targets: the small, strict syntax of the texts that pages, number
// links and aliases carry. A text is a page of the same channel, a page of a
// named service of the channel, another channel's address, or a web address
// for the system web browser; any other text is no target. Pure functions.
#pragma once

#include "core/address/address.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brimtal::links::target {

// The longest target text, in bytes.
inline constexpr std::size_t MAX_TARGET_BYTES = 256;
// The longest service name, in bytes.
inline constexpr std::size_t MAX_SERVICE_NAME_BYTES = 32;
// The longest web address handed to the web browser, in bytes.
inline constexpr std::size_t MAX_WEB_ADDRESS_BYTES = 2048;

// The four forms of a target (spelled Target::Page and so on).
struct PageTarget {
    std::uint16_t page = 0x100;
    friend bool operator==(const PageTarget&, const PageTarget&) = default;
};
struct ServiceTarget {
    std::string name {};
    std::uint16_t page = 0x100;
    friend bool operator==(const ServiceTarget&, const ServiceTarget&) = default;
};
struct AddressTarget {
    address::Address address {};
    friend bool operator==(const AddressTarget&, const AddressTarget&) = default;
};
struct WebTarget {
    std::string address {}; // normalised; passes web_opener::acceptable
    friend bool operator==(const WebTarget&, const WebTarget&) = default;
};

struct Target {
    using Page = PageTarget;
    using Service = ServiceTarget;
    using Address = AddressTarget;
    using Web = WebTarget;
    std::variant<Page, Service, Address, Web> value {};
    friend bool operator==(const Target&, const Target&) = default;
};

struct Scheme {
    std::string_view scheme {}; // "http" or "https"
    std::string_view rest {};   // the text after the first "://"
    friend bool operator==(const Scheme&, const Scheme&) = default;
};

[[nodiscard]] std::optional<Target> parse_target(std::string_view text);
// The text after "web:" checked and normalised for the web browser.
[[nodiscard]] std::optional<std::string> web_address(std::string_view text);
// The scheme (http or https in any case, given in lower case) and the text
// after the first "://". The rest views `text`.
[[nodiscard]] std::optional<Scheme> split_scheme(std::string_view text);
// A web channel's address: an http or https text that parses as an address.
[[nodiscard]] std::optional<address::Address> address_target(std::string_view text);

// The pieces of the syntax.
[[nodiscard]] std::optional<std::uint16_t> page_text(std::string_view text);
[[nodiscard]] bool subcode_text(std::string_view text);
[[nodiscard]] bool service_name(std::string_view text);

} // namespace brimtal::links::target
