#include "brimtal_core/level15.hpp"

#include "brimtal_core/render/cell.hpp"

#include <type_traits>

namespace brimtal_core::level15 {

namespace {

using namespace packet::triplets::function;
namespace glyph_table = render::glyph_table;

// Characters below 0x20 place nothing.
inline constexpr std::uint8_t FIRST_CHARACTER = 0x20;
// A G0 character 0x2A without a mark stands for the at sign.
inline constexpr std::uint8_t AT_SIGN_STAND_IN = 0x2A;
inline constexpr std::uint8_t AT_SIGN = 0x40;
// With G2 set 4 designated, the caron mark 12 is shown as a hook above.
inline constexpr std::uint8_t CARON_MARK = 12;
inline constexpr std::uint8_t HOOK_ABOVE_MARK = 16;
inline constexpr std::uint8_t HOOK_ABOVE_G2_SET = 4;

std::optional<Placement> diacritical(const G0Diacritical& t, const DesignationWord& d)
{
    if (t.code < FIRST_CHARACTER) return std::nullopt;
    if (t.code == AT_SIGN_STAND_IN && t.mark == 0)
        return Placement {glyph_table::NO_NATIONAL_OPTION, d.g0_set, AT_SIGN, 0};
    const std::uint8_t mark = t.mark == CARON_MARK && d.g2_set == HOOK_ABOVE_G2_SET ? HOOK_ABOVE_MARK : t.mark;
    return Placement {glyph_table::NO_NATIONAL_OPTION, d.g0_set, t.code, mark};
}

std::optional<Placement> g2(const G2Character& t, const DesignationWord& d)
{
    if (t.code < FIRST_CHARACTER) return std::nullopt;
    return Placement {glyph_table::G2, d.g2_set, t.code, 0};
}

std::optional<Placement> g3(const G3Character& t)
{
    if (t.code < FIRST_CHARACTER || !t.level25) return std::nullopt;
    return Placement {glyph_table::G3, 0, t.code, 0};
}

// Whether a row triplet still moves the row with strict row triplets.
enum class WhenStrict : std::uint8_t { Moves, Stays };

// Row triplets other than the Termination Marker.
void move_row(WalkState& s, std::uint8_t address, WhenStrict when_strict, const DesignationWord& d)
{
    if (d.strict_row_triplets && when_strict == WhenStrict::Stays) return;
    s.row = packet::triplets::row_of_address(address);
    s.column = 0;
}

} // namespace

Transition walk_transition(WalkState state, const std::optional<packet::triplets::Triplet>& triplet,
                           const DesignationWord& designation)
{
    if (state.state == MachineState::Finished) return {state, std::nullopt};
    WalkState s = state;
    if (s.state == MachineState::Start) {
        s.row = 0;
        s.column = 0;
    }
    s.state = MachineState::Walking;
    if (!triplet) return {s, std::nullopt};

    std::optional<Placement> placement;
    std::visit(
        [&](const auto& t) {
            using Kind = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<Kind, TerminationMarker>) {
                s.state = MachineState::Finished;
            } else if constexpr (std::is_same_v<Kind, AddressDisplayRow0>) {
                if (t.address == packet::triplets::LAST_ADDRESS) {
                    s.row = 0;
                    s.column = 0;
                } else {
                    move_row(s, t.address, WhenStrict::Moves, designation);
                }
            } else if constexpr (std::is_same_v<Kind, FullRowColour> || std::is_same_v<Kind, SetActivePosition>) {
                move_row(s, t.address, WhenStrict::Moves, designation);
            } else if constexpr (std::is_same_v<Kind, FullScreenColour> || std::is_same_v<Kind, PdcRow>
                                 || std::is_same_v<Kind, OriginModifier> || std::is_same_v<Kind, ObjectInvocation>
                                 || std::is_same_v<Kind, ObjectDefinition> || std::is_same_v<Kind, ReservedRow>) {
                move_row(s, triplet->address, WhenStrict::Stays, designation);
            } else if constexpr (std::is_same_v<Kind, PdcColumn> || std::is_same_v<Kind, ReservedColumn>) {
                // Change nothing.
            } else {
                s.column = t.column;
                if constexpr (std::is_same_v<Kind, G0Diacritical>)
                    placement = diacritical(t, designation);
                else if constexpr (std::is_same_v<Kind, G2Character>)
                    placement = g2(t, designation);
                else if constexpr (std::is_same_v<Kind, G3Character>)
                    placement = g3(t);
            }
        },
        triplet->function());
    return {s, placement};
}

} // namespace brimtal_core::level15
