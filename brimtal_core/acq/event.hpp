// What acquisition reports: one event per happening, handed to the
// decoder's callback by reference, in the order the steps raise them. The
// page events name their page by its identity (magazine, page byte,
// sub-code).
#pragma once

#include "brimtal_core/callback.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/packet/decode.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <variant>

namespace brimtal_core::acq {

// A magazine machine step that changed the state or acted (trace switch).
struct MagazineTrace {
    std::string_view previous;
    std::string_view event;
    std::string_view action;
    std::string_view next;
    std::uint64_t time_us = 0;
    std::uint8_t magazine = 1;  // 1 to 8
};

// A slot machine step that changed the state or acted (trace switch).
struct PageTrace {
    std::string_view previous;
    std::string_view event;
    std::string_view action;
    std::string_view next;
    std::uint64_t time_us = 0;
    std::uint8_t magazine = 1;
    std::uint8_t page_byte = 0;
    std::uint16_t subcode = 0;
};

struct HeaderSeen {
    bool page_decoded = false;
    std::uint8_t page_byte = 0;  // 0 when not decoded
    std::uint8_t magazine = 1;
};

struct PageStarted {
    store::PageIdentity page {};
};

// A row (1 to 25) or packet 26, 27 or 28 (row 26, 27, 28) was stored.
struct PageUpdated {
    store::PageIdentity page {};
    std::uint8_t row = 1;
};

struct PageCompleted {
    store::PageIdentity page {};
};

// The slot was erased because its new reception has C4 set.
struct PageErased {
    store::PageIdentity page {};
};

// A header with C8 set for the page being received.
struct UpdateIndicator {
    store::PageIdentity page {};
};

struct PageStale {
    store::PageIdentity page {};
};

// Every packet 30 of magazine 8.
struct BroadcastData {
    packet::BroadcastData30 data;
};

struct MagazineDataChanged {
    std::uint8_t magazine = 1;
};

// A reception into an enhancement entry ended with new or changed content.
struct EnhancementPageChanged {
    std::uint8_t magazine = 1;
    std::uint8_t page_byte = 0;
    std::uint8_t subcode_nibble = 0;
};

enum class DiscardReason : std::uint8_t {
    Address,           // the page address did not decode
    Designation,       // the designation code did not decode
    RowWithoutHeader,  // a row of a magazine that is receiving nothing
    OtherMagazine,     // a row of another magazine in serial mode
};

struct PacketDiscarded {
    DiscardReason reason = DiscardReason::Address;
};

using Event = std::variant<MagazineTrace, PageTrace, HeaderSeen, PageStarted, PageUpdated, PageCompleted, PageErased,
                           UpdateIndicator, PageStale, BroadcastData, MagazineDataChanged, EnhancementPageChanged,
                           PacketDiscarded>;

// A borrowed callback taking `const Event&`: the callable must outlive the
// call it is passed to. Nothing is copied or allocated.
using EventSink = brimtal_core::callback::Callback<Event>;

} // namespace brimtal_core::acq
