/*
 * Supplies the functions a broker calls on the launcher's behalf, gathered into one Services
 * value. Opening a web address and fetching the cookie key may take long, so each runs on a thread
 * from the threads::Owner and answers later; the others return their result directly. An address
 * first passes OpenWeb's interval check, then system_opener takes a numbered place in OpenerWaits
 * and leaves it before answering. KeyAsking lets one key request run at a time. Both states are
 * shared with the threads through shared pointers, and their locks are released before an answer
 * is given.
 */
#include "core/launcher/services.hpp"

#include "brimtal_web/proxy.hpp"
#include "confine/environment.hpp"
#include "core/launcher/error_relay.hpp"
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
#include <sys/wait.h>
#include <unistd.h>
#include <fmt/format.h>

namespace brimtal::launcher {

void OpenWeb::operator()(std::string_view address, confine::broker::server::WebAnswer answer)
{
    const Clock::time_point at = now();
    // The time passed is cut to whole seconds: with an interval of two seconds, 1.9 s counts as 1
    // and is refused, 2.0 s passes. A refused request leaves `last` alone, so asking repeatedly
    // does not lengthen the wait.
    if (last && std::chrono::duration_cast<std::chrono::seconds>(at - *last) < interval) {
        answer(std::unexpected(std::string("web pages are opened at most once every two seconds")));
        return;
    }
    last = at; // noted before trying: a failing opener is not retried at once either
    open(address, std::move(answer));
}

// One opener waited for: the write end whose closing gives the wait up.
struct OpenerWait {
    // Finds the wait again when it ends, since positions in `under_way` shift as others leave.
    std::uint64_t number = 0;
    brimtal_base::descriptor::Descriptor give_up;
};

// Shared by the callers of system_opener's function and the threads that wait for openers; `lock`
// guards every other member.
struct OpenerWaits {
    std::mutex lock;
    std::condition_variable ended;
    std::uint64_t next = 0;
    std::vector<OpenerWait> under_way; // oldest first
    // Children not yet reaped; without a later waitpid each would stay a zombie after it ends.
    std::vector<pid_t> left;           // openers that outlived their wait
};

std::shared_ptr<OpenerWaits> opener_waits()
{
    return std::make_shared<OpenerWaits>();
}

namespace {

using OpenerAnswer = std::expected<void, std::string>;

// Reaps the openers left running that have ended since; under the lock.
void reap_left(OpenerWaits& waits)
{
    // With WNOHANG, waitpid gives 0 while the child runs, its pid once reaped and -1 when there is
    // no such child; the last two both drop the entry.
    std::erase_if(waits.left, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// A place among the waits, and the read end that tells its thread the wait
// is given up; why there is none. When every place is taken, the oldest
// wait is given up and its place waited for.
std::expected<std::pair<std::uint64_t, brimtal_base::descriptor::Descriptor>, std::string> take_place(
    OpenerWaits& waits)
{
    std::unique_lock held(waits.lock);
    reap_left(waits);
    if (waits.under_way.size() >= MAX_OPENER_WAITS) {
        // A wait already given up keeps its entry until its thread leaves, so it is skipped here:
        // two callers waiting for room at once give up two different waits, not the same one
        // twice.
        for (OpenerWait& wait : waits.under_way)
            if (wait.give_up.is_open()) {
                wait.give_up.reset();
                break;
            }
        // Waiting releases the lock, which leave_place needs to free the place. After
        // GIVE_UP_LIMIT the new address is refused, though the old wait stays given up.
        if (!waits.ended.wait_for(held, GIVE_UP_LIMIT, [&] { return waits.under_way.size() < MAX_OPENER_WAITS; }))
            return std::unexpected(fmt::format(
                "the web browser could not be opened: {} addresses are still being handed to it", MAX_OPENER_WAITS));
    }
    // Close-on-exec matters: a started program that inherited the write end would hold it open,
    // and closing ours would no longer reach the reading thread.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(fmt::format("the web browser could not be opened: {}", std::strerror(errno)));
    const std::uint64_t number = waits.next++;
    waits.under_way.push_back(OpenerWait { number, brimtal_base::descriptor::Descriptor(ends[1]) });
    return std::pair { number, brimtal_base::descriptor::Descriptor(ends[0]) };
}

// Gives up every wait under way: each answers that the address was handed
// over, and the openers run on.
void give_up_every_wait(OpenerWaits& waits)
{
    const std::lock_guard held(waits.lock);
    // Only the write ends are closed; the entries stay until each thread removes its own through
    // leave_place.
    for (OpenerWait& wait : waits.under_way)
        wait.give_up.reset();
}

// The wait is over: its place is free, and an opener still running is
// reaped once it ends.
void leave_place(OpenerWaits& waits, std::uint64_t number, std::optional<pid_t> running)
{
    const std::lock_guard held(waits.lock);
    // Erasing by number touches this wait alone; its write end closes with it if still open.
    std::erase_if(waits.under_way, [&](const OpenerWait& wait) { return wait.number == number; });
    if (running) waits.left.push_back(*running);
    // Run after the push, so an opener that ended since its wait was given up is reaped at once.
    reap_left(waits);
    // Several callers may be waiting in take_place; each checks the count again under the lock.
    waits.ended.notify_all();
}

// What an opener wrote, at most web_opener::OUTPUT_BYTES, to `errors`
// line by line, cleaned as every child's standard error is.
void pass_output(int output, int errors)
{
    const std::string text = web_opener::written(output);
    error_relay::Lines lines;
    error_relay::take(lines, text, errors);
    error_relay::flush(lines, errors);
}

} // namespace

OpenWeb::Opener system_opener(
    threads::Owner& threads, std::shared_ptr<OpenerWaits> waits, int errors, const char* program)
{
    // `threads` is held by reference and must outlive the returned function; `program` is copied,
    // so the caller's pointer need not last.
    return [&threads, waits = std::move(waits), errors, program = std::string(program)](
               std::string_view address, confine::broker::server::WebAnswer answer) {
        // Refused at once when it is no address to hand over.
        if (!web_opener::acceptable(address)) {
            answer(std::unexpected(web_opener::OpenError {}.display()));
            return;
        }
        auto place = take_place(*waits);
        if (!place) {
            answer(std::unexpected(std::move(place.error())));
            return;
        }
        const std::uint64_t number = place->first;
        // From here on a place is held, so every failure has to pass through this. A place never
        // left would count against MAX_OPENER_WAITS for good.
        const auto refuse = [&](std::string reason) {
            leave_place(*waits, number, std::nullopt);
            answer(std::unexpected(std::move(reason)));
        };
        if (auto later = answer.wait_later(); !later) return refuse(std::move(later.error()));
        auto output = web_opener::output_file();
        if (!output) return refuse(output.error().display());
        // The thread starts the opener: without a thread, nothing starts.
        auto work = [waits, errors, program, number, address = std::string(address),
                        give_up = std::make_shared<brimtal_base::descriptor::Descriptor>(std::move(place->second)),
                        output = std::make_shared<brimtal_base::descriptor::Descriptor>(std::move(*output)),
                        answer] {
            const auto started = web_opener::start(address, output->get(), program.c_str());
            if (!started) {
                leave_place(*waits, number, std::nullopt);
                answer(std::unexpected(started.error().display()));
                return;
            }
            const auto waited = web_opener::wait(*started, web_opener::OPENER_WAIT, give_up->get(), program);
            // Passes on what was written up to now, even by an opener still running; what that one
            // writes later is not relayed.
            pass_output(output->get(), errors);
            output->reset();
            const bool running = waited && *waited == web_opener::Waited::Running;
            // The place is freed before the answer, so a request made in response to it already
            // finds the room.
            leave_place(*waits, number, running ? std::optional(*started) : std::nullopt);
            // Still running, it has handed the address to the web browser.
            answer(waited ? OpenerAnswer {} : OpenerAnswer(std::unexpected(waited.error().display())));
        };
        // The work took its own copy of the answer, so `refuse` can still use this one when no
        // thread starts.
        if (!threads.start(std::move(work), [waits] { give_up_every_wait(*waits); }))
            refuse("the web browser could not be opened: no thread to wait for it");
    };
}

struct KeyAsking {
    std::mutex lock;
    bool asking = false;
};

std::shared_ptr<KeyAsking> key_asking()
{
    return std::make_shared<KeyAsking>();
}

std::function<void(confine::broker::server::KeyAnswer)> key_service(
    threads::Owner& threads, std::shared_ptr<KeyAsking> asking)
{
    return [&threads, asking = std::move(asking)](confine::broker::server::KeyAnswer answer) {
        std::unique_lock held(asking->lock);
        if (asking->asking) {
            // Unlocked before answering: the mutex is not recursive, and an answer that led back
            // here would deadlock.
            held.unlock();
            answer(std::unexpected(std::string(KEY_ASKED)));
            return;
        }
        if (auto later = answer.wait_later(); !later) {
            held.unlock();
            answer(std::unexpected(std::move(later.error())));
            return;
        }
        // Set before the thread starts, so a request arriving in between is turned away; cleared
        // below if no thread starts.
        asking->asking = true;
        held.unlock();
        // The second function ends a key request that is waiting, for instance on an unlock
        // prompt. Its effect lasts: once cancelled, cookie_key makes no further request to the
        // store in this process.
        const auto started = threads.start(
            [asking, answer] {
                auto key = cookie_key();
                {
                    // Cleared before the answer, so a caller that asks again on receiving it is
                    // not told that a request is under way.
                    const std::lock_guard taken(asking->lock);
                    asking->asking = false; // the next request may ask again
                }
                answer(key);
                // Wipes this thread's key bytes once the answer has had them; a plain memset just
                // before the vector is freed could be optimised away.
                if (key && !key->empty()) ::explicit_bzero(key->data(), key->size());
            },
            cancel_cookie_key);
        if (started) return;
        held.lock();
        asking->asking = false;
        held.unlock();
        answer(std::unexpected(std::string("no secret store: no thread to ask it on")));
    };
}

std::expected<void, std::string> healthy()
{
    if (!launched_layout()) return std::unexpected(std::string("no launcher started this browser"));
    // Flushed at once because standard output to a pipe is buffered: the line would otherwise
    // linger, and a failed write could go unnoticed.
    if (std::fputs("healthy\n", stdout) < 0 || std::fflush(stdout) != 0)
        return std::unexpected(fmt::format("cannot tell the launcher: {}", ::strerrordesc_np(errno)));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> update_state()
{
    const auto layout = launched_layout();
    if (!layout) return std::unexpected(std::string("no launcher started this browser"));
    const auto path = layout->state();
    // The read is bounded by MAX_STATE_BYTES, and a failure is reported with the file's path.
    auto bytes = update::files::read_bounded(path, MAX_STATE_BYTES);
    if (!bytes) return std::unexpected(fmt::format("the launcher's state: {}", bytes.error().display(path)));
    return std::move(*bytes);
}

// Makes the staging folder and picks the port that goes with it: UPDATE_PORT without arguments,
// the proxy's own port with `--proxy` and a value. A proxy on port 8080 thus gives 8080. Any other
// arguments are refused, by which time the folder already exists.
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

// The result refers to `threads` through the opener and the key function, so the Owner has to
// outlive it.
confine::broker::server::Services services(threads::Owner& threads, int errors,
    std::shared_ptr<KeyAsking> asking, std::shared_ptr<OpenerWaits> waits, const ServiceLimits& limits)
{
    confine::broker::server::Services out;
    out.read_source = [](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
        auto bytes = read_source(path);
        // The reason read_source gave is dropped for one fixed text, so the asker cannot tell
        // failures apart.
        if (!bytes) return std::unexpected(std::string(NotAChannel::display()));
        return std::move(*bytes);
    };
    OpenWeb open_web;
    open_web.open = system_opener(threads, std::move(waits), errors);
    open_web.interval = limits.web_opening_interval;
    out.open_web = std::move(open_web);
    out.environment = [](confine::role::Role role) { return confine::environment::environment(role); };
    out.cookie_key = key_service(threads, std::move(asking));
    out.healthy = healthy;
    out.update_state = update_state;
    out.staging = staging;
    return out;
}

} // namespace brimtal::launcher
