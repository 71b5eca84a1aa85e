// The acquisition decoder of one channel: it assembles pages from a stream
// of packets with one reception machine per magazine and one per page-store
// slot (brimtal_core/fsm.hpp), fills the page and enhancement stores, keeps
// each magazine's packet 29 data, the latest broadcast data and a rolling
// copy of the latest header, and reports what happened as events.
//
// All state has a fixed size: the slots, entries and pool records are the
// caller's arrays; nothing allocates after construction. One thread owns a
// decoder; its callback runs inside `push` and `tick`.
#pragma once

#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/event.hpp"
#include "brimtal_core/acq/settings.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/fsm.hpp"
#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/packet/page_data.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_core::acq {

inline constexpr std::size_t MAGAZINES = 8;
// The known-enhancement list keeps the 128 latest pairs.
inline constexpr std::size_t KNOWN_ENHANCEMENT_PAGES = 128;
inline constexpr std::size_t HEADER_TEXT_BYTES = packet::HEADER_TEXT_BYTES;
// The rolling header: text positions 0 to 23, clock positions 24 to 31.
inline constexpr std::size_t ROLLING_TEXT_BYTES = 24;

// Records kept per magazine are indexed by the magazine number modulo 8, so
// magazine 8 is record 0.
constexpr std::size_t magazine_record(std::uint8_t magazine) { return magazine & 0x7u; }
constexpr std::uint8_t record_magazine(std::size_t record) { return record == 0 ? 8 : static_cast<std::uint8_t>(record); }

struct MagazineRecord {
    fsm::MagazineState state = fsm::MagazineState::Idle;
    store::PageIdentity identity {};  // of the page being received
    std::optional<std::size_t> current_slot {};
    std::optional<std::size_t> current_entry {};
    // Noted when the current entry was claimed.
    bool entry_existed = false;
    std::uint32_t entry_change_count = 0;
    std::uint16_t last_control_bits = 0;  // of the latest header whose control bits decoded
    std::uint64_t last_packet_us = 0;     // latest header or stored packet
    // Packets 29/0 (index 0) and 29/4 (index 1).
    std::array<std::optional<packet::page_data::PresentationFields>, 2> packet29 {};
};

// A page that carries enhancement data, learnt from 27/4, 27/5 and the
// magazine organisation tables.
struct KnownPage {
    std::uint8_t magazine = 1;
    std::uint8_t page_byte = 0;

    friend constexpr bool operator==(const KnownPage&, const KnownPage&) = default;
};

// The decoder's state. Composition and the decoder process read the fields;
// only `push` and `tick` change them.
struct Decoder {
    // Every slot empty, every magazine "Idle", no packet 29 or broadcast
    // data, serial flag off, rolling header spaces, no known enhancement
    // pages. `slots` must outlive the decoder, as must the arrays of
    // `enhancements`.
    static Decoder with_enhancement_store(std::span<store::StoredPage> slots, enhancement::EnhancementStore enhancements,
                                          const Settings& settings);
    // The same over slot storage that holds zero bytes (see
    // `store::PageStore::over_zeroed`): nothing is written to it here.
    static Decoder over_zeroed_slots(std::span<store::StoredPage> storage, enhancement::EnhancementStore enhancements,
                                     const Settings& settings);

    // Acquires one packet at `time_us` (never lower than the previous one).
    // The meta is not read.
    void push(const packet::Packet& packet, const packet::PacketMeta& meta, std::uint64_t time_us, EventSink on_event);

    // Applies the magazine timeout and the stale age at `time_us`.
    void tick(std::uint64_t time_us, EventSink on_event);

    const MagazineRecord& magazine(std::uint8_t number) const { return magazines[magazine_record(number)]; }

    Settings settings;
    store::PageStore pages;
    enhancement::EnhancementStore enhancements;
    std::array<MagazineRecord, MAGAZINES> magazines {};

    // C11 of the latest header whose control bits decoded, and the copy
    // taken at the end of each header with that header's magazine: rows are
    // routed serially when both are set.
    bool serial = false;
    bool serial_copy = false;
    std::uint8_t serial_magazine = 8;

    // Classification of the latest header.
    bool latest_storable = false;
    bool latest_enhancement = false;

    std::array<std::uint8_t, HEADER_TEXT_BYTES> rolling_header {};
    std::optional<packet::BroadcastData30> broadcast {};

    std::array<KnownPage, KNOWN_ENHANCEMENT_PAGES> known_pages {};
    std::size_t known_page_count = 0;

    std::span<const KnownPage> known_enhancement_pages() const { return std::span(known_pages).first(known_page_count); }
    bool is_known_enhancement_page(std::uint8_t magazine, std::uint8_t page_byte) const;
    // Adds the pair unless held; when full the oldest goes first.
    void add_known_enhancement_page(std::uint8_t magazine, std::uint8_t page_byte);
};

} // namespace brimtal_core::acq
