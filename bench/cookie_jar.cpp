// The cookie jar's two hot operations: storing a cookie into a full jar,
// where every store evicts a cookie and moves the byte store, and writing
// the Cookie header of a channel that holds the most cookies allowed.
#include "brimtal_web/cookie/jar.hpp"
#include "brimtal_web/url.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace brimtal_web::cookie;

constexpr Time NOW = 1'700'000'000;
constexpr std::size_t CHANNELS = 17; // 17 x 180 > 3000: the jar fills before any channel does

PathRule root()
{
    return PathRule { PathRule::Request { "/", std::nullopt } };
}

void set(SystemCookieJar& jar, std::string_view header, std::string_view channel, Time now)
{
    if (!jar.set_cookie(header, channel, root(), Security::Plain, now, Expires::Counts)) std::abort();
}

// 3000 cookies of 1398 bytes each: the 4 MiB store is full to 304 bytes.
void BM_SetCookieIntoFullJar(benchmark::State& state)
{
    auto jar = std::make_unique<SystemCookieJar>();
    // channel 3 + name 5 + value 1389 + path 1 = 1398 bytes
    std::array<char, 1400> header {};
    std::snprintf(header.data(), header.size(), "n0000=%s", std::string(1389, 'v').c_str());
    const std::string_view text(header.data(), 6 + 1389);
    char channel[8];
    char name[8];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(name, sizeof name, "n%04d", i);
        std::memcpy(header.data(), name, 5);
        std::snprintf(channel, sizeof channel, "c%02zu", 10 + std::size_t(i) % CHANNELS);
        set(*jar, text, channel, NOW);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::snprintf(name, sizeof name, "x%04zu", i % 10000);
        std::memcpy(header.data(), name, 5);
        std::snprintf(channel, sizeof channel, "c%02zu", 10 + i % CHANNELS);
        ++i;
        state.ResumeTiming();
        auto stored = jar->set_cookie(text, channel, root(), Security::Plain, NOW + 1, Expires::Counts);
        benchmark::DoNotOptimize(stored);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(jar->used_bytes));
}
BENCHMARK(BM_SetCookieIntoFullJar)->Unit(benchmark::kMicrosecond);

// One channel with 180 cookies over three path lengths, in a jar full of others.
void BM_WriteHeader180(benchmark::State& state)
{
    auto jar = std::make_unique<SystemCookieJar>();
    const char* paths[] = { "/", "/tv", "/tv/news" };
    char channel[8];
    char header[96];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(channel, sizeof channel, "c%zu", i < 180 ? 0 : 1 + std::size_t(i) % CHANNELS);
        std::snprintf(header, sizeof header, "name%d=value%d; Path=%s; Max-Age=86400", i, i, paths[i % 3]);
        set(*jar, header, channel, NOW);
    }
    std::array<char, 16384> buffer;
    std::size_t written = 0;
    for (auto _ : state) {
        brimtal_web::bytes::Writer out(buffer);
        written = jar->write_header("c0", "/tv/news/today", Security::Plain, Site::Same, NOW, out).written;
        benchmark::DoNotOptimize(out.len);
    }
    if (written != 180) state.SkipWithError("not every cookie was sent");
}
BENCHMARK(BM_WriteHeader180)->Unit(benchmark::kMicrosecond);

void BM_UrlParse(benchmark::State& state)
{
    for (auto _ : state) {
        auto url = brimtal_web::url::Url::parse("https://Tele.Example.com:8443/tv/./pages/../100?sub=2");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_UrlParse);

} // namespace
