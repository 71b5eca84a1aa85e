/*
 * Two checks stand before the disk write: the session's change count, which costs nothing to
 * compare, then the saved text, which has to be built first. A failed write leaves both kept
 * values behind, so the next call gets past the checks again.
 */
#include "core/trusted_core/session_keeping.hpp"

#include "core/restore/session.hpp"

#include <fmt/format.h>

namespace brimtal::trusted_core {

void keep_session(std::string& kept_session, std::optional<std::uint64_t>& kept_session_changes,
    std::set<KeptFile>& failed_saves, Telling& telling, const session::Session& session,
    const std::optional<std::filesystem::path>& settings_folder)
{
    if (!settings_folder) return;
    const std::uint64_t changes = session.changes;
    // An empty optional equals no count, so without a kept count the text is built and compared.
    if (kept_session_changes == changes) return;
    std::string text = session.saved().text();
    // The count can move while the saved form stays the same; taking over the count spares the
    // next call the building.
    if (text == kept_session) {
        kept_session_changes = changes;
        return;
    }
    // The text is copied for the write: the last kept text moves only once it is on disk.
    if (auto saved = restore::Saved::save(*settings_folder, text); !saved) {
        save_failed(failed_saves, telling, KeptFile::Session,
            fmt::format("the session could not be kept in {}: {}", settings_folder->native(),
                saved.error().display(*settings_folder / restore::FILE_NAME)));
        return;
    }
    save_succeeded(failed_saves, telling, KeptFile::Session);
    kept_session = std::move(text);
    kept_session_changes = changes;
}

} // namespace brimtal::trusted_core
