#include "brimtal_core/enhance/machine.hpp"

namespace brimtal_core::enhance::machine {

namespace {

namespace fn = packet::triplets::function;
using packet::triplets::row_of_address;

inline constexpr std::uint8_t ROW_ZERO_ADDRESS = 63;  // Address Display Row 0 moves only here

constexpr MachineState in(WalkState state) { return { state, {} }; }

constexpr Transition stay(const MachineState& state) { return { state, action::None {} }; }

// The triplet rows of the table, shared by Walking and Modifier pending (a
// pending modifier is dropped by every triplet but an Object Invocation).
Transition on_triplet(const MachineState& state, const TripletFunction& function)
{
    const Transition walking_none { in(WalkState::Walking), action::None {} };
    return std::visit(
        [&](const auto& t) -> Transition {
            using T = std::decay_t<decltype(t)>;
            // Walking | Full Screen Colour | Walking | screen colour
            if constexpr (std::is_same_v<T, fn::FullScreenColour>)
                return { in(WalkState::Walking), action::ScreenColour { t.colour, t.extent } };
            // Walking | Full Row Colour | Walking | move to the row; row colour
            else if constexpr (std::is_same_v<T, fn::FullRowColour>)
                return { in(WalkState::Walking), action::RowColour { row_of_address(t.address), t.colour, t.extent } };
            // Walking | Set Active Position | Walking | set the active position
            else if constexpr (std::is_same_v<T, fn::SetActivePosition>)
                return { in(WalkState::Walking), action::SetActivePosition { row_of_address(t.address), t.data } };
            // Walking | Address Display Row 0 at address 63 | Walking | move to row 0; row colour
            // Walking | Address Display Row 0 at any other address | Walking | none
            else if constexpr (std::is_same_v<T, fn::AddressDisplayRow0>) {
                if (t.address != ROW_ZERO_ADDRESS)
                    return walking_none;
                return { in(WalkState::Walking), action::RowColour { 0, t.colour, t.extent } };
            }
            // Walking | Origin Modifier | Modifier pending | none (the offsets are carried)
            else if constexpr (std::is_same_v<T, fn::OriginModifier>)
                return { { WalkState::ModifierPending, { t.row_offset, t.column_offset } }, action::None {} };
            // Walking | Object Invocation | Walking | invoke the object, with no origin modifier
            // Modifier pending | Object Invocation | Walking | invoke the object, with the carried modifier
            else if constexpr (std::is_same_v<T, fn::ObjectInvocation>) {
                const Offsets modifier = state.state == WalkState::ModifierPending ? state.modifier : Offsets {};
                return { in(WalkState::Walking), action::InvokeObject { t, modifier } };
            }
            // Walking | Object Definition, Termination Marker | Returning | end the source
            else if constexpr (std::is_same_v<T, fn::ObjectDefinition> || std::is_same_v<T, fn::TerminationMarker>)
                return { in(WalkState::Returning), action::EndSource {} };
            // Walking | column triplets of kinds 10 to 13 and 15 to 21 | Walking | set the column; place
            else if constexpr (std::is_same_v<T, fn::ForegroundColour> || std::is_same_v<T, fn::G1Character>
                               || std::is_same_v<T, fn::G3Character> || std::is_same_v<T, fn::BackgroundColour>
                               || std::is_same_v<T, fn::AdditionalFlash> || std::is_same_v<T, fn::ModifiedDesignation>
                               || std::is_same_v<T, fn::G0Character> || std::is_same_v<T, fn::DisplayAttributes>
                               || std::is_same_v<T, fn::G2Character> || std::is_same_v<T, fn::G0Diacritical>
                               || std::is_same_v<T, fn::ColumnNotActedOn>)
                return { in(WalkState::Walking), action::PlaceColumn { function } };
            // Walking | PDC row, reserved row, PDC column, reserved column | Walking | none
            else {
                static_assert(std::is_same_v<T, fn::PdcRow> || std::is_same_v<T, fn::ReservedRow>
                              || std::is_same_v<T, fn::PdcColumn> || std::is_same_v<T, fn::ReservedColumn>);
                return walking_none;
            }
        },
        function);
}

} // namespace

Transition walk_transition(const MachineState& state, const WalkEvent& event)
{
    switch (state.state) {
    case WalkState::Start:
        switch (event.kind) {
        // Start | walk begins, with a display triplet | Walking | begin the local enhancement data
        case EventKind::BeginsWithDisplayTriplet: return { in(WalkState::Walking), action::BeginLocalData {} };
        // Start | walk begins, with no display triplet | Placing default objects | none
        case EventKind::BeginsWithoutDisplayTriplet: return { in(WalkState::PlacingDefaultObjects), action::None {} };
        default: return stay(state);
        }
    case WalkState::Walking:
    case WalkState::ModifierPending:
        switch (event.kind) {
        // Walking, Modifier pending | damaged triplet | Walking | skip the damaged triplet
        case EventKind::DamagedTriplet: return { in(WalkState::Walking), action::SkipDamagedTriplet {} };
        // Walking, Modifier pending | end of the source's data | Returning | end the source
        case EventKind::EndOfData: return { in(WalkState::Returning), action::EndSource {} };
        // Walking and Modifier pending | a triplet | the triplet rows
        case EventKind::Triplet: return on_triplet(state, event.function);
        default: return stay(state);
        }
    case WalkState::Returning:
        switch (event.kind) {
        // Returning | an object ended | Walking | pop the walk record
        case EventKind::ObjectEnded: return { in(WalkState::Walking), action::PopWalkRecord {} };
        // Returning | a default object ended | Placing default objects | active position to row 0, column 0
        case EventKind::DefaultObjectEnded:
            return { in(WalkState::PlacingDefaultObjects), action::ActivePositionHome {} };
        // Returning | the local enhancement data ended | Finished | none
        case EventKind::LocalDataEnded: return { in(WalkState::Finished), action::None {} };
        default: return stay(state);
        }
    case WalkState::PlacingDefaultObjects:
        switch (event.kind) {
        // Placing default objects | next default object found | Walking | start the default object
        case EventKind::NextDefaultObjectFound: return { in(WalkState::Walking), action::StartDefaultObject {} };
        // Placing default objects | no more default objects | Finished | none
        case EventKind::NoMoreDefaultObjects: return { in(WalkState::Finished), action::None {} };
        default: return stay(state);
        }
    case WalkState::Finished: return stay(state);
    }
    return stay(state);
}

} // namespace brimtal_core::enhance::machine
