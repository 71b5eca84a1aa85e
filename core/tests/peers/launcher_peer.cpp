// A stand-in `brimtal` for the launcher's tests, in three parts:
// - as the launcher (no "--core"), the real launcher;
// - as the core ("--core", a report file, then commands), a scripted core
//   that asks its broker what the commands say and writes one line per
//   answer into the report file;
// - started under a helper's name (brimtal-decoder, brimtal-keyboard ...),
//   a helper that writes one line about itself and what its confinement
//   lets it reach, then reads its input to the end (with "--scribble" it
//   first writes control sequences to its standard error, with "--flood" a
//   line far longer than the launcher passes on whole, with "--linger" it
//   never ends by itself, with "--tmpdir" its line ends with its TMPDIR;
//   each "--read=PATH" and "--connect=PATH" adds " read:PATH=RESULT" or
//   " connect:PATH=RESULT", "ok" or the error's name, for opening the file
//   or connecting to the Unix socket there, and "--measures" adds
//   " measures=" and what its runner named in BRIMTAL_CONFINEMENT);
//   as the core, "read:PATH" says whether it can open PATH in the same words;
// - with "--keyring" and a command, the cookie-key service alone.
// LAUNCHER_PEER_WEB_INTERVAL_SECONDS in the launcher's environment lowers
// the rate of web openings, for the tests of many.
#include "confine/broker/client.hpp"
#include "confine/spawn.hpp"
#include "core/launcher/run.hpp"
#include "core/launcher/services.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <libsecret/secret.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using confine::broker::client::Broker;
using confine::broker::client::Spawned;
using confine::broker::wire::Program;

std::string basename_of(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "allowed" unless the confinement refused: a refused connection still
// means the port could be tried.
std::string reach(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno == EACCES || errno == EPERM ? "denied" : "failed";
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    if (connected == 0) return "allowed";
    return error == EACCES || error == EPERM ? "denied" : "allowed";
}

std::string outcome(int result)
{
    if (result >= 0) return "ok";
    const char* name = ::strerrorname_np(errno);
    return name ? name : std::to_string(errno);
}

// Opening the file for reading.
std::string try_read(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    const std::string result = outcome(fd);
    if (fd >= 0) ::close(fd);
    return result;
}

// Connecting to the Unix socket at the path.
std::string try_connect(std::string_view path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return outcome(fd);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, std::min(path.size(), sizeof address.sun_path - 1));
    const std::string result = outcome(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
    return result;
}

// What a child writes to its standard error to reach the user's terminal:
// a window title, a clipboard write, a cleared screen, a bell.
constexpr std::string_view SCRIBBLE
    = "\x1b]0;owned\x07\x1b]52;c;aGVsbG8=\x07\x1b[2J\x1b[Hsays hi\a\r\n";

bool has(std::span<char*> arguments, std::string_view wanted)
{
    for (char* argument : arguments)
        if (std::string_view(argument) == wanted) return true;
    return false;
}

bool write_to_errors(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(2, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int helper(std::string_view name, std::span<char*> arguments)
{
    if (has(arguments, "--scribble") && !write_to_errors(std::string(name) + " " + std::string(SCRIBBLE)))
        return 1;
    if (has(arguments, "--flood")) {
        const std::string block(4096, 'x');
        for (int i = 0; i < 64; ++i) // 256 KiB in one line
            if (!write_to_errors(block)) return 1;
        if (!write_to_errors("\n")) return 1;
    }
    std::string line = fmt::format("{} pid={}", name, ::getpid());
    for (char* argument : arguments)
        line += fmt::format(" [{}]", argument);
    line += fmt::format(" 443:{} 1080:{}", reach(443), reach(1080));
    for (const char* argument : arguments) {
        const std::string_view trial = argument;
        if (trial.starts_with("--read="))
            line += fmt::format(" read:{}={}", trial.substr(7), try_read(argument + 7));
        else if (trial.starts_with("--connect="))
            line += fmt::format(" connect:{}={}", trial.substr(10), try_connect(trial.substr(10)));
    }
    if (has(arguments, "--measures")) {
        const char* measures = std::getenv(confine::spawn::CONFINEMENT_VARIABLE);
        line += fmt::format(" measures={}", measures == nullptr ? "" : measures);
    }
    if (has(arguments, "--tmpdir")) { // and its temporary folder
        const char* tmpdir = std::getenv("TMPDIR");
        line += fmt::format(" tmp={}", tmpdir == nullptr ? "" : tmpdir);
    }
    line += '\n';
    if (::write(1, line.data(), line.size()) < 0) return 1;
    if (has(arguments, "--linger"))
        while (true)
            ::pause();
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) { }
    return 0;
}

std::string read_line(int fd)
{
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

std::vector<std::string> split(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        if (end > start) out.emplace_back(text.substr(start, end - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::optional<Program> program_named(std::string_view name)
{
    for (const auto& entry : confine::broker::wire::PROGRAMS)
        if (entry.display_name == name || entry.executable == std::string("brimtal-") + std::string(name))
            return entry.program;
    return std::nullopt;
}

void wait_for_end_of_link()
{
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) { }
}

int core(std::span<char*> arguments)
{
    if (arguments.empty()) return 2;
    std::ofstream report(arguments[0]);
    auto say = [&](const std::string& line) { report << line << '\n' << std::flush; };
    std::vector<Spawned> kept; // helpers whose pipes stay open
    std::vector<confine::broker::client::OwnedFd> waiting; // later answers' descriptors kept open
    std::shared_ptr<Broker> broker;
    for (const std::string_view command : arguments.subspan(1)) {
        const auto colon = command.find(':');
        const std::string_view verb = command.substr(0, colon);
        const std::string_view rest = colon == std::string_view::npos ? "" : command.substr(colon + 1);
        if (verb == "exit") return std::atoi(std::string(rest).c_str());
        if (verb == "scribble") {
            if (!write_to_errors(std::string("core ") + std::string(SCRIBBLE))) return 1;
            continue;
        }
        if (verb == "read") {
            say(fmt::format("read {}: {}", rest, try_read(std::string(rest).c_str())));
            continue;
        }
        if (verb == "pause") { // until a signal ends this core
            say(fmt::format("paused pid={}", ::getpid()));
            while (true)
                ::pause();
        }
        if (verb == "breach" || verb == "too-long") {
            const std::vector<std::uint8_t> frame = verb == "breach"
                ? std::vector<std::uint8_t> { 0xFF, 0, 0, 0, 0 }
                : std::vector<std::uint8_t> { 4, 0, 0x04, 0x00, 0x91 };
            if (::write(0, frame.data(), frame.size()) < 0) return 1;
            wait_for_end_of_link();
            say("link ended");
            continue;
        }
        if (!broker) {
            auto made = Broker::from_parent();
            if (!made) {
                say(fmt::format("no broker: {}", made.error().display()));
                return 1;
            }
            broker = *made;
        }
        if (verb == "spawn") { // spawn:NAME[,ARGUMENT...]
            auto parts = split(rest);
            const auto program = program_named(parts.at(0));
            const std::vector<std::string> helper_arguments(parts.begin() + 1, parts.end());
            auto spawned = broker->spawn(*program, helper_arguments, false);
            if (!spawned) {
                say(fmt::format("spawn {}: {}", parts[0], spawned.error().display()));
                continue;
            }
            say(fmt::format("spawn {}: id {} confined: {}", parts[0], spawned->helper.id,
                spawned->helper.report.display()));
            say(fmt::format("helper {}: {}", spawned->helper.id, read_line(spawned->stdout_fd.get())));
            kept.push_back(std::move(*spawned));
        } else if (verb == "kill" || verb == "wait" || verb == "await") {
            const confine::broker::client::Helper helper { {}, broker,
                static_cast<std::uint32_t>(std::stoul(std::string(rest))) };
            // "await" says first that it waits, and which process waits.
            if (verb == "await") say(fmt::format("waiting pid={}", ::getpid()));
            if (verb == "kill") {
                auto killed = helper.kill();
                say(fmt::format("kill {}: {}", rest, killed ? "done" : killed.error().display()));
            } else {
                auto waited = helper.wait();
                say(fmt::format(
                    "wait {}: {}", rest, waited ? waited->description : waited.error().display()));
            }
        } else if (verb == "time") {
            auto now = broker->local_time();
            say(now ? fmt::format("time: offset {}", now->offset_seconds) : "time: " + now.error());
        } else if (verb == "key") {
            auto key = broker->cookie_key();
            say(key ? fmt::format("key: {} bytes", key->size()) : "key: " + key.error());
        } else if (verb == "healthy") {
            auto healthy = broker->healthy();
            say(healthy ? std::string("healthy: done") : "healthy: " + healthy.error());
        } else if (verb == "state") {
            auto state = broker->update_state();
            say(state ? "state: " + std::string(state->begin(), state->end()) : "state: " + state.error());
        } else if (verb == "source") {
            const std::vector<std::uint8_t> path(rest.begin(), rest.end());
            auto source = broker->read_source(path);
            say(source ? fmt::format("source: {} bytes", source->size()) : "source: " + source.error());
        } else if (verb == "web") {
            auto opened = broker->open_web(rest);
            say(opened ? std::string("web: done") : "web: " + opened.error());
        } else if (verb == "ask-key") { // the answer's descriptor is kept open
            auto asked = broker->ask_cookie_key();
            if (!asked) {
                say("ask-key: " + asked.error());
            } else if (auto* later = std::get_if<confine::broker::client::Later>(&*asked)) {
                say("ask-key: later");
                waiting.push_back(std::move(later->fd));
            } else {
                say("ask-key: a key");
            }
        } else if (verb == "keys" || verb == "webs") { // keys:N, webs:N,ADDRESS: answers not waited for
            const auto parts = split(rest);
            const long count = std::stol(parts.at(0));
            std::map<std::string, long> answers;
            for (long i = 0; i < count; ++i) {
                if (verb == "keys") {
                    auto asked = broker->ask_cookie_key();
                    ++answers[!asked ? asked.error()
                            : std::holds_alternative<confine::broker::client::Later>(*asked) ? "later"
                                                                                             : "a key"];
                } else {
                    auto asked = broker->ask_open_web(parts.at(1));
                    ++answers[!asked ? asked.error() : *asked ? "later" : "done"];
                }
            }
            std::string line = std::string(verb) + ":";
            for (const auto& [answer, times] : answers)
                line += fmt::format(" {} {};", times, answer);
            say(line);
        } else if (verb == "hold") { // until the file NAME is in the report's folder
            say(fmt::format("holding {}", rest));
            const std::string file = (std::filesystem::path(arguments[0]).parent_path() / rest).native();
            while (::access(file.c_str(), F_OK) != 0)
                ::usleep(20'000);
        } else {
            say(fmt::format("unknown command {}", command));
        }
    }
    return 0;
}

// The cookie-key service alone, inside a session with a secret store.
// "cancel:LOG" asks on a thread of its own, ends the request once the
// store's log (the stand-in's) shows its prompt, as the launcher's end
// does, and says what the request answered, or "held" when it did not
// return.
int keyring(std::string_view command)
{
    if (command.starts_with("cancel:")) {
        const std::string log(command.substr(std::string_view("cancel:").size()));
        const auto slurp = [&] {
            std::ifstream in(log);
            return std::string((std::istreambuf_iterator<char>(in)), {});
        };
        std::mutex lock;
        std::condition_variable changed;
        std::optional<std::string> answer;
        std::thread asker([&] {
            auto key = brimtal::launcher::cookie_key();
            const std::lock_guard held(lock);
            answer = key ? std::string("a key") : key.error();
            changed.notify_all();
        });
        for (int i = 0; i < 3000 && slurp().find("Prompt\n") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        brimtal::launcher::cancel_cookie_key();
        std::unique_lock held(lock);
        if (!changed.wait_for(held, std::chrono::seconds(20), [&] { return answer.has_value(); })) {
            std::printf("held\n");
            std::fflush(stdout);
            ::_exit(0); // the asker is still inside the library
        }
        held.unlock();
        asker.join();
        std::printf("answer: %s\n", answer->c_str());
        std::fflush(stdout);
        return 0;
    }
    if (command == "lock") { // lock the default collection first
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        SecretCollection* collection = service ? secret_collection_for_alias_sync(service,
                                           SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error)
                                               : nullptr;
        if (!collection) {
            std::printf("cannot lock\n");
            return 1;
        }
        GList one { collection, nullptr, nullptr };
        secret_service_lock_sync(service, &one, nullptr, nullptr, &error);
        std::printf("locked: %d\n", secret_collection_get_locked(collection) ? 1 : 0);
    }
    for (int i = 0; i < (command == "twice" ? 2 : 1); ++i) {
        auto key = brimtal::launcher::cookie_key();
        if (!key) {
            std::printf("error: %s\n", key.error().c_str());
            continue;
        }
        std::string hex;
        for (std::uint8_t b : *key)
            hex += fmt::format("{:02x}", b);
        std::printf("key %zu %s\n", key->size(), hex.c_str());
    }
    if (command == "lock") { // how many items the store holds now, locked or not
        GError* error = nullptr;
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(
            attributes, const_cast<char*>("service"), const_cast<char*>("Brimtal cookie file"));
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        GList* items = service
            ? secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error)
            : nullptr;
        std::printf("items: %u\n", g_list_length(items));
        g_list_free_full(items, g_object_unref);
        g_hash_table_unref(attributes);
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    const std::string name = basename_of(arguments[0]);
    if (name.starts_with("brimtal-")) return helper(name, arguments.subspan(1));
    if (arguments.size() > 1 && std::string_view(arguments[1]) == "--core") {
        (void)confine::spawn::apply(confine::role::Role { confine::role::Kind::TrustedCore, 0 });
        return core(arguments.subspan(2));
    }
    if (arguments.size() > 2 && std::string_view(arguments[1]) == "--keyring") return keyring(arguments[2]);
    const std::span<const char* const> launcher_arguments(argv, arguments.size());
    // A test may lower the rate of web openings; the program never does.
    brimtal::launcher::ServiceLimits limits;
    if (const char* interval = std::getenv("LAUNCHER_PEER_WEB_INTERVAL_SECONDS"))
        limits.web_opening_interval = std::chrono::seconds(std::atoi(interval));
    const auto ran = brimtal::launcher::run(launcher_arguments, limits);
    if (!ran) {
        std::fprintf(stderr, "brimtal: %s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// The launcher's player opens SDL's audio layer, which keeps a few small
// blocks of its own until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libSDL2\nleak:libpulse\nleak:libasound\n";
}
#endif
