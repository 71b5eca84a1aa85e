/*
 * Hands the settings to their own save and records the outcome under KeptFile::Settings in
 * failed_saves, so a failure and a later success are tracked under the same key.
 */
#include "core/trusted_core/save_settings.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

void save_settings(std::set<KeptFile>& failed_saves, std::optional<std::string>& settings_message, Telling& telling,
    const settings::Settings& settings, const std::optional<std::filesystem::path>& settings_folder)
{
    if (!settings_folder) return;
    const std::filesystem::path& folder = *settings_folder;
    auto saved = settings.save(folder);
    if (saved) {
        save_succeeded(failed_saves, telling, KeptFile::Settings);
        return;
    }
    save_failed(failed_saves, telling, KeptFile::Settings,
        fmt::format("the settings could not be saved in {}: {}", folder.native(),
            saved.error().display(folder / settings::FILE_NAME)));
    // A success leaves this text alone, so the caller has to clear an old message before the call.
    settings_message = "The settings could not be saved";
}

} // namespace brimtal::trusted_core
