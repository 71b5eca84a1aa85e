#include "core/trusted_core/save_settings.hpp"

#include "core/trusted_core/kept_files.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

void save_settings(Core& core)
{
    if (!core.settings_folder) return;
    const std::filesystem::path& folder = *core.settings_folder;
    auto saved = core.settings.save(folder);
    if (saved) {
        save_succeeded(core, KeptFile::Settings);
        return;
    }
    save_failed(core, KeptFile::Settings,
        fmt::format("the settings could not be saved in {}: {}", folder.native(),
            saved.error().display(folder / settings::FILE_NAME)));
    core.settings_message = "The settings could not be saved";
}

} // namespace brimtal::trusted_core
