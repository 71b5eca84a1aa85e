// The confinement a process confirms at start.
//
// A child is confined by the sandbox runner that its parent starts it
// under; the runner applies its measures and then hands their names to the
// program in BRIMTAL_CONFINEMENT, separated by commas. apply() takes that
// variable out of the environment (so no grandchild inherits it), takes the
// measures only the started program can take (no exec from its start on,
// not dumpable: an exec would undo both) and reports those measures,
// followed by "by its parent". Without the variable the process is not
// confined and says so.
#pragma once

#include "confine/error.hpp"
#include "confine/role.hpp"
#include "confine/sandbox/plan.hpp"
#include "confine/unix/descriptors.hpp"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace confine::spawn {

inline constexpr const char* CONFINEMENT_VARIABLE = "BRIMTAL_CONFINEMENT";

// The measures the runner names for the program to take at its start.
inline constexpr std::string_view NO_EXEC = "no exec after start";
inline constexpr std::string_view NOT_DUMPABLE = "not dumpable";

// The measures the sandbox runner can apply, by the name it reports.
inline constexpr std::array<std::string_view, 20> KNOWN_MEASURES {
    "no new privileges",      // prctl(PR_SET_NO_NEW_PRIVS)
    "descriptors closed",     // every descriptor above 2 closed before exec
    "landlock",               // Landlock file-system rules
    "landlock network",       // Landlock TCP bind and connect rules (ABI 4+)
    "landlock scoping",       // Landlock signal and abstract-socket scoping (ABI 6+)
    "system call allow-list", // seccomp: the calls the role's program makes, nothing else
    "system call filter",     // seccomp: the refusals every role shares
    "resource limits",        // address space, open files, no core files
    "capabilities dropped",   // none left, none to gain
    "environment cleared",    // environment refilled from the role's allow-list
    "namespaces",             // own user, mount, IPC and (but for the network roles) network
                              // namespaces: a view of the profile's paths alone, private
                              // /dev/shm and temporary folder
    "thread limit",           // tasks in the role's own user namespace
    NO_EXEC,                  // execve and execveat refused from the program's start on
    NOT_DUMPABLE,             // no core, no /proc/PID access for other processes of the user
    // What the kernel could not confine.
    "files not confined: no landlock",
    "ports not confined: landlock too old",
    "abstract sockets not confined: landlock too old",
    "sockets and devices not confined: no user namespaces",
    "sockets and devices not confined: no safe view folder",
};

enum class SpawnError : std::uint8_t {
    MalformedMeasures, // empty, or a measure named twice
    UnknownMeasure,    // a name the runner never reports
    ExecNotRefused,    // the exec refusal could not be loaded
    StillDumpable,     // the process could not be made non-dumpable
};

[[nodiscard]] std::string_view display(SpawnError e);

// The report for the measures text of BRIMTAL_CONFINEMENT, or for its
// absence. Never claims a measure the runner did not name.
[[nodiscard]] std::expected<role::Report, SpawnError> report_from(std::optional<std::string_view> measures);

// Reads and removes BRIMTAL_CONFINEMENT and reports the process's
// confinement. Call once at start, before any thread is started.
[[nodiscard]] std::expected<role::Report, SpawnError> apply(role::Role role);

// ---- Confined starts (the launcher's side) ----

// The runner every confined child is started under, from the launcher's
// own folder.
inline constexpr std::string_view RUNNER_NAME = "brimtal-sandbox";

// One confined start.
struct Spawn {
    std::string program; // the executable's path
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment; // values passed as they are
    std::optional<std::string>
        writable; // a folder to read and write (the core's settings, the updater's staging)
    role::Role role { role::Kind::Decoder };
    bool allow_local = false; // network role only: may it reach this machine
    int errors = STDERR_FILENO; // the child's standard error (the launcher's relay of it)
    // Pipes the child gets beside its standard three, at 3, 4, ... in
    // order; the runner keeps those its role takes (the sound helper's two)
    // and closes the rest. The caller keeps and closes its copies.
    std::vector<int> passed {};
};

// The profile's parameters, in the order they were defined.
using Parameters = std::vector<std::pair<std::string, std::string>>;

// A command not started yet.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
};

// Appends (name, path) and returns the profile's reference to it.
[[nodiscard]] std::string define(Parameters& parameters, std::string_view name, std::string_view path);

// The per-user folders a profile names.
enum class UserFolder : std::uint8_t {
    Cache, // $XDG_CACHE_HOME when absolute, else $HOME/.cache
    Temp,  // $XDG_RUNTIME_DIR/brimtal when absolute and a folder of this
           // user's alone (not a link, closed to others), else
           // $TMPDIR/brimtal-UID or /tmp/brimtal-UID: made for this user
           // alone (0700), and held with a shared lock while this process
           // lives (run_folder::hold_shared); when that
           // name is taken by a folder that is not this user's alone, one
           // made with a unique name beside it (brimtal-UID-XXXXXX), kept for
           // the rest of this process's life with its lock held in it (see
           // run_folder.hpp; remove_abandoned_folders)
};

// An absolute folder, or "no user cache folder" or "no private temporary
// folder" (it cannot be made, or another user could read it).
[[nodiscard]] std::expected<std::string, error::Text> user_folder(UserFolder folder);

// Removes the temporary folder that user_folder made with a unique name,
// with everything in it, when it made one.
void remove_unique_temporary_folder();

// Root's runner, which may not map its user in a namespace once the
// launcher has dropped its capabilities, makes its views' mount points in
// a folder of the system's (no file can be made in a file system it
// mounts). The launcher makes one such folder for its run, named to the
// runner in VIEW_FOLDER_VARIABLE: /run/brimtal-views-UID/run-XXXXXX, in
// /run, where only root can make names. The views' folder and the run's
// folder are opened without following a link, checked to be this user's
// alone and worked on relative to their descriptors; a place that fails
// the check is never used, and without the run's folder root's roles get
// no namespaces (their reports say why).
inline constexpr const char* VIEW_FOLDER_VARIABLE = "BRIMTAL_VIEW_FOLDER";
inline constexpr std::string_view VIEW_FOLDER_PREFIX = "run-";

// Makes and holds this run's view folder (once); the children started
// after it are told its place. The error names the place that could not
// be used, and why.
[[nodiscard]] std::expected<void, error::Error> make_view_folder();
// The view folder this run holds, if any.
[[nodiscard]] std::optional<std::string> view_folder();
// Removes it with everything in it; call once every child has ended.
void remove_view_folder();

// Removes what a launcher that was killed left of its temporary folder
// with a unique name (beside brimtal-UID in $TMPDIR or /tmp), only when it
// is this user's own and no running process holds it. Returns how many
// folders it removed.
std::size_t remove_abandoned_folders();
// The same for view folders, in this user's views' folder when that is
// this user's alone: for a launcher that makes views.
std::size_t remove_abandoned_views();

// Whether the roles this process starts get namespaces of their own, and
// why not: none for this user on this system, or (for root) no view
// folder held.
[[nodiscard]] sandbox::plan::Namespaces children_namespaces();

// The system-read piece; defines USER_CACHE and USER_TEMP, the role's own
// folder in the private temporary folder (made when missing).
[[nodiscard]] std::expected<std::string, error::Text> system_reads(
    Parameters& parameters, std::string_view role_folder);

// The runner's command for a start: "-p", the profile, "-D" NAME=path for
// every parameter, the program, its arguments.
[[nodiscard]] std::expected<Command, error::Text> profile(const Spawn& spawn);
// The same, run by the runner at `runner`.
[[nodiscard]] std::expected<Command, error::Text> profile(const Spawn& spawn, std::string_view runner);

// The runner beside this program.
[[nodiscard]] std::expected<std::string, error::Error> runner_path();

// What the profiles ask for that this system cannot give (Landlock, user
// namespaces, a view folder for root's roles), over every role, in the
// reports' words (plan::gaps); empty when it gives all. Asked once the
// view folder is made, if one is.
[[nodiscard]] std::vector<std::string_view> kernel_gaps();

// A started child: its process and the two pipe ends the launcher keeps.
struct Child {
    pid_t pid = -1;
    unix::descriptors::OwnedFd stdin_fd;  // write end of the child's standard input
    unix::descriptors::OwnedFd stdout_fd; // read end of the child's standard output
};

struct Started {
    role::Report report; // what the runner applies on this kernel
    Child child;
};

struct Launched {
    role::Report report;
    pid_t pid = -1;
};

// Starts the Spawn's command under the runner at `runner` with the given
// standard input and output (the caller keeps and closes its copies), its
// environment cleared and refilled from the Spawn (with TMPDIR set to the
// profile's USER_TEMP where it has one), the Spawn's standard error, and
// every signal this process catches, and SIGPIPE, at default. The child is
// killed when the thread that started it ends (call from a thread that
// lives as long as the child should, the launcher's main thread), and it
// does not start at all when this process has ended before it could be
// told so.
[[nodiscard]] std::expected<Launched, error::Error> launch(
    const Spawn& spawn, std::string_view runner, int stdin_fd, int stdout_fd);

// Starts a helper as launch does, with two new pipes for its standard input
// and output.
[[nodiscard]] std::expected<Started, error::Error> spawn(const Spawn& spawn);
[[nodiscard]] std::expected<Started, error::Error> spawn(const Spawn& spawn, std::string_view runner);

} // namespace confine::spawn
