// The launcher's side of the broker link: starting the confined core on
// one end of a socket pair, and serving its requests on the other until
// the link ends: helpers started, killed and waited for here, every other
// request handed to the launcher's services.
#pragma once

#include "confine/broker/wire.hpp"
#include "confine/role.hpp"
#include "confine/spawn.hpp"
#include "confine/unix/descriptors.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace confine::broker::server {

using error::Error;

// The largest spawn request: 4 bytes, then 64 texts of 2 + 4,096 bytes.
inline constexpr std::size_t SPAWN_PAYLOAD_MAX_BYTES = 4 + wire::MAX_ARGUMENTS * (2 + wire::MAX_TEXT_BYTES);
// The server's payload limit: the largest spawn request, rounded up.
inline constexpr std::size_t REQUEST_PAYLOAD_LIMIT_BYTES = 0x40090;
static_assert(SPAWN_PAYLOAD_MAX_BYTES == 262'276 && REQUEST_PAYLOAD_LIMIT_BYTES == 262'288);

struct RequestFrame {
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> payload;
};

// One frame; a length over `limit_bytes` is "message too long", refused
// before anything is allocated. An end inside the frame is an unexpected end.
[[nodiscard]] std::expected<RequestFrame, Error> read_request_frame(int socket, std::size_t limit_bytes);

// Sends a `Reply::Spawned` with the helper's standard input and standard
// output beside it, and closes this process's copies of both, whatever
// happened.
[[nodiscard]] std::expected<void, Error> send_spawned(int socket, const wire::Reply::Spawned& reply,
    unix::descriptors::OwnedFd helper_stdin, unix::descriptors::OwnedFd helper_stdout);

// Sends a reply that carries no descriptors. A source's bytes are written
// from its own buffer, after a header of their own: nothing is copied.
[[nodiscard]] std::expected<void, Error> send_reply(int socket, const wire::Reply& reply);

// At most this many helpers are known at once.
inline constexpr std::size_t MAX_HELPERS = 512;
// Helpers other than the updater carry this port in their role; their
// profiles do not use it.
inline constexpr std::uint16_t DEFAULT_PORT = 443;

using Environment = std::vector<std::pair<std::string, std::string>>;

// Where the updater may write and the one port it may reach.
struct Staging {
    std::string folder;
    std::uint16_t port = 0;
};

// How a service that may take its time answers its request: `give`, once,
// from any thread. An answer given before the service returns is the
// request's own reply; one given later reaches the core on the descriptor
// that went with `Reply::Later`, while the link serves other requests. An
// answer never given ends that descriptor without a reply. A service makes
// that descriptor with `wait_later` before it starts anything that answers
// later, and refuses with its reason when it cannot be made: nothing is
// then started for a request that cannot be served.
template <typename Value>
struct Answer {
    std::function<std::expected<void, std::string>()> wait_later;
    std::function<void(std::expected<Value, std::string>)> give;

    void operator()(std::expected<Value, std::string> answer) const { give(std::move(answer)); }
};
using KeyAnswer = Answer<std::vector<std::uint8_t>>;
using WebAnswer = Answer<void>;

// Descriptors a helper gets beside its standard three, at 3, 4, ... in order.
using Passed = std::vector<unix::descriptors::OwnedFd>;

// The launcher's services. A failure is a reason text, passed to the core
// unchanged.
struct Services {
    std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::string_view path)> read_source;
    std::function<void(std::string_view address, WebAnswer answer)> open_web;
    std::function<Environment(role::Role)> environment;
    std::function<void(KeyAnswer answer)> cookie_key;
    std::function<std::expected<void, std::string>()> healthy;
    std::function<std::expected<std::vector<std::uint8_t>, std::string>()> update_state;
    std::function<std::expected<Staging, std::string>(std::span<const std::string> arguments)> staging;
    // The descriptors a helper of the program gets (the sound helper's two
    // pipes to the player); a reason text refuses its start. Unset: none
    // for any.
    std::function<std::expected<Passed, std::string>(wire::Program program)> descriptors_for;
};

// What a spawn request starts: the program from `program_folder`, its
// role, environment and writable folder (the updater's from the staging
// service, whose refusal is the reply's text).
[[nodiscard]] std::expected<spawn::Spawn, std::string> helper_spawn(
    std::string_view program_folder, const wire::Request::Spawn& request, Services& services);

// What start_core starts.
[[nodiscard]] spawn::Spawn core_spawn(std::string_view program, std::span<const std::string> arguments,
    std::string_view writable, Environment environment);

// The started core: how it is confined, its process, the launcher's end of
// the link, and the standard error it and every helper write to.
struct Core {
    role::Report report;
    pid_t pid = -1;
    unix::descriptors::OwnedFd link;
    int errors = STDERR_FILENO;
};

// Starts the core under the runner: standard input is its end of a new
// socket pair, standard output the null device, standard error `errors`
// (which its helpers get too).
[[nodiscard]] std::expected<Core, Error> start_core(std::string_view program,
    std::span<const std::string> arguments, std::string_view writable, Environment environment,
    std::string_view runner, int errors = STDERR_FILENO);
// The same under the runner beside this program.
[[nodiscard]] std::expected<Core, Error> start_core(std::string_view program,
    std::span<const std::string> arguments, std::string_view writable, Environment environment,
    int errors = STDERR_FILENO);

// How a process ended, from its raw wait status: "exited with status 3",
// "killed by signal 9 (SIGKILL)".
[[nodiscard]] wire::Exit describe_exit(int status);

// How long a process (a child of this one) has run on a processor since it
// started, in nanoseconds: every thread it had counts, those that ended
// too. Read from the kernel's line of the whole process (its user and
// system time), or from the process's processor clock, which counts the
// same, where that line cannot be read. Time spent waiting in the run
// queue is in neither: a process starved by a busy machine is not busy
// itself. A child that ended and was not yet waited for still answers.
[[nodiscard]] std::expected<std::uint64_t, Error> busy_nanoseconds(pid_t pid);

// The user and system time, in nanoseconds, of a process's stat line as
// /proc/PID/stat gives it ("PID (NAME) STATE ..." with the times in ticks
// of `ticks_per_second`); they keep the time of the threads that ended.
// None when the text is not such a line or the figure passes 64 bits.
[[nodiscard]] std::optional<std::uint64_t> stat_processor_nanoseconds(
    std::string_view stat, std::uint64_t ticks_per_second);

// The helpers a serving loop started and has not been asked to wait for.
struct Helpers {
    std::map<std::uint32_t, pid_t> by_id;
    std::uint32_t next_id = 1;

    // The next id; 0 is skipped when the counter wraps.
    std::uint32_t take_id();
};

// How long the launcher waits for a helper the core waits for before it
// kills it; for a killed process to end; for the core to end once its link
// has ended before it is killed.
inline constexpr std::chrono::milliseconds HELPER_END_LIMIT { 5'000 };
inline constexpr std::chrono::milliseconds KILLED_END_LIMIT { 5'000 };
inline constexpr std::chrono::milliseconds CORE_END_LIMIT { 10'000 };

// Waits for a child of this process to end, at most `limit`, and no longer
// than `link` (when given) is open at its other end: its raw wait status,
// or none while it still runs.
[[nodiscard]] std::expected<std::optional<int>, Error> wait_within(
    pid_t pid, std::chrono::milliseconds limit, int link = -1);

// One core's serving loop: its link, where helpers come from, the
// launcher's services, the helpers started so far, and the standard error
// they start with.
struct Serving {
    int link = -1;
    std::string_view program_folder;
    std::string_view runner;
    Services& services;
    Helpers helpers;
    int errors = STDERR_FILENO;
};

// Reads one request from the link and answers it. False when the link
// ended, the core broke the protocol (said on standard error) or the reply
// could not be sent: the loop ends.
[[nodiscard]] bool serve_one(Serving& serving);
// Kills every helper still known and waits for them in id order, all within
// KILLED_END_LIMIT of the kill.
void end_helpers(Serving& serving);

// The reply that carries a cookie key the secret store gave, or why there
// is none: a key of other than 32 bytes is "the secret store holds a key
// of the wrong length". The bytes given are wiped.
[[nodiscard]] wire::Reply key_reply(std::expected<std::vector<std::uint8_t>, std::string> key);

// Answers the core's requests, one at a time on this thread, until the link
// ends or the core breaks the protocol; then kills and waits for every
// helper still known, in id order, closes the link and waits for the core,
// which is killed when it has not ended within CORE_END_LIMIT. A helper the
// core asks to wait for is killed when it has not ended within
// HELPER_END_LIMIT, or at once when the core's end of the link closes. `program_folder` holds the helpers'
// executables; helpers start under the runner at `runner`.
[[nodiscard]] std::expected<wire::Exit, Error> serve(
    Core core, std::string_view program_folder, Services& services, std::string_view runner);
// The same with the runner beside this program.
[[nodiscard]] std::expected<wire::Exit, Error> serve(
    Core core, std::string_view program_folder, Services& services);

} // namespace confine::broker::server
