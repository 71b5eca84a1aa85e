// One browser per settings folder: two launchers would run two cores that
// write the same kept files (session, history, bookmarks) over each other.
// The lock is the system's advisory lock on a file in the settings folder,
// held as long as the launcher runs and let go by the system however it
// ends, so a crash never leaves a stale lock behind.
#pragma once

#include "brimtal_base/descriptor.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace brimtal::launcher {

// The lock file's name in the settings folder.
inline constexpr const char* LOCK_FILE_NAME = "brimtal.lock";

// Holds the lock while it lives.
struct InstanceLock {
    brimtal_base::descriptor::Descriptor file;
};

// Takes the lock of the settings folder, or says that another brimtal holds
// it (or why the lock file could not be opened). Never waits.
[[nodiscard]] std::expected<InstanceLock, std::string> lock_settings(const std::filesystem::path& folder);

} // namespace brimtal::launcher
