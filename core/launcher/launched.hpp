// Whether an installer's launcher started this program from an update
// layout (it then sets BRIMTAL_LAUNCHED and expects reports).
#pragma once

#include "update/layout.hpp"

#include <filesystem>
#include <optional>

namespace brimtal::launcher {

// This executable's own path, from /proc/self/exe.
[[nodiscard]] std::optional<std::filesystem::path> own_executable();

// The update layout this program runs from: present only when
// BRIMTAL_LAUNCHED is set (to anything, even empty) and the executable's
// path lies in an update layout. Computed afresh at each call.
[[nodiscard]] std::optional<update::layout::Layout> launched_layout();

} // namespace brimtal::launcher
