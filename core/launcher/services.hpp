// The launcher's services for the confined core, beyond reading local
// sources: the system web browser, the cookie key, the health report and
// update state for an installer's launcher, and the updater's folder.
#pragma once

#include "confine/broker/server.hpp"
#include "web_opener/web_opener.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::launcher {

// The state file an installer's launcher writes is read up to this size.
inline constexpr std::size_t MAX_STATE_BYTES = 2'048;
// Web pages open at most once in this many whole seconds.
inline constexpr std::chrono::seconds WEB_OPENING_INTERVAL { 2 };
// The updater's port without a proxy.
inline constexpr std::uint16_t UPDATE_PORT = 443;

// Hands addresses to the system web browser, at most one every two whole
// seconds. The clock and the opener are the system's unless a test gives
// its own.
struct OpenWeb {
    using Clock = std::chrono::steady_clock;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::function<std::expected<void, web_opener::OpenError>(std::string_view)> open
        = [](std::string_view address) { return web_opener::open(address); };
    std::optional<Clock::time_point> last; // the last accepted opening

    [[nodiscard]] std::expected<void, std::string> operator()(std::string_view address);
};

// The 32-byte cookie key from the user's secret store, made there the first
// time. A store that does not answer, or stays locked, is an error, never a
// reason to make a new key.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> cookie_key();

// "healthy" on standard output, for an installer's launcher only.
[[nodiscard]] std::expected<void, std::string> healthy();
// The installer's state file, for an installer's launcher only.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> update_state();
// The updater's staging folder (made 0700 with its parents) and the one
// port it may reach: 443, or the proxy's given by "--proxy" and the proxy.
[[nodiscard]] std::expected<confine::broker::server::Staging, std::string> staging(
    std::span<const std::string> arguments);

// The services for serve, in their order.
[[nodiscard]] confine::broker::server::Services services();

} // namespace brimtal::launcher
