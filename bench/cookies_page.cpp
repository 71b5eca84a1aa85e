// The cookies page built from a full jar: 3,000 cookies of 500 channels
// under 100 origins, with and without a search, each build sent whole.
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/cookies_page.hpp"
#include "core/trusted_core/core.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>

namespace {

using namespace brimtal::trusted_core;

// With the two constants below, each channel gets 6 cookies and each origin 5 channels, so 30
// cookies per origin.
constexpr std::size_t COOKIES = 3000;
constexpr std::size_t CHANNELS = 500;
constexpr std::size_t ORIGINS = 100;
constexpr brimtal::cookies::Time NOW = 1'700'000'000;

// Member order matters: events is built before the core, which is made with its sender, and is
// destroyed after it.
struct Fixture {
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
    std::optional<Core> core;

    Fixture()
    {
        core.emplace(Core::make(brimtal::session::Session {}, {}, brimtal::settings::Settings {}, std::nullopt,
            *events.sender, brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC)), nullptr));
        for (std::size_t i = 0; i < COOKIES; ++i) {
            // For i = 1234, c is 234: host h34.example, path /dir2/.
            const std::size_t c = i % CHANNELS;
            const auto channel
                = brimtal::cookies::Channel::of(fmt::format("https://h{}.example/dir{}/", c % ORIGINS, c / ORIGINS));
            const brimtal::cookies::Request request { channel->host, channel->path, true };
            const std::string cookie = fmt::format("n{}=value-of-cookie-{}; Max-Age=99999999", i, i);
            // A refused cookie ends the program, so no timing comes from a jar filled only in
            // part. NOW + i gives each cookie its own storing time.
            if (!core->cookies.store(brimtal::cookies::Jars::Kept, *channel, request, cookie, NOW + i)) std::abort();
        }
        core->cookie_keeping.cookies_page.shown = true;
    }
    ~Fixture() { finish(std::move(*core)); }
};

void BM_SendCookiesPage(benchmark::State& state, const char* search)
{
    Fixture fixture;
    fixture.core->cookie_keeping.cookies_page.search = search;
    // The timing covers both building the page and handing it over to /dev/null.
    for (auto _ : state) {
        if (!send_cookies_page(fixture.core->cookies, fixture.core->cookie_keeping,
                fixture.core->settings_folder, *fixture.core, nullptr))
            state.SkipWithError("the page was not sent");
        (void)fixture.core->interface_outbox->hand_over();
    }
}
BENCHMARK_CAPTURE(BM_SendCookiesPage, every_row, "")->Unit(benchmark::kMicrosecond);
// dir3 is the path of channels 300 to 399, which hold 600 of the 3,000 cookies. The search spells
// it in capitals, unlike the stored paths.
BENCHMARK_CAPTURE(BM_SendCookiesPage, searched, "DIR3")->Unit(benchmark::kMicrosecond);

} // namespace
