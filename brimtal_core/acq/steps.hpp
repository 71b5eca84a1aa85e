// The steps that drive the two reception machines, shared by the decoder's
// timeouts and by packet acquisition (brimtal_core/acq/reception.cpp).
#pragma once

#include "brimtal_core/acq/decoder.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::acq::steps {

// A magazine machine event with what "storable header" carries.
struct MagazineInput {
    fsm::MagazineEvent event;
    store::PageIdentity identity {};
    bool c4 = false;
};

// One step of a magazine's machine: transition, trace, action. Returns the
// action, whose "store row" the caller performs.
fsm::MagazineAction magazine_step(Decoder& d, std::size_t record, const MagazineInput& input, std::uint64_t time_us,
                                  EventSink on_event);

// One step of a slot's machine. `row` is read only by "row stored".
void slot_step(Decoder& d, std::size_t slot, fsm::PageEvent event, std::uint8_t row, std::uint64_t time_us,
               EventSink on_event);

// The magazine's page starts: enhancement entry, then slot.
void start_page(Decoder& d, std::size_t record, const store::PageIdentity& identity, bool c4, std::uint64_t time_us,
                EventSink on_event);

// The magazine's page ends: its slot completes, its entry reports changes.
void end_page(Decoder& d, std::size_t record, EventSink on_event, std::uint64_t time_us);

// Claims an entry for the magazine's page and makes it the magazine's
// current entry, noting whether it existed and its change count.
bool claim_entry(Decoder& d, std::size_t record, const store::PageIdentity& identity, std::uint64_t time_us);

// The magazines' current slots and entries, in record order.
std::array<std::optional<std::size_t>, MAGAZINES> current_slots(const Decoder& d);
std::array<std::optional<std::size_t>, MAGAZINES> current_entries(const Decoder& d);

} // namespace brimtal_core::acq::steps
