// A stand-in `brimtal-interface` that floods the core with one request it
// may rightly send, as fast as its pipe takes it, from the first window
// state on, for ever: built with FLOOD_SEARCHES, a search of the history
// for "h"; with FLOOD_NEW_TABS, a new tab. It says "flooding interface:
// flooding" as it begins. It reads the core's messages on its main thread,
// saying "flooding interface: page changed" for each change of a page the
// core tells, and ends at the core's End or at the end of its input.
// SIGUSR1 is the user's quit: the flood stops at a message's end and the
// stand-in closes its output, as the interface does when the user quits,
// saying "flooding interface: quit", then reads on until the core's End.
#include "protocol/interface/to_core.hpp"
#include "protocol/interface/to_interface.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <pthread.h>
#include <variant>

namespace {

namespace to_core = protocol::interface::to_core;
namespace to_interface = protocol::interface::to_interface;
using to_core::ToCore;
using to_interface::ToInterface;

// Requests written to the pipe in one call.
constexpr std::size_t REQUESTS_PER_WRITE = 256;

void say(std::string_view what)
{
    const std::string line = "flooding interface: " + std::string(what) + "\n";
    (void)!::write(2, line.data(), line.size());
}

ToCore flood_request()
{
#if defined(FLOOD_SEARCHES)
    return ToCore { ToCore::HistoryRequest {
        to_core::HistoryRequest { to_core::HistoryRequest::Search { .text = "h", .first_row = 0 } } } };
#elif defined(FLOOD_NEW_TABS)
    return ToCore { ToCore::NewTab {} };
#else
#error "FLOOD_SEARCHES or FLOOD_NEW_TABS says what the stand-in interface floods the core with"
#endif
}

std::atomic<bool> quitting = false;

void quit_asked(int)
{
    quitting = true;
}

// Writes the requests for ever; returns once the core no longer reads, or
// at the quit, closing the output then. The requests go in one write of at
// most the pipe's atomic size, which a signal interrupts before any of it
// is written or not at all: the output ends at a message's end.
void flood(std::span<const std::uint8_t> requests)
{
    sigset_t quit_signal;
    sigemptyset(&quit_signal);
    sigaddset(&quit_signal, SIGUSR1);
    pthread_sigmask(SIG_UNBLOCK, &quit_signal, nullptr);
    say("flooding");
    while (!quitting) {
        const ssize_t n = ::write(1, requests.data(), requests.size());
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(requests.size())) return;
    }
    ::close(1);
    say("quit");
}

} // namespace

int main()
{
    protocol::io::MemorySink requests;
    for (std::size_t i = 0; i < REQUESTS_PER_WRITE; ++i)
        if (!to_core::write_to_core(requests, flood_request())) return 1;
    if (requests.bytes.size() > PIPE_BUF) {
        say("the requests of one write are more than a pipe writes at once");
        return 1;
    }
    // The quit's signal reaches the flooding thread alone.
    struct sigaction quit {};
    quit.sa_handler = quit_asked;
    sigemptyset(&quit.sa_mask);
    quit.sa_flags = 0; // a write it interrupts is not restarted
    sigaction(SIGUSR1, &quit, nullptr);
    sigset_t quit_signal;
    sigemptyset(&quit_signal);
    sigaddset(&quit_signal, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &quit_signal, nullptr);

    protocol::io::FdSource in(0);
    bool flooding = false;
    while (true) {
        auto message = to_interface::read_from_core(in);
        if (!message) {
            say("unreadable input");
            return 1;
        }
        if (!*message || std::holds_alternative<ToInterface::End>((*message)->value)) break;
        if (std::holds_alternative<ToInterface::PageUpdated>((*message)->value)) say("page changed");
        if (!flooding && std::holds_alternative<ToInterface::Remote>((*message)->value)) {
            flooding = true;
            std::thread(flood, std::span<const std::uint8_t>(requests.bytes)).detach();
        }
    }
    say("input ended");
    return 0;
}
