// The trusted core from its first instruction to its end: the options after
// "--core", the start (stores, session, interface, first messages), the
// main loop, the shutdown and the interface's end turned into the run's
// result.
#pragma once

#include "confine/broker/client.hpp"
#include "core/session/session.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/local_source.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimtal::trusted_core {

// How long the interface has to end its output after it was told to end;
// then it is killed. A sanitizer build's interface first looks for leaks,
// which on a busy machine takes longer.
inline constexpr std::chrono::seconds INTERFACE_END_LIMIT {
#if defined(__SANITIZE_ADDRESS__)
    30
#else
    5
#endif
};

// Given by the launcher before a path it refused and the reason in its
// words: the path still gets a tab, which shows why it cannot open.
inline constexpr std::string_view REFUSED_OPTION = "--refused";

struct Options {
    std::vector<std::string> addresses {};
    std::map<std::string, std::string> refused {}; // a refused path among the addresses, and why
    std::vector<std::string> allowed_local {};
    bool no_keychain = false;
    bool input_trace = false;
    friend bool operator==(const Options&, const Options&) = default;
};

// "--allow-local" (with the next argument), "--refused" (with the next
// two), "--no-keychain" and "--input-trace" as whole arguments; everything
// else is an address.
[[nodiscard]] std::expected<Options, std::string> parse_options(std::span<const std::string> arguments);

// The lines gathered before the core exists, in order.
struct StartupLine {
    ConsoleLevel level;
    std::string text;
};
using StartupLog = std::vector<StartupLine>;

// The core's run with the arguments after "--core" and its confinement report.
[[nodiscard]] Done run(std::shared_ptr<Broker> broker, std::span<const std::string> arguments,
    std::string_view report);

// The decoders of the session's channels started, each local source's
// first piece queued and every outbox handed to its writer: what the core
// does first once it is built, so that nothing else of its start stands
// before the first page. The error text ends the run.
[[nodiscard]] Done start_first_channels(Core& core);

// Opens the home address in a new tab of the active window, else the start page.
[[nodiscard]] Done open_home(session::Session& session, std::string_view home);

// A local file through the broker, fed from its start; a refusal names the path.
[[nodiscard]] std::expected<LocalSource, std::string> read_local_source(Broker& broker, std::string_view path);

// What a tab whose file cannot open says, on standard error, in the
// console and as its notice: the path and the reason.
[[nodiscard]] std::string refusal_text(std::string_view path, std::string_view reason);

// Every parked window's number and geometry, in the session's order.
[[nodiscard]] std::vector<std::pair<std::uint32_t, std::optional<interface_types::session::WindowGeometry>>>
restored_windows(const session::Session& session);

// The interface after the core has ended: killed when the loop ended with
// an error text, or when it has not ended its output within the limit
// after being told to end; then waited for. The run's result.
[[nodiscard]] Done end_interface(const confine::broker::client::Helper& interface, EventReceiver& events,
    const std::optional<std::string>& end_reason, bool interface_ended,
    Clock::duration limit = INTERFACE_END_LIMIT);

// The run's result from the loop's end reason and the interface's exit.
[[nodiscard]] Done interface_outcome(
    const std::optional<std::string>& end_reason, const confine::broker::wire::Exit& exit);

} // namespace brimtal::trusted_core
