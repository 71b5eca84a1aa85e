// Finding the definition that an Object Invocation (or a default object)
// points to, on the page itself or on an object page, and measuring an
// object before it is entered.
#pragma once

#include "brimtal_core/level.hpp"
#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/objects/body.hpp"
#include "brimtal_core/objects/links.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace brimtal_core::objects::definition {

using packet::triplets::ObjectType;

// Why no definition was found; the numbers are the reasons' codes.
enum class NotFound : std::uint8_t {
    NotLocalPointer = 0,  // bit 8 set, or a triplet number above 12
    NoObjectPage = 1,     // no object page is linked
    NotInStore = 2,       // the object page, or the packet needed, is not in the store
    BadPointer = 3,       // pointer entry missing, damaged or out of range, or leading into pointer data
    NotDefinition = 4,    // the triplet there is damaged or not a definition of the type
    WrongLevel = 5,       // the definition is not marked for the level in use
};

std::string_view describe(NotFound reason);

struct Definition {
    body::Body body {};
    std::uint16_t first = 0;  // the position after the Object Definition triplet
    ObjectType type = ObjectType::Active;
};

// The local object that `pointer` (designation code in bits 4-7, triplet
// number in bits 0-3) names, for `level` 2 (2.5) or 3 (3.5).
[[nodiscard]] std::expected<Definition, NotFound> find_local(const acq::store::StoredPage& page, ObjectType type,
                                                             std::uint16_t pointer, PresentationLevel level);

// The triplet of a pointer-data packet that holds the pointers of pointer
// group `group` (0 to 3, bits 5-6 of a public pointer): triplet 0 is not a
// pointer, so group g's active, adaptive and passive pointers are triplets
// 1 + 3g, 2 + 3g and 3 + 3g.
constexpr std::size_t pointer_triplet(std::size_t group, ObjectType type)
{
    return 1 + group * 3 + static_cast<std::size_t>(type);
}

// The object that `pointer` names on the object page `link`: the pointer
// packet (bits 7-8), the pointer group (bits 5-6), which half of the pointer
// triplet (bit 4) and the sub-page nibble (bits 0-3).
[[nodiscard]] std::expected<Definition, NotFound> find_public(const acq::enhancement::EnhancementStore& store,
                                                              const std::optional<links::ObjectPage>& link,
                                                              const acq::store::StoredPage& page, ObjectType type,
                                                              std::uint16_t pointer, PresentationLevel level);

struct Prescan {
    std::uint16_t end = 0;  // the next Object Definition or Termination Marker, or the body's end
    bool writes = false;    // the active position moved at least once
    // The farthest offset the active position reaches (used only when it
    // writes).
    std::uint8_t extent_row = 0;
    std::uint8_t extent_column = 0;

    friend constexpr bool operator==(const Prescan&, const Prescan&) = default;
};

// Measures the object; none when an absent triplet is met before its end.
std::optional<Prescan> prescan(const Definition& definition, const acq::store::StoredPage& page);

} // namespace brimtal_core::objects::definition
