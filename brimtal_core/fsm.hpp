// The two reception machines of acquisition: one per magazine, following
// the headers and rows of that magazine, and one per page-store slot,
// following the receptions of the page it holds. Each is a table of
// (next state, action) indexed by event and state; the decoder performs
// the actions (brimtal_core/acq/decoder.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brimtal_core::fsm {

// ---- Magazine machine ----------------------------------------------------

enum class MagazineState : std::uint8_t {
    Idle,       // no page of this magazine is being received
    Receiving,  // a storable page is being received
    Absorbing,  // a page that is not stored is being transmitted
};

enum class MagazineEvent : std::uint8_t {
    StorableHeader,               // carries the new page identity and C4
    NonStorableHeader,
    Row,
    RowOfOtherMagazineSerial,
    HeaderOfOtherMagazineSerial,
    TimeFillingHeader,
    BadHeader,
    Timeout,
    UnrelatedHeader,
};

enum class MagazineAction : std::uint8_t {
    None,
    StartPage,
    StoreRow,
    DiscardRowWithoutHeader,
    DiscardOtherMagazine,
    DiscardAbsorbed,
    EndPage,
    EndPageAndStartAnother,
};

inline constexpr std::size_t MAGAZINE_STATES = 3;
inline constexpr std::size_t MAGAZINE_EVENTS = 9;
inline constexpr std::size_t MAGAZINE_ACTIONS = 8;

struct MagazineTransition {
    MagazineState next;
    MagazineAction action;

    friend constexpr bool operator==(const MagazineTransition&, const MagazineTransition&) = default;
};

// One row per event, one column per state it arrives in.
inline constexpr auto MAGAZINE_TABLE = [] {
    using enum MagazineState;
    using enum MagazineAction;
    using Row = std::array<MagazineTransition, MAGAZINE_STATES>;
    return std::array<Row, MAGAZINE_EVENTS> {{
        //    from Idle                          from Receiving                           from Absorbing
        Row {{{Receiving, StartPage},               {Receiving, EndPageAndStartAnother},   {Receiving, StartPage}}},        // storable header
        Row {{{Absorbing, None},                    {Absorbing, EndPage},                  {Absorbing, None}}},             // non-storable header
        Row {{{Idle, DiscardRowWithoutHeader},      {Receiving, StoreRow},                 {Absorbing, DiscardAbsorbed}}},  // row
        Row {{{Idle, DiscardOtherMagazine},         {Receiving, DiscardOtherMagazine},     {Absorbing, DiscardOtherMagazine}}},  // row of other magazine (serial)
        Row {{{Idle, None},                         {Idle, EndPage},                       {Idle, None}}},                  // header of other magazine (serial)
        Row {{{Idle, None},                         {Idle, EndPage},                       {Idle, None}}},                  // time-filling header
        Row {{{Idle, None},                         {Idle, EndPage},                       {Idle, None}}},                  // bad header
        Row {{{Idle, None},                         {Idle, EndPage},                       {Idle, None}}},                  // timeout
        Row {{{Idle, None},                         {Receiving, None},                     {Absorbing, None}}},             // unrelated header
    }};
}();

// The step of the magazine machine. On "start page" and "end page and start
// another" the caller also takes the identity the event carries.
constexpr MagazineTransition magazine_transition(MagazineState from, MagazineEvent event)
{
    return MAGAZINE_TABLE[static_cast<std::size_t>(event)][static_cast<std::size_t>(from)];
}

inline constexpr std::array<std::string_view, MAGAZINE_STATES> MAGAZINE_STATE_NAMES {
    "Idle", "Receiving", "Absorbing",
};

inline constexpr std::array<std::string_view, MAGAZINE_EVENTS> MAGAZINE_EVENT_NAMES {
    "storable header",
    "non-storable header",
    "row",
    "row of other magazine (serial)",
    "header of other magazine (serial)",
    "time-filling header",
    "bad header",
    "timeout",
    "unrelated header",
};

inline constexpr std::array<std::string_view, MAGAZINE_ACTIONS> MAGAZINE_ACTION_NAMES {
    "none",
    "start page",
    "store row",
    "discard: row without header",
    "discard: other magazine",
    "discard: absorbed",
    "end page",
    "end page and start another",
};

constexpr std::string_view name(MagazineState s) { return MAGAZINE_STATE_NAMES[static_cast<std::size_t>(s)]; }
constexpr std::string_view name(MagazineEvent e) { return MAGAZINE_EVENT_NAMES[static_cast<std::size_t>(e)]; }
constexpr std::string_view name(MagazineAction a) { return MAGAZINE_ACTION_NAMES[static_cast<std::size_t>(a)]; }

// ---- Slot machine ---------------------------------------------------------

enum class PageState : std::uint8_t {
    Empty,     // the slot is free
    Partial,   // being received
    Complete,  // received in full
    Stale,     // complete, but not received again within the stale age
};

// "reception started" carries C4; it is split here into its two forms,
// which are also its two trace names.
enum class PageEvent : std::uint8_t {
    ReceptionStarted,        // C4 clear
    ReceptionStartedWithC4,  // C4 set
    RowStored,               // carries the row
    ReceptionEnded,
    NotReceived,
    Evicted,
};

enum class PageAction : std::uint8_t {
    None,
    RaisePageStarted,
    MergeAndRaisePageStarted,
    EraseAndRaisePageErased,
    RaisePageUpdated,
    RaisePageCompleted,
    RaisePageStale,
    ReleaseStorage,
};

inline constexpr std::size_t PAGE_STATES = 4;
inline constexpr std::size_t PAGE_EVENTS = 6;
inline constexpr std::size_t PAGE_ACTIONS = 8;

struct PageTransition {
    PageState next;
    PageAction action;

    friend constexpr bool operator==(const PageTransition&, const PageTransition&) = default;
};

// One row per event, one column per state it arrives in.
inline constexpr auto PAGE_TABLE = [] {
    using enum PageState;
    using enum PageAction;
    using Row = std::array<PageTransition, PAGE_STATES>;
    return std::array<Row, PAGE_EVENTS> {{
        //    "Empty"                        "Partial"                      "Complete"                          "Stale"
        Row {{{Partial, RaisePageStarted},  {Partial, None},               {Partial, MergeAndRaisePageStarted}, {Partial, MergeAndRaisePageStarted}}},  // reception started
        Row {{{Partial, RaisePageStarted},  {Partial, None},               {Partial, EraseAndRaisePageErased},  {Partial, EraseAndRaisePageErased}}},   // reception started with C4
        Row {{{Empty, None},                {Partial, RaisePageUpdated},   {Complete, None},                    {Stale, None}}},                        // row stored
        Row {{{Empty, None},                {Complete, RaisePageCompleted}, {Complete, None},                   {Stale, None}}},                        // reception ended
        Row {{{Empty, None},                {Partial, None},               {Stale, RaisePageStale},             {Stale, None}}},                        // not received
        Row {{{Empty, ReleaseStorage},      {Empty, ReleaseStorage},       {Empty, ReleaseStorage},             {Empty, ReleaseStorage}}},              // evicted
    }};
}();

constexpr PageTransition page_transition(PageState from, PageEvent event)
{
    return PAGE_TABLE[static_cast<std::size_t>(event)][static_cast<std::size_t>(from)];
}

inline constexpr std::array<std::string_view, PAGE_STATES> PAGE_STATE_NAMES {
    "Empty", "Partial", "Complete", "Stale",
};

inline constexpr std::array<std::string_view, PAGE_EVENTS> PAGE_EVENT_NAMES {
    "reception started",
    "reception started with C4",
    "row stored",
    "reception ended",
    "not received",
    "evicted",
};

inline constexpr std::array<std::string_view, PAGE_ACTIONS> PAGE_ACTION_NAMES {
    "none",
    "raise page started",
    "merge and raise page started",
    "erase and raise page erased",
    "raise page updated",
    "raise page completed",
    "raise page stale",
    "release storage",
};

constexpr std::string_view name(PageState s) { return PAGE_STATE_NAMES[static_cast<std::size_t>(s)]; }
constexpr std::string_view name(PageEvent e) { return PAGE_EVENT_NAMES[static_cast<std::size_t>(e)]; }
constexpr std::string_view name(PageAction a) { return PAGE_ACTION_NAMES[static_cast<std::size_t>(a)]; }

// A slot leaves "Empty" only by a reception and returns to it only by
// eviction.
static_assert(page_transition(PageState::Empty, PageEvent::ReceptionStarted).next == PageState::Partial);
static_assert(page_transition(PageState::Stale, PageEvent::Evicted).next == PageState::Empty);
static_assert(magazine_transition(MagazineState::Receiving, MagazineEvent::Row).action == MagazineAction::StoreRow);

} // namespace brimtal_core::fsm
