// The steps of the enhancement walk as a pure state machine: which triplet
// or source event moves the walk from one state to the next, and what the
// walker does on the way. The walker (walk.hpp) makes the events and carries
// out the actions; this file decides nothing else.
#pragma once

#include "brimtal_core/packet/triplets.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace brimtal_core::enhance::machine {

using packet::triplets::TripletFunction;

enum class WalkState : std::uint8_t {
    Start = 0,
    Walking = 1,
    ModifierPending = 2,  // an Origin Modifier waits for its Object Invocation
    Returning = 3,
    PlacingDefaultObjects = 4,
    Finished = 5,
};

inline constexpr std::array<std::string_view, 6> WALK_STATE_NAMES {
    "Start", "Walking", "Modifier pending", "Returning", "Placing default objects", "Finished",
};

constexpr std::string_view name(WalkState state) { return WALK_STATE_NAMES[static_cast<std::size_t>(state)]; }

// The row and column offsets of an Origin Modifier.
struct Offsets {
    std::uint8_t row = 0;
    std::uint8_t column = 0;

    friend constexpr bool operator==(const Offsets&, const Offsets&) = default;
};

// The state with what it carries (the offsets, in ModifierPending only).
struct MachineState {
    WalkState state = WalkState::Start;
    Offsets modifier {};

    friend constexpr bool operator==(const MachineState&, const MachineState&) = default;
};

enum class EventKind : std::uint8_t {
    BeginsWithoutDisplayTriplet,  // "walk begins, with no display triplet"
    BeginsWithDisplayTriplet,     // "walk begins, with a display triplet"
    Triplet,                      // a triplet, with its function
    DamagedTriplet,               // "damaged triplet"
    EndOfData,                    // "end of the source's data"
    LocalDataEnded,               // "the local enhancement data ended"
    ObjectEnded,                  // "an object ended"
    DefaultObjectEnded,           // "a default object ended"
    NoMoreDefaultObjects,         // "no more default objects"
    NextDefaultObjectFound,       // "next default object found"
};

struct WalkEvent {
    EventKind kind = EventKind::EndOfData;
    TripletFunction function {};  // with EventKind::Triplet

    static constexpr WalkEvent of(EventKind kind) { return { kind, {} }; }
    static constexpr WalkEvent triplet(const TripletFunction& function) { return { EventKind::Triplet, function }; }
};

namespace action {
struct None {};
struct BeginLocalData {};        // "begin the local enhancement data"
struct StartDefaultObject {};    // "start the default object"
struct SkipDamagedTriplet {};    // "skip the damaged triplet"
struct EndSource {};             // "end the source"
struct PopWalkRecord {};         // "pop the walk record"
struct ActivePositionHome {};    // "active position to row 0, column 0"
struct ScreenColour {            // "screen colour"
    std::uint8_t colour = 0;
    std::uint8_t extent = 0;
};
struct RowColour {               // "move to the row; row colour"
    std::uint8_t row = 0;
    std::uint8_t colour = 0;
    std::uint8_t extent = 0;
};
struct SetActivePosition {       // "set the active position"
    std::uint8_t row = 0;
    std::uint8_t column = 0;     // taken only when below 40
};
struct InvokeObject {            // "invoke the object"
    packet::triplets::function::ObjectInvocation invocation {};
    Offsets modifier {};         // 0, 0 without an Origin Modifier
};
struct PlaceColumn {             // "set the column; place the character or attribute"
    TripletFunction function {};  // a column triplet of kinds 10 to 13 or 15 to 21
};
} // namespace action

using WalkAction = std::variant<action::None, action::BeginLocalData, action::StartDefaultObject,
                                action::SkipDamagedTriplet, action::EndSource, action::PopWalkRecord,
                                action::ActivePositionHome, action::ScreenColour, action::RowColour,
                                action::SetActivePosition, action::InvokeObject, action::PlaceColumn>;

inline constexpr std::array<std::string_view, std::variant_size_v<WalkAction>> WALK_ACTION_NAMES {
    "none",
    "begin the local enhancement data",
    "start the default object",
    "skip the damaged triplet",
    "end the source",
    "pop the walk record",
    "active position to row 0, column 0",
    "screen colour",
    "move to the row; row colour",
    "set the active position",
    "invoke the object",
    "set the column; place the character or attribute",
};

constexpr std::string_view name(const WalkAction& action) { return WALK_ACTION_NAMES[action.index()]; }

struct Transition {
    MachineState next {};
    WalkAction action {};
};

// The next state and the action for `event` in `state`. Pairs the walk does
// not know leave the state as it is, with no action.
//
// | state                     | event                                   | next state              | action                                     |
// |---------------------------|-----------------------------------------|-------------------------|--------------------------------------------|
// | Start                     | walk begins, with a display triplet     | Walking                 | begin the local enhancement data           |
// | Start                     | walk begins, with no display triplet    | Placing default objects | none                                       |
// | Walking, Modifier pending | damaged triplet                         | Walking                 | skip the damaged triplet                   |
// | Walking, Modifier pending | end of the source's data                | Returning               | end the source                             |
// | Walking                   | Full Screen Colour                      | Walking                 | screen colour                              |
// | Walking                   | Full Row Colour                         | Walking                 | move to the row; row colour                |
// | Walking                   | Set Active Position                     | Walking                 | set the active position                    |
// | Walking                   | Address Display Row 0 at address 63     | Walking                 | move to row 0; row colour                  |
// | Walking                   | Address Display Row 0 elsewhere         | Walking                 | none                                       |
// | Walking                   | Origin Modifier                         | Modifier pending        | none (the offsets are carried)             |
// | Walking                   | Object Invocation                       | Walking                 | invoke the object, no origin modifier      |
// | Modifier pending          | Object Invocation                       | Walking                 | invoke the object, with the modifier       |
// | Modifier pending          | any other triplet                       | as for Walking          | as for Walking (the modifier is dropped)   |
// | Walking                   | Object Definition, Termination Marker   | Returning               | end the source                             |
// | Walking                   | column triplets of kinds 10-13, 15-21   | Walking                 | set the column; place the character or ... |
// | Walking                   | PDC and reserved row and column triplets| Walking                 | none                                       |
// | Returning                 | an object ended                         | Walking                 | pop the walk record                        |
// | Returning                 | a default object ended                  | Placing default objects | active position to row 0, column 0         |
// | Returning                 | the local enhancement data ended        | Finished                | none                                       |
// | Placing default objects   | next default object found               | Walking                 | start the default object                   |
// | Placing default objects   | no more default objects                 | Finished                | none                                       |
Transition walk_transition(const MachineState& state, const WalkEvent& event);

} // namespace brimtal_core::enhance::machine
