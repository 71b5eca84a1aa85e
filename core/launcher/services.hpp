// The launcher's services for the confined core, beyond reading local
// sources: the system web browser, the cookie key, the health report and
// update state for an installer's launcher, and the updater's folder.
#pragma once

#include "confine/broker/server.hpp"
#include "brimtal_base/descriptor.hpp"
#include "web_opener/web_opener.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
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
// seconds. The rate is decided at once; the opening itself is the
// opener's, which answers when the address is opened or the opener failed.
// The clock and the opener are the system's unless a test gives its own.
struct OpenWeb {
    using Clock = std::chrono::steady_clock;
    using Opener = std::function<void(std::string_view address, confine::broker::server::WebAnswer answer)>;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    Opener open;
    std::optional<Clock::time_point> last; // the last accepted opening

    void operator()(std::string_view address, confine::broker::server::WebAnswer answer);
};

// The system's opener: `web_opener::open` on a thread of its own (every
// signal blocked), which waits for the opener at most OPENER_WAIT and then
// answers; the opener's standard error goes to `errors`.
[[nodiscard]] OpenWeb::Opener system_opener(std::shared_ptr<const brimtal_base::descriptor::Descriptor> errors);

// The 32-byte cookie key from the user's secret store, made there the first
// time. A store that does not answer, or stays locked, is an error, never a
// reason to make a new key. It may wait as long as the store does (a
// keyring's unlock prompt), until cancel_cookie_key is called.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> cookie_key();
// Ends a cookie_key call that waits on another thread, and every later one,
// at once with KEY_CANCELLED.
void cancel_cookie_key();
inline constexpr const char* KEY_CANCELLED = "the request to the secret store was cancelled";

// The cookie-key service: the secret store is asked on a thread of its
// own (every signal blocked), so that its prompt holds neither the broker
// nor the core; requests made while one is asked get its answer.
// stop_asking cancels a request under way (and every later one) and waits,
// at most `limit`, for its thread to end.
struct KeyAsking;
[[nodiscard]] std::function<void(confine::broker::server::KeyAnswer)> key_service(
    std::shared_ptr<KeyAsking> asking);
[[nodiscard]] std::shared_ptr<KeyAsking> key_asking();
void stop_asking(KeyAsking& asking, std::chrono::milliseconds limit);

// "healthy" on standard output, for an installer's launcher only.
[[nodiscard]] std::expected<void, std::string> healthy();
// The installer's state file, for an installer's launcher only.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> update_state();
// The updater's staging folder (made 0700 with its parents) and the one
// port it may reach: 443, or the proxy's given by "--proxy" and the proxy.
[[nodiscard]] std::expected<confine::broker::server::Staging, std::string> staging(
    std::span<const std::string> arguments);

// The services for serve, in their order; children the services start
// write their standard error to `errors`.
[[nodiscard]] confine::broker::server::Services services(int errors, std::shared_ptr<KeyAsking> asking);

} // namespace brimtal::launcher
