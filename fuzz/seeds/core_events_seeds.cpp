// Writes the core events target's seeds that its own writers make: the
// library's requests (history, bookmarks and their pages, the star, the
// cookies tab), cookies set by a fetcher and kept under a key, and the
// update notice, each run with a settings folder; and visits of pages whose
// images the decoder of channel 1 sends in short. Run:
//     fuzz_core_events_seeds fuzz/corpus/core_events
#include "protocol/fetcher.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/io.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace to_core = protocol::interface::to_core;
using to_core::ToCore;
using Bytes = std::vector<std::uint8_t>;

// The target's selectors: a message of the interface, of the fetcher, a
// clock step of 100 ms times the high bits; and the first bytes that ask
// for a settings folder, and for one with a cookie key.
constexpr std::uint8_t FROM_INTERFACE = 0;
constexpr std::uint8_t FROM_DECODER = 1;
constexpr std::uint8_t FROM_FETCHER = 2;
constexpr std::uint8_t SECOND = 6 + 8 * 10;
constexpr std::uint8_t WITH_FOLDER = 0xFE;
constexpr std::uint8_t WITH_FOLDER_AND_KEY = 0xFF;
// The first byte that lets the decoders send page images in short: the
// image's kind byte, the page, the palette, the screen colour and a run of
// dots repeated over the page.
constexpr std::uint8_t SHORT_PICTURES = 0xFD;
constexpr std::uint8_t PICTURE_KIND = 'A';

struct Seed {
    Bytes bytes;

    Seed& interface(const ToCore& message)
    {
        protocol::io::MemorySink sink;
        if (!to_core::write_to_core(sink, message)) {
            std::fprintf(stderr, "a message to the core was refused by its writer\n");
            std::exit(1);
        }
        bytes.push_back(FROM_INTERFACE);
        bytes.insert(bytes.end(), sink.bytes.begin(), sink.bytes.end());
        return *this;
    }
    Seed& fetcher(const protocol::fetcher::FromFetcher& message)
    {
        protocol::io::MemorySink sink;
        if (!protocol::fetcher::write_from_fetcher(sink, message)) {
            std::fprintf(stderr, "a fetcher message was refused by its writer\n");
            std::exit(1);
        }
        bytes.push_back(FROM_FETCHER);
        bytes.insert(bytes.end(), sink.bytes.begin(), sink.bytes.end());
        return *this;
    }
    // A page image of channel 1's decoder, in short.
    Seed& picture(std::uint16_t page, const std::vector<std::uint8_t>& colours, const std::vector<std::uint8_t>& dots)
    {
        bytes.insert(bytes.end(), { FROM_DECODER, PICTURE_KIND, static_cast<std::uint8_t>(page >> 8),
                                      static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(colours.size() / 3) });
        bytes.insert(bytes.end(), colours.begin(), colours.end());
        bytes.insert(bytes.end(), { 0, static_cast<std::uint8_t>(dots.size()) });
        bytes.insert(bytes.end(), dots.begin(), dots.end());
        return *this;
    }
    Seed& wait()
    {
        bytes.push_back(SECOND);
        return *this;
    }
};

ToCore history(decltype(to_core::HistoryRequest::value) value)
{
    return { ToCore::HistoryRequest { { std::move(value) } } };
}
ToCore bookmark(decltype(to_core::BookmarkRequest::value) value)
{
    return { ToCore::BookmarkRequest { { std::move(value) } } };
}
ToCore cookies(decltype(to_core::CookiesRequest::value) value)
{
    return { ToCore::CookiesRequest { { std::move(value) } } };
}
ToCore setting(decltype(to_core::SettingChange::value) value)
{
    return { ToCore::SettingChange { { std::move(value) } } };
}

void keep(const std::filesystem::path& folder, const std::string& name, const Seed& seed)
{
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_core_events_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    using H = to_core::HistoryRequest;
    using B = to_core::BookmarkRequest;
    using C = to_core::CookiesRequest;
    using S = to_core::SettingChange;

    // Visits: pages opened in the active tab, then the history page with
    // every request on its rows.
    Seed visits { { WITH_FOLDER } };
    visits.interface({ ToCore::OpenAddress { "https://four.example/sport#200" } }).wait().wait();
    visits.interface({ ToCore::OpenPage { 0x150, std::nullopt } }).wait().wait();
    visits.interface({ ToCore::Back {} }).wait().wait();
    visits.interface(history(H::Shown { true })).interface(history(H::Search { "example", 0 }));
    visits.interface(history(H::Search { "", 0 })).interface(history(H::SameHost { 0 }));
    visits.interface(history(H::Open { 1, true })).wait();
    visits.interface(history(H::Remove { { 0, 1 } })).interface(history(H::Unstar { 0 }));
    visits.interface(history(H::Clear { to_core::ClearRange::LastHour })).interface(history(H::Reopen {}));
    keep(folder, "history_visits", visits);

    // Visits made by the page images of channel 1, in the first tab: the first page shown,
    // another page, back, a reload; then the history page's requests on
    // the rows they made.
    const std::vector<std::uint8_t> black { 0, 0, 0 };
    const std::vector<std::uint8_t> three { 0, 0, 0, 255, 255, 255, 0, 128, 255 };
    Seed seen { { SHORT_PICTURES, WITH_FOLDER } };
    seen.interface({ ToCore::SelectTab { 0 } });
    seen.interface({ ToCore::Visible { { { 1, 0x100 } } } }).picture(0x100, black, {}).wait();
    seen.interface({ ToCore::OpenPage { 0x150, std::nullopt } });
    seen.interface({ ToCore::Visible { { { 1, 0x150 } } } }).picture(0x150, three, { 0, 1, 2, 1 }).wait().wait();
    seen.interface({ ToCore::Back {} }).interface({ ToCore::Visible { { { 1, 0x100 } } } });
    seen.picture(0x100, three, { 2, 2, 0 }).wait();
    seen.interface({ ToCore::Reload {} }).picture(0x100, black, {}).wait();
    seen.interface(history(H::Shown { true })).interface(history(H::Search { "one", 0 }));
    seen.interface(history(H::SameHost { 0 })).interface(history(H::Open { 0, false })).wait();
    seen.interface(history(H::Remove { { 0 } })).interface(history(H::Clear { to_core::ClearRange::AllTime }));
    keep(folder, "history_pictures", seen);

    // The same without a folder: visits kept in memory only.
    Seed unkept { { SHORT_PICTURES } };
    unkept.interface({ ToCore::SelectTab { 0 } });
    unkept.interface({ ToCore::Visible { { { 1, 0x100 } } } }).picture(0x100, three, { 1 }).wait();
    unkept.interface({ ToCore::OpenAddress { "https://one.example/#200" } }).wait();
    unkept.interface({ ToCore::Visible { { { 1, 0x200 } } } }).picture(0x200, black, {}).wait();
    unkept.interface(history(H::Shown { true })).interface(history(H::Unstar { 0 })).wait();
    keep(folder, "history_pictures_unkept", unkept);

    // Bookmarks: the star on the page shown, the manager's every request.
    Seed marks { { WITH_FOLDER } };
    marks.interface({ ToCore::StarPressed {} }).interface({ ToCore::StarRequest { { to_core::StarRequest::Save { "News", 1 } } } });
    marks.interface({ ToCore::StarRequest { { to_core::StarRequest::Done {} } } });
    marks.interface(bookmark(B::Shown { true })).interface(bookmark(B::AddFolder { "Folder" }));
    marks.interface(bookmark(B::Add { "Weather", "https://two.example/news#300" }));
    marks.interface(bookmark(B::OpenFolder { 1 })).interface(bookmark(B::Window { 0, 0 }));
    marks.interface(bookmark(B::Search { "we" })).interface(bookmark(B::Search { "" }));
    marks.interface(bookmark(B::Edit { 2, "Weather today", "https://two.example/news#301" }));
    marks.interface(bookmark(B::Move { 2, 1, 0 })).interface(bookmark(B::Sort {}));
    marks.interface(bookmark(B::Open { 2, false })).wait();
    marks.interface(bookmark(B::Remove { 2 })).interface(bookmark(B::Restore {}));
    marks.interface(bookmark(B::Export {})).interface(bookmark(B::Import { "/nonexistent/bookmarks.html" }));
    marks.interface({ ToCore::BarRequest { { to_core::BarRequest::Shown { true } } } }).wait();
    keep(folder, "bookmark_pages", marks);

    // Cookies: set by the fetcher of channel 2, kept under the key, listed,
    // searched, blocked and deleted.
    Seed jar { { WITH_FOLDER_AND_KEY } };
    jar.interface(setting(S::Cookies { interface_types::settings::CookieMode::Keep }));
    for (const char* header : { "session=1", "kept=2; Max-Age=3600; Path=/", "other=3; Max-Age=60; Secure" })
        jar.fetcher(protocol::fetcher::from::SetCookie {
            "two.example", "/news", protocol::fetcher::from::SET_COOKIE_SECURE, std::nullopt, header });
    jar.wait().wait();
    jar.interface(cookies(C::Shown { true })).interface(cookies(C::Search { "two", 0 }));
    jar.interface(cookies(C::Block { 0, true })).interface(cookies(C::Block { 0, false }));
    jar.interface(cookies(C::Delete { 0 })).wait();
    jar.interface(history(H::ClearCookies { to_core::ClearRange::AllTime }));
    jar.interface(cookies(C::DeleteAll {})).interface(setting(S::Cookies { interface_types::settings::CookieMode::OnClose })).wait();
    keep(folder, "cookies_kept", jar);

    // The update notice: updates on, then the updater's states arrive in the
    // updater seed's way; here the request to install and updates off.
    Seed update { { WITH_FOLDER } };
    update.interface(setting(S::Updates { true })).wait();
    update.interface({ ToCore::InstallUpdate {} }).wait();
    update.interface(setting(S::Updates { false })).wait();
    keep(folder, "update_settings", update);
    return 0;
}
