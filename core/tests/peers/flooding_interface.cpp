// A stand-in `brimtal-interface` that floods the core with one request it
// may rightly send, as fast as its pipe takes it, from the first window
// state on, for ever: built with FLOOD_SEARCHES, a search of the history
// for "h"; with FLOOD_NEW_TABS, a new tab. It says "flooding interface:
// flooding" as it begins. It reads the core's messages on its main thread,
// saying "flooding interface: page changed" for each change of a page the
// core tells, and ends at the core's End or at the end of its input.
#include "protocol/interface/to_core.hpp"
#include "protocol/interface/to_interface.hpp"

#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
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

// Writes the requests for ever; returns once the core no longer reads.
void flood(std::span<const std::uint8_t> requests)
{
    say("flooding");
    while (true) {
        std::span<const std::uint8_t> left = requests;
        while (!left.empty()) {
            const ssize_t n = ::write(1, left.data(), left.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            left = left.subspan(static_cast<std::size_t>(n));
        }
    }
}

} // namespace

int main()
{
    protocol::io::MemorySink requests;
    for (std::size_t i = 0; i < REQUESTS_PER_WRITE; ++i)
        if (!to_core::write_to_core(requests, flood_request())) return 1;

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
