// Keeping the user's settings in the settings folder.
#pragma once

#include "core/settings/settings.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/telling.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace brimtal::trusted_core {

// Writes the settings file atomically in the settings folder; nothing
// without one. A failure is reported and shown on the settings page (its
// `settings_message`); the settings stay changed in memory.
void save_settings(std::set<KeptFile>& failed_saves, std::optional<std::string>& settings_message, Telling& telling,
    const settings::Settings& settings, const std::optional<std::filesystem::path>& settings_folder);

} // namespace brimtal::trusted_core
