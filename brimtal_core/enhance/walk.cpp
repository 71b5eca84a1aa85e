/*
 * Drives an enhancement walk as a loop of event, transition and action: next_event reads the
 * topmost source, machine::walk_transition picks the step and apply carries it out. The stack of
 * records has the local data or a default object at its bottom and invoked objects above. Both
 * ways into an object, invocation and default, go through enter_object, which tests the limits,
 * finds the object through measure and counts it. Column triplets end in place_column, which
 * builds a write, tests where it lands and files it in the sink by kind of source.
 */
#include "brimtal_core/enhance/walk.hpp"

#include "brimtal_core/charset/charset.hpp"
#include "brimtal_core/objects/definition.hpp"

#include <algorithm>
#include <type_traits>

namespace brimtal_core::enhance {

namespace {

namespace fn = packet::triplets::function;
using machine::EventKind;
using machine::WalkEvent;
using machine::WalkState;
using packet::triplets::ObjectType;
using packet::triplets::TRIPLETS_PER_PACKET;

inline constexpr std::uint8_t FIRST_CHARACTER_CODE = 0x20;
inline constexpr std::uint8_t AT_SIGN_CODE = 0x2A;     // with no mark, a G0 character with mark shows "@"
inline constexpr std::uint8_t HEADER_FIRST_COLUMN = 8; // row 0 columns 0-7 are the page number and status

// Numbers cells so that ranges of the invocation list compare as plain integers: row 2, column 5
// is 2 * 72 + 5 = 149. The column is capped at 72, so a wide object's range ends no later than
// column 0 of the next row.
constexpr std::uint32_t cell_of(std::uint32_t row, std::uint32_t column)
{
    return row * CELLS_PER_ROW + std::min<std::uint32_t>(column, CELLS_PER_ROW);
}

constexpr SourceKind kind_of(ObjectType type)
{
    switch (type) {
    case ObjectType::Active: return SourceKind::ActiveObject;
    case ObjectType::Adaptive: return SourceKind::AdaptiveObject;
    case ObjectType::Passive: return SourceKind::PassiveObject;
    }
    // Reached just for a value outside the enumeration; it falls to the kind that may invoke
    // nothing.
    return SourceKind::PassiveObject;
}

// Which object types a source may invoke: the local data any, an active
// object adaptive and passive ones, an adaptive object passive ones.
constexpr bool may_invoke(SourceKind invoker, ObjectType type)
{
    // Each permitted step goes down the order local, active, adaptive, passive, so the deepest
    // chain is four records, which is what MAX_WALK_RECORDS holds. Letting a kind invoke its own
    // kind would break that bound.
    switch (invoker) {
    case SourceKind::LocalData: return true;
    case SourceKind::ActiveObject: return type != ObjectType::Active;
    case SourceKind::AdaptiveObject: return type == ObjectType::Passive;
    case SourceKind::PassiveObject: return false;
    }
    return false;
}

// Only the local enhancement data and active objects colour the screen and
// rows or move the active row with row triplets.
constexpr bool moves_rows(SourceKind kind)
{
    return kind == SourceKind::LocalData || kind == SourceKind::ActiveObject;
}

// A write the placed triplet makes: a character or an attribute change.
struct Write {
    std::optional<CharacterWrite> character {};
    AttributeChanges changes {};
};

// Merges field by field: a later write at the same column replaces what it sets and leaves the
// rest. A red foreground followed by a blue background keeps both, while a second foreground
// replaces the first.
void merge(AttributeChanges& into, const AttributeChanges& from)
{
    if (from.foreground) into.foreground = from.foreground;
    if (from.background) into.background = from.background;
    if (from.flash) into.flash = from.flash;
    if (from.display) into.display = from.display;
    if (from.designation) into.designation = from.designation;
}

// The object's state lives in its record, so a change stays in force for the object's later
// characters and vanishes when the record is popped.
void apply_to_object(WalkRecord& record, const AttributeChanges& changes)
{
    if (changes.foreground) record.attributes.foreground = *changes.foreground;
    if (changes.background) record.attributes.background = *changes.background;
    if (changes.flash) record.attributes.flash = *changes.flash;
    if (changes.display) record.attributes.display = *changes.display;
    if (changes.designation) record.designation = changes.designation;
}

std::uint8_t column_of(const packet::triplets::TripletFunction& function)
{
    return std::visit(
        [](const auto& t) -> std::uint8_t {
            // Tests at compile time whether the triplet type has a column member; types without
            // one give column 0.
            if constexpr (requires { t.column; })
                return t.column;
            else
                return 0;
        },
        function);
}

std::optional<CharacterWrite> character(CharacterKind kind, std::uint8_t code, std::uint8_t mark = 0)
{
    // No character results from a code below 0x20. place_column then finds neither a character nor
    // a change and drops the triplet.
    if (code < FIRST_CHARACTER_CODE)
        return std::nullopt;
    return CharacterWrite { kind, code, mark };
}

} // namespace

// The context is copied, but the page, store, links and table it points to are not, so they must
// outlive the walk. Without a table from the context, m_measured stays on the walker's own.
Walker::Walker(const Context& context)
    : m_context(context)
{
    if (m_context.measured != nullptr)
        m_measured = m_context.measured;
}

// The invocation list, type counts, next default object and page designation are members that are
// not reset here, so they carry over if the same Walker walks again.
void Walker::walk(WalkSink& sink)
{
    m_sink = &sink;
    machine::MachineState state {};
    while (state.state != WalkState::Finished) {
        // The event is made first because reading it moves the record's position on; the action
        // then works on the record as it stands after its triplet.
        const WalkEvent event = next_event(state.state);
        const machine::Transition step = machine::walk_transition(state, event);
        state = step.next;
        apply(step.action);
        ++m_steps;
        m_most_records_open = std::max(m_most_records_open, m_record_count);
    }
    m_sink = nullptr;
}

// ---- Events ---------------------------------------------------------------

WalkEvent Walker::next_event(WalkState state)
{
    // ModifierPending reads on just like Walking. Whether the triplet completes a pending modifier
    // is settled by the transition, which sees the state as well as the event.
    switch (state) {
    case WalkState::Start: return begin_event();
    case WalkState::Walking:
    case WalkState::ModifierPending: return next_triplet();
    case WalkState::Returning: return source_ended();
    case WalkState::PlacingDefaultObjects: return next_default_object();
    case WalkState::Finished: return WalkEvent::of(EventKind::EndOfData);
    }
    return WalkEvent::of(EventKind::EndOfData);
}

// The walk begins with a display triplet when the local enhancement data
// holds one before its first Object Definition or Termination Marker.
WalkEvent Walker::begin_event() const
{
    // Looks ahead with a body and index of its own, so no record is touched and the walk proper
    // still starts at position 0.
    const objects::body::Body local = objects::body::Body::local();
    for (std::uint16_t p = 0; p < objects::body::LOCAL_POSITIONS; ++p) {
        const objects::body::Fetched fetched = local.fetch(*m_context.page, p);
        // Damaged and absent positions decide nothing; the scan goes on past them.
        if (fetched.status != objects::body::FetchStatus::Found)
            continue;
        const auto function = fetched.triplet.function();
        // These triplets set positions or carry no display effect by themselves, so they are
        // passed over. Set Active Position followed by a G0 character begins with a display
        // triplet; followed by a Termination Marker it does not.
        const bool not_display = std::holds_alternative<fn::SetActivePosition>(function)
            || std::holds_alternative<fn::PdcRow>(function) || std::holds_alternative<fn::PdcColumn>(function)
            || std::holds_alternative<fn::OriginModifier>(function)
            || std::holds_alternative<fn::ReservedRow>(function)
            || std::holds_alternative<fn::ReservedColumn>(function);
        if (not_display)
            continue;
        const bool ends = std::holds_alternative<fn::ObjectDefinition>(function)
            || std::holds_alternative<fn::TerminationMarker>(function);
        return WalkEvent::of(ends ? EventKind::BeginsWithoutDisplayTriplet : EventKind::BeginsWithDisplayTriplet);
    }
    return WalkEvent::of(EventKind::BeginsWithoutDisplayTriplet);
}

WalkEvent Walker::next_triplet()
{
    for (;;) {
        WalkRecord* record = top();
        // At the record's end, or with no record open, the source is reported as ended; the record
        // stays on the stack until an action pops it.
        if (record == nullptr || record->position >= record->end)
            return WalkEvent::of(EventKind::EndOfData);
        // The position moves on before the fetch, so a damaged triplet is reported once and not
        // read again.
        const std::uint16_t position = record->position++;
        const objects::body::Fetched fetched = record->body.fetch(*m_context.page, position);
        switch (fetched.status) {
        case objects::body::FetchStatus::Found: return WalkEvent::triplet(fetched.triplet.function());
        case objects::body::FetchStatus::Damaged: return WalkEvent::of(EventKind::DamagedTriplet);
        case objects::body::FetchStatus::Absent:
            // A gap ends an object but not the local data, which skips to the start of the next
            // packet. With 13 triplets to a packet, a gap at position 17 would lead to (17 / 13 +
            // 1) * 13 = 26. The position grows each time, so the loop ends.
            if (!record->local_data)
                return WalkEvent::of(EventKind::EndOfData);
            // A packet 26 not received: go on with the next one.
            record->position = static_cast<std::uint16_t>((position / TRIPLETS_PER_PACKET + 1) * TRIPLETS_PER_PACKET);
            continue;
        }
        return WalkEvent::of(EventKind::EndOfData);
    }
}

WalkEvent Walker::source_ended() const
{
    // Depends on the ended record still being on the stack: more than one record means a nested
    // object ended. A single record is either the local data or a default object, told apart by
    // local_data.
    if (m_record_count > 1)
        return WalkEvent::of(EventKind::ObjectEnded);
    if (m_record_count == 1 && m_records[0].local_data)
        return WalkEvent::of(EventKind::LocalDataEnded);
    return WalkEvent::of(EventKind::DefaultObjectEnded);
}

// Tries the default objects in their order, each once per walk.
WalkEvent Walker::next_default_object()
{
    while (m_next_default < objects::links::DEFAULT_OBJECTS) {
        // The index moves on before the object is tried, so one that is missing or refused is not
        // tried again.
        const auto& object = m_context.links->default_objects[m_next_default++];
        if (!object)
            continue;
        // Default objects start at row 0, column 0. Entering one counts as an invocation against
        // the same limits as those made by triplets.
        auto record = enter_object(object->type, object->reference, object->source, 0, 0, 0, object->page);
        if (!record)
            continue;
        // Held aside because an event does not change the stack; the StartDefaultObject action
        // puts it there on the next step.
        m_prepared_default = *record;
        return WalkEvent::of(EventKind::NextDefaultObjectFound);
    }
    return WalkEvent::of(EventKind::NoMoreDefaultObjects);
}

// ---- Actions --------------------------------------------------------------

void Walker::apply(const machine::WalkAction& action)
{
    namespace a = machine::action;
    std::visit(
        [this](const auto& act) {
            using A = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<A, a::None> || std::is_same_v<A, a::SkipDamagedTriplet>) {
            } else if constexpr (std::is_same_v<A, a::BeginLocalData>) {
                begin_local_data();
            } else if constexpr (std::is_same_v<A, a::StartDefaultObject>) {
                start_default_object();
            } else if constexpr (std::is_same_v<A, a::EndSource>) {
                end_source();
            } else if constexpr (std::is_same_v<A, a::PopWalkRecord> || std::is_same_v<A, a::ActivePositionHome>) {
                // Both actions drop the top record. A record newly made starts at active row and
                // column 0, while an invoker uncovered by the pop keeps its position.
                pop_record();
            } else if constexpr (std::is_same_v<A, a::ScreenColour>) {
                screen_colour(act);
            } else if constexpr (std::is_same_v<A, a::RowColour>) {
                row_colour(act);
            } else if constexpr (std::is_same_v<A, a::SetActivePosition>) {
                set_active_position(act);
            } else if constexpr (std::is_same_v<A, a::InvokeObject>) {
                invoke_object(act);
            } else {
                // An action type added without a branch above stops the build here instead of
                // being taken for a column triplet.
                static_assert(std::is_same_v<A, a::PlaceColumn>);
                place_column(act);
            }
        },
        action);
}

// Writes the bottom slot and sets the count to 1, whatever the stack held. Its origin is row 0,
// column 0, so active positions are page positions here.
void Walker::begin_local_data()
{
    m_records[0] = WalkRecord {
        .body = objects::body::Body::local(),
        .first = 0,
        .position = 0,
        .end = objects::body::LOCAL_POSITIONS,
        .kind = SourceKind::LocalData,
        .area = Area::Main,
        .object_number = 0,
        .local_data = true,
    };
    m_record_count = 1;
}

// Takes the record that next_default_object prepared, so it must follow a NextDefaultObjectFound
// event.
void Walker::start_default_object()
{
    m_records[0] = m_prepared_default;
    m_record_count = 1;
}

// Marks the source as read to its end but does not pop it, since source_ended still needs the
// record to tell which kind of source it was.
void Walker::end_source()
{
    if (WalkRecord* record = top())
        record->position = record->end;
}

void Walker::pop_record()
{
    if (m_record_count > 0)
        --m_record_count;
}

void Walker::screen_colour(const machine::action::ScreenColour& a)
{
    const WalkRecord* record = top();
    if (record == nullptr || !moves_rows(record->kind))
        return;
    // The last such triplet wins. In row mode the colour is not collected, as the page pass
    // gathers it.
    if (m_sink->mode == WalkMode::Page && a.extent == 0 && record->area == Area::Main)
        m_sink->screen_colour = a.colour;
}

void Walker::row_colour(const machine::action::RowColour& a)
{
    WalkRecord* record = top();
    if (record == nullptr || !moves_rows(record->kind))
        return;
    // The active position moves before the mode and extent are tested. Later column triplets
    // depend on it in row mode too, and also when the triplet colours nothing.
    record->active_row = a.row;
    record->active_column = 0;
    if (m_sink->mode != WalkMode::Page || record->area != Area::Main)
        return;
    const unsigned page_row = record->origin_row + a.row;
    if (page_row > LAST_ROW)
        return;
    if (a.extent == 0) {
        m_sink->row_colours[page_row] = a.colour;
    } else if (a.extent == 3) {
        m_sink->row_colours[page_row] = a.colour;
        // Row 20 with last_row 23 colours rows 20 to 23, and a later triplet may recolour part of
        // them. Row 24 named directly is coloured by the assignment above, whatever last_row is.
        for (unsigned r = page_row + 1; r <= m_sink->last_row && r <= LAST_ROW; ++r)
            m_sink->row_colours[r] = a.colour;
    }
}

void Walker::set_active_position(const machine::action::SetActivePosition& a)
{
    WalkRecord* record = top();
    if (record == nullptr)
        return;
    record->active_row = a.row;
    // A column of 40 or more leaves the active column as it was, though the row has already moved.
    // Unlike row_colour, this has no test of the source's kind.
    if (a.column < MAIN_COLUMNS)
        record->active_column = a.column;
}

// The right panel grows from column 40 up and the left panel ends at column 71. With 10 right and
// 6 left columns, 40 to 49 are right, 66 to 71 left, and 50 to 65 Outside.
Area Walker::area_of(std::uint16_t column) const
{
    if (column < MAIN_COLUMNS)
        return Area::Main;
    if (column < MAIN_COLUMNS + m_context.right_panel_columns)
        return Area::RightPanel;
    if (column < WALK_COLUMNS && column >= WALK_COLUMNS - m_context.left_panel_columns)
        return Area::LeftPanel;
    return Area::Outside;
}

bool Walker::within_limits(ObjectType type, std::uint32_t cell) const
{
    // The type indexes an array of three counters, so the values of ObjectType must stay within 0
    // to 2.
    if (m_type_counts[static_cast<std::size_t>(type)] >= MAX_INVOCATIONS_PER_TYPE)
        return false;
    // Stops runs of objects that invoke but write nothing; place_column sets this count back to 0
    // when a write lands.
    if (m_since_last_write >= MAX_INVOCATIONS_WITHOUT_WRITE)
        return false;
    std::size_t covering = 0;
    for (std::size_t i = 0; i < m_invocation_count; ++i) {
        const Invocation& range = m_invocations[i];
        if (range.first_cell <= cell && cell <= range.last_cell && ++covering > MAX_OVERLAPPING_INVOCATIONS)
            return false;
    }
    return true;
}

// The definition and prescan of an object, found once per page (once per
// walk without a page's table).
const MeasuredObject& Walker::measure(ObjectType type, std::uint16_t pointer, std::uint8_t source,
                                      const std::optional<objects::links::ObjectPage>& page_link)
{
    namespace def = objects::definition;
    MeasuredObjects& table = *m_measured;
    // The key is source, page link, type and pointer. The page itself and the level are not in it,
    // so a table shared between pages or levels would return wrong objects.
    for (std::size_t i = 0; i < table.count; ++i) {
        const MeasuredObject& m = table.entries[i];
        if (m.source == source && m.page == page_link && m.type == type && m.pointer == pointer)
            return m;
    }
    MeasuredObject measured { .source = source, .page = page_link, .type = type, .pointer = pointer };
    const auto definition = source == packet::triplets::object_source::LOCAL
        ? def::find_local(*m_context.page, type, pointer, m_context.level)
        : def::find_public(*m_context.store, page_link, *m_context.page, type, pointer, m_context.level);
    if (definition) {
        // An object is usable just when it was both found and prescanned. Otherwise the entry is
        // stored without a definition, so repeated invocations do not repeat the failed search.
        if (const std::optional<def::Prescan> scan = def::prescan(*definition, *m_context.page)) {
            measured.definition = *definition;
            measured.scan = *scan;
        }
    }
    std::size_t slot = table.count;
    if (table.count < MEASURED_OBJECTS) {
        ++table.count;
    } else {
        // A full table replaces its entries in turn: with all 16 taken, the next object goes to
        // entry 0 and the one after to entry 1. A returned reference thus holds its object until a
        // later call reuses the slot.
        slot = table.next;
        table.next = (table.next + 1) % MEASURED_OBJECTS;
    }
    table.entries[slot] = measured;
    return table.entries[slot];
}

// Limits, definition and prescan of an object about to be entered; on
// success the invocation is counted and the object's record returned.
std::optional<WalkRecord> Walker::enter_object(ObjectType type, std::uint16_t pointer, std::uint8_t source,
                                               std::uint16_t origin_row, std::uint16_t origin_column,
                                               std::uint32_t first_cell,
                                               const std::optional<objects::links::ObjectPage>& page_link)
{
    // Tested before the lookup, so a refused object costs no search. Neither a refusal here nor a
    // missing definition is counted.
    if (!within_limits(type, first_cell))
        return std::nullopt;
    const MeasuredObject& object = measure(type, pointer, source, page_link);
    if (!object.definition)
        return std::nullopt;
    const auto* definition = &*object.definition;
    const auto* scan = &object.scan;

    // The range runs from the invoking position to the far corner of what the object writes.
    // Origin row 5, column 10 with extents 2 and 3 ends at 7 * 72 + 13 = 517. An object that
    // writes nothing covers the one cell.
    const std::uint32_t last_cell = scan->writes
        ? cell_of(origin_row + scan->extent_row, origin_column + scan->extent_column)
        : first_cell;
    if (m_invocation_count < MAX_INVOCATIONS)
        m_invocations[m_invocation_count++] = Invocation { first_cell, last_cell };
    ++m_type_counts[static_cast<std::size_t>(type)];
    if (m_since_last_write < MAX_INVOCATIONS_WITHOUT_WRITE)
        ++m_since_last_write;

    // The area is fixed from the origin, and later writes must fall in it. Each entry gets a new
    // number, so two invocations of the same object have separate adaptive spans.
    return WalkRecord {
        .body = definition->body,
        .first = definition->first,
        .position = definition->first,
        .end = scan->end,
        .origin_row = origin_row,
        .origin_column = origin_column,
        .kind = kind_of(type),
        .area = area_of(origin_column),
        .object_number = m_next_object_number++,
    };
}

void Walker::invoke_object(const machine::action::InvokeObject& a)
{
    const WalkRecord* invoker = top();
    if (invoker == nullptr)
        return;
    const ObjectType type = a.invocation.object_type;
    const std::uint8_t source = a.invocation.source;
    // Permission.
    if (!may_invoke(invoker->kind, type))
        return;
    // A local object can be invoked from the local data alone, not from inside another object.
    if (source == packet::triplets::object_source::LOCAL && !invoker->local_data)
        return;
    if (source == 0)
        return;
    // Origin.
    const std::uint16_t active_row = invoker->origin_row + invoker->active_row;
    const std::uint16_t active_column = invoker->origin_column + invoker->active_column;
    // The modifier shifts the new origin from the invoker's active position: invoker origin row 2,
    // active row 3 and modifier row 1 give origin row 6.
    const auto origin_row = static_cast<std::uint16_t>(active_row + a.modifier.row);
    const auto origin_column = static_cast<std::uint16_t>(active_column + a.modifier.column);
    // Limits, definition, prescan.
    const std::optional<objects::links::ObjectPage> page_link
        = source == packet::triplets::object_source::POP ? m_context.links->pop : m_context.links->gpop;
    // For a LOCAL source the page link plays no part in the search, which looks on the page
    // itself; it is just part of the table key.
    auto record = enter_object(type, a.invocation.pointer, source, origin_row, origin_column,
                               cell_of(active_row, active_column), page_link);
    if (!record || m_record_count >= MAX_WALK_RECORDS)
        return;
    // The invoker's position is already past the invocation, so reading resumes with the following
    // triplet once this object is popped.
    m_records[m_record_count++] = *record;
}

void Walker::place_column(const machine::action::PlaceColumn& a)
{
    WalkRecord* record = top();
    if (record == nullptr)
        return;
    // The active column moves even if the triplet turns out to write nothing, since an invocation
    // that follows takes its origin from it.
    record->active_column = column_of(a.function);

    Write write;
    bool writes = true;
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, fn::ForegroundColour>) {
                writes = t.reserved == 0;
                write.changes.foreground = t.colour;
            } else if constexpr (std::is_same_v<T, fn::BackgroundColour>) {
                writes = t.reserved == 0;
                write.changes.background = t.colour;
            } else if constexpr (std::is_same_v<T, fn::G1Character>) {
                write.character = character(CharacterKind::G1, t.code);
            } else if constexpr (std::is_same_v<T, fn::G3Character>) {
                write.character = character(CharacterKind::G3, t.code);
            } else if constexpr (std::is_same_v<T, fn::G0Character>) {
                write.character = character(CharacterKind::G0, t.code);
            } else if constexpr (std::is_same_v<T, fn::G2Character>) {
                write.character = character(CharacterKind::G2, t.code);
            } else if constexpr (std::is_same_v<T, fn::G0Diacritical>) {
                const bool at_sign = t.code == AT_SIGN_CODE && t.mark == 0;
                write.character = at_sign ? character(CharacterKind::AtSign, t.code)
                                          : character(CharacterKind::G0, t.code, t.mark);
            } else if constexpr (std::is_same_v<T, fn::ModifiedDesignation>) {
                const SetPair pair = charset::modified_designation(t.designation);
                writes = pair.g2_set != charset::NO_SET;
                // Below level 3.5 one pair besides the page's own may be used. The first differing
                // pair is remembered; that pair and the page's stay allowed, and a third is
                // refused.
                if (writes && m_context.level < PresentationLevel::LEVEL_3_5) {
                    const SetPair page_pair { .g0_set = m_context.designation[2], .g2_set = m_context.designation[0] };
                    if (pair != page_pair) {
                        if (!m_page_modified_designation)
                            m_page_modified_designation = pair;
                        else if (pair != *m_page_modified_designation)
                            writes = false;
                    }
                }
                write.changes.designation = pair;
            } else if constexpr (std::is_same_v<T, fn::DisplayAttributes>) {
                // The mask drops bit 3, which has no attribute: 0x09 becomes 0x01.
                write.changes.display = static_cast<std::uint8_t>(t.data & display::ALL);
            } else if constexpr (std::is_same_v<T, fn::AdditionalFlash>) {
                // The flash of the following characters; the decoder reads
                // the mode and the rate and phase.
                write.changes.flash = Flash { t.flash_mode, t.rate_and_phase };
            } else {
                writes = false;
            }
        },
        a.function);
    // A display value of 0 still counts as a change, because the optional is set; that is how
    // attributes are switched off again.
    if (!writes || (!write.character && !write.changes.any()))
        return;

    // Where the write lands, and whether it may land there: on the page, not
    // over the header's page number and status, in the area of its origin.
    const unsigned row = record->origin_row + record->active_row;
    const unsigned column = record->origin_column + record->active_column;
    if (row > LAST_ROW)
        return;
    // Row 0 takes writes in columns 8 to 39, so side panel columns are excluded there as well.
    if (row == 0 && (column < HEADER_FIRST_COLUMN || column >= MAIN_COLUMNS))
        return;
    // Capped before the cast, as a sum past 0xFFFF would otherwise wrap to a low column: 65540
    // would become 4.
    const Area area = area_of(static_cast<std::uint16_t>(std::min<unsigned>(column, 0xFFFF)));
    if (area == Area::Outside || area != record->area)
        return;
    // Reset for a write that lands on whatever row, collected or not, so the limits act alike in
    // the page pass and in each row walk.
    m_since_last_write = 0;

    const bool collected = m_sink->mode == WalkMode::Row && row == m_sink->row && column < WALK_COLUMNS;
    if (record->kind == SourceKind::AdaptiveObject && collected) {
        auto* spans_end = m_sink->spans.begin() + m_sink->span_count;
        auto* span = std::find_if(m_sink->spans.begin(), spans_end,
                                  [&](const AdaptiveSpan& s) { return s.object == record->object_number; });
        const auto c = static_cast<std::uint8_t>(column);
        // Attribute changes widen the span as well as characters do: writes at columns 12, 5 and
        // 20 give 5 to 20.
        if (span != spans_end) {
            span->first = std::min(span->first, c);
            span->last = std::max(span->last, c);
        } else if (m_sink->span_count < MAX_ADAPTIVE_SPANS) {
            m_sink->spans[m_sink->span_count++] = AdaptiveSpan { record->object_number, c, c };
        }
    }
    // A change without a character shows nothing for a passive object, so it alters the record
    // alone and leaves no mark in the columns or the row mask.
    if (!write.character && record->kind == SourceKind::PassiveObject) {
        apply_to_object(*record, write.changes);
        return;
    }
    // Done before the collected test, so that a designation set on an earlier row is in force when
    // the object reaches the collected one.
    if (record->kind == SourceKind::AdaptiveObject)
        apply_to_object(*record, write.changes);
    // In page mode this is where the walk marks the rows that need decoding; row is at most 24
    // here, so the shift fits in 32 bits.
    if (!collected) {
        m_sink->row_mask |= std::uint32_t { 1 } << row;
        return;
    }
    ColumnWrites& here = m_sink->columns[column];
    switch (record->kind) {
    case SourceKind::LocalData:
    case SourceKind::ActiveObject:
        // Local and active characters have separate slots, but their attribute changes share one,
        // where the later write in walk order wins.
        if (write.character)
            (record->kind == SourceKind::LocalData ? here.local : here.active) = write.character;
        merge(here.changes, write.changes);
        return;
    case SourceKind::AdaptiveObject:
        here.adaptive_object = record->object_number;
        // The designation is copied now, with changes from this triplet included, because the
        // record may change again before the row is decoded.
        if (write.character)
            here.adaptive = AdaptiveCharacter { *write.character, record->designation };
        merge(here.adaptive_changes, write.changes);
        return;
    case SourceKind::PassiveObject:
        // The character is present here, since a passive write without one returned earlier. The
        // attributes are those in force at this moment in the object.
        here.passive = PassiveWrite { *write.character, record->attributes, record->designation };
        return;
    }
}

} // namespace brimtal_core::enhance
