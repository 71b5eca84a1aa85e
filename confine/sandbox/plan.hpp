// What the sandbox runner will do, read from its command line: the
// profile's lines mapped to Linux paths and network rules.
#pragma once

#include "confine/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace confine::sandbox::plan {

enum class Access : std::uint8_t {
    Read,        // read files, list folders
    ReadExecute, // and execute files
    WriteOnly,   // write and truncate (/dev/null)
    ReadWrite,   // every right the kernel knows beneath the path but execute
};

// Which system-call filter the program gets, by the role its profile
// describes.
enum class Calls : std::uint8_t {
    Decoder,   // the network denied, nothing writable
    Core,      // the network denied, one folder writable
    Interface, // the window server
    Sound,     // the system's files, no server: its mix goes out through a pipe
    Network,   // the network allowed (fetcher, phone keyboard, updater)
};

struct PathRule {
    std::string path;
    Access access;
    friend bool operator==(const PathRule&, const PathRule&) = default;
};

enum class Tcp : std::uint8_t {
    Unhandled, // any connection
    Denied,    // none
    OnePort,   // connections to `port` only
    AnyPort,   // connections to any port, no listening
};

struct Plan {
    std::vector<PathRule> paths;
    Tcp tcp = Tcp::Unhandled;
    std::uint16_t port = 0;
    Calls calls = Calls::Decoder;
    // The program talks to the display server, which an X client reaches
    // first through an abstract socket: those are then left unscoped.
    bool reaches_display = false;
    std::string temporary; // the role's own temporary folder (empty: none)
    std::string program;
    std::vector<std::string> argv; // the program's arguments, its path first
};

// Whether this is a sanitizer build (AddressSanitizer with LeakSanitizer,
// UndefinedBehaviorSanitizer). Their run-time reads the process's own files
// under /proc: its memory map when the program starts, its threads when it
// looks for leaks at exit. In such a build alone every plan also lets the
// program read /proc, and nothing else changes; a release build never
// allows it, whatever its environment says.
inline constexpr bool SANITIZER_BUILD =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
    true;
#else
    false;
#endif

// Why a command line was refused; `line` counts profile lines from 1 where
// a line is at fault.
struct PlanError {
    error::Text text;
    std::size_t line = 0;

    [[nodiscard]] std::string display() const;
    friend bool operator==(const PlanError&, const PlanError&) = default;
};

// Reads "-p PROFILE (-D NAME=path)... PROGRAM ARGUMENTS..." (without the
// runner's own name). Only profiles the spawner writes are accepted.
// `xauthority` is the X authority file the window-server piece may read
// (empty: none).
[[nodiscard]] std::expected<Plan, PlanError> read(
    std::span<const std::string_view> arguments, std::string_view xauthority);

// What a kernel leaves open of a profile, in the report's words.
inline constexpr std::string_view FILES_NOT_CONFINED = "files not confined: no landlock";
inline constexpr std::string_view PORTS_NOT_CONFINED = "ports not confined: landlock too old";
inline constexpr std::string_view ABSTRACT_SOCKETS_NOT_CONFINED
    = "abstract sockets not confined: landlock too old";
inline constexpr std::string_view SOCKETS_NOT_CONFINED
    = "sockets and devices not confined: no user namespaces";
// Root's roles without a folder for their views that no other user could
// have planted: they share the launcher's namespaces.
inline constexpr std::string_view VIEWS_NOT_SAFE = "sockets and devices not confined: no safe view folder";

// Whether a role gets namespaces of its own, and why not.
enum class Namespaces : std::uint8_t {
    Own,
    NoneForThisUser,  // the system gives this user no user namespaces
    NoSafeViewFolder, // root, which goes unmapped, has no safe folder for its views
};

// The pipes a role's program takes beside its standard three, at 3, 4,
// ...: the sound helper's frames to the player and the player's answer.
inline constexpr std::size_t SOUND_PASSED_DESCRIPTORS = 2;
[[nodiscard]] std::size_t passed_descriptors(Calls calls);

// The measures the runner applies for a plan on a kernel with this
// Landlock ABI (0: none), with or without namespaces of its own and a
// limit on threads in them (which never holds for root), in report order,
// followed by its gaps.
[[nodiscard]] std::vector<std::string_view> measures(
    const Plan& plan, int landlock_abi, Namespaces namespaces, bool thread_limit = true);

// What the profile asks for that such a kernel cannot give; empty when it
// gives everything.
[[nodiscard]] std::vector<std::string_view> gaps(const Plan& plan, int landlock_abi, Namespaces namespaces);

// Root reads every file root owns, in its own namespaces too (its user
// goes unmapped there, and the kernel still sees root): a plan for root
// keeps, of /etc, only what the role's program reads (the loader's cache,
// and for the interface fontconfig's, X's, the cursor theme's and the
// locale's files and the time zone; for the network roles the
// certificates, not their private keys), so no root-only file there is in
// its view or in Landlock's rules.
void keep_etc_to_what_is_read(Plan& plan);

} // namespace confine::sandbox::plan
