// The one narrow way the core's rules tell what happened: a line on
// standard error and in the developer console (at most once a second for
// a line a request can bring about again and again), a console line
// alone, a notice in the address strip or on the tabs of a channel, and a
// message about the active window's content. What it changes of the core's state
// is the console's lines and the two notices: `show_notice` sets the
// strip's notice, and `show_tab_notice` the notice kept in the records of
// the channel's tabs; a rule that tells through it reaches nothing else.
// The core implements it once; a test records what a rule told.
#pragma once

#include "core/console.hpp"
#include "core/trusted_core/refusals.hpp"
#include "protocol/interface/to_interface.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brimtal::trusted_core {

using protocol::interface::to_interface::ToInterface;
using ConsoleLevel = console::Level;
using Done = std::expected<void, std::string>;

class Telling {
public:
    // "brimtal: TEXT" on standard error, and the line in the console, for
    // the channel or for none.
    virtual void report(std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text) = 0;
    // As report, for a line of a kind that a request can bring about again
    // and again: at most one of the kind a second, those left out counted
    // (refusals.hpp).
    virtual void report_limited(
        Refusal kind, std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text)
        = 0;
    // The line in the console alone.
    virtual void log(std::optional<std::uint32_t> channel, ConsoleLevel level, std::string_view text) = 0;
    // The notice in the address strip for a while, the strip sent now.
    [[nodiscard]] virtual Done show_notice(std::string_view text) = 0;
    // Every tab that shows the channel shows the notice until it is
    // reloaded; the strip is sent when the active tab is one of them.
    [[nodiscard]] virtual Done show_tab_notice(std::uint32_t channel, std::string_view notice) = 0;
    // One message about the active window's content; the window is
    // announced first when the interface was last told another.
    [[nodiscard]] virtual Done to_window(const ToInterface& message) = 0;

protected:
    Telling() = default;
    Telling(const Telling&) = default;
    Telling& operator=(const Telling&) = default;
    ~Telling() = default;
};

// The notice routine: a warning on standard error and in the console, and
// the notice in the strip.
[[nodiscard]] inline Done notice(Telling& telling, std::string_view text)
{
    telling.report(std::nullopt, ConsoleLevel::Warning, text);
    return telling.show_notice(text);
}

// The notice routine for a refusal a request can bring about again and
// again: the warning limited to one of the kind a second, the notice in
// the strip every time.
[[nodiscard]] inline Done notice(Telling& telling, Refusal kind, std::string_view text)
{
    telling.report_limited(kind, std::nullopt, ConsoleLevel::Warning, text);
    return telling.show_notice(text);
}

} // namespace brimtal::trusted_core
