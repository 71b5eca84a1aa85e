// The decoder's construction, taking in a packet, the steps of the magazine and slot machines
// with their actions, and the timeouts.
#include "brimtal_core/acq/decoder.hpp"

#include "brimtal_core/acq/reception.hpp"
#include "brimtal_core/acq/steps.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_core::acq {

namespace {

using fsm::MagazineAction;
using fsm::MagazineState;
using fsm::PageAction;
using fsm::PageEvent;
using fsm::PageState;

// How long ago `then` was, 0 when it lies ahead.
constexpr std::uint64_t elapsed_us(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// A magazine step is traced when it changes the state, acts, or moves a
// receiving magazine to another page.
constexpr bool magazine_step_traced(MagazineState from, MagazineState next, MagazineAction action,
                                    bool identity_changed)
{
    if (from != next || action != MagazineAction::None) return true;
    return next == MagazineState::Receiving && identity_changed;
}

// The traces are built apart, out of line: every packet steps a machine,
// and the trace's record would otherwise weigh on each step.
[[gnu::cold, gnu::noinline]] void trace_magazine_step(std::size_t record, MagazineState from,
                                                      fsm::MagazineEvent event, MagazineAction action,
                                                      MagazineState next, std::uint64_t time_us, EventSink on_event)
{
    on_event(MagazineTrace {fsm::name(from), fsm::name(event), fsm::name(action), fsm::name(next), time_us,
                            record_magazine(record)});
}

[[gnu::cold, gnu::noinline]] void trace_page_step(const store::StoredPage& s, PageState from, PageEvent event,
                                                  PageAction action, PageState next, std::uint64_t time_us,
                                                  EventSink on_event)
{
    on_event(PageTrace {fsm::name(from), fsm::name(event), fsm::name(action), fsm::name(next), time_us, s.magazine,
                        s.page_byte, s.subcode});
}

// ---- Slot actions -----------------------------------------------------------

void raise_page_started(const store::StoredPage& s, EventSink on_event)
{
    on_event(PageStarted {store::identity_of(s)});
}

// The slot is erased before either event goes out, so a sink that looks at the page sees it
// already empty of its old content. Both events carry the identity as it stands after the erase.
void erase_and_raise_page_erased(store::StoredPage& s, EventSink on_event)
{
    store::erase(s);
    on_event(PageErased {store::identity_of(s)});
    on_event(PageStarted {store::identity_of(s)});
}

void raise_page_updated(const store::StoredPage& s, std::uint8_t row, EventSink on_event)
{
    on_event(PageUpdated {store::identity_of(s), row});
}

void raise_page_completed(const store::StoredPage& s, EventSink on_event)
{
    on_event(PageCompleted {store::identity_of(s)});
}

void raise_page_stale(const store::StoredPage& s, EventSink on_event)
{
    on_event(PageStale {store::identity_of(s)});
}

void release_storage(store::PageStore& pages, std::size_t slot) { pages.reset(slot); }

// ---- Magazine actions --------------------------------------------------------

void discard_row_without_header(EventSink on_event) { on_event(PacketDiscarded {DiscardReason::RowWithoutHeader}); }

void discard_other_magazine(EventSink on_event) { on_event(PacketDiscarded {DiscardReason::OtherMagazine}); }

// Every packet but a display row: decoded in full first. Kept out of line,
// so that the display rows do not pay for the decoded packet's room.
[[gnu::noinline]] void push_decoded(Decoder& d, const packet::Packet& packet, std::uint64_t time_us,
                                    EventSink on_event)
{
    // A packet that fails to decode ends in a single PacketDiscarded event and steps no machine.
    const auto decoded = packet::decode(packet);
    if (!decoded) {
        on_event(PacketDiscarded {reception::discard_reason(decoded.error())});
        return;
    }
    reception::acquire(d, *decoded, packet, time_us, on_event);
}

} // namespace

namespace steps {

// Indexed like `magazines`; an element is empty while that record has no slot open. Built anew for
// each choice of a slot, because starting and ending pages changes it.
std::array<std::optional<std::size_t>, MAGAZINES> current_slots(const Decoder& d)
{
    std::array<std::optional<std::size_t>, MAGAZINES> slots {};
    for (std::size_t r = 0; r < MAGAZINES; ++r)
        slots[r] = d.magazines[r].current_slot;
    return slots;
}

std::array<std::optional<std::size_t>, MAGAZINES> current_entries(const Decoder& d)
{
    std::array<std::optional<std::size_t>, MAGAZINES> entries {};
    for (std::size_t r = 0; r < MAGAZINES; ++r)
        entries[r] = d.magazines[r].current_entry;
    return entries;
}

// Runs one event through a slot's page machine: the new state is stored first, then the step is
// traced, then the action raises its events. `row` matters only to RaisePageUpdated; callers with
// other events pass 0.
void slot_step(Decoder& d, std::size_t slot, PageEvent event, std::uint8_t row, std::uint64_t time_us,
               EventSink on_event)
{
    store::StoredPage& s = d.pages.slot(slot);
    const PageState from = s.state;
    const auto [next, action] = fsm::page_transition(from, event);
    if (next != from) d.pages.set_state(slot, next);

    // Has to run before the action, since ReleaseStorage resets the slot whose magazine, page byte
    // and subcode the trace reads.
    if (d.settings.trace && (action != PageAction::None || next != from))
        trace_page_step(s, from, event, action, next, time_us, on_event);

    switch (action) {
    case PageAction::None: return;
    case PageAction::RaisePageStarted: return raise_page_started(s, on_event);
    // Merging takes no work here: the stored rows are simply not erased, and newly received ones
    // go in among them.
    case PageAction::MergeAndRaisePageStarted: return raise_page_started(s, on_event);
    case PageAction::EraseAndRaisePageErased: return erase_and_raise_page_erased(s, on_event);
    case PageAction::RaisePageUpdated: return raise_page_updated(s, row, on_event);
    case PageAction::RaisePageCompleted: return raise_page_completed(s, on_event);
    case PageAction::RaisePageStale: return raise_page_stale(s, on_event);
    case PageAction::ReleaseStorage: return release_storage(d.pages, slot);
    }
    std::unreachable();
}

// Claims an enhancement entry for the page and notes in the record what `end_page` needs to tell
// whether it changed. When no entry can be had it returns false and leaves the record as it was.
bool claim_entry(Decoder& d, std::size_t record, const store::PageIdentity& identity, std::uint64_t time_us)
{
    MagazineRecord& m = d.magazines[record];
    // Only the lowest four bits of the subcode take part in the key, so subcodes 0x0012 and 0x0002
    // of a page share one entry.
    const auto key = enhancement::entry_key(identity.magazine, identity.page_byte, identity.subcode & 0xF);
    // Looked up before the claim, because afterwards a new entry could not be told from an old
    // one.
    const auto existing = d.enhancements.find(key);
    const std::uint32_t count_before = existing ? d.enhancements.entries()[*existing].change_count : 0;

    // When one page directly follows another, `end_page` has already cleared this record's own
    // entry, so it is not in the list.
    const auto protected_entries = current_entries(d);
    const auto claimed = d.enhancements.claim(identity, m.last_control_bits, time_us, protected_entries);
    if (!claimed) return false;
    m.current_entry = claimed;
    m.entry_existed = existing.has_value();
    m.entry_change_count = count_before;
    return true;
}

void start_page(Decoder& d, std::size_t record, const store::PageIdentity& identity, bool c4, std::uint64_t time_us,
                EventSink on_event)
{
    // The enhancement entry and the page slot are independent: a failed claim is ignored and a
    // slot is still tried. Both flags must already describe the header being taken in.
    if (d.latest_enhancement) (void)claim_entry(d, record, identity, time_us);
    if (!d.latest_storable) return;

    const auto choice = d.pages.choose_slot(identity, current_slots(d));
    // Without a slot the page goes unstored, though the magazine machine has already moved to its
    // new state.
    if (!choice) return;
    // The evicted page leaves through its own machine, so its step is traced and acted on like any
    // other. This must come before the next line, which reads the state that the eviction leaves
    // behind.
    if (choice->kind == store::SlotChoice::Kind::Evict) slot_step(d, choice->slot, PageEvent::Evicted, 0, time_us, on_event);
    // Only an empty slot is given the new identity. A slot that already holds the page skips this,
    // so that its state and content are still there when the reception event below arrives.
    if (std::as_const(d.pages).slot(choice->slot).state == PageState::Empty) d.pages.take(choice->slot, identity, time_us);

    d.magazines[record].current_slot = choice->slot;
    // C4 goes in as a separate event, which leaves the choice between erasing and merging to the
    // page machine's transitions.
    slot_step(d, choice->slot, c4 ? PageEvent::ReceptionStartedWithC4 : PageEvent::ReceptionStarted, 0, time_us,
              on_event);
}

void end_page(Decoder& d, std::size_t record, EventSink on_event, std::uint64_t time_us)
{
    // Slot and entry are each taken out of the record before they are used, so a second call finds
    // neither and raises nothing.
    MagazineRecord& m = d.magazines[record];
    if (const auto slot = std::exchange(m.current_slot, std::nullopt))
        slot_step(d, *slot, PageEvent::ReceptionEnded, 0, time_us, on_event);

    const auto entry_index = std::exchange(m.current_entry, std::nullopt);
    if (!entry_index) return;
    const enhancement::EnhancementEntry& e = d.enhancements.entries()[*entry_index];
    // A valid entry is announced if it is new or its count has moved since the claim: 3 at the
    // claim and 3 now is silent, 4 now raises the event. For a new entry the saved count of 0 is
    // not consulted.
    if (e.valid && (!m.entry_existed || e.change_count != m.entry_change_count))
        on_event(EnhancementPageChanged {e.magazine, e.page_byte, e.subcode_nibble});
}

// Runs one event through a magazine's machine and carries out the action. The action is also
// returned, because for StoreRow the caller has to store the row itself.
MagazineAction magazine_step(Decoder& d, std::size_t record, const MagazineInput& input, std::uint64_t time_us,
                             EventSink on_event)
{
    MagazineRecord& m = d.magazines[record];
    const MagazineState from = m.state;
    const store::PageIdentity previous_identity = m.identity;
    const auto [next, action] = fsm::magazine_transition(from, input.event);
    // Most of a header's eight steps: nothing changes, nothing is done.
    if (next == from && action == MagazineAction::None && !d.settings.trace) return action;
    m.state = next;
    // Only actions that begin a page take over the input's identity; for other events it may be
    // left at its default. The old page's events are not mislabelled by this, since `end_page`
    // works from the record's slot and entry.
    if (action == MagazineAction::StartPage || action == MagazineAction::EndPageAndStartAnother)
        m.identity = input.identity;

    if (d.settings.trace && magazine_step_traced(from, next, action, m.identity != previous_identity))
        trace_magazine_step(record, from, input.event, action, next, time_us, on_event);

    switch (action) {
    case MagazineAction::None: break;
    case MagazineAction::StartPage: start_page(d, record, input.identity, input.c4, time_us, on_event); break;
    case MagazineAction::StoreRow: break;  // the caller stores
    case MagazineAction::DiscardRowWithoutHeader: discard_row_without_header(on_event); break;
    case MagazineAction::DiscardOtherMagazine: discard_other_magazine(on_event); break;
    case MagazineAction::DiscardAbsorbed: break;
    case MagazineAction::EndPage: end_page(d, record, on_event, time_us); break;
    case MagazineAction::EndPageAndStartAnother:
        // Ending must come first: `start_page` fills in the same `current_slot` and
        // `current_entry`, so in the other order the new page would be the one ended.
        end_page(d, record, on_event, time_us);
        start_page(d, record, input.identity, input.c4, time_us, on_event);
        break;
    }
    return action;
}

} // namespace steps

Decoder Decoder::with_enhancement_store(std::span<store::StoredPage> slots, enhancement::EnhancementStore enhancements,
                                        const Settings& settings)
{
    // Clears whatever the caller's slots held before the page store is set up over them.
    for (auto& slot : slots)
        slot = store::StoredPage {};
    Decoder d {
        .settings = settings,
        .pages = store::PageStore(slots),
        .enhancements = enhancements,
    };
    d.rolling_header.fill(' ');
    return d;
}

// Unlike `with_enhancement_store`, this does not clear the slots, so the storage handed in must
// already consist of zero bytes.
Decoder Decoder::over_zeroed_slots(std::span<store::StoredPage> storage, enhancement::EnhancementStore enhancements,
                                   const Settings& settings)
{
    Decoder d {
        .settings = settings,
        .pages = store::PageStore::over_zeroed(storage),
        .enhancements = enhancements,
    };
    d.rolling_header.fill(' ');
    return d;
}

void Decoder::push(const packet::Packet& packet, const packet::PacketMeta&, std::uint64_t time_us, EventSink on_event)
{
    // Display rows, most of a stream, go on from the packet's own bytes.
    if (const auto address = packet::decode_address(packet); address && packet::is_display_row(address->number)) {
        reception::acquire_display_row(*this, address->magazine, address->number, packet, time_us, on_event);
        return;
    }
    // A packet whose address cannot be decoded comes here too, which leaves the verdict on it to
    // `packet::decode`.
    push_decoded(*this, packet, time_us, on_event);
}

// Applies both timeouts for the given time; they take effect only when this is called. Magazines
// go first, so the sweep over the slots already sees the states of pages that a magazine timeout
// has just ended.
void Decoder::tick(std::uint64_t time_us, EventSink on_event)
{
    for (std::size_t r = 0; r < MAGAZINES; ++r) {
        const MagazineRecord& m = magazines[r];
        if (m.state == MagazineState::Idle) continue;
        if (elapsed_us(time_us, m.last_packet_us) > settings.magazine_timeout_us)
            (void)steps::magazine_step(*this, r, {fsm::MagazineEvent::Timeout}, time_us, on_event);
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const store::StoredPage& s = std::as_const(pages).slot(i);
        if (s.state != PageState::Complete) continue;
        // The age must exceed the limit: with a limit of 1000 and an update at 500, the page is
        // still fresh at 1500 and stale at 1501. A time before the update counts as age 0.
        if (elapsed_us(time_us, s.update_us) > settings.stale_age_us)
            steps::slot_step(*this, i, PageEvent::NotReceived, 0, time_us, on_event);
    }
}

bool Decoder::is_known_enhancement_page(std::uint8_t magazine, std::uint8_t page_byte) const
{
    return std::ranges::find(known_enhancement_pages(), KnownPage {magazine, page_byte})
        != known_enhancement_pages().end();
}

// Keeps the pages in order of arrival. Adding a known page again changes nothing, not even its
// place in the order.
void Decoder::add_known_enhancement_page(std::uint8_t magazine, std::uint8_t page_byte)
{
    if (is_known_enhancement_page(magazine, page_byte)) return;
    if (known_page_count == KNOWN_ENHANCEMENT_PAGES) {
        // When the list is full the oldest page drops out: with room for three, A B C and a new D
        // become B C D. The shift leaves the last place free for the write below, and lowering the
        // count points that write at it.
        std::shift_left(known_pages.begin(), known_pages.end(), 1);
        --known_page_count;
    }
    known_pages[known_page_count++] = {magazine, page_byte};
}

} // namespace brimtal_core::acq
