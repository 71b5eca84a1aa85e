// The decoder's engine for one channel: the acquisition with its page and
// enhancement stores, and the per-page records that composition and
// rendering read (views, pinned copies, pointer areas, render caches, the
// links and link rows of page-file pages, the pages of whole page files).
// The decoder process owns one engine and fills these records; composition
// only reads them, except the render caches, which rendering keeps up to
// date.
#pragma once

#include "brimtal_audio/receiver/assembly.hpp"
#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/render/options.hpp"
#include "brimtal_core/render/overlay.hpp"
#include "brimtal_core/render/raster.hpp"
#include "decoder/engine/render/render_cache.hpp"
#include "decoder/engine/render/rendered.hpp"
#include "decoder/links.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace decoder::engine {

// The --store-pages count: default and limits.
inline constexpr std::size_t DEFAULT_STORE_PAGES = 256;
inline constexpr std::size_t MIN_STORE_PAGES = 1;
inline constexpr std::size_t MAX_STORE_PAGES = brimtal_core::acq::store::MAX_SLOTS;  // 4,096
// The enhancement store: object pages, DRCS pages and magazine tables.
inline constexpr std::size_t ENHANCEMENT_ENTRIES = 158;
inline constexpr std::size_t ENHANCEMENT_POOL_RECORDS = 1392;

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

// Bits and values of a view record.
inline constexpr std::uint8_t VIEW_FLAG_REVEAL = 0x01;
namespace view_mode {
inline constexpr std::uint8_t NORMAL = 0;
inline constexpr std::uint8_t TRANSPARENT_BACKGROUNDS = 1;
inline constexpr std::uint8_t NOT_RENDERED = 2;  // composed, but no raster
} // namespace view_mode

// How the core asked a page to be shown.
struct ViewRecord {
    std::optional<std::uint16_t> subcode {};  // a particular sub-page
    std::uint8_t flags = 0;                   // VIEW_FLAG_REVEAL
    std::uint8_t mode = view_mode::NORMAL;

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

struct Engine {
    // The acquisition over `slot_count` page slots (clamped to 1 to 4,096),
    // with the enhancement store and the engine's settings.
    [[nodiscard]] static Engine with_store(std::size_t slot_count);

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
    std::vector<brimtal_core::acq::store::StoredPage> slots_;
    std::vector<brimtal_core::acq::enhancement::EnhancementEntry> enhancement_entries_;
    std::vector<brimtal_core::acq::enhancement::EnhancementPacket> enhancement_pool_;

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
    // The page numbers of the latest whole page file.
    std::set<std::uint16_t> whole_file_pages;

    // Input records of the stream and of page files, in arrival order.
    std::vector<CursorBody> cursor_queue;
    std::vector<ControlBody> control_queue;
    // The frames of sound records being gathered from data-line packets.
    brimtal_audio::receiver::Reassembly reassembly;

    // Rasteriser switches.
    brimtal_core::render::raster::Rounding character_rounding = brimtal_core::render::raster::Rounding::On;
    bool half_height_rasters = false;  // rows of 10 pixel lines; not drawn by this rasteriser

private:
    Engine(std::vector<brimtal_core::acq::store::StoredPage> slots,
           std::vector<brimtal_core::acq::enhancement::EnhancementEntry> entries,
           std::vector<brimtal_core::acq::enhancement::EnhancementPacket> pool);
};

} // namespace decoder::engine
