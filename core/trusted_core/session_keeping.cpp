#include "core/trusted_core/session_keeping.hpp"

#include "core/restore/session.hpp"
#include "core/trusted_core/kept_files.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

void keep_session(Core& core)
{
    if (!core.settings_folder) return;
    const std::uint64_t changes = core.session.changes;
    if (core.kept_session_changes == changes) return;
    std::string text = core.session.saved().text();
    if (text == core.kept_session) {
        core.kept_session_changes = changes;
        return;
    }
    // The text is copied for the write: the last kept text moves only once it is on disk.
    if (auto saved = restore::Saved::save(*core.settings_folder, text); !saved) {
        save_failed(core, KeptFile::Session,
            fmt::format("the session could not be kept in {}: {}", core.settings_folder->native(),
                saved.error().display(*core.settings_folder / restore::FILE_NAME)));
        return;
    }
    save_succeeded(core, KeptFile::Session);
    core.kept_session = std::move(text);
    core.kept_session_changes = changes;
}

} // namespace brimtal::trusted_core
