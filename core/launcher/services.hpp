// The launcher's services for the confined core, beyond reading local
// sources: the system web browser, the cookie key, the health report and
// update state for an installer's launcher, and the updater's folder.
#pragma once

#include "confine/broker/server.hpp"
#include "core/launcher/threads.hpp"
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

// Hands addresses to the system web browser, at most one every `interval`
// whole seconds. The rate is decided at once; the opening itself is the
// opener's, which answers when the address is opened or the opener failed.
// The clock and the opener are the system's unless a test gives its own.
struct OpenWeb {
    using Clock = std::chrono::steady_clock;
    using Opener = std::function<void(std::string_view address, confine::broker::server::WebAnswer answer)>;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    Opener open;
    std::chrono::seconds interval = WEB_OPENING_INTERVAL;
    std::optional<Clock::time_point> last; // the last accepted opening

    void operator()(std::string_view address, confine::broker::server::WebAnswer answer);
};

// At most this many openers are waited for at once. A request that finds
// them all waited for gives up the wait of the oldest, which answers that
// the address was handed over (it was: the opener runs, and runs the web
// browser), and waits at most GIVE_UP_LIMIT for its place.
inline constexpr std::size_t MAX_OPENER_WAITS = 4;
inline constexpr std::chrono::milliseconds GIVE_UP_LIMIT { 1'000 };

// The openers the launcher waits for, and those still running when their
// wait ended (a web browser running in their place), which are reaped when
// they have ended, at the next request or the next wait's end. Nothing
// stops an opener or anything it started.
struct OpenerWaits;
[[nodiscard]] std::shared_ptr<OpenerWaits> opener_waits();

// The system's opener: `program` (xdg-open) started on the address by
// web_opener, its standard error a file of its own, and waited for on a
// thread of `threads` at most web_opener::OPENER_WAIT, among `waits`. When
// the wait ends, what the opener wrote (at most web_opener::OUTPUT_BYTES)
// goes to `errors` through the cleaning rule of the children's standard
// error. Everything it needs (a place among the waits, the descriptors,
// the thread) is had before the opener starts: a request that cannot be
// served starts nothing. At the launcher's end every wait is given up.
[[nodiscard]] OpenWeb::Opener system_opener(threads::Owner& threads, std::shared_ptr<OpenerWaits> waits,
    int errors, const char* program = web_opener::SYSTEM_OPENER);

// The 32-byte cookie key from the user's secret store, made there the first
// time. A store that does not answer, or stays locked, is an error, never a
// reason to make a new key. It may wait as long as the store does (a
// keyring's unlock prompt), until cancel_cookie_key is called.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> cookie_key();
// Ends a cookie_key call that waits on another thread, and every later one,
// at once with KEY_CANCELLED.
void cancel_cookie_key();
inline constexpr const char* KEY_CANCELLED = "the request to the secret store was cancelled";

// The cookie-key service: the secret store is asked on a thread of
// `threads`, so that its prompt holds neither the broker nor the core. One
// request is open at a time: another while it is open is refused at once
// with KEY_ASKED, before anything is made for it. At the launcher's end a
// request under way is cancelled (its prompt closed).
inline constexpr const char* KEY_ASKED = "the secret store is already being asked";
struct KeyAsking;
[[nodiscard]] std::function<void(confine::broker::server::KeyAnswer)> key_service(
    threads::Owner& threads, std::shared_ptr<KeyAsking> asking);
[[nodiscard]] std::shared_ptr<KeyAsking> key_asking();

// "healthy" on standard output, for an installer's launcher only.
[[nodiscard]] std::expected<void, std::string> healthy();
// The installer's state file, for an installer's launcher only.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> update_state();
// The updater's staging folder (made 0700 with its parents) and the one
// port it may reach: 443, or the proxy's given by "--proxy" and the proxy.
[[nodiscard]] std::expected<confine::broker::server::Staging, std::string> staging(
    std::span<const std::string> arguments);

// What a test may change of the services; an ordinary run keeps these.
struct ServiceLimits {
    std::chrono::seconds web_opening_interval = WEB_OPENING_INTERVAL;
};

// The services for serve, in their order, their threads `threads`'; what
// the openers write reaches `errors` cleaned.
[[nodiscard]] confine::broker::server::Services services(threads::Owner& threads, int errors,
    std::shared_ptr<KeyAsking> asking, std::shared_ptr<OpenerWaits> waits, const ServiceLimits& limits = {});

} // namespace brimtal::launcher
