// The settings page's requests: a change checked and applied, then saved,
// passed on to the parts it concerns and shown; and the page's message.
#pragma once

#include "core/trusted_core/core.hpp"
#include "protocol/interface/to_core.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>

namespace brimtal::trusted_core {

// One change of the settings page with everything that follows from it:
// the settings saved, the cookie mode, the updater, the remote control and
// the other windows' pages told, so it takes the core. The error is a
// failed write to the interface.
[[nodiscard]] Done change_setting(Core& core, const protocol::interface::to_core::SettingChange& change);

// The sound switch and volume to the sound helper, when it runs, and the
// settings page, with the message it shows, to the active window.
[[nodiscard]] Done send_settings(std::optional<ProcessHelper>& sound, Telling& telling,
    const settings::Settings& settings, const std::optional<std::string>& settings_message);

// Every window but the active one is sent the settings when next selected.
void mark_other_windows(
    std::span<const std::uint32_t> windows, std::uint32_t active, std::set<std::uint32_t>& pending);

} // namespace brimtal::trusted_core
