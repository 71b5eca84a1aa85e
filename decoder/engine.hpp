// The decoder's engine for one channel: the acquisition with its page and
// enhancement stores, and the per-page records that composition and
// rendering read (views, pinned copies, pointer areas, render caches, the
// links and link rows of page-file pages, the pages of whole page files).
// The decoder process owns one engine and fills these records; composition
// only reads them, except the render caches, which rendering keeps up to
// date.
#pragma once

#include "brimtal_base/zeroed.hpp"
#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/event.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/render/options.hpp"
#include "brimtal_core/render/overlay.hpp"
#include "brimtal_core/render/raster.hpp"
#include "brimtal_formats/detect/automatic.hpp"
#include "brimtal_formats/item.hpp"
#include "decoder/engine/render/render_cache.hpp"
#include "decoder/engine/render/rendered.hpp"
#include "decoder/links.hpp"
#include "decoder/sound_path.hpp"

#include <array>
#include <bitset>
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace protocol::decoder::to {
struct View;
}

namespace decoder::engine {

// The --store-pages count: default and limits.
inline constexpr std::size_t DEFAULT_STORE_PAGES = 256;
inline constexpr std::size_t MIN_STORE_PAGES = 1;
inline constexpr std::size_t MAX_STORE_PAGES = brimtal_core::acq::store::MAX_SLOTS;  // 4,096
// The enhancement store: object pages, DRCS pages and magazine tables.
inline constexpr std::size_t ENHANCEMENT_ENTRIES = 158;
inline constexpr std::size_t ENHANCEMENT_POOL_RECORDS = 1392;
// The space character: what a blank cell or label position holds.
inline constexpr std::uint8_t SPACE = 0x20;

// The acquisition settings the engine builds its decoder with.
inline constexpr brimtal_core::acq::Settings ENGINE_SETTINGS {
    .first_duration_us = 960'000,
    .second_duration_us = 320'000,
    .magazine_timeout_us = 100'000,
    .stale_age_us = 60'000'000,
    .fifth_duration_us = 160'000,
    .level = brimtal_core::acq::level::LEVEL_3_5,
    .parity_mode = 0,
    .rolling_clock = true,
    .store_all_pages = false,
    .trace = false,
};

// The stream readers. The live stream's format is found from its bytes;
// whole files come as what the core says they are. Page files are read as
// the packets a broadcaster would send for them.
inline constexpr brimtal_formats::detect::automatic::Options LIVE_READER {
    .format = brimtal_formats::detect::automatic::DETECT_FORMAT, .variant = 0, .encode_pages = true };
inline constexpr brimtal_formats::detect::automatic::Options TTI_READER {
    .format = static_cast<std::uint8_t>(brimtal_formats::detect::Format::Tti), .variant = 0, .encode_pages = true };
inline constexpr brimtal_formats::detect::automatic::Options T42_READER {
    .format = static_cast<std::uint8_t>(brimtal_formats::detect::Format::T42), .variant = 0, .encode_pages = false };

// Bits and values of a view record.
inline constexpr std::uint8_t VIEW_FLAG_REVEAL = 0x01;
using brimtal_core::render::ViewMode;

// How the core asked a page to be shown.
struct ViewRecord {
    std::optional<std::uint16_t> subcode {};  // a particular sub-page
    std::uint8_t flags = 0;                   // VIEW_FLAG_REVEAL
    ViewMode mode = ViewMode::NORMAL;
    bool hold = false;                        // the page is shown from its pinned copy

    friend constexpr bool operator==(const ViewRecord&, const ViewRecord&) = default;
};

// A page number with the sub-code of one of its sub-pages.
struct PageSubcode {
    std::uint16_t page = 0;
    std::uint16_t subcode = 0;

    friend constexpr auto operator<=>(const PageSubcode&, const PageSubcode&) = default;
};

// Row 24 of a page-file page built from its labelled links: the 40 codes and
// the columns where a marker stands.
inline constexpr std::size_t MAX_LINK_MARKERS = brimtal_core::render::MAX_ROW24_MARKERS;
struct LinkRow {
    std::array<std::uint8_t, 40> codes {};
    std::array<std::uint8_t, MAX_LINK_MARKERS> marker_list {};
    std::uint8_t marker_count = 0;
    // The page file's five Fastext links: red, green, yellow, cyan, index.
    std::array<links::FastextSlot, links::FASTEXT_SLOTS> slots {};

    [[nodiscard]] std::span<const std::uint8_t> marker_columns() const
    {
        return std::span(marker_list).first(marker_count);
    }

    friend bool operator==(const LinkRow&, const LinkRow&) = default;
};

// An input record's body as it waits for the core.
struct ControlBody {
    std::array<std::uint8_t, 26> bytes {};
    std::uint8_t length = 0;

    [[nodiscard]] std::span<const std::uint8_t> view() const { return std::span(bytes).first(length); }
    friend bool operator==(const ControlBody&, const ControlBody&) = default;
};
using CursorBody = std::array<std::uint8_t, 8>;

// Input records wait here until the main loop sends them; a stream that
// sends more between two turns than this loses the newest.
inline constexpr std::size_t MAX_QUEUED_RECORDS = 256;

// A reader's log line as it waits for the core. Further lines are dropped
// while this many wait.
inline constexpr std::size_t MAX_QUEUED_LOG_LINES = 64;
struct ChannelLog {
    std::string text;
    std::optional<std::uint16_t> page;
    brimtal_formats::log::Level level = brimtal_formats::log::Level::Information;

    friend bool operator==(const ChannelLog&, const ChannelLog&) = default;
};

// A page that became complete for the first time, with its title.
struct NewPage {
    std::uint16_t page = 0;
    std::string title;

    friend bool operator==(const NewPage&, const NewPage&) = default;
};

// The pages whose rendering may have changed since the last call.
struct Changed {
    std::set<std::uint16_t> pages;
    bool all = false;
};

// One entry of a page's contents list: a sub-page and its title.
struct ContentsEntry {
    std::uint16_t subcode = 0;
    std::string title;

    friend bool operator==(const ContentsEntry&, const ContentsEntry&) = default;
};
struct PageContents {
    std::uint16_t page = 0;
    std::vector<ContentsEntry> entries;  // empty: the page no longer has one

    friend bool operator==(const PageContents&, const PageContents&) = default;
};

// Whether a whole file holds T42 packets or TTI pages, and whether its pages
// take the place of the live stream's.
enum class WholeFormat : std::uint8_t { Tti, Packets };
enum class WholeRole : std::uint8_t { Data, PageSource };

// What the engine remembers of a page's text: whether it was seen complete,
// and the hash of its text then.
struct PageText {
    bool seen = false;
    std::uint64_t hash = 0;
};
inline constexpr std::size_t PAGE_TEXT_ENTRIES = 800;

struct Engine {
    // The acquisition over `slot_count` page slots (clamped to 1 to 4,096),
    // with the enhancement store and the engine's settings.
    [[nodiscard]] static Engine with_store(std::size_t slot_count);
    // Back to the state of a new engine with a store of the same size; the
    // sound receiver keeps its memory (a 4 MB store) instead of making it again.
    void reset();

    // Stream bytes of the live stream. Returns the pages that became
    // complete for the first time, ascending, with their titles.
    [[nodiscard]] std::vector<NewPage> feed(std::span<const std::uint8_t> bytes);
    // The live stream has ended: what its reader still holds is read, and
    // pages it left open are closed.
    [[nodiscard]] std::vector<NewPage> finish();
    // One whole file, read and finished at once.
    [[nodiscard]] std::vector<NewPage> feed_whole(WholeFormat format, WholeRole role,
                                                  std::span<const std::uint8_t> file);
    // The pages marked changed since the last call, and whether every page
    // changed; the sub-pages seen since become known.
    [[nodiscard]] Changed take_changed();

    // How the core asks the page to be shown; pins or releases its copy.
    void set_view(const protocol::decoder::to::View& view);
    // The page composed as its view shows it; none when nothing is stored.
    [[nodiscard]] std::optional<render::ComposedPage> compose_for_view(std::uint16_t page) const;
    // The contents lists of `pages` that changed since they were last given.
    [[nodiscard]] std::vector<PageContents> build_contents(std::span<const std::uint16_t> pages);

    // The 8 clock bytes of the newest header (spaces until one came).
    [[nodiscard]] std::span<const std::uint8_t, 8> clock_text() const;

    Engine(Engine&&) = default;
    Engine& operator=(Engine&&) = default;
    // The acquisition refers to the engine's own arrays.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Renders `page` at `time_us` over `previous` (the raster last sent for
    // the page), drawing only the rows that changed. `buffer` is a reusable
    // byte buffer: its contents are discarded and it becomes the result's
    // raster (released when there is no result). Nothing for a page number
    // outside the page index, a page with no stored sub-page, a page viewed
    // in mode 2, or a raster that could not be drawn; the page's render cache
    // is then made invalid, so the next rendering draws every row.
    [[nodiscard]] std::optional<render::Rendered> render_over(std::uint16_t page, std::uint64_t time_us,
                                                             std::optional<std::span<const std::uint8_t>> previous,
                                                             std::vector<std::uint8_t> buffer);

private:
    // The stores' storage. The acquisition holds views of these arrays, so
    // only the engine's constructor sets them and nothing resizes them; read
    // the stores through the acquisition.
    // Page slots come as zero bytes from the system and cost nothing until
    // the store takes them (see `PageStore::over_zeroed`); in large pages,
    // since the store takes them from the first on.
    brimtal_base::Zeroed<brimtal_core::acq::store::StoredPage> m_slots;
    std::vector<brimtal_core::acq::enhancement::EnhancementEntry> m_enhancement_entries;
    std::vector<brimtal_core::acq::enhancement::EnhancementPacket> m_enhancement_pool;

public:
    brimtal_core::acq::Decoder acquisition;
    brimtal_core::render::CompositionOptions composition = brimtal_core::render::DECODER_COMPOSITION_OPTIONS;

    // Per page number.
    std::map<std::uint16_t, ViewRecord> views;
    std::map<std::uint16_t, brimtal_core::acq::store::StoredPage> pinned_pages;  // shown instead of the store's
    std::map<std::uint16_t, render::PointerArea> pointer_areas;
    std::map<std::uint16_t, render::RenderCache> render_caches;  // created on first rendering
    // Per page number and sub-code of page-file pages.
    std::map<PageSubcode, links::Lines> link_lines;
    std::map<PageSubcode, LinkRow> link_rows;
    // The page numbers whose headers came in whole files that supply pages;
    // the live stream's packets of these pages are dropped.
    std::set<std::uint16_t> whole_file_pages;
    // Per magazine 1 to 8 (index magazine & 7): the live stream is inside a
    // page that a whole file supplied.
    std::array<bool, 8> drop_magazine {};

    // Stream readers: the live stream, whole page files, whole T42 files.
    brimtal_formats::detect::AutoReader live_reader;
    brimtal_formats::detect::AutoReader tti_reader;
    brimtal_formats::detect::AutoReader t42_reader;
    // The live stream ended; it is read no further.
    bool live_ended = false;
    // The time every packet is acquired at; it never goes back.
    std::uint64_t packet_clock_us = 0;
    // When the engine was built; the main loop counts its time from here.
    std::chrono::steady_clock::time_point start_instant = std::chrono::steady_clock::now();

    // Readers' log lines waiting for the core.
    std::vector<ChannelLog> log_queue;

    // Change tracking, filled by acquisition events.
    std::set<std::uint16_t> changed_pages;
    std::set<std::uint16_t> completed_pages;
    std::set<PageSubcode> seen_subpages;
    bool all_changed = false;
    // Every (page, sub-code) seen since start.
    std::set<PageSubcode> known_subpages;
    // Per page index: the text seen when the page was last complete.
    std::array<PageText, PAGE_TEXT_ENTRIES> page_texts {};
    // Pages whose text changed, ascending, emptied by the main loop.
    std::vector<std::uint16_t> updated_pages;
    // The contents list last given per page.
    std::map<std::uint16_t, std::vector<ContentsEntry>> contents_sent;
    // The page-store size.
    std::size_t slot_count = 0;

    // Input records of the stream and of page files, in arrival order.
    std::vector<CursorBody> cursor_queue;
    std::vector<ControlBody> control_queue;
    // The sound receiver (it gathers sound records from data-line packets)
    // and the sound commands it queued for the main loop.
    sound_path::SoundPath sound = sound_path::SoundPath::make();

    // Rasteriser switches.
    brimtal_core::render::raster::Rounding character_rounding = brimtal_core::render::raster::Rounding::On;
    bool half_height_rasters = false;  // rows of 10 pixel lines; not drawn by this rasteriser

private:
    // Reads a batch through `reader` and acquires its packets.
    void read_into_batch(brimtal_formats::detect::AutoReader& reader, std::span<const std::uint8_t> bytes,
                         bool finish_reader);
    void filter_batch();
    void note_event(const brimtal_core::acq::Event& event);
    void note_changed(std::uint16_t page);
    void acquire_batch();
    void close_open_pages();
    [[nodiscard]] std::vector<NewPage> check_completed();

    // The packets of the batch being fed; kept to reuse its room.
    std::vector<brimtal_formats::item::Item::Packet> m_batch;
    // A page file opened a page without a page number; its packets, which
    // follow the page, are dropped when it has no row.
    bool m_implicit_page_opened = false;
    bool m_skipping_page_packets = false;
    // Bit p: page number p is in `changed_pages`. Every stored row of a
    // complete page reports it; only the first report goes into the set.
    std::bitset<0x1000> m_changed_noted;

    Engine(brimtal_base::Zeroed<brimtal_core::acq::store::StoredPage> slots,
           std::vector<brimtal_core::acq::enhancement::EnhancementEntry> entries,
           std::vector<brimtal_core::acq::enhancement::EnhancementPacket> pool, sound_path::SoundPath sound);
};

} // namespace decoder::engine
