// The enhancement walk: reads a page's local enhancement data in the order
// of ETS 300 706, follows Object Invocations into object definitions (on the
// page itself or on its object pages), places the default objects when the
// page has no display triplets of its own, and reports every effect to a
// sink. The steps are decided by machine::walk_transition; the walker makes
// the events and carries out the actions. Limits on invocation follow Annex
// A.8 of ETS 300 706, so no triplets can make a walk loop or run long.
#pragma once

#include "brimtal_core/level.hpp"
#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/enhance/machine.hpp"
#include "brimtal_core/enhance/sink.hpp"
#include "brimtal_core/objects/body.hpp"
#include "brimtal_core/objects/definition.hpp"
#include "brimtal_core/objects/links.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace brimtal_core::enhance {

// Limits of a walk.
inline constexpr std::size_t MAX_WALK_RECORDS = 4;           // the local data or a default object, and 3 nested objects
inline constexpr std::size_t MAX_INVOCATIONS = 381;          // 127 of each object type
inline constexpr std::uint16_t MAX_INVOCATIONS_PER_TYPE = 127;
inline constexpr std::size_t MAX_OVERLAPPING_INVOCATIONS = 14;  // ranges over one position, before the next is refused
inline constexpr std::uint8_t MAX_INVOCATIONS_WITHOUT_WRITE = 15;
inline constexpr std::uint16_t CELLS_PER_ROW = 72;           // a cell of the invocation list is row x 72 + column

struct MeasuredObjects;

// What a walk needs of the page being composed.
struct Context {
    const acq::store::StoredPage* page = nullptr;                  // never null during a walk
    const acq::enhancement::EnhancementStore* store = nullptr;     // never null during a walk
    const objects::links::ObjectLinks* links = nullptr;            // never null during a walk
    PresentationLevel requested_level = PresentationLevel::LEVEL_2_5;
    PresentationLevel level = PresentationLevel::LEVEL_2_5;  // effective: level 2.5 or 3.5
    std::uint8_t left_panel_columns = 0;
    std::uint8_t right_panel_columns = 0;
    // G2 set, national option byte and G0 set of the page.
    std::array<std::uint8_t, 3> designation { 0, 1, 0 };
    // The objects already looked up for this page, kept across its walks;
    // none: each walk looks its objects up anew.
    MeasuredObjects* measured = nullptr;
};

enum class SourceKind : std::uint8_t { LocalData, ActiveObject, AdaptiveObject, PassiveObject };

// Where a column lies: the main page, a side panel, or none of them.
enum class Area : std::uint8_t { Main, RightPanel, LeftPanel, Outside };

// One source being read.
struct WalkRecord {
    objects::body::Body body {};
    std::uint16_t first = 0;
    std::uint16_t position = 0;
    std::uint16_t end = 0;
    std::uint16_t origin_row = 0;
    std::uint16_t origin_column = 0;
    std::uint8_t active_row = 0;     // relative to the origin
    std::uint8_t active_column = 0;
    SourceKind kind = SourceKind::LocalData;
    Area area = Area::Main;
    std::uint16_t object_number = 0;
    std::optional<SetPair> designation {};  // adaptive and passive objects
    ObjectAttributes attributes {};         // adaptive and passive objects
    bool local_data = false;
};

struct Invocation {
    std::uint32_t first_cell = 0;
    std::uint32_t last_cell = 0;
};

// An object looked up once in a walk: its definition and prescan, or none.
// A walk invokes the same few objects again and again.
struct MeasuredObject {
    std::uint8_t source = 0;
    std::optional<objects::links::ObjectPage> page {};
    packet::triplets::ObjectType type {};
    std::uint16_t pointer = 0;
    std::optional<objects::definition::Definition> definition {};
    objects::definition::Prescan scan {};
};

inline constexpr std::size_t MEASURED_OBJECTS = 16;

// The objects looked up for one page. A page's walks (the page pass and one
// walk for every row written) all invoke the same objects, so one table
// serves them all: only its own page's walks may share it, since an entry
// holds for that page, store and level alone.
struct MeasuredObjects {
    std::array<MeasuredObject, MEASURED_OBJECTS> entries {};
    std::size_t count = 0;
    std::size_t next = 0;  // the entry replaced when all are taken
};

// What a walk did, against its limits.
struct WalkStats {
    std::size_t steps = 0;               // transitions made
    std::size_t most_records_open = 0;
    std::size_t invocations = 0;         // entries of the invocation list
    std::array<std::uint16_t, 3> type_counts {};  // active, adaptive, passive
};

class Walker {
public:
    explicit Walker(const Context& context);
    Walker(const Walker&) = delete;  // it may point at its own table
    Walker& operator=(const Walker&) = delete;

    // Walks the page's enhancement data into `sink` (its mode, collected
    // row and last row set by the caller). Never fails.
    void walk(WalkSink& sink);

    WalkStats stats() const
    {
        return WalkStats { m_steps, m_most_records_open, m_invocation_count, m_type_counts };
    }

private:
    machine::WalkEvent next_event(machine::WalkState state);
    machine::WalkEvent begin_event() const;
    machine::WalkEvent next_triplet();
    machine::WalkEvent source_ended() const;
    machine::WalkEvent next_default_object();
    void apply(const machine::WalkAction& action);

    void begin_local_data();
    void start_default_object();
    void end_source();
    void pop_record();
    void screen_colour(const machine::action::ScreenColour& a);
    void row_colour(const machine::action::RowColour& a);
    void set_active_position(const machine::action::SetActivePosition& a);
    void invoke_object(const machine::action::InvokeObject& a);
    void place_column(const machine::action::PlaceColumn& a);

    std::optional<WalkRecord> enter_object(packet::triplets::ObjectType type, std::uint16_t pointer,
                                           std::uint8_t source, std::uint16_t origin_row,
                                           std::uint16_t origin_column, std::uint32_t first_cell,
                                           const std::optional<objects::links::ObjectPage>& page_link);
    bool within_limits(packet::triplets::ObjectType type, std::uint32_t cell) const;
    const MeasuredObject& measure(packet::triplets::ObjectType type, std::uint16_t pointer, std::uint8_t source,
                                  const std::optional<objects::links::ObjectPage>& page_link);
    Area area_of(std::uint16_t column) const;

    WalkRecord* top() { return m_record_count == 0 ? nullptr : &m_records[m_record_count - 1]; }
    const WalkRecord* top() const { return m_record_count == 0 ? nullptr : &m_records[m_record_count - 1]; }

    Context m_context;
    WalkSink* m_sink = nullptr;
    std::array<WalkRecord, MAX_WALK_RECORDS> m_records {};
    std::size_t m_record_count = 0;
    WalkRecord m_prepared_default {};
    std::size_t m_next_default = 0;
    std::array<Invocation, MAX_INVOCATIONS> m_invocations {};
    std::size_t m_invocation_count = 0;
    std::array<std::uint16_t, 3> m_type_counts {};
    std::uint8_t m_since_last_write = 0;
    std::uint16_t m_next_object_number = 1;
    // Below level 3.5 the first modified designation that differs from the
    // page's holds for the page.
    std::optional<SetPair> m_page_modified_designation {};
    MeasuredObjects m_own_measured {};  // used when the context brings no table
    MeasuredObjects* m_measured = &m_own_measured;
    std::size_t m_steps = 0;
    std::size_t m_most_records_open = 0;
};

} // namespace brimtal_core::enhance
