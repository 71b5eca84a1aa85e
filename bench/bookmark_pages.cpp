// The bookmark views after every change to a full tree: bookmarks_changed
// saves bookmarks.txt and sends the strip, the bar, the star dialog and the
// manager page; the manager page alone, on a folder of 5,000 items and on
// a search that every bookmark matches.
#include "core/trusted_core/bookmark_pages.hpp"

#include "core/trusted_core/core.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <optional>

namespace {

using namespace brimtal::trusted_core;
namespace bm = brimtal::bookmarks;

// 10,002 items: the two fixed folders and 10,000 bookmarks, half in the bar.
bm::Bookmarks full_bookmarks()
{
    bm::Bookmarks bookmarks;
    for (std::size_t i = 0; bookmarks.items.size() < bm::MAX_ITEMS; ++i) {
        const auto folder = i % 2 == 0 ? bm::BAR : bm::OTHER;
        (void)bookmarks.add(folder, fmt::format("Bookmark {}", i), fmt::format("https://mark{}.example/#100", i));
    }
    return bookmarks;
}

struct Fixture {
    channel::Pair<CoreEvent> events = channel::make<CoreEvent>();
    std::optional<Core> core;
    std::filesystem::path folder;

    Fixture()
    {
        char name[] = "/tmp/brimtal-bench-bookmarks-XXXXXX";
        folder = ::mkdtemp(name);
        brimtal::session::Session session;
        brimtal::session::tab::Tab tab;
        tab.record.number = 1;
        tab.entries.push_back({ .address = *brimtal::address::parse("https://mark7.example/#100") });
        session.tabs.push_back(std::move(tab));
        session.bookmarks = full_bookmarks();
        brimtal::settings::Settings settings {};
        settings.bar = true;
        core.emplace(Core::make(std::move(session), {}, std::move(settings), folder, *events.sender,
            brimtal::outbox::open(::open("/dev/null", O_WRONLY | O_CLOEXEC)), nullptr));
        core->library.bookmark_search = std::string();
        core->library.bookmark_folder = bm::OTHER;
        core->library.star_item = core->session.bookmarks.find("https://mark7.example/#100");
    }
    ~Fixture()
    {
        finish(std::move(*core));
        std::filesystem::remove_all(folder);
    }
};

// What follows every change: the save and every view.
void BM_BookmarksChanged(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        if (!bookmarks_changed(*fixture.core)) state.SkipWithError("the views were not sent");
        (void)fixture.core->interface_outbox->hand_over();
    }
}
BENCHMARK(BM_BookmarksChanged)->Unit(benchmark::kMillisecond);

// The manager page of a folder of 5,000 bookmarks.
void BM_SendBookmarksPage(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        if (!send_bookmarks_page(fixture.core->library, fixture.core->session.bookmarks, *fixture.core))
            state.SkipWithError("the page was not sent");
        (void)fixture.core->interface_outbox->hand_over();
    }
}
BENCHMARK(BM_SendBookmarksPage)->Unit(benchmark::kMillisecond);

// A search that all 10,000 bookmarks match, each shown row with its path.
void BM_SendBookmarksPageSearched(benchmark::State& state)
{
    Fixture fixture;
    fixture.core->library.bookmark_search = std::string("bookmark");
    for (auto _ : state) {
        if (!send_bookmarks_page(fixture.core->library, fixture.core->session.bookmarks, *fixture.core))
            state.SkipWithError("the page was not sent");
        (void)fixture.core->interface_outbox->hand_over();
    }
}
BENCHMARK(BM_SendBookmarksPageSearched)->Unit(benchmark::kMillisecond);

} // namespace
