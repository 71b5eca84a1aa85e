#include "brimtal_core/objects/definition.hpp"

#include "brimtal_core/packet/object_pages.hpp"
#include "brimtal_core/render/options.hpp"

#include <type_traits>
#include <utility>

namespace brimtal_core::objects::definition {

namespace {

using body::Body;
using body::FetchStatus;
using packet::triplets::TRIPLETS_PER_PACKET;
using namespace packet::triplets::function;

inline constexpr std::uint16_t LOCAL_POINTER_LIMIT = 0x100;  // bit 8 set: not local
inline constexpr std::uint8_t LAST_TRIPLET = 12;
// Pointer tables live in packets 1 to 4; a definition position below 26
// lies in packet 3 or 4, which may hold pointers themselves.
inline constexpr std::uint8_t FIRST_POINTER_PACKET = 1;
inline constexpr std::uint16_t POINTER_PACKET_POSITIONS = 2 * TRIPLETS_PER_PACKET;
inline constexpr std::uint16_t LAST_POSITION = body::OBJECT_PAGE_POSITIONS - 1;

// The triplet at a definition's position must be an Object Definition of
// the type asked for, marked for the level in use.
std::expected<Definition, NotFound> definition_at(const Body& body, const acq::store::StoredPage& page,
                                                  std::uint16_t position, ObjectType type, PresentationLevel level)
{
    const body::Fetched fetched = body.fetch(page, position);
    if (fetched.status == FetchStatus::Absent) return std::unexpected(NotFound::NotInStore);
    if (fetched.status == FetchStatus::Damaged) return std::unexpected(NotFound::NotDefinition);
    const auto function = fetched.triplet.function();
    const auto* definition = std::get_if<ObjectDefinition>(&function);
    if (!definition || definition->object_type != type) return std::unexpected(NotFound::NotDefinition);
    const std::uint8_t level_bit = level == render::level::LEVEL_3_5 ? packet::triplets::definition_level::LEVEL_3_5
                                                                     : packet::triplets::definition_level::LEVEL_2_5;
    if ((definition->source & level_bit) == 0) return std::unexpected(NotFound::WrongLevel);
    return Definition {body, static_cast<std::uint16_t>(position + 1), type};
}

std::optional<packet::object_pages::ObjectPacket> object_packet(const acq::enhancement::EntryView& view,
                                                                std::size_t packet_number)
{
    const auto bytes = view.packet(body::entry_packet_index(packet_number));
    if (!bytes) return std::nullopt;
    return packet::object_pages::ObjectPacket::decode(*bytes);
}

// The active position of a prescan and the extent it reaches.
struct Reach {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    Prescan result {};

    void moved()
    {
        const bool later = row > result.extent_row || (row == result.extent_row && column > result.extent_column);
        if (later) {
            result.extent_row = row;
            result.extent_column = column;
        }
        result.writes = true;
    }
};

// Moves the active position for one triplet; true when it ends the object.
bool prescan_step(Reach& reach, const packet::triplets::TripletFunction& function, ObjectType type)
{
    using packet::triplets::row_of_address;
    const bool active = type == ObjectType::Active;
    return std::visit(
        [&](const auto& t) {
            using Kind = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<Kind, ObjectDefinition> || std::is_same_v<Kind, TerminationMarker>) {
                return true;
            } else if constexpr (std::is_same_v<Kind, SetActivePosition>) {
                reach.row = row_of_address(t.address);
                if (t.data < 40) reach.column = t.data;
                reach.moved();
            } else if constexpr (std::is_same_v<Kind, FullRowColour>) {
                if (!active) return false;
                reach.row = row_of_address(t.address);
                reach.column = 0;
                reach.moved();
            } else if constexpr (std::is_same_v<Kind, AddressDisplayRow0>) {
                if (!active || t.address != packet::triplets::LAST_ADDRESS) return false;
                reach.row = 0;
                reach.column = 0;
                reach.moved();
            } else if constexpr (std::is_same_v<Kind, ForegroundColour> || std::is_same_v<Kind, G1Character>
                                 || std::is_same_v<Kind, G3Character> || std::is_same_v<Kind, BackgroundColour>
                                 || std::is_same_v<Kind, AdditionalFlash> || std::is_same_v<Kind, ModifiedDesignation>
                                 || std::is_same_v<Kind, G0Character> || std::is_same_v<Kind, DisplayAttributes>
                                 || std::is_same_v<Kind, G2Character> || std::is_same_v<Kind, G0Diacritical>
                                 || std::is_same_v<Kind, ColumnNotActedOn>) {
                // Kinds 10 to 13 and 15 to 21.
                reach.column = t.column;
                reach.moved();
            }
            return false;
        },
        function);
}

} // namespace

std::string_view describe(NotFound reason)
{
    switch (reason) {
    case NotFound::NotLocalPointer: return "the pointer is not a local pointer";
    case NotFound::NoObjectPage: return "no object page is linked";
    case NotFound::NotInStore: return "the object page or the packet needed is not in the store";
    case NotFound::BadPointer: return "the pointer table entry is missing, damaged or out of range";
    case NotFound::NotDefinition: return "the triplet at the pointer is not an object definition of the type";
    case NotFound::WrongLevel: return "the object definition is not marked for the level in use";
    }
    std::unreachable();
}

std::expected<Definition, NotFound> find_local(const acq::store::StoredPage& page, ObjectType type,
                                               std::uint16_t pointer, PresentationLevel level)
{
    const std::uint16_t triplet = pointer & 0x0F;    // bits 0-3
    const std::uint16_t designation = (pointer >> 4) & 0x0F;  // bits 4-7
    if (pointer >= LOCAL_POINTER_LIMIT || triplet > LAST_TRIPLET) return std::unexpected(NotFound::NotLocalPointer);
    const auto position = static_cast<std::uint16_t>(designation * TRIPLETS_PER_PACKET + triplet);
    return definition_at(Body::local(), page, position, type, level);
}

std::expected<Definition, NotFound> find_public(const acq::enhancement::EnhancementStore& store,
                                                const std::optional<links::ObjectPage>& link,
                                                const acq::store::StoredPage& page, ObjectType type,
                                                std::uint16_t pointer, PresentationLevel level)
{
    if (!link) return std::unexpected(NotFound::NoObjectPage);
    const auto view = store.get(acq::enhancement::entry_key(link->magazine, link->page,
                                                             static_cast<std::uint8_t>(pointer & 0x0F)));
    if (!view) return std::unexpected(NotFound::NotInStore);

    // Pointer packet (bits 7-8), pointer group (bits 5-6) with the type
    // choosing the triplet in it, and which half of that triplet (bit 4).
    const std::size_t packet_number = FIRST_POINTER_PACKET + ((pointer >> 7) & 3);
    const std::size_t group = (pointer >> 5) & 3;
    const auto pointers = object_packet(*view, packet_number);
    if (!pointers) return std::unexpected(NotFound::NotInStore);
    if (!pointers->carries_pointers()) return std::unexpected(NotFound::BadPointer);
    const auto& entry = pointers->triplets[pointer_triplet(group, type)];
    if (!entry) return std::unexpected(NotFound::BadPointer);
    const std::uint32_t half = (pointer & 0x10) != 0 ? entry->value() >> 9 : entry->value();
    const auto position = static_cast<std::uint16_t>(half & 0x1FF);
    if (position > LAST_POSITION) return std::unexpected(NotFound::BadPointer);
    if (position < POINTER_PACKET_POSITIONS) {
        const auto target = object_packet(*view, body::FIRST_OBJECT_PACKET + position / TRIPLETS_PER_PACKET);
        if (target && target->carries_pointers()) return std::unexpected(NotFound::BadPointer);
    }
    return definition_at(Body::of_object_page(*view), page, position, type, level);
}

std::optional<Prescan> prescan(const Definition& definition, const acq::store::StoredPage& page)
{
    Reach reach;
    const std::uint16_t end = definition.body.end();
    for (std::uint16_t position = definition.first; position < end; ++position) {
        const body::Fetched fetched = definition.body.fetch(page, position);
        if (fetched.status == FetchStatus::Absent) return std::nullopt;
        if (fetched.status == FetchStatus::Damaged) continue;
        if (prescan_step(reach, fetched.triplet.function(), definition.type)) {
            reach.result.end = position;
            return reach.result;
        }
    }
    reach.result.end = end;
    return reach.result;
}

} // namespace brimtal_core::objects::definition
