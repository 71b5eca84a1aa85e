#include "core/launcher/services.hpp"

#include "brimtal_web/proxy.hpp"
#include "confine/environment.hpp"
#include "core/launcher/launched.hpp"
#include "core/launcher/source.hpp"
#include "core/private_file.hpp"
#include "update/files.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <fmt/format.h>

namespace brimtal::launcher {

namespace {

void* run_work(void* work)
{
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
    (*owned)();
    return nullptr;
}

// Starts `work` on a thread of its own with every signal blocked (signals
// to the launcher go to its main thread), let go at once. False when no
// thread could be had.
bool run_apart(std::function<void()> work)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread {};
    const bool started = ::pthread_create(&thread, nullptr, run_work, owned.get()) == 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) return false;
    (void)owned.release(); // the thread's now
    ::pthread_detach(thread);
    return true;
}

} // namespace

void OpenWeb::operator()(std::string_view address, confine::broker::server::WebAnswer answer)
{
    const Clock::time_point at = now();
    if (last && std::chrono::duration_cast<std::chrono::seconds>(at - *last) < WEB_OPENING_INTERVAL) {
        answer(std::unexpected(std::string("web pages are opened at most once every two seconds")));
        return;
    }
    last = at; // noted before trying: a failing opener is not retried at once either
    open(address, std::move(answer));
}

OpenWeb::Opener system_opener(std::shared_ptr<const brimtal_base::descriptor::Descriptor> errors)
{
    return [errors = std::move(errors)](std::string_view address, confine::broker::server::WebAnswer answer) {
        // Refused at once when it is no address to hand over.
        if (!web_opener::acceptable(address)) {
            answer(std::unexpected(web_opener::OpenError {}.display()));
            return;
        }
        auto shared_answer = std::make_shared<confine::broker::server::WebAnswer>(std::move(answer));
        const bool started = run_apart([errors, address = std::string(address), shared_answer] {
            auto opened = web_opener::open(address, errors ? errors->get() : -1);
            if (!opened) {
                (*shared_answer)(std::unexpected(opened.error().display()));
                return;
            }
            (*shared_answer)({});
        });
        if (!started)
            (*shared_answer)(std::unexpected(std::string("the web browser could not be opened: no thread to wait for it")));
    };
}

struct KeyAsking {
    std::mutex lock;
    std::condition_variable ended;
    bool asking = false;
    bool stopped = false;
    std::vector<confine::broker::server::KeyAnswer> waiting;
};

namespace {

// The requests waiting for the answer, which ends the asking; under its lock.
std::vector<confine::broker::server::KeyAnswer> take_waiting(KeyAsking& asking)
{
    auto answers = std::move(asking.waiting);
    asking.waiting.clear();
    asking.asking = false;
    return answers;
}

} // namespace

std::shared_ptr<KeyAsking> key_asking()
{
    return std::make_shared<KeyAsking>();
}

std::function<void(confine::broker::server::KeyAnswer)> key_service(std::shared_ptr<KeyAsking> asking)
{
    return [asking = std::move(asking)](confine::broker::server::KeyAnswer answer) {
        std::unique_lock held(asking->lock);
        if (asking->stopped) {
            held.unlock();
            answer(std::unexpected(std::string(KEY_CANCELLED)));
            return;
        }
        asking->waiting.push_back(std::move(answer));
        if (asking->asking) return; // answered with the request under way
        asking->asking = true;
        held.unlock();
        const bool started = run_apart([asking] {
            auto key = cookie_key();
            std::unique_lock taken(asking->lock);
            auto answers = take_waiting(*asking);
            taken.unlock();
            for (auto& each : answers)
                each(key);
            if (key) ::explicit_bzero(key->data(), key->size());
            taken.lock();
            asking->ended.notify_all();
        });
        if (started) return;
        held.lock();
        auto answers = take_waiting(*asking);
        held.unlock();
        for (auto& each : answers)
            each(std::unexpected(std::string("no secret store: no thread to ask it on")));
    };
}

void stop_asking(KeyAsking& asking, std::chrono::milliseconds limit)
{
    std::unique_lock held(asking.lock);
    asking.stopped = true;
    cancel_cookie_key();
    (void)asking.ended.wait_for(held, limit, [&] { return !asking.asking; });
}

std::expected<void, std::string> healthy()
{
    if (!launched_layout()) return std::unexpected(std::string("no launcher started this browser"));
    if (std::fputs("healthy\n", stdout) < 0 || std::fflush(stdout) != 0)
        return std::unexpected(fmt::format("cannot tell the launcher: {}", ::strerrordesc_np(errno)));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> update_state()
{
    const auto layout = launched_layout();
    if (!layout) return std::unexpected(std::string("no launcher started this browser"));
    const auto path = layout->state();
    auto bytes = update::files::read_bounded(path, MAX_STATE_BYTES);
    if (!bytes) return std::unexpected(fmt::format("the launcher's state: {}", bytes.error().display(path)));
    return std::move(*bytes);
}

std::expected<confine::broker::server::Staging, std::string> staging(std::span<const std::string> arguments)
{
    const auto layout = launched_layout();
    if (!layout)
        return std::unexpected(
            std::string("no launcher installed this browser, so it does not update itself"));
    const auto folder = layout->staging();
    // Private like the settings folder: what lies here runs at the next start.
    if (auto made = private_file::make_folder(folder); !made)
        return std::unexpected(made.error().display(folder));
    if (arguments.empty()) return confine::broker::server::Staging { folder.native(), UPDATE_PORT };
    if (arguments.size() == 2 && arguments[0] == "--proxy") {
        const auto proxy = brimtal_web::proxy::parse_proxy(arguments[1]);
        if (!proxy) return std::unexpected(std::string("the proxy is not one"));
        return confine::broker::server::Staging { folder.native(), proxy->port };
    }
    return std::unexpected(std::string("the updater takes a proxy and nothing else"));
}

confine::broker::server::Services services(int errors, std::shared_ptr<KeyAsking> asking)
{
    confine::broker::server::Services out;
    out.read_source = [](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
        auto bytes = read_source(path);
        if (!bytes) return std::unexpected(std::string(NotAChannel::display()));
        return std::move(*bytes);
    };
    // The openers' standard error goes where every child's goes, through
    // a copy of its own that lives as long as an opener may start.
    std::shared_ptr<const brimtal_base::descriptor::Descriptor> opener_errors;
    if (errors >= 0) {
        const int copy = ::fcntl(errors, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0) opener_errors = std::make_shared<const brimtal_base::descriptor::Descriptor>(copy);
    }
    OpenWeb open_web;
    open_web.open = system_opener(std::move(opener_errors));
    out.open_web = std::move(open_web);
    out.environment = [](confine::role::Role role) { return confine::environment::environment(role); };
    out.cookie_key = key_service(std::move(asking));
    out.healthy = healthy;
    out.update_state = update_state;
    out.staging = staging;
    return out;
}

} // namespace brimtal::launcher
