// Keeping the session file: after every request of the interface, from the
// timers and at the end, the windows and tabs are written to "session.txt"
// when their saved form changed since the last write.
#pragma once

#include "core/session/session.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/telling.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace brimtal::trusted_core {

// Writes the session file in the settings folder (nothing without one)
// when the session changed since the last successful write, whose text
// and change count `kept_session` and `kept_session_changes` hold; a
// failure is reported and tried again at the next keeping. Returns at
// once, building nothing, while the session's change count has not moved.
void keep_session(std::string& kept_session, std::optional<std::uint64_t>& kept_session_changes,
    std::set<KeptFile>& failed_saves, Telling& telling, const session::Session& session,
    const std::optional<std::filesystem::path>& settings_folder);

} // namespace brimtal::trusted_core
