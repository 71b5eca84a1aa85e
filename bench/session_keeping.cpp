// Keeping the session file, which runs after every request of the
// interface, pointer moves included, over a full session: 64 tabs of 50
// entries whose addresses are 2,048 bytes long. While nothing changed it
// must cost nothing; a change builds the saved text and compares it.
#include "brimtal_base/testing/allocation_counter.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/session_keeping.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <unistd.h>

namespace {

using namespace brimtal::trusted_core;

constexpr std::size_t TABS = 64;
constexpr std::size_t ENTRIES = 50;
constexpr std::size_t ADDRESS_BYTES = 2048;
constexpr int KEEPINGS = 1000;

std::string long_address(std::size_t tab, std::size_t entry)
{
    std::string head = fmt::format("https://h{}.example/", tab);
    const std::string fragment = fmt::format("#{}", 100 + entry);
    head.append(ADDRESS_BYTES - head.size() - fragment.size(), 'a');
    return head + fragment;
}

brimtal::session::Session full_session()
{
    brimtal::session::Session session;
    for (std::size_t t = 0; t < TABS; ++t) {
        brimtal::session::tab::Tab tab;
        tab.record.number = static_cast<std::uint32_t>(t + 1);
        for (std::size_t e = 0; e < ENTRIES; ++e) {
            auto address = brimtal::address::parse(long_address(t, e));
            if (!address || address->text.size() != ADDRESS_BYTES) std::abort();
            tab.entries.push_back({ .address = std::move(*address), .title = "A page title", .visit_time = 1'700'000'000 });
        }
        tab.current = ENTRIES - 1;
        session.tabs.push_back(std::move(tab));
    }
    session.next_channel = TABS + 1;
    return session;
}

// The keeping on the core's session and kept text, as the core runs it.
void keep_session(Core& core)
{
    brimtal::trusted_core::keep_session(
        core.kept_session, core.kept_session_changes, core.failed_saves, core, core.session, core.settings_folder);
}

struct Fixture {
    std::filesystem::path folder;
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
    std::optional<Core> core;

    Fixture()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimtal-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        core.emplace(Core::make(full_session(), {}, brimtal::settings::Settings {}, folder, *events.sender,
            brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC)), nullptr));
        keep_session(*core); // the first keeping writes the file
        if (core->kept_session.empty()) std::abort();
    }
    ~Fixture()
    {
        finish(std::move(*core));
        std::filesystem::remove_all(folder);
    }
};

// Nothing changed since the last keeping: no text is built or compared.
void BM_KeepSessionUnchanged(benchmark::State& state)
{
    Fixture fixture;
    const std::size_t before = brimtal_base::testing::allocation_count();
    for (auto _ : state)
        for (int i = 0; i < KEEPINGS; ++i)
            keep_session(*fixture.core);
    state.counters["allocations per keeping"] = benchmark::Counter(
        static_cast<double>(brimtal_base::testing::allocation_count() - before) / KEEPINGS,
        benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * KEEPINGS);
}
BENCHMARK(BM_KeepSessionUnchanged);

// A change the saved text does not show (the active tab chosen again): the
// text is built and compared, and nothing is written.
void BM_KeepSessionChangedSameText(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        fixture.core->session.note_change();
        keep_session(*fixture.core);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fixture.core->kept_session.size()));
}
BENCHMARK(BM_KeepSessionChangedSameText)->Unit(benchmark::kMillisecond);

// A tab muted and unmuted: the text is built, compared and written each time.
void BM_KeepSessionChangedAndWritten(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        fixture.core->session.tabs[0].muted = !fixture.core->session.tabs[0].muted;
        fixture.core->session.note_change();
        keep_session(*fixture.core);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fixture.core->kept_session.size()));
}
BENCHMARK(BM_KeepSessionChangedAndWritten)->Unit(benchmark::kMillisecond);

} // namespace
