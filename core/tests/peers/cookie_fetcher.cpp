// A stand-in `brimtal-fetcher` for the end-to-end tests of cookies. For the
// channel address it is started with ("https://HOST/PATH") it does what the
// channel's server would with a Set-Cookie header: it asks the core to set
// the cookie "fresh=1" for a long while, then asks for the Cookie header
// of the channel and says on its standard error what the core sends:
//     brimtal-fetcher: the core sends "fresh=1"
// An address whose last part is "sign-out" first deletes the cookie "a"
// (Max-Age=0), as a channel's sign-out does.
// Then it reads until its input ends. It sends no stream.
#include "protocol/fetcher.hpp"
#include "protocol/frame.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

namespace from = protocol::fetcher::from;

constexpr std::string_view SET_COOKIE = "fresh=1; Max-Age=99999999";
constexpr std::string_view SIGN_OUT = "a=; Max-Age=0";
constexpr std::uint32_t REQUEST = 1;

int fail(const char* what)
{
    std::fprintf(stderr, "brimtal-fetcher: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return fail("no address given");
    const std::string_view address = argv[1];
    const bool secure = address.starts_with("https://");
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return fail("the address has no scheme");
    const std::string_view rest = address.substr(scheme_end + 3);
    const auto path_start = rest.find('/');
    const std::string host(rest.substr(0, path_start));
    const std::string path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
    const std::uint8_t flags = secure ? from::SET_COOKIE_SECURE : 0;

    protocol::io::FdSource in(0);
    protocol::io::FdSink out(1);
    if (path.ends_with("/sign-out")
        && !protocol::fetcher::write_from_fetcher(
            out, from::SetCookie { host, path, flags, std::nullopt, std::string(SIGN_OUT) }))
        return fail("cannot write to the core");
    if (!protocol::fetcher::write_from_fetcher(
            out, from::SetCookie { host, path, flags, std::nullopt, std::string(SET_COOKIE) })
        || !protocol::fetcher::write_from_fetcher(out, from::CookieRequest { REQUEST, host, path, secure, false })
        || !out.flush())
        return fail("cannot write to the core");
    while (true) {
        auto frame = protocol::frame::read_frame(in);
        if (!frame) return fail("cannot read from the core");
        if (!*frame) return 0;
        const auto& payload = (*frame)->payload;
        // The header answers the request: its number (4 bytes), then its text.
        if ((*frame)->kind != static_cast<std::uint8_t>(protocol::fetcher::ToKind::CookieHeader)
            || payload.size() < 4)
            continue;
        const std::string header(payload.begin() + 4, payload.end());
        std::fprintf(stderr, "brimtal-fetcher: the core sends \"%s\"\n", header.c_str());
        std::fflush(stderr);
    }
}
