#include "confine/environment.hpp"

#include "confine/own_folder.hpp"
#include "confine/run_folder.hpp"
#include "confine/sandbox/x_authority.hpp"
#include "confine/spawn.hpp"
#include "confine/unix/descriptors.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace confine::environment {

namespace {

namespace xauth = sandbox::x_authority;
using unix::descriptors::OwnedFd;

constexpr std::string_view INTERFACE_NAMES[] = {
    "HOME",
    "USERPROFILE",
    "APPDATA",
    "LOCALAPPDATA",
    "TMPDIR",
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XDG_RUNTIME_DIR",
    "XDG_SESSION_TYPE",
    "XAUTHORITY",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_DATA_DIRS",
    "LANG",
    "LC_ALL",
    "LC_CTYPE",
    "BRIMTAL_FRAME_TRACE",
};
constexpr std::string_view CORE_NAMES[]
    = { "HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "XDG_CONFIG_HOME" };
// The sound helper reaches no server: its trace switch alone. (The
// launcher's player reads the audio libraries' settings from the
// launcher's own environment.)
constexpr std::string_view SOUND_NAMES[] = { "BRIMTAL_AUDIO_TRACE" };
constexpr std::string_view UPDATER_NAMES[] = { "HOME" };

std::span<const std::string_view> names_of(role::Kind kind)
{
    switch (kind) {
    case role::Kind::Decoder:
    case role::Kind::Network:
        return {};
    case role::Kind::Interface:
        return INTERFACE_NAMES;
    case role::Kind::TrustedCore:
        return CORE_NAMES;
    case role::Kind::SoundHelper:
        return SOUND_NAMES;
    case role::Kind::Updater:
        return UPDATER_NAMES;
    }
    std::unreachable();
}

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// What the launcher took from the X authority file, and the copy made of it.
struct Authority {
    std::mutex mutex;
    bool taken = false;
    bool display = false;              // DISPLAY names an X display
    std::optional<std::string> source; // the file the entries come from
    std::optional<std::string> problem; // why none could be taken or kept
    std::vector<xauth::Entry> entries;  // until they are written
    bool copy_tried = false;
    run_folder::Held folder; // holds the copy once written
    std::string copy;
};

Authority& authority()
{
    static Authority one;
    return one;
}

// The user who ran sudo, when this process is root under sudo.
std::optional<std::pair<uid_t, gid_t>> sudo_user()
{
    if (::geteuid() != 0) return std::nullopt;
    const auto number = [](const char* name) -> std::optional<unsigned> {
        const auto text = variable(name);
        unsigned value = 0;
        if (!text) return std::nullopt;
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (ec != std::errc {} || end != text->data() + text->size()) return std::nullopt;
        return value;
    };
    const auto uid = number("SUDO_UID");
    const auto gid = number("SUDO_GID");
    if (!uid || !gid || *uid == 0) return std::nullopt;
    return std::pair { static_cast<uid_t>(*uid), static_cast<gid_t>(*gid) };
}

// The file's entries, read with the rights of the user who ran sudo where
// there is one: the path is that user's choice, and root reads for them
// nothing they could not read themselves. The read is done by a child
// with that user's whole identity, groups included (none of root's), so
// the launcher's own never changes and nothing has to be switched back.
std::expected<std::vector<xauth::Entry>, std::string> read_entries(
    const std::string& path, const xauth::Display& display)
{
    std::optional<xauth::User> as;
    if (const auto user = sudo_user()) as = xauth::user_of(user->first, user->second);
    auto entries = xauth::entries_for(path, display, xauth::host_name(), as);
    if (!entries) return std::unexpected(entries.error().display());
    return std::move(*entries);
}

void take(Authority& a)
{
    if (a.taken) return;
    a.taken = true;
    const auto display_text = variable("DISPLAY");
    const auto display = display_text ? xauth::parse_display(*display_text) : std::nullopt;
    if (!display) return; // no X display: no cookie to give
    a.display = true;
    if (auto given = variable("XAUTHORITY")) {
        a.source = std::move(given);
    } else if (auto home = variable("HOME")) {
        a.source = *home + "/.Xauthority";
    } else {
        a.problem = "neither XAUTHORITY nor HOME is set";
        return;
    }
    auto entries = read_entries(*a.source, *display);
    if (!entries) {
        a.problem = std::move(entries.error());
        return;
    }
    a.entries = std::move(*entries);
}

// Writes the entries into a folder of this run's own in the private
// temporary folder: opened without following a link, found to be this
// user's alone, and written relative to its descriptor. Returns the
// copy's path, or why there is none.
std::expected<std::string, std::string> write_copy(Authority& a)
{
    const auto temporary = spawn::user_folder(spawn::UserFolder::Temp);
    if (!temporary) return std::unexpected(std::string(temporary.error().view()));
    // What a launcher that was killed left, now that it holds no lock.
    (void)run_folder::remove_abandoned(*temporary, X_AUTHORITY_FOLDER_PREFIX);
    auto held = run_folder::make(*temporary, X_AUTHORITY_FOLDER_PREFIX);
    if (!held) return std::unexpected(held.error().display());
    const std::string name = held->path.substr(held->path.rfind('/') + 1);
    const OwnedFd folder(own_folder::open_folder(held->parent.get(), name.c_str()));
    if (!folder.is_open() || !own_folder::is_own(folder.get())) {
        std::string why = held->path + " is not a folder of this user's alone";
        run_folder::remove(*held);
        return std::unexpected(std::move(why));
    }
    const std::string copy_name(X_AUTHORITY_COPY);
    auto bytes = xauth::write(a.entries);
    const OwnedFd file(::openat(folder.get(), copy_name.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool written = file.is_open() && ::fchmod(file.get(), 0600) == 0
        && unix::descriptors::write_all(file.get(), bytes).has_value();
    const int code = errno;
    xauth::wipe(bytes);
    if (!written) {
        const std::string path = held->path + "/" + copy_name;
        run_folder::remove(*held);
        return std::unexpected(path + ": " + error::Error::system(code).display());
    }
    a.folder = std::move(*held);
    return a.folder.path + "/" + copy_name;
}

// The interface's X authority: the copy (made at the first call), where
// it came from, and why it holds nothing, if it does not.
void add_display_authority(std::vector<std::pair<std::string, std::string>>& out)
{
    Authority& a = authority();
    const std::lock_guard held(a.mutex);
    take(a);
    if (!a.display) return;
    // Made even when it holds nothing: the role's XAUTHORITY names no
    // other file, which Xlib would otherwise look for in its HOME.
    if (!a.copy_tried) {
        a.copy_tried = true;
        auto copy = write_copy(a);
        if (copy)
            a.copy = std::move(*copy);
        else if (!a.problem)
            a.problem = "no copy of it could be made: " + copy.error();
        xauth::wipe(a.entries);
    }
    if (!a.copy.empty()) out.emplace_back("XAUTHORITY", a.copy);
    if (a.source) out.emplace_back(X_AUTHORITY_SOURCE, *a.source);
    if (a.problem) out.emplace_back(X_AUTHORITY_PROBLEM, *a.problem);
}

} // namespace

std::vector<std::pair<std::string, std::string>> environment(role::Role role)
{
    const auto list = names_of(role.kind);
    std::vector<std::string_view> names(list.begin(), list.end());
    std::ranges::sort(names);
    const auto [first, last] = std::ranges::unique(names);
    names.erase(first, last);

    std::vector<std::pair<std::string, std::string>> out;
    for (const auto name : names) {
        // The interface's comes from its copy below, never the user's.
        if (name == "XAUTHORITY") continue;
        const std::string key(name);
        if (const char* value = std::getenv(key.c_str())) out.emplace_back(key, value);
    }
    if (role.kind == role::Kind::Interface) {
        add_display_authority(out);
        std::ranges::sort(out, {}, &std::pair<std::string, std::string>::first);
    }
    return out;
}

void take_display_authority()
{
    Authority& a = authority();
    const std::lock_guard held(a.mutex);
    take(a);
}

void remove_display_authority()
{
    Authority& a = authority();
    const std::lock_guard held(a.mutex);
    run_folder::remove(a.folder);
    xauth::wipe(a.entries);
    a.taken = false;
    a.display = false;
    a.source.reset();
    a.problem.reset();
    a.copy_tried = false;
    a.copy.clear();
}

} // namespace confine::environment
