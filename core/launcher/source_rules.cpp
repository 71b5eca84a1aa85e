/*
 * Decides which local paths are refused to the confined core. rules_from_environment gathers the
 * home folder and the protected folders, canonical_in resolves them, and is_within tests a path
 * against the result, component by component. The tested path is not resolved here, so the caller
 * has to make it canonical first; otherwise a link could reach a protected folder under another
 * spelling.
 */
#include "core/launcher/source_rules.hpp"

#include "core/launcher/launched.hpp"
#include "core/settings/folder.hpp"
#include "update/layout.hpp"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace brimtal::launcher {

namespace {

std::filesystem::path canonical_or_same(std::filesystem::path path)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    // A folder that does not exist yet cannot be resolved; returning its given spelling keeps it
    // in the rules instead of dropping it.
    if (error) return path;
    return canonical;
}

std::optional<std::filesystem::path> absolute_variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

// The components of `path` after those of `folder`, when `path` is `folder`
// or lies inside it; compared component by component, so "/home/ann" does
// not contain "/home/anna".
std::optional<std::filesystem::path::const_iterator> below(
    const std::filesystem::path& folder, const std::filesystem::path& path)
{
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    // A trailing separator leaves an empty last component in the folder.
    if (folder_end != folder.end() && !(folder_end->empty() && std::next(folder_end) == folder.end()))
        return std::nullopt;
    // With folder /home/ann and path /home/ann/.ssh/id the iterator stands at .ssh; for the folder
    // itself it equals path.end(). It points into `path`, which must outlive it.
    return path_at;
}

} // namespace

SourceRules canonical_in(
    std::optional<std::filesystem::path> home, std::vector<std::filesystem::path> protected_folders)
{
    SourceRules rules;
    if (home) rules.home = canonical_or_same(std::move(*home));
    rules.protected_folders.reserve(protected_folders.size());
    for (auto& folder : protected_folders)
        rules.protected_folders.push_back(canonical_or_same(std::move(folder)));
    return rules;
}

SourceRules rules_from_environment()
{
    auto home = absolute_variable("HOME");
    // USERPROFILE counts only when HOME is unset: a relative HOME leaves no home at all, and so no
    // hidden-component rule and no Library entry.
    if (!std::getenv("HOME")) home = absolute_variable("USERPROFILE");

    std::vector<std::filesystem::path> folders;
    if (auto settings_folder = settings::folder()) folders.push_back(*settings_folder);
    if (auto user = update::layout::Layout::for_user(update::layout::THIS_PLATFORM, std::nullopt))
        folders.push_back(user->root);
    if (auto launched = launched_layout()) folders.push_back(launched->root);
    if (home) folders.push_back(*home / "Library");
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        if (auto folder = absolute_variable(name)) folders.push_back(*folder);
    for (const char* system : SYSTEM_FOLDERS)
        folders.emplace_back(system);
    return canonical_in(std::move(home), std::move(folders));
}

bool is_within(const SourceRules& rules, const std::filesystem::path& path)
{
    if (rules.home) {
        if (auto rest = below(*rules.home, path)) {
            // Only the components after home are examined, so a home that itself lies under a
            // dotted folder does not make everything in it hidden.
            bool hidden = std::any_of(*rest, path.end(),
                [](const std::filesystem::path& component) { return component.native().starts_with('.'); });
            if (hidden) return true;
        }
    }
    return std::ranges::any_of(rules.protected_folders,
        [&](const std::filesystem::path& folder) { return below(folder, path).has_value(); });
}

} // namespace brimtal::launcher
