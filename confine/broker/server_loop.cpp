// The broker's serving loop and the core's start.
#include "brimtal_base/child_exit.hpp"
#include "brimtal_base/try.hpp"
#include "confine/broker/server.hpp"
#include "confine/spawn.hpp"
#include "confine/time.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace confine::broker::server {

using unix::descriptors::OwnedFd;
using wire::Reply;
using wire::Request;

namespace {

// Kills a child and waits for it, at most `limit`: its raw wait status, or
// an error when it has not ended.
std::expected<int, Error> kill_and_reap(pid_t pid, std::chrono::milliseconds limit = KILLED_END_LIMIT)
{
    ::kill(pid, SIGKILL);
    const auto status = TRY(wait_within(pid, limit));
    if (!status) return std::unexpected(Error::other("it did not end when killed"));
    return *status;
}

Reply refused(std::string reason)
{
    return Reply { Reply::Refused { std::move(reason) } };
}

// Sends a reply that carries no descriptors.
bool send(int link, const Reply& reply)
{
    return send_reply(link, reply).has_value();
}

// A spawn's answer: the reply was sent (or not) here, descriptors and all.
bool answer_spawn(Serving& loop, const Request::Spawn& request)
{
    if (loop.helpers.by_id.size() >= MAX_HELPERS) return send(loop.link, refused("too many helpers"));
    auto made = helper_spawn(loop.program_folder, request, loop.services);
    if (!made) return send(loop.link, refused(std::move(made.error())));
    spawn::Spawn& spawn = *made;
    spawn.errors = loop.errors;
    // What the launcher gives the program beside its standard three (the
    // sound helper's pipes to the player): the child's alone once it has
    // started.
    Passed passed;
    if (loop.services.descriptors_for) {
        auto given = loop.services.descriptors_for(request.program);
        if (!given)
            return send(loop.link,
                refused(fmt::format(
                    "cannot start the {}: {}", wire::display_name(request.program), given.error())));
        passed = std::move(*given);
        for (const OwnedFd& fd : passed)
            spawn.passed.push_back(fd.get());
    }

    auto started = spawn::spawn(spawn, loop.runner);
    passed.clear();
    if (!started)
        return send(loop.link,
            refused(fmt::format(
                "cannot start the {}: {}", wire::display_name(request.program), started.error().display())));

    const std::uint32_t id = loop.helpers.take_id();
    spawn::Child& child = started->child;
    if (!child.stdin_fd.is_open() || !child.stdout_fd.is_open()) {
        // Without both pipes the core cannot use it: end it here rather than
        // leave it running outside the table.
        child.stdin_fd.reset();
        child.stdout_fd.reset();
        (void)kill_and_reap(child.pid);
        return send(loop.link, refused("a helper without its two pipes"));
    }
    loop.helpers.by_id.emplace(id, child.pid);
    const Reply::Spawned reply { id, started->report.display() };
    return send_spawned(loop.link, reply, std::move(child.stdin_fd), std::move(child.stdout_fd)).has_value();
}

// A service's answer on its way: given now, or later on a pipe whose read
// end the core got beside `Reply::Later`. The pipe is made when the service
// asks for it (before it starts what answers later), or when it returns
// without an answer; it carries answers only once `Reply::Later` is on its
// way.
struct Pending {
    std::mutex lock;
    bool answered = false;
    std::optional<Reply> now;
    OwnedFd read_end;  // for the core, until sent
    OwnedFd made;      // the write end, until `Reply::Later` goes
    OwnedFd write_end; // the write end, once it has gone
};

// A key's bytes leave no copy in a frame once it has been written.
void forget(const Reply& reply, std::vector<std::uint8_t>& frame)
{
    if (std::holds_alternative<Reply::Key>(reply.value)) ::explicit_bzero(frame.data(), frame.size());
}

// Takes a service's answer, the first one only.
void give(Pending& pending, Reply reply)
{
    const std::lock_guard held(pending.lock);
    if (pending.answered) return;
    pending.answered = true;
    if (!pending.write_end.is_open()) { // no `Reply::Later` sent yet
        pending.now = std::move(reply);
        return;
    }
    // A core that has gone, or closed its end, simply misses it.
    if (auto frame = wire::encode_reply(reply)) {
        (void)unix::descriptors::write_all(pending.write_end.get(), *frame);
        forget(reply, *frame);
    }
    pending.write_end.reset();
}

// Makes the pipe a later answer goes on, once; why not.
std::expected<void, std::string> make_pipe(Pending& pending)
{
    if (pending.read_end.is_open()) return {};
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(
            fmt::format("the launcher cannot wait for the answer: {}", Error::system(errno).display()));
    pending.read_end = OwnedFd(ends[0]);
    pending.made = OwnedFd(ends[1]);
    return {};
}

// A service's answer for the request: the conversion of its value to a
// reply, and its way to the later pipe.
template <typename Value>
Answer<Value> answer_for(
    const std::shared_ptr<Pending>& pending, std::function<Reply(std::expected<Value, std::string>)> reply)
{
    return Answer<Value> {
        [pending] {
            const std::lock_guard held(pending->lock);
            return make_pipe(*pending);
        },
        [pending, reply = std::move(reply)](std::expected<Value, std::string> value) {
            give(*pending, reply(std::move(value)));
        },
    };
}

// The reply to a request whose service has returned: its answer when it
// gave one, else `Reply::Later` with the read end of the pipe, on which the
// answer will come. False when the reply could not be sent.
bool settle(Serving& loop, const std::shared_ptr<Pending>& pending)
{
    std::unique_lock held(pending->lock);
    if (pending->now) {
        const Reply reply = std::move(*pending->now);
        pending->read_end.reset();
        pending->made.reset();
        held.unlock();
        return send(loop.link, reply);
    }
    if (auto made = make_pipe(*pending); !made) {
        pending->answered = true; // a later answer has nowhere to go
        held.unlock();
        return send(loop.link, refused(std::move(made.error())));
    }
    pending->write_end = std::move(pending->made);
    std::array<OwnedFd, 1> fds { std::move(pending->read_end) };
    held.unlock();
    const auto frame = wire::encode_reply(Reply { Reply::Later {} });
    return frame && unix::descriptors::send(loop.link, *frame, fds).has_value();
}

bool answer_open_web(Serving& loop, const Request::OpenWeb& request)
{
    auto pending = std::make_shared<Pending>();
    loop.services.open_web(request.address,
        answer_for<void>(pending, [](std::expected<void, std::string> opened) {
            return opened ? Reply { Reply::Done {} } : refused(std::move(opened.error()));
        }));
    return settle(loop, pending);
}

bool answer_cookie_key(Serving& loop)
{
    auto pending = std::make_shared<Pending>();
    loop.services.cookie_key(answer_for<std::vector<std::uint8_t>>(
        pending, [](std::expected<std::vector<std::uint8_t>, std::string> key) { return key_reply(std::move(key)); }));
    return settle(loop, pending);
}

Reply answer_wait(Serving& loop, std::uint32_t id)
{
    const auto found = loop.helpers.by_id.find(id);
    if (found == loop.helpers.by_id.end()) return refused("no such helper");
    const pid_t pid = found->second;
    loop.helpers.by_id.erase(found);
    // One that does not end in time, or whose waiter is gone, is killed.
    auto status = wait_within(pid, HELPER_END_LIMIT, loop.link);
    if (!status) return refused(status.error().display());
    if (!*status) {
        auto killed = kill_and_reap(pid);
        if (!killed) return refused(killed.error().display());
        *status = *killed;
    }
    return Reply { Reply::Exited { describe_exit(**status) } };
}

// A service's bytes, or its reason.
template <typename Bytes>
Reply source_reply(std::expected<Bytes, std::string> bytes, std::size_t limit, const char* too_long)
{
    if (!bytes) return refused(std::move(bytes.error()));
    if (bytes->size() > limit) return refused(too_long);
    return Reply { Reply::Source { std::move(*bytes) } };
}

Reply answer_other(Serving& loop, const Request& request)
{
    Services& services = loop.services;
    switch (request.kind()) {
    case Request::Kind::Spawn:
    case Request::Kind::Wait:
    case Request::Kind::OpenWeb:
    case Request::Kind::CookieKey:
        break; // answered by their own functions
    case Request::Kind::Kill:
        if (const auto found = loop.helpers.by_id.find(std::get<Request::Kill>(request.value).helper);
            found != loop.helpers.by_id.end())
            ::kill(found->second, SIGKILL);
        return Reply { Reply::Done {} };
    case Request::Kind::ReadSource:
        return source_reply(services.read_source(std::get<Request::ReadSource>(request.value).path),
            wire::MAX_SOURCE_BYTES, "the channel is too large");
    case Request::Kind::LocalTime: {
        const auto now = time::local_time();
        if (!now) return refused(fmt::format("the local time cannot be read: {}", now.error().display()));
        return Reply { Reply::Time { now->seconds, now->offset_seconds } };
    }
    case Request::Kind::Healthy: {
        auto healthy = services.healthy();
        if (!healthy) return refused(std::move(healthy.error()));
        return Reply { Reply::Done {} };
    }
    case Request::Kind::UpdateState:
        return source_reply(
            services.update_state(), wire::MAX_TEXT_BYTES, "the launcher's state is too long");
    case Request::Kind::Busy: {
        const auto found = loop.helpers.by_id.find(std::get<Request::Busy>(request.value).helper);
        if (found == loop.helpers.by_id.end()) return refused("no such helper");
        const auto busy = busy_nanoseconds(found->second);
        if (!busy) return refused(fmt::format("the helper's processor time: {}", busy.error().display()));
        return Reply { Reply::Busy { *busy } };
    }
    }
    return refused("no such request");
}

// Answers one request; false ends the loop.
bool answer(Serving& loop, const Request& request)
{
    if (const auto* spawn = std::get_if<Request::Spawn>(&request.value)) return answer_spawn(loop, *spawn);
    if (const auto* wait = std::get_if<Request::Wait>(&request.value))
        return send(loop.link, answer_wait(loop, wait->helper));
    if (const auto* web = std::get_if<Request::OpenWeb>(&request.value)) return answer_open_web(loop, *web);
    if (std::holds_alternative<Request::CookieKey>(request.value)) return answer_cookie_key(loop);
    return send(loop.link, answer_other(loop, request));
}

} // namespace

std::expected<void, Error> send_reply(int link, const Reply& reply)
{
    // A source goes from the buffer it was read into: its header, then its
    // bytes as they lie, never copied into a frame of their own.
    if (const auto* source = std::get_if<Reply::Source>(&reply.value)) {
        const auto header = TRY(wire::source_header(source->bytes.size()));
        TRY(unix::descriptors::write_all(link, header));
        return unix::descriptors::write_all(link, source->bytes);
    }
    auto frame = TRY(wire::encode_reply(reply));
    auto written = unix::descriptors::write_all(link, frame);
    forget(reply, frame);
    return written;
}

Reply key_reply(std::expected<std::vector<std::uint8_t>, std::string> key)
{
    if (!key) return refused(std::move(key.error()));
    if (key->size() != wire::COOKIE_KEY_BYTES) {
        if (!key->empty()) ::explicit_bzero(key->data(), key->size());
        return refused("the secret store holds a key of the wrong length");
    }
    Reply::Key reply;
    std::copy(key->begin(), key->end(), reply.bytes.begin());
    ::explicit_bzero(key->data(), key->size()); // the launcher keeps no copy
    return Reply { reply };
}

wire::Exit describe_exit(int status)
{
    return { status == 0, brimtal_base::child_exit::describe(status) };
}

std::expected<spawn::Spawn, std::string> helper_spawn(
    std::string_view program_folder, const Request::Spawn& request, Services& services)
{
    const std::string executable
        = (std::filesystem::path(program_folder) / wire::executable_name(request.program)).native();
    spawn::Spawn spawn { executable, request.arguments, {}, std::nullopt,
        role::Role { role::Kind::Decoder, DEFAULT_PORT }, request.allow_local };
    switch (request.program) {
    case wire::Program::Decoder:
        spawn.role.kind = role::Kind::Decoder;
        break;
    case wire::Program::Fetcher:
    case wire::Program::PhoneKeyboard:
        spawn.role.kind = role::Kind::Network;
        break;
    case wire::Program::Interface:
        spawn.role.kind = role::Kind::Interface;
        break;
    case wire::Program::SoundHelper:
        spawn.role.kind = role::Kind::SoundHelper;
        break;
    case wire::Program::Updater: {
        auto staging = services.staging(request.arguments);
        if (!staging) return std::unexpected(fmt::format("cannot start the updater: {}", staging.error()));
        spawn.role = role::Role { role::Kind::Updater, staging->port };
        spawn.writable = std::move(staging->folder);
        break;
    }
    }
    spawn.environment = services.environment(spawn.role);
    return spawn;
}

spawn::Spawn core_spawn(std::string_view program, std::span<const std::string> arguments,
    std::string_view writable, Environment environment)
{
    return spawn::Spawn { std::string(program), { arguments.begin(), arguments.end() },
        std::move(environment), std::string(writable), role::Role { role::Kind::TrustedCore, 0 }, false };
}

std::expected<Core, Error> start_core(std::string_view program, std::span<const std::string> arguments,
    std::string_view writable, Environment environment, std::string_view runner, int errors)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return std::unexpected(Error::system(errno));
    OwnedFd launcher_end(pair[0]);
    const OwnedFd core_end(pair[1]); // closed here once the start was tried
    const OwnedFd null_device(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null_device.is_open()) return std::unexpected(Error::system(errno));

    spawn::Spawn spawn = core_spawn(program, arguments, writable, std::move(environment));
    spawn.errors = errors;
    auto launched = TRY(spawn::launch(spawn, runner, core_end.get(), null_device.get()));
    return Core { std::move(launched.report), launched.pid, std::move(launcher_end), errors };
}

std::expected<Core, Error> start_core(std::string_view program, std::span<const std::string> arguments,
    std::string_view writable, Environment environment, int errors)
{
    const std::string runner = TRY(spawn::runner_path());
    return start_core(program, arguments, writable, std::move(environment), runner, errors);
}

std::optional<std::uint64_t> stat_processor_nanoseconds(std::string_view stat, std::uint64_t ticks_per_second)
{
    // "PID (NAME) STATE PPID ...": the name may hold spaces and
    // parentheses of its own, so the fields are counted from the last ')'.
    // Its user and system times are the 12th and 13th fields after it.
    constexpr std::size_t USER_TIME_AFTER_NAME = 12;
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string_view::npos || ticks_per_second == 0) return std::nullopt;
    std::string_view rest = stat.substr(name_end + 1);
    // The next field, which must be followed by a space or the line's end.
    const auto next_field = [&rest]() -> std::optional<std::string_view> {
        if (!rest.starts_with(' ')) return std::nullopt;
        rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find_first_of(" \n"), rest.size());
        const std::string_view field = rest.substr(0, end);
        rest.remove_prefix(end);
        if (field.empty()) return std::nullopt;
        return field;
    };
    const auto ticks_of = [](std::string_view field) -> std::optional<std::uint64_t> {
        std::uint64_t ticks = 0;
        const auto read = std::from_chars(field.data(), field.data() + field.size(), ticks);
        if (read.ec != std::errc {} || read.ptr != field.data() + field.size()) return std::nullopt;
        return ticks;
    };
    for (std::size_t skipped = 1; skipped < USER_TIME_AFTER_NAME; ++skipped)
        if (!next_field()) return std::nullopt;
    const auto user_field = next_field();
    const auto system_field = next_field();
    if (!user_field || !system_field) return std::nullopt;
    const auto user = ticks_of(*user_field);
    const auto system = ticks_of(*system_field);
    if (!user || !system) return std::nullopt;
    std::uint64_t ticks = 0;
    if (__builtin_add_overflow(*user, *system, &ticks)) return std::nullopt;
    // In 128 bits, so that no step overflows before the figure itself would.
    __extension__ using Wide = unsigned __int128;
    constexpr std::uint64_t NANOSECONDS_PER_SECOND = 1'000'000'000;
    const Wide nanoseconds = Wide { ticks } * NANOSECONDS_PER_SECOND / ticks_per_second;
    if (nanoseconds > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(nanoseconds);
}

namespace {

// A process's stat line is a few hundred bytes; its name is at most 15.
constexpr std::size_t STAT_BYTES = 4'096;

// Reads a process's stat line into `buffer`: its text, or none when it
// cannot be read.
std::optional<std::string_view> read_stat(pid_t pid, std::array<char, STAT_BYTES>& buffer)
{
    const OwnedFd file(::open(fmt::format("/proc/{}/stat", pid).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return std::nullopt;
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(file.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return std::string_view(buffer.data(), got);
}

// The time on a processor of the whole process by its processor clock.
std::expected<std::uint64_t, Error> clock_nanoseconds(pid_t pid)
{
    clockid_t clock {};
    if (const int failed = ::clock_getcpuclockid(pid, &clock); failed != 0)
        return std::unexpected(Error::system(failed));
    timespec used {};
    if (::clock_gettime(clock, &used) != 0) return std::unexpected(Error::system(errno));
    return static_cast<std::uint64_t>(used.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(used.tv_nsec);
}

} // namespace

std::expected<std::uint64_t, Error> busy_nanoseconds(pid_t pid)
{
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    std::array<char, STAT_BYTES> buffer;
    if (const auto text = read_stat(pid, buffer); text && ticks_per_second > 0)
        if (const auto busy = stat_processor_nanoseconds(*text, static_cast<std::uint64_t>(ticks_per_second)))
            return *busy;
    return clock_nanoseconds(pid);
}

std::uint32_t Helpers::take_id()
{
    const std::uint32_t id = next_id;
    next_id = next_id == std::numeric_limits<std::uint32_t>::max() ? 1 : next_id + 1;
    return id;
}

bool serve_one(Serving& loop)
{
    auto frame = read_request_frame(loop.link, REQUEST_PAYLOAD_LIMIT_BYTES);
    if (!frame) return false;
    auto request = wire::decode_request(frame->kind, frame->payload);
    if (!request) {
        fmt::print(stderr, "brimtal: the trusted core broke the broker's protocol and is ended: {}\n",
            request.error().display());
        return false;
    }
    return answer(loop, *request);
}

std::expected<std::optional<int>, Error> wait_within(pid_t pid, std::chrono::milliseconds limit, int link)
{
    auto status = brimtal_base::child_exit::wait_within(pid, limit, link);
    if (!status) return std::unexpected(Error::system(status.error()));
    return *status;
}

void end_helpers(Serving& loop)
{
    // All are killed first, then reaped within one shared limit.
    for (const auto& [id, pid] : loop.helpers.by_id)
        ::kill(pid, SIGKILL);
    const auto until = std::chrono::steady_clock::now() + KILLED_END_LIMIT;
    for (const auto& [id, pid] : loop.helpers.by_id) {
        const auto left
            = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        (void)kill_and_reap(pid, std::max(left, std::chrono::milliseconds(0)));
    }
    loop.helpers.by_id.clear();
}

std::expected<wire::Exit, Error> serve(
    Core core, std::string_view program_folder, Services& services, std::string_view runner)
{
    Serving loop { core.link.get(), program_folder, runner, services, {}, core.errors };
    while (serve_one(loop)) { }
    end_helpers(loop);
    core.link.reset();
    // A core that outlives its link by much is ended: its end cannot hold
    // the launcher's for ever.
    auto status = TRY(wait_within(core.pid, CORE_END_LIMIT));
    if (!status) status = TRY(kill_and_reap(core.pid));
    return describe_exit(*status);
}

std::expected<wire::Exit, Error> serve(Core core, std::string_view program_folder, Services& services)
{
    const std::string runner = TRY(spawn::runner_path());
    return serve(std::move(core), program_folder, services, runner);
}

} // namespace confine::broker::server
