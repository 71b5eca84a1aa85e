// Writing a confined start's profile and the runner's command line.
#include "brimtal_base/try.hpp"
#include "confine/own_folder.hpp"
#include "confine/run_folder.hpp"
#include "confine/sandbox/profile_lines.hpp"
#include "confine/spawn.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace confine::spawn {

namespace lines = sandbox::profile_lines;
using unix::descriptors::OwnedFd;

namespace {

void add_line(std::string& profile, std::string_view line)
{
    profile += line;
    profile += '\n';
}

[[nodiscard]] std::optional<std::string> absolute_variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

template <std::size_t N>
void add_mach_lookup(std::string& profile, const std::array<std::string_view, N>& names)
{
    for (const auto& line : lines::mach_lookup(names))
        add_line(profile, line);
}

void add_network(std::string& profile, std::string_view outbound_line)
{
    add_line(profile, lines::SYSTEM_NETWORK);
    add_line(profile, outbound_line);
    add_line(profile, lines::NAME_LOOKUP);
    add_line(profile, lines::RESOLVER_FILES);
}

void add_writable(std::string& profile, Parameters& parameters, const std::optional<std::string>& writable)
{
    if (!writable) return;
    (void)define(parameters, "WRITABLE", *writable);
    add_line(profile, lines::WRITABLE);
}

// Where the program lies: an application bundle's parts, or its folder.
void add_program_location(std::string& profile, Parameters& parameters, const std::string& program)
{
    const std::filesystem::path path(program);
    if (!path.has_parent_path() || path.parent_path() == path) return;
    const auto folder = path.parent_path();
    const auto contents = folder.parent_path();
    const auto bundle = contents.parent_path();
    const bool in_bundle = folder.filename() == "MacOS" && contents != folder
        && contents.filename() == "Contents" && bundle != contents && !bundle.empty()
        && bundle.extension() == ".app";
    if (in_bundle) {
        (void)define(parameters, "BUNDLE_PROGRAMS", folder.native());
        (void)define(parameters, "BUNDLE_INFORMATION", (contents / "Info.plist").native());
        (void)define(parameters, "BUNDLE_CONTENTS", contents.native());
        (void)define(parameters, "BUNDLE", bundle.native());
        add_line(profile, lines::BUNDLE_READS);
        return;
    }
    (void)define(parameters, "PROGRAM_FOLDER", folder.native());
    add_line(profile, lines::PROGRAM_FOLDER_READS);
}

void add_home_folders(std::string& profile, Parameters& parameters)
{
    const auto home = absolute_variable("HOME");
    if (!home) return;
    for (const auto& folder : lines::HOME_FOLDERS) {
        (void)define(parameters, folder.parameter, (std::filesystem::path(*home) / folder.sub_path).native());
        add_line(profile, folder.line);
    }
}

// Makes the folder readable by this user alone, or finds it so: a folder
// (not a link to one) owned by this user, with no rights for others.
[[nodiscard]] bool private_folder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return own_folder::is_own(folder);
}

// The folder made with a unique name, and the name it was made beside.
struct Unique {
    std::mutex mutex;
    std::string beside;
    run_folder::Held folder;
};

Unique& unique_made()
{
    static Unique made;
    return made;
}

// The runtime folder, when XDG_RUNTIME_DIR names one of this user's
// alone: a folder, not a link, owned by this user and closed to others, as
// the base-directory rules require of it. Anything else is taken as unset:
// under `sudo -E` it is the desktop user's, in which root without its
// powers can make nothing, and another user's folder is never worked in.
[[nodiscard]] std::optional<std::string> own_runtime_folder()
{
    auto runtime = absolute_variable("XDG_RUNTIME_DIR");
    if (!runtime) return std::nullopt;
    const OwnedFd folder(own_folder::open_folder(AT_FDCWD, runtime->c_str()));
    if (!folder.is_open() || !own_folder::is_own(folder.get())) return std::nullopt;
    return runtime;
}

// The temporary folder's place when the runtime folder is not set.
std::string shared_temporary_parent()
{
    return absolute_variable("TMPDIR").value_or("/tmp");
}

std::string temporary_name()
{
    return "brimtal-" + std::to_string(::geteuid());
}

// The folder made beside `taken` with a unique name, made once for this
// process and checked at every use like the one it stands for. It holds
// the lock that tells a later start this process still uses it.
[[nodiscard]] std::optional<std::string> unique_folder(const std::string& parent, const std::string& taken)
{
    Unique& made = unique_made();
    const std::lock_guard lock(made.mutex);
    const std::string full = parent + "/" + taken;
    if (made.beside == full && private_folder(made.folder.path)) return made.folder.path;
    auto folder = run_folder::make(parent, taken + "-");
    if (!folder) return std::nullopt;
    run_folder::remove(made.folder);
    made.beside = full;
    made.folder = std::move(*folder);
    return made.folder.path;
}

// The folder in which root's runner makes its views' mount points.
struct Views {
    std::mutex mutex;
    run_folder::Held folder;
};

Views& views_made()
{
    static Views made;
    return made;
}

// This user's views' folder in VIEWS_PLACE, made when missing, opened
// without following a link and found to be this user's alone; anything
// else is never used.
std::expected<OwnedFd, error::Error> open_views_parent(bool make)
{
    const std::string name = own_folder::views_name();
    const std::string path = std::string(own_folder::VIEWS_PLACE) + "/" + name;
    const auto failed = [](const std::string& where) {
        return std::unexpected(error::Error::refused(where + ": " + error::Error::system(errno).display()));
    };
    const OwnedFd place(own_folder::open_folder(AT_FDCWD, own_folder::VIEWS_PLACE));
    if (!place.is_open()) return failed(own_folder::VIEWS_PLACE);
    if (make && ::mkdirat(place.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return failed(path);
    OwnedFd folder(own_folder::open_folder(place.get(), name.c_str()));
    if (!folder.is_open()) return failed(path);
    if (!own_folder::is_own(folder.get()))
        return std::unexpected(error::Error::refused(path + " is not a folder of this user's alone"));
    return folder;
}

} // namespace

void remove_unique_temporary_folder()
{
    Unique& made = unique_made();
    const std::lock_guard lock(made.mutex);
    run_folder::remove(made.folder);
    made.beside.clear();
}

std::size_t remove_abandoned_folders()
{
    return run_folder::remove_abandoned(shared_temporary_parent(), temporary_name() + "-");
}

std::size_t remove_abandoned_views()
{
    const auto parent = open_views_parent(false);
    if (!parent) return 0;
    return run_folder::remove_abandoned(parent->get(), VIEW_FOLDER_PREFIX);
}

std::expected<void, error::Error> make_view_folder()
{
    Views& made = views_made();
    const std::lock_guard lock(made.mutex);
    if (!made.folder.path.empty()) return {};
    const OwnedFd parent = TRY(open_views_parent(true));
    made.folder = TRY(run_folder::make(parent.get(),
        std::string(own_folder::VIEWS_PLACE) + "/" + own_folder::views_name(), VIEW_FOLDER_PREFIX));
    return {};
}

std::optional<std::string> view_folder()
{
    Views& made = views_made();
    const std::lock_guard lock(made.mutex);
    if (made.folder.path.empty()) return std::nullopt;
    return made.folder.path;
}

void remove_view_folder()
{
    Views& made = views_made();
    const std::lock_guard lock(made.mutex);
    // The views' folder itself stays, empty: another run may be making
    // its own folder in it right now.
    run_folder::remove(made.folder);
}

std::string define(Parameters& parameters, std::string_view name, std::string_view path)
{
    parameters.emplace_back(std::string(name), std::string(path));
    return "(param \"" + std::string(name) + "\")";
}

std::expected<std::string, error::Text> user_folder(UserFolder folder)
{
    switch (folder) {
    case UserFolder::Cache:
        if (auto cache = absolute_variable("XDG_CACHE_HOME")) return *cache;
        if (auto home = absolute_variable("HOME")) return (std::filesystem::path(*home) / ".cache").native();
        return std::unexpected(error::Text("no user cache folder"));
    case UserFolder::Temp: {
        if (auto runtime = own_runtime_folder()) {
            std::string folder = *runtime + "/brimtal";
            if (!private_folder(folder)) return std::unexpected(error::Text("no private temporary folder"));
            return folder;
        }
        const std::string parent = shared_temporary_parent();
        std::string folder = parent + "/" + temporary_name();
        // Held with a lock, as every folder of a run is: where others may
        // rename in the shared folder, no sweep removes it under another
        // name while this process uses it.
        if (private_folder(folder) && run_folder::hold_shared(folder)) return folder;
        // In a folder shared between users, another may have taken the name
        // first (or a sweep is removing it): this process makes one of its
        // own with a unique name.
        if (auto unique = unique_folder(parent, temporary_name())) return *unique;
        return std::unexpected(error::Text("no private temporary folder"));
    }
    }
    std::unreachable();
}

std::expected<std::string, error::Text> system_reads(Parameters& parameters, std::string_view role_folder)
{
    const std::string cache = TRY(user_folder(UserFolder::Cache));
    const std::string temp = TRY(user_folder(UserFolder::Temp)) + "/" + std::string(role_folder);
    if (!private_folder(temp)) return std::unexpected(error::Text("no private temporary folder"));
    (void)define(parameters, "USER_CACHE", cache);
    (void)define(parameters, "USER_TEMP", temp);
    std::string piece;
    add_line(piece, lines::DENY_NETWORK);
    add_line(piece, lines::READ_METADATA);
    add_line(piece, lines::SYSTEM_READS);
    return piece;
}

std::expected<Command, error::Text> profile(const Spawn& spawn, std::string_view runner)
{
    Parameters parameters;
    (void)define(parameters, "PROGRAM", spawn.program);
    std::string text;
    for (const auto line : lines::BASE)
        add_line(text, line);

    switch (spawn.role.kind) {
    case role::Kind::Decoder:
        add_line(text, lines::DENY_NETWORK);
        break;
    case role::Kind::Network:
        add_network(text, lines::ANY_TCP);
        if (!spawn.allow_local) add_line(text, lines::DENY_LOCALHOST);
        break;
    case role::Kind::Interface:
        text += TRY(system_reads(parameters, "interface"));
        add_program_location(text, parameters, spawn.program);
        add_mach_lookup(text, lines::WINDOW_SERVER_NAMES);
        add_home_folders(text, parameters);
        break;
    case role::Kind::TrustedCore:
        add_line(text, lines::DENY_NETWORK);
        add_writable(text, parameters, spawn.writable);
        break;
    case role::Kind::SoundHelper:
        // No audio service: the player plays what the helper mixes.
        text += TRY(system_reads(parameters, "sound"));
        break;
    case role::Kind::Updater:
        add_network(text,
            std::string(lines::PORT_TCP_BEFORE) + std::to_string(spawn.role.port)
                + std::string(lines::PORT_TCP_AFTER));
        add_writable(text, parameters, spawn.writable);
        break;
    }

    Command command { std::string(runner), { "-p", std::move(text) } };
    for (auto& [name, path] : parameters) {
        command.arguments.emplace_back("-D");
        command.arguments.push_back(name + "=" + path);
    }
    command.arguments.push_back(spawn.program);
    command.arguments.insert(command.arguments.end(), spawn.arguments.begin(), spawn.arguments.end());
    return command;
}

std::expected<Command, error::Text> profile(const Spawn& spawn)
{
    auto runner = runner_path();
    if (!runner) return std::unexpected(error::Text("cannot find this program's own folder"));
    return profile(spawn, *runner);
}

} // namespace confine::spawn
