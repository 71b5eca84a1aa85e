// How the core asks each page to be shown: views with their pinned copies,
// composing a page for its view, and the contents lists of pages with
// several sub-pages.
#include "decoder/engine.hpp"

#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/title.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include <array>

namespace decoder::engine {

namespace {

using brimtal_core::acq::store::ANY_SUBCODE;
using brimtal_core::acq::store::StoredPage;

constexpr std::size_t MAX_LISTED_SUBCODES = 64;

// Whether a holding view takes a new copy of the page.
bool takes_new_copy(const Engine& engine, std::uint16_t page, const protocol::decoder::to::View& view)
{
    // Compares with the view recorded before this request, so set_view must ask before it rewrites
    // the record.
    const auto entry = engine.views.find(page);
    if (!engine.pinned_pages.contains(page) || entry == engine.views.end()) return true;
    // With sub-page 2 held, a request for 2 keeps the copy, while one for 3 or for no particular
    // sub-page takes a new one. If none was named before, only naming one does.
    if (entry->second.subcode) return view.subcode != entry->second.subcode;
    return view.subcode.has_value();
}

} // namespace

void Engine::set_view(const protocol::decoder::to::View& view)
{
    const std::uint16_t page = view.page;
    if (view.hold) {
        if (takes_new_copy(*this, page, view)) {
            // If nothing is stored and no copy is pinned yet, the page stays unpinned:
            // compose_for_view reads the store, and the next holding view tries again.
            if (const StoredPage* stored = render::stored_page(*this, page, view.subcode))
                pinned_pages.insert_or_assign(page, *stored);
        }
    } else {
        pinned_pages.erase(page);
    }

    // A view with nothing set needs no record, since compose_for_view takes a missing one as the
    // default. Any pinned copy is already gone by here, as hold is false.
    if (!view.subcode && !view.reveal && !view.hold && !view.mix) {
        views.erase(page);
        return;
    }
    views.insert_or_assign(page, ViewRecord {
        .subcode = view.subcode,
        .flags = view.reveal ? VIEW_FLAG_REVEAL : std::uint8_t { 0 },
        .mode = view.mix ? ViewMode::TRANSPARENT_BACKGROUNDS : ViewMode::NORMAL,
        .hold = view.hold,
    });
}

std::optional<render::ComposedPage> Engine::compose_for_view(std::uint16_t page) const
{
    const auto entry = views.find(page);
    const ViewRecord view = entry == views.end() ? ViewRecord {} : entry->second;
    const auto pinned = pinned_pages.find(page);
    // A pinned copy wins over the store, so a held page doesn't change as new versions arrive.
    const StoredPage* stored = pinned != pinned_pages.end() ? &pinned->second
                                                            : render::stored_page(*this, page, view.subcode);
    if (stored == nullptr) return std::nullopt;
    return render::compose_page(*this, page, *stored, view.subcode.has_value(), view.mode);
}

// Returns only the lists that differ from those in contents_sent and updates that map as it goes,
// so a page named twice in the request is reported at most once.
std::vector<PageContents> Engine::build_contents(std::span<const std::uint16_t> pages)
{
    std::vector<PageContents> changed;
    for (const std::uint16_t page : pages) {
        std::vector<ContentsEntry> list;
        if (page >= render::FIRST_STORED_PAGE && page < render::PAST_STORED_PAGES) {
            const auto magazine = static_cast<std::uint8_t>(page >> 8);
            const auto page_byte = static_cast<std::uint8_t>(page & 0xFF);
            std::array<std::uint16_t, MAX_LISTED_SUBCODES> subcodes {};
            const std::size_t held = acquisition.pages.subcodes(magazine, page_byte, subcodes);
            // A page with fewer than two sub-pages, or outside the stored range, keeps an empty
            // list, which below withdraws any list sent earlier.
            if (held >= 2) {
                for (const std::uint16_t subcode : std::span(subcodes).first(held)) {
                    const StoredPage* stored = acquisition.pages.get(magazine, page_byte, subcode);
                    if (stored == nullptr) stored = acquisition.pages.get(magazine, page_byte, ANY_SUBCODE);
                    if (stored == nullptr) continue;
                    // Composed in normal mode from the store, not from the pinned copy, so titles
                    // don't depend on how the page is being viewed.
                    const auto composed = render::compose_page(*this, page, *stored, true, ViewMode::NORMAL);
                    list.push_back({ subcode, title::of_page(composed) });
                }
            }
        }

        const auto sent = contents_sent.find(page);
        if (sent != contents_sent.end() && sent->second == list) continue;
        if (list.empty()) {
            // An empty list is reported once, and only to replace one sent before. Empty lists are
            // never recorded, so a missing entry means that there is nothing to withdraw.
            if (sent == contents_sent.end()) continue;
            contents_sent.erase(sent);
            changed.push_back({ page, {} });
            continue;
        }
        // Recorded before the move below, which gives the list away.
        contents_sent.insert_or_assign(page, list);
        changed.push_back({ page, std::move(list) });
    }
    return changed;
}

} // namespace decoder::engine
