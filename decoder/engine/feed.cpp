// Stream bytes through the engine: read into packets, input records and
// sound fragments taken out, packets of pages that whole files supply
// dropped, the rest acquired on the packet clock; then the pages that
// became complete are checked for new and changed text.
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/page.hpp"
#include "brimtal_core/saturating.hpp"
#include "decoder/engine.hpp"
#include "decoder/engine/page_hash.hpp"
#include "decoder/engine/side_input.hpp"
#include "decoder/engine/stream_filter.hpp"
#include "decoder/engine/title.hpp"

#include <algorithm>
#include <variant>

namespace decoder::engine {

namespace {

using brimtal_core::acq::Event;
using brimtal_core::acq::store::PageIdentity;
using brimtal_formats::item::Item;

// After the last packet of a stream or file, the time that closes what is
// still open by the acquisition's time limits.
constexpr std::uint64_t CLOSING_TICK_US = 200'000;

constexpr std::uint16_t page_number(std::uint8_t magazine, std::uint8_t page_byte)
{
    return static_cast<std::uint16_t>((magazine & 0xF) << 8 | page_byte);
}

constexpr std::uint16_t page_number(const PageIdentity& identity)
{
    return page_number(identity.magazine, identity.page_byte);
}

using brimtal_base::Overloaded;

} // namespace

void Engine::read_into_batch(brimtal_formats::detect::AutoReader& reader, std::span<const std::uint8_t> bytes,
                             bool finish_reader)
{
    m_batch.clear();
    const auto sink = [this](const Item& item) {
        std::visit(Overloaded {
                       [this](const Item::Packet& packet) {
                           if (!m_skipping_page_packets) m_batch.push_back(packet);
                       },
                       [this](const Item::Page& page) {
                           // Page commands before a file's first page number open a page
                           // that the file never names; with no row it is no page at all,
                           // and its packets (which follow it) are not acquired.
                           m_skipping_page_packets = m_implicit_page_opened && page.page->rows_given == 0;
                           m_implicit_page_opened = false;
                           if (!m_skipping_page_packets) take_page_file(*this, *page.page);
                       },
                       [this](const Item::Notice& notice) {
                           if (notice.code == brimtal_formats::item::NoticeCode::CommandBeforePage)
                               m_implicit_page_opened = true;
                       },
                       [this](const Item::Log& log) {
                           if (log_queue.size() >= MAX_QUEUED_LOG_LINES) return;
                           std::optional<std::uint16_t> page;
                           if (log.page) page = page_number(log.page->magazine, log.page->page);
                           log_queue.push_back({ std::string(log.text), page, log.level });
                       },
                       // What a stream says of itself beside its pages: no page needs it.
                       [](const Item::Format&) {},
                       [](const Item::TeletextEntry&) {},
                       [](const Item::Service&) {},
                       [](const Item::SubtitlePage&) {},
                   },
            item.value);
    };
    if (!bytes.empty() || !finish_reader) reader.feed(bytes, sink);
    if (finish_reader) reader.finish(sink);
}

void Engine::filter_batch()
{
    if (whole_file_pages.empty()) return;
    stream_filter::drop_supplied_pages(m_batch, whole_file_pages, drop_magazine);
}

void Engine::note_changed(std::uint16_t page)
{
    if (m_changed_noted.test(page)) return;
    m_changed_noted.set(page);
    changed_pages.insert(page);
}

void Engine::note_event(const Event& event)
{
    std::visit(Overloaded {
                   [this](const brimtal_core::acq::PageStarted& e) {
                       note_changed(page_number(e.page));
                       seen_subpages.insert({ page_number(e.page), e.page.subcode });
                   },
                   [this](const brimtal_core::acq::PageUpdated& e) { note_changed(page_number(e.page)); },
                   [this](const brimtal_core::acq::PageErased& e) { note_changed(page_number(e.page)); },
                   [this](const brimtal_core::acq::UpdateIndicator& e) { note_changed(page_number(e.page)); },
                   [this](const brimtal_core::acq::PageCompleted& e) {
                       note_changed(page_number(e.page));
                       completed_pages.insert(page_number(e.page));
                   },
                   [this](const brimtal_core::acq::MagazineDataChanged&) { all_changed = true; },
                   [this](const brimtal_core::acq::EnhancementPageChanged&) { all_changed = true; },
                   // Traces and packets that change no page.
                   [](const brimtal_core::acq::MagazineTrace&) {},
                   [](const brimtal_core::acq::PageTrace&) {},
                   [](const brimtal_core::acq::HeaderSeen&) {},
                   [](const brimtal_core::acq::PageStale&) {},
                   [](const brimtal_core::acq::BroadcastData&) {},
                   [](const brimtal_core::acq::PacketDiscarded&) {},
               },
        event);
}

void Engine::acquire_batch()
{
    const auto on_event = [this](const Event& event) { note_event(event); };
    for (const Item::Packet& item : m_batch) {
        // Input records and sound records' data-line fragments are no page packets.
        if (take_data_line(*this, item.packet.bytes)) continue;
        packet_clock_us = stream_filter::next_packet_time_us(packet_clock_us, item.meta);
        acquisition.push(item.packet, item.meta, packet_clock_us, on_event);
    }
}

void Engine::close_open_pages()
{
    const auto on_event = [this](const Event& event) { note_event(event); };
    packet_clock_us = brimtal_core::saturating::add(packet_clock_us, CLOSING_TICK_US);
    acquisition.tick(packet_clock_us, on_event);
}

std::vector<NewPage> Engine::check_completed()
{
    std::vector<std::uint16_t> new_pages;
    for (const std::uint16_t page : completed_pages) {
        const auto index = brimtal_base::page::page_index(page);
        if (!index) continue;
        // The newest sub-page may already be in reception again (a carousel's
        // next sub-page follows at once): the newest complete one counts.
        const auto* stored = acquisition.pages.newest_complete(
            static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page & 0xFF));
        if (stored == nullptr) continue;
        const std::uint64_t hash = page_hash::of_rows(stored->rows);
        PageText& text = page_texts[*index];
        if (!text.seen) new_pages.push_back(page);
        else if (text.hash != hash) updated_pages.push_back(page);
        text = { .seen = true, .hash = hash };
    }
    completed_pages.clear();
    std::ranges::sort(updated_pages);
    const auto [first, last] = std::ranges::unique(updated_pages);
    updated_pages.erase(first, last);
    std::ranges::sort(new_pages);

    std::vector<NewPage> announced;
    announced.reserve(new_pages.size());
    for (const std::uint16_t page : new_pages) {
        const auto composed = compose_for_view(page);
        announced.push_back({ page, composed ? title::of_page(*composed) : std::string() });
    }
    return announced;
}

std::vector<NewPage> Engine::feed(std::span<const std::uint8_t> bytes)
{
    // The live stream's reader is not fed after its end.
    if (live_ended) return {};
    read_into_batch(live_reader, bytes, false);
    filter_batch();
    acquire_batch();
    return check_completed();
}

std::vector<NewPage> Engine::finish()
{
    if (live_ended) return {};
    live_ended = true;
    read_into_batch(live_reader, {}, true);
    filter_batch();
    acquire_batch();
    close_open_pages();
    return check_completed();
}

std::vector<NewPage> Engine::feed_whole(WholeFormat format, WholeRole role, std::span<const std::uint8_t> file)
{
    // A reader is finished with its file; each file gets a fresh one.
    auto& reader = format == WholeFormat::Packets ? t42_reader : tti_reader;
    reader = brimtal_formats::detect::AutoReader(format == WholeFormat::Packets ? T42_READER : TTI_READER);
    m_implicit_page_opened = false;
    read_into_batch(reader, file, true);
    m_implicit_page_opened = false;
    m_skipping_page_packets = false;
    switch (role) {
    case WholeRole::PageSource:
        for (const Item::Packet& item : m_batch)
            if (const auto page = stream_filter::header_page(item.packet)) whole_file_pages.insert(*page);
        break;
    case WholeRole::Data: filter_batch(); break;
    }
    acquire_batch();
    close_open_pages();
    return check_completed();
}

Changed Engine::take_changed()
{
    known_subpages.merge(seen_subpages);
    seen_subpages.clear();
    Changed changed { std::move(changed_pages), all_changed };
    changed_pages.clear();
    m_changed_noted.reset();
    all_changed = false;
    return changed;
}

std::span<const std::uint8_t, 8> Engine::clock_text() const
{
    return std::span(acquisition.rolling_header).subspan<brimtal_core::acq::ROLLING_TEXT_BYTES, 8>();
}

} // namespace decoder::engine
