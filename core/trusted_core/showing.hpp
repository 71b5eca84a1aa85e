// Bringing the interface up to date about the active tab (its strip, the
// tab row, its channel and its pages), changing the tab strip, the tabs'
// mutes, and the questions asked after every request: which tabs have a
// visit to record, and whether a private tab is left.
#pragma once

#include "core/trusted_core/core.hpp"
#include "protocol/interface/to_core.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brimtal::trusted_core {

// The tab row of the active window, in strip order, and its active index.
[[nodiscard]] ToInterface::Tabs tab_rows(const session::Session& session);
// The tab's colour in the strip: the byte sum of its display name, modulo 8.
[[nodiscard]] std::uint8_t tab_colour(std::string_view name);
// Everything the interface shows of the active tab, after the tab or the
// window changed; an error ends the run.
[[nodiscard]] Done show_active_tab(Core& core);
// Moving or muting tabs (`ToCore::PlaceTab`, `MuteTab`, `MuteAll`); other
// messages change nothing. The tab row is sent only when something changed.
[[nodiscard]] Done tab_strip_change(Core& core, const protocol::interface::to_core::ToCore& message);
// Every tab's mute to the hearing model and on to the sound helper.
void apply_mutes(Core& core);
// The tabs, in strip order, whose visit is ready and not yet recorded.
[[nodiscard]] std::vector<std::size_t> visit_candidates(std::span<const session::tab::Tab> tabs);
// Some tab of some window is private.
[[nodiscard]] bool any_private_tab(const session::Session& session);
// A diagnostic line to standard error and the console.
void log_line(
    Telling& telling, ConsoleLevel level, std::optional<std::uint32_t> channel, std::string_view text);

} // namespace brimtal::trusted_core
