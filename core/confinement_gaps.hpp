// What this system's Landlock leaves unconfined, in the user's words: the
// launcher says it on standard error before the core starts, and the core
// shows it in the window at start.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::confinement_gaps {

// The option that makes the launcher refuse to start instead.
inline constexpr std::string_view REQUIRE_OPTION = "--require-confinement";

// The sentence for one gap measure of a confinement report (without a
// capital or a full stop); none for a measure that is no gap.
[[nodiscard]] std::optional<std::string_view> words(std::string_view measure);

// The gaps named in any of these reports (texts as displayed, measures
// joined by ", "), each once.
[[nodiscard]] std::vector<std::string_view> in_reports(std::span<const std::string> reports);

// The notice for the window: the gaps' sentences, and how to refuse to run
// so; none when there is no gap.
[[nodiscard]] std::optional<std::string> notice(std::span<const std::string_view> gaps);

} // namespace brimtal::confinement_gaps
