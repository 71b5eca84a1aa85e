#include "brimtal_core/objects/links.hpp"

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/packet/magazine_table.hpp"
#include "brimtal_core/render/options.hpp"

namespace brimtal_core::objects::links {

namespace {

using acq::enhancement::EntryView;
using packet::CompositionLink;
using packet::magazine_table::ObjectPageLink;
namespace level = render::level;
namespace object_source = packet::triplets::object_source;

inline constexpr std::uint8_t NO_PAGE = 0xFF;

// MOT packets that carry object-page links.
inline constexpr std::uint8_t LEVEL25_FIRST = 19;   // GPOP link and POP links 1 to 3
inline constexpr std::uint8_t LEVEL25_SECOND = 20;  // POP links 4 to 7
inline constexpr std::uint8_t LEVEL35_FIRST = 22;
inline constexpr std::uint8_t LEVEL35_SECOND = 23;
inline constexpr std::uint8_t LEVEL35_REQUIRED = 24;  // without it, level 2.5 links are used

// Composition-link functions that composition uses.
inline constexpr std::uint8_t FUNCTION_GPOP = 0;
inline constexpr std::uint8_t FUNCTION_POP = 1;
// Composition-link validity bits.
inline constexpr std::uint8_t VALID_LEVEL25 = 1;
inline constexpr std::uint8_t VALID_LEVEL35 = 2;
// A panel columns value when both side panels are asked for.
inline constexpr std::uint8_t BOTH_PANELS_COLUMNS = 8;

std::optional<std::span<const std::uint8_t, packet::magazine_table::DATA_BYTES>> mot_packet(const EntryView& mot,
                                                                                         std::uint8_t packet_number)
{
    return mot.packet(static_cast<std::size_t>(packet_number) - 1);
}

std::optional<ObjectPageLink> link_of(const EntryView& mot, std::optional<std::uint8_t> packet_number, std::size_t index)
{
    if (!packet_number) return std::nullopt;
    const auto data = mot_packet(mot, *packet_number);
    if (!data) return std::nullopt;
    return packet::magazine_table::mot_object_link(*data, index);
}

// What the first byte of a page's MOT byte pair says: the number of the
// page's POP link (1 to 7, or 0 for none) in its low three bits, and in its
// top bit whether the page uses the GPOP.
struct MotEntry {
    std::uint8_t link_number = 0;
    bool uses_gpop = false;
};

inline constexpr std::uint8_t LINK_NUMBER_BITS = 0x7;
inline constexpr std::uint8_t USES_GPOP_BIT = 0x8;

std::optional<MotEntry> mot_entry(const EntryView& mot, std::uint8_t page_byte)
{
    const auto at = mot_position(page_byte);
    if (!at) return std::nullopt;
    const auto data = mot_packet(mot, at->packet);
    if (!data) return std::nullopt;
    const ecc::Hamming84Entry byte = ecc::HAMMING84_TABLE[(*data)[2 * at->position]];
    if (!ecc::decodes(byte.status)) return std::nullopt;
    return MotEntry {static_cast<std::uint8_t>(byte.nibble & LINK_NUMBER_BITS), (byte.nibble & USES_GPOP_BIT) != 0};
}

constexpr bool names_page(const std::optional<ObjectPageLink>& link) { return link && link->page != NO_PAGE; }

constexpr ObjectPage page_of(const ObjectPageLink& link) { return {link.magazine, link.page}; }

std::optional<DefaultObject> default_object(const packet::magazine_table::DefaultObject& object,
                                            const ObjectPageLink& link, std::uint8_t source)
{
    using packet::magazine_table::ObjectType;
    packet::triplets::ObjectType type {};
    switch (object.type) {
    case ObjectType::None: return std::nullopt;
    case ObjectType::Active: type = packet::triplets::ObjectType::Active; break;
    case ObjectType::Adaptive: type = packet::triplets::ObjectType::Adaptive; break;
    case ObjectType::Passive: type = packet::triplets::ObjectType::Passive; break;
    }
    return DefaultObject {object.reference, page_of(link), source, type};
}

SidePanels side_panels_of(const ObjectPageLink& link)
{
    const auto& record = link.side_panels;
    const bool both = record.flag_1 != 0 && record.flag_2 != 0;
    return {record.flag_1, record.flag_2, record.present, both ? BOTH_PANELS_COLUMNS : std::uint8_t {0}, record.flag_3};
}

// What the MOT says about the page at `level`: the effective level and the
// MOT-derived links.
void from_mot(ObjectLinks& out, const EntryView& mot, std::uint8_t page_byte, PresentationLevel level)
{
    std::uint8_t first = LEVEL25_FIRST;
    std::optional<std::uint8_t> second = LEVEL25_SECOND;
    out.effective_level = level::LEVEL_2_5;
    if (level == level::LEVEL_3_5 && mot_packet(mot, LEVEL35_FIRST) && mot_packet(mot, LEVEL35_REQUIRED)) {
        out.effective_level = level::LEVEL_3_5;
        first = LEVEL35_FIRST;
        if (mot_packet(mot, LEVEL35_SECOND)) second = LEVEL35_SECOND;
    }

    const auto entry = mot_entry(mot, page_byte);
    if (!entry) return;
    const std::uint8_t n = entry->link_number;
    const std::optional<ObjectPageLink> gpop = link_of(mot, first, 0);
    std::optional<ObjectPageLink> pop;
    if (n >= 1 && n <= 3) pop = link_of(mot, first, n);
    if (n >= 4) pop = link_of(mot, second, n - 4u);

    // The GPOP link names the page that the page's own invocations of global
    // objects read, but gives default objects only to a page whose entry
    // says it uses the GPOP.
    const bool gpop_first = entry->uses_gpop && names_page(gpop);
    const bool pop_named = names_page(pop);
    if (names_page(gpop)) out.gpop = page_of(*gpop);
    if (pop_named) out.pop = page_of(*pop);

    if (gpop_first) {
        out.default_objects[0] = default_object(gpop->object_1, *gpop, object_source::GPOP);
        out.default_objects[1] = default_object(gpop->object_2, *gpop, object_source::GPOP);
        if (pop_named) {
            out.default_objects[2] = default_object(pop->object_1, *pop, object_source::POP);
            out.default_objects[3] = default_object(pop->object_2, *pop, object_source::POP);
            out.side_panels = side_panels_of(*pop);
        }
    } else if (pop_named) {
        out.default_objects[0] = default_object(pop->object_1, *pop, object_source::POP);
        out.default_objects[1] = default_object(pop->object_2, *pop, object_source::POP);
        out.side_panels = side_panels_of(*pop);
    }
}

constexpr bool counts(const std::optional<CompositionLink>& link, std::uint8_t validity_needed)
{
    return link && link->marker && !link->second_marker && link->subpages != 0 && link->page != NO_PAGE
        && (link->validity & validity_needed) != 0;
}

// Fills the GPOP or POP slot that `link` is for, when still empty.
void fill_slot(std::optional<ObjectPage>& gpop, std::optional<ObjectPage>& pop, const CompositionLink& link)
{
    if (link.function == FUNCTION_GPOP && !gpop) gpop = ObjectPage {link.magazine, link.page};
    if (link.function == FUNCTION_POP && !pop) pop = ObjectPage {link.magazine, link.page};
}

} // namespace

std::optional<MotPosition> mot_position(std::uint8_t page_byte)
{
    if (page_byte == NO_PAGE) return std::nullopt;
    const unsigned tens = page_byte >> 4;
    const unsigned units = page_byte & 0xF;
    if (units <= 9) {
        if (page_byte < 0xA0) {
            const unsigned i = 10 * tens + units;
            return MotPosition {static_cast<std::uint8_t>(1 + i / 20), static_cast<std::uint8_t>(i % 20)};
        }
        const unsigned i = 10 * (tens - 10) + units;
        return MotPosition {static_cast<std::uint8_t>(6 + i / 20), static_cast<std::uint8_t>(i % 20)};
    }
    const unsigned i = 6 * tens + units - 10;
    return MotPosition {static_cast<std::uint8_t>(9 + i / 18), static_cast<std::uint8_t>(i % 18)};
}

ObjectLinks links(const acq::store::StoredPage& page, const acq::enhancement::EnhancementStore& store,
                  PresentationLevel level)
{
    ObjectLinks out;
    out.effective_level = level;
    const auto mot = store.get(acq::enhancement::entry_key(page.magazine, MOT_PAGE, 0));
    std::optional<ObjectPage> mot_gpop;
    std::optional<ObjectPage> mot_pop;
    if (mot) {
        from_mot(out, *mot, page.page_byte, level);
        mot_gpop = out.gpop;
        mot_pop = out.pop;
    }

    // The page's own composition links take precedence over the MOT's.
    std::optional<ObjectPage> gpop;
    std::optional<ObjectPage> pop;
    const bool at_35 = out.effective_level == level::LEVEL_3_5;
    const std::uint8_t validity = at_35 ? VALID_LEVEL35 : VALID_LEVEL25;
    if (const auto& links_27_4 = page.composition_links[0]) {
        const auto& l0 = (*links_27_4)[0];
        const auto& l1 = (*links_27_4)[1];
        if (counts(l0, validity) && l0->function == FUNCTION_GPOP) gpop = ObjectPage {l0->magazine, l0->page};
        if (counts(l1, validity) && l1->function == FUNCTION_POP) pop = ObjectPage {l1->magazine, l1->page};
        if (at_35)
            for (std::size_t i : {4u, 5u})
                if (counts((*links_27_4)[i], VALID_LEVEL35)) fill_slot(gpop, pop, *(*links_27_4)[i]);
    }
    if (at_35)
        if (const auto& links_27_5 = page.composition_links[1])
            for (std::size_t i : {0u, 1u})
                if (counts((*links_27_5)[i], VALID_LEVEL35)) fill_slot(gpop, pop, *(*links_27_5)[i]);

    out.gpop = gpop ? gpop : mot_gpop;
    out.pop = pop ? pop : mot_pop;
    return out;
}

} // namespace brimtal_core::objects::links
