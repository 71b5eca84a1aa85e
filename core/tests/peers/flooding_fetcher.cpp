// A stand-in `brimtal-fetcher` that floods the core with what a channel's
// server may rightly ask for without end: for the channel address it is
// started with ("https://HOST/PATH") it says "brimtal-fetcher: flooding"
// and asks the core to delete the cookie "a" (Max-Age=0), as a sign-out
// does, as fast as the pipe takes the requests, for ever. Built with
// FLOOD_ENTRIES set, it sends the channel's page list instead, again and
// again: 1,000 entries, each an empty text without a page (some 3 KB on
// the pipe, which the core decodes into 1,000 texts). It reads its input
// on a thread of its own and ends when its input ends. It sends no stream.
#include "protocol/fetcher.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

namespace from = protocol::fetcher::from;

#ifndef FLOOD_ENTRIES
#define FLOOD_ENTRIES 0
#endif

constexpr std::string_view SIGN_OUT = "a=; Max-Age=0";
// Messages written to the pipe in one call.
constexpr std::size_t REQUESTS_PER_WRITE = 1024;

int fail(const char* what)
{
    std::fprintf(stderr, "brimtal-fetcher: %s\n", what);
    return 1;
}

// Reads the core's messages to their end, then ends the process.
void read_core()
{
    char buffer[65'536];
    while (true) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::_Exit(0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return fail("no address given");
    const std::string_view address = argv[1];
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return fail("the address has no scheme");
    const std::string_view rest = address.substr(scheme_end + 3);
    const auto path_start = rest.find('/');
    const std::string host(rest.substr(0, path_start));
    const std::string path
        = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    const std::uint8_t flags = address.starts_with("https://") ? from::SET_COOKIE_SECURE : 0;

    protocol::io::MemorySink requests;
    const protocol::fetcher::FromFetcher message = FLOOD_ENTRIES
        ? protocol::fetcher::FromFetcher { from::Entries {
            std::vector<protocol::fetcher::Entry>(protocol::fetcher::MAX_ENTRIES) } }
        : protocol::fetcher::FromFetcher { from::SetCookie {
            host, path, flags, std::nullopt, std::string(SIGN_OUT) } };
    for (std::size_t i = 0; i < REQUESTS_PER_WRITE; ++i)
        if (!protocol::fetcher::write_from_fetcher(requests, message)) return fail("cannot write a request");
    std::thread(read_core).detach();
    std::fprintf(stderr, "brimtal-fetcher: flooding\n");
    std::fflush(stderr);
    while (true) {
        std::span<const std::uint8_t> bytes = requests.bytes;
        while (!bytes.empty()) {
            const ssize_t n = ::write(1, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return 0; // the core no longer reads
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
    }
}
