// Which local paths the launcher may read for the confined core: never a
// hidden file or folder below the home folder, and never anything in the
// folders where the system or the user keeps private state.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace brimtal::launcher {

struct SourceRules {
    std::optional<std::filesystem::path> home;            // canonical where possible
    std::vector<std::filesystem::path> protected_folders; // canonical where possible, in order
};

// The rules with every path made canonical (links and dot components
// resolved); a path that cannot be made canonical stays as given.
[[nodiscard]] SourceRules canonical_in(
    std::optional<std::filesystem::path> home, std::vector<std::filesystem::path> protected_folders);

// The rules for one request, from the launcher's environment: HOME (else
// USERPROFILE) when absolute; protected are the settings folder, the user's
// update folder, the running program's update folder when an installer
// launched it, HOME/Library, the absolute XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_STATE_HOME and XDG_CACHE_HOME, and the system's own folders.
[[nodiscard]] SourceRules rules_from_environment();

// The system's folders no source may come from: the kernel's views of
// processes and devices, run-time state, configuration, variable data, the
// administrator's home and the boot files.
inline constexpr const char* SYSTEM_FOLDERS[]
    = { "/proc", "/sys", "/dev", "/run", "/etc", "/var", "/root", "/boot" };

// True when the rules refuse the (canonical) path: a component below home
// that begins with ".", or the path is or lies inside a protected folder.
// Paths are compared by whole components.
[[nodiscard]] bool is_within(const SourceRules& rules, const std::filesystem::path& path);

} // namespace brimtal::launcher
