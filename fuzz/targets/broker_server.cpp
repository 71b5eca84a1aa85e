// The launcher serving a confined core's requests. The input is what the
// core writes on the broker link: request frames one after another, answered
// one at a time by the launcher's serving loop and services (the secret
// store answers after the request was answered, on the descriptor that went
// with it). Promises checked: every answer reads back, a later one whole on
// its descriptor; a request the launcher refuses, and one
// that breaks the protocol, changes nothing the launcher keeps (its helpers,
// its next helper id, the pages it handed to the web browser; only the time
// of the last opening moves when an address got past the rate limit, since
// an opening is noted before it is tried); every address handed to the web
// browser is an http or https address of the allowed signs; a source path
// that leads into a protected or hidden folder is refused.
//
// Source paths are taken below a scratch folder of this run (with a channel
// file, a folder, a protected folder and a hidden one); helpers are started
// from a folder of stand-in programs with /bin/true as their runner, so that
// kills and waits reach real processes that end at once.
#include "confine/broker/client.hpp"
#include "confine/broker/server.hpp"
#include "core/launcher/services.hpp"
#include "core/launcher/source.hpp"
#include "core/launcher/source_rules.hpp"

#include "fuzz/support/check.hpp"
#include "fuzz/support/kept_file.hpp"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <vector>

namespace {

namespace server = confine::broker::server;
namespace wire = confine::broker::wire;
namespace fs = std::filesystem;
using confine::unix::descriptors::OwnedFd;
using Clock = brimtal::launcher::OpenWeb::Clock;

// Inputs past this size are passed over: they must fit the link's buffer.
constexpr std::size_t MAX_INPUT_BYTES = 65'536;
// Requests answered per input before the rest is left unread.
constexpr std::size_t MAX_REQUESTS = 48;
// Each request comes this much later than the one before, so that both
// sides of the two-second limit on web openings are reached.
constexpr std::chrono::milliseconds REQUEST_INTERVAL { 700 };

Clock::time_point g_now {};
std::vector<std::string> g_opened;
// The cookie key's answer, given once the request has its reply.
server::KeyAnswer g_key_answer;
// Requests refused, printed at the end of a run when BRIMTAL_FUZZ_VERBOSE is set.
std::uint64_t g_refused = 0;

struct Folders {
    fs::path root;
    brimtal::launcher::SourceRules rules;
    fs::path programs; // a stand-in file for each program the launcher starts
};

const Folders& folders()
{
    static const Folders made = [] {
        const fs::path root = fuzz::scratch_folder() / "sources";
        fs::create_directories(root / "folder");
        fs::create_directories(root / "protected");
        fs::create_directories(root / ".hidden");
        for (const char* name : { "channel.t42", "folder/page.tti", "protected/secret", ".hidden/secret" })
            std::ofstream(root / name) << "not much of a channel";
        std::signal(SIGPIPE, SIG_IGN);
        if (std::getenv("BRIMTAL_FUZZ_VERBOSE"))
            std::atexit([] { std::fprintf(stderr, "broker_server: %llu requests refused\n",
                                 static_cast<unsigned long long>(g_refused)); });
        const fs::path programs = fuzz::scratch_folder() / "programs";
        fs::create_directories(programs);
        for (const auto& entry : wire::PROGRAMS) {
            const fs::path program = programs / wire::executable_name(entry.program);
            std::ofstream(program) << "#!/bin/sh\n";
            fs::permissions(program, fs::perms::owner_all);
        }
        return Folders { root, brimtal::launcher::canonical_in(root, { root / "protected" }), programs };
    }();
    return made;
}

// The promise of the one check of addresses that leave the browser.
bool plainly_acceptable(std::string_view address)
{
    if (!address.starts_with("https://") && !address.starts_with("http://")) return false;
    for (char c : address) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && std::string_view("#%&*+,-./:=?@[]_~").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

std::expected<std::vector<std::uint8_t>, std::string> read_source(std::string_view tail)
{
    const Folders& f = folders();
    const std::string not_one(brimtal::launcher::NotAChannel::display());
    if (tail.find('\0') != std::string_view::npos) return std::unexpected(not_one);
    // The fuzzer reads nothing of this machine's outside its own folder.
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(f.root / tail, error);
    if (error) return std::unexpected(not_one);
    const auto [end, rest] = std::mismatch(f.root.begin(), f.root.end(), canonical.begin(), canonical.end());
    if (end != f.root.end()) return std::unexpected(not_one);
    bool kept_from_core = false;
    for (auto part = rest; part != canonical.end(); ++part)
        if (part->native().starts_with('.') || (part == rest && *part == "protected")) kept_from_core = true;
    auto bytes = brimtal::launcher::read_source_at((f.root / tail).native(), f.rules);
    FUZZ_CHECK(!(bytes && kept_from_core), "a source in a protected or hidden folder is read");
    if (!bytes) return std::unexpected(not_one);
    return std::move(*bytes);
}

server::Services make_services()
{
    server::Services services;
    services.read_source = read_source;
    brimtal::launcher::OpenWeb open_web;
    open_web.now = [] { return g_now; };
    open_web.open = [](std::string_view address, server::WebAnswer answer) {
        if (!web_opener::acceptable(address)) return answer(std::unexpected(web_opener::OpenError {}.display()));
        FUZZ_CHECK(plainly_acceptable(address), "an address the web browser must not get is handed on");
        g_opened.emplace_back(address);
        answer({});
    };
    services.open_web = std::move(open_web);
    services.environment = [](confine::role::Role) { return server::Environment {}; };
    // The secret store answers after the request was answered: the key
    // comes on the descriptor that went with it.
    services.cookie_key = [](server::KeyAnswer answer) { g_key_answer = std::move(answer); };
    services.healthy = []() -> std::expected<void, std::string> {
        return std::unexpected(std::string("no launcher started this browser"));
    };
    services.update_state = [] { return std::vector<std::uint8_t>(3, 's'); };
    services.staging = [](std::span<const std::string> arguments) -> std::expected<server::Staging, std::string> {
        if (!arguments.empty()) return std::unexpected(std::string("the updater takes a proxy and nothing else"));
        return server::Staging { folders().root.native(), 443 };
    };
    return services;
}

// What a refused request must leave as it was.
struct Kept {
    std::map<std::uint32_t, pid_t> helpers;
    std::uint32_t next_id = 0;
    std::size_t opened = 0;
    friend bool operator==(const Kept&, const Kept&) = default;
};

Kept kept(const server::Serving& serving)
{
    return { serving.helpers.by_id, serving.helpers.next_id, g_opened.size() };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > MAX_INPUT_BYTES) return 0;
    (void)folders();
    int fds[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
    const OwnedFd core_end(fds[0]);
    const OwnedFd launcher_end(fds[1]);
    FUZZ_CHECK(confine::unix::descriptors::write_all(core_end.get(), { data, size }).has_value(),
        "the input does not fit the link");
    ::shutdown(core_end.get(), SHUT_WR);

    g_opened.clear();
    server::Services services = make_services();
    server::Serving serving { launcher_end.get(), folders().programs.native(), "/bin/true", services, {} };
    for (std::size_t i = 0; i < MAX_REQUESTS; ++i) {
        g_now += REQUEST_INTERVAL;
        const Kept before = kept(serving);
        if (!server::serve_one(serving)) {
            FUZZ_CHECK(kept(serving) == before, "a request that breaks the protocol changes what is kept");
            break;
        }
        auto frame = confine::broker::client::read_reply_frame(core_end.get());
        FUZZ_CHECK(frame.has_value(), "a request is not answered");
        auto reply = wire::decode_reply(frame->kind, std::move(frame->payload));
        FUZZ_CHECK(reply.has_value(), "an answer does not read back");
        if (std::holds_alternative<wire::Reply::Later>(reply->value)) {
            // The answer comes on its descriptor, whole, once given.
            FUZZ_CHECK(frame->descriptors.count == 1, "a later answer without its descriptor");
            FUZZ_CHECK(static_cast<bool>(g_key_answer.give), "a later answer nobody gives");
            std::exchange(g_key_answer, {})(std::vector<std::uint8_t>(wire::COOKIE_KEY_BYTES, 7));
            auto key = confine::broker::client::cookie_key_of(
                confine::broker::client::read_later(frame->descriptors.fds[0].get()));
            FUZZ_CHECK(key.has_value() && key->at(0) == 7, "a later answer does not read back");
        } else {
            FUZZ_CHECK(frame->descriptors.count == 0 || std::holds_alternative<wire::Reply::Spawned>(reply->value),
                "descriptors beside an answer that has none");
        }
        if (const auto* refusal = std::get_if<wire::Reply::Refused>(&reply->value)) {
            ++g_refused;
            FUZZ_CHECK(fuzz::valid_utf8(refusal->reason), "a refusal's reason is not UTF-8");
            FUZZ_CHECK(kept(serving) == before, "a refused request changes what is kept");
        }
    }
    server::end_helpers(serving);
    return 0;
}
