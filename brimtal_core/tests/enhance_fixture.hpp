// Pages with enhancement data for the walk and row tests: triplet makers in
// the terms of ETS 300 706, a stored page whose packets 26 hold a list of
// triplets, and object pages in an enhancement store of its own.
#pragma once

#include "brimtal_core/acq/enhancement.hpp"
#include "brimtal_core/acq/store.hpp"
#include "brimtal_core/ecc.hpp"
#include "brimtal_core/enhance/walk.hpp"
#include "brimtal_core/objects/definition.hpp"
#include "brimtal_core/objects/links.hpp"
#include "brimtal_core/packet/triplets.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace brimtal_core::testing {

using packet::triplets::ObjectType;
using packet::triplets::Triplet;

namespace tri {

constexpr std::uint8_t row_address(std::uint8_t row) { return row == 24 ? 40 : static_cast<std::uint8_t>(40 + row); }

constexpr Triplet full_screen_colour(std::uint8_t colour, std::uint8_t extent = 0)
{
    return { 40, 0x00, static_cast<std::uint8_t>(colour | extent << 5) };
}
constexpr Triplet full_row_colour(std::uint8_t row, std::uint8_t colour, std::uint8_t extent = 0)
{
    return { row_address(row), 0x01, static_cast<std::uint8_t>(colour | extent << 5) };
}
constexpr Triplet set_active_position(std::uint8_t row, std::uint8_t column) { return { row_address(row), 0x04, column }; }
constexpr Triplet origin_modifier(std::uint8_t rows, std::uint8_t columns)
{
    return { static_cast<std::uint8_t>(40 + rows), 0x10, columns };
}
// Source 1 local, 2 POP, 3 GPOP.
constexpr Triplet invoke(ObjectType type, std::uint8_t source, std::uint16_t pointer)
{
    return { static_cast<std::uint8_t>(0x20 | source << 3 | ((pointer >> 7) & 3)),
             static_cast<std::uint8_t>(0x11 + static_cast<std::uint8_t>(type)), static_cast<std::uint8_t>(pointer & 0x7F) };
}
// Marked for levels 2.5 and 3.5.
constexpr Triplet define(ObjectType type) { return { 0x38, static_cast<std::uint8_t>(0x15 + static_cast<std::uint8_t>(type)), 0 }; }
constexpr Triplet terminate() { return { 63, 0x1F, 0x07 }; }
constexpr Triplet foreground(std::uint8_t column, std::uint8_t colour) { return { column, 0x00, colour }; }
constexpr Triplet background(std::uint8_t column, std::uint8_t colour) { return { column, 0x03, colour }; }
constexpr Triplet g0(std::uint8_t column, std::uint8_t code) { return { column, 0x09, code }; }
constexpr Triplet g0_mark(std::uint8_t column, std::uint8_t code, std::uint8_t mark)
{
    return { column, static_cast<std::uint8_t>(0x10 | mark), code };
}
constexpr Triplet g1(std::uint8_t column, std::uint8_t code) { return { column, 0x01, code }; }
constexpr Triplet g2(std::uint8_t column, std::uint8_t code) { return { column, 0x0F, code }; }
constexpr Triplet g3(std::uint8_t column, std::uint8_t code) { return { column, 0x02, code }; }
constexpr Triplet display_attributes(std::uint8_t column, std::uint8_t bits) { return { column, 0x0C, bits }; }
constexpr Triplet flash(std::uint8_t column, std::uint8_t mode, std::uint8_t rate)
{
    return { column, 0x07, static_cast<std::uint8_t>(mode | rate << 2) };
}
constexpr Triplet modified_designation(std::uint8_t column, std::uint8_t code) { return { column, 0x08, code }; }

// The pointer of a local object defined at `position` of the packets 26.
constexpr std::uint16_t local_pointer(std::size_t position)
{
    return static_cast<std::uint16_t>((position / 13) << 4 | position % 13);
}

} // namespace tri

// `triplets` in the page's packets 26 from position 0, the rest of the last
// packet filled with Termination Markers.
inline void set_packets26(acq::store::StoredPage& page, std::span<const Triplet> triplets)
{
    page.packet26 = {};
    page.packet26_present = 0;
    const std::size_t packets = std::min<std::size_t>((triplets.size() + 12) / 13, 16);
    for (std::size_t d = 0; d < packets; ++d) {
        page.packet26_present |= static_cast<std::uint16_t>(1U << d);
        for (std::size_t k = 0; k < 13; ++k) {
            const std::size_t p = d * 13 + k;
            page.packet26[d][k] = p < triplets.size() ? triplets[p] : tri::terminate();
        }
    }
}

inline acq::store::StoredPage page_with(std::initializer_list<Triplet> triplets)
{
    acq::store::StoredPage page;
    page.magazine = 1;
    page.page_byte = 0x00;
    page.state = acq::store::PageState::Complete;
    const std::vector<Triplet> list(triplets);
    set_packets26(page, list);
    return page;
}

// The 40 stored bytes of an object-page packet: designation and 13 triplets.
inline std::array<std::uint8_t, acq::enhancement::PACKET_BYTES> object_packet(std::uint8_t designation,
                                                                              std::span<const Triplet> triplets)
{
    std::array<std::uint8_t, acq::enhancement::PACKET_BYTES> bytes {};
    bytes[0] = ecc::hamming84_encode(designation);
    for (std::size_t k = 0; k < 13; ++k) {
        const Triplet t = k < triplets.size() ? triplets[k] : tri::terminate();
        const std::uint32_t word = ecc::hamming2418_encode(t.value());
        bytes[1 + 3 * k] = static_cast<std::uint8_t>(word);
        bytes[2 + 3 * k] = static_cast<std::uint8_t>(word >> 8);
        bytes[3 + 3 * k] = static_cast<std::uint8_t>(word >> 16);
    }
    return bytes;
}

// An enhancement store over its own arrays.
struct Store {
    explicit Store(std::size_t entries = 8, std::size_t records = 256)
        : entry_storage(entries)
        , record_storage(records)
        , store(entry_storage, record_storage)
    {
    }
    std::vector<acq::enhancement::EnhancementEntry> entry_storage;
    std::vector<acq::enhancement::EnhancementPacket> record_storage;
    acq::enhancement::EnhancementStore store;
};

// An object page (sub-code nibble 0) whose objects are the lists of
// triplets in `objects`: object i gets pointer i and its definition starts
// packet 3 + (the packets before it); each object must fit in one packet
// after its Object Definition (12 triplets). Objects are typed by `types`.
struct ObjectPageBuilder {
    std::uint8_t magazine = 1;
    std::uint8_t page_byte = 0xF0;
    struct Object {
        ObjectType type;
        std::vector<Triplet> body;
    };
    std::vector<Object> objects;

    // The pointer that names object `i` (type t): pointer packet 1, group
    // i / 2 (up to 4 groups of 3 pointers), high half when i is odd.
    static constexpr std::uint16_t pointer_of(std::size_t i)
    {
        return static_cast<std::uint16_t>(((i / 2) << 5) | ((i % 2) << 4));
    }

    void store_in(acq::enhancement::EnhancementStore& store) const
    {
        const auto entry = store.claim({ magazine, page_byte, 0 }, 0, 1, {});
        if (!entry)
            return;
        // Pointer packet 1: pointer group g holds three 18-bit words, one per
        // type, in triplets 1 + 3g to 3 + 3g; each word carries two 9-bit
        // positions.
        std::array<Triplet, 13> pointers {};
        for (auto& p : pointers)
            p = Triplet {};
        std::array<std::uint32_t, 13> words {};
        for (std::size_t i = 0; i < objects.size() && i < 8; ++i) {
            const std::size_t slot = objects::definition::pointer_triplet(i / 2, objects[i].type);
            const std::uint32_t position = static_cast<std::uint32_t>(i * 13);  // packet 3 + i, triplet 0
            words[slot] |= (i % 2 == 1) ? position << 9 : position;
        }
        for (std::size_t k = 0; k < 13; ++k)
            pointers[k] = Triplet::from_value(words[k]);
        store.store_packet(*entry, 0, object_packet(1, pointers), 1, {});
        for (std::size_t i = 0; i < objects.size() && i < 8; ++i) {
            std::vector<Triplet> triplets { tri::define(objects[i].type) };
            triplets.insert(triplets.end(), objects[i].body.begin(), objects[i].body.end());
            triplets.push_back(tri::terminate());
            // Packet 3 + i is packet index 2 + i of the entry.
            store.store_packet(*entry, 2 + i, object_packet(0, triplets), 1, {});
        }
    }
};

// A page at the limits of object invocation: its local data invokes an
// active object twice from each of 69 active positions spread over rows 1 to
// 23; each active object invokes an adaptive object from five columns, each
// adaptive object a passive object, so that every object type reaches its 127
// invocations and every row from 1 to 23 is written. The objects write along
// one row each, so that the invocation ranges overlap little. The GPOP (page
// 1F0) is linked by the page's packet 27/4.
inline void build_object_limits_page(acq::store::StoredPage& page, acq::enhancement::EnhancementStore& store)
{
    ObjectPageBuilder gpop;
    std::vector<Triplet> active { tri::foreground(0, 3), tri::g0(0, 'A') };
    for (std::uint8_t i = 1; i <= 5; ++i) {
        active.push_back(tri::foreground(i, 3));  // moves along the row (a row address of 40 is row 24)
        active.push_back(tri::invoke(ObjectType::Adaptive, 3, ObjectPageBuilder::pointer_of(1)));
    }
    const std::vector<Triplet> adaptive { tri::background(0, 4), tri::g0(0, 'b'), tri::background(1, 4),
                                          tri::invoke(ObjectType::Passive, 3, ObjectPageBuilder::pointer_of(2)) };
    const std::vector<Triplet> passive { tri::foreground(0, 5), tri::g0(0, 'p'), tri::g1(0, 0x7F), tri::g2(0, 0x41),
                                         tri::g3(0, 0x50), tri::g0_mark(0, 'e', 2) };
    gpop.objects.push_back({ ObjectType::Active, active });
    gpop.objects.push_back({ ObjectType::Adaptive, adaptive });
    gpop.objects.push_back({ ObjectType::Passive, passive });
    gpop.store_in(store);

    std::vector<Triplet> local;
    for (std::size_t i = 0; i < 69; ++i) {
        local.push_back(tri::set_active_position(static_cast<std::uint8_t>(1 + i % 23),
                                                 static_cast<std::uint8_t>(11 * (i / 23))));
        local.push_back(tri::invoke(ObjectType::Active, 3, ObjectPageBuilder::pointer_of(0)));
        local.push_back(tri::invoke(ObjectType::Active, 3, ObjectPageBuilder::pointer_of(0)));
    }
    local.push_back(tri::terminate());
    set_packets26(page, local);

    acq::store::CompositionLinkSet links {};
    links[0] = packet::CompositionLink { .function = 0, .validity = 3, .magazine = gpop.magazine, .page = gpop.page_byte,
                                         .marker = true, .second_marker = false, .subpages = 1 };
    page.composition_links[0] = links;
}

// A walk of `page` with its own store and links, at level 2.5 unless told.
struct WalkFixture {
    acq::store::StoredPage page;
    Store store;
    objects::links::ObjectLinks links;
    PresentationLevel level = PresentationLevel::LEVEL_2_5;

    enhance::Context context() const
    {
        return enhance::Context { .page = &page, .store = &store.store, .links = &links,
                                  .requested_level = level, .level = level };
    }

    enhance::WalkSink page_walk(std::uint8_t last_row = 23) const
    {
        enhance::WalkSink sink = enhance::WalkSink::page(last_row);
        enhance::Walker walker(context());
        walker.walk(sink);
        return sink;
    }

    std::unique_ptr<enhance::WalkSink> row_walk(std::uint8_t row, std::uint8_t last_row = 23) const
    {
        auto sink = std::make_unique<enhance::WalkSink>();
        sink->reset_row(row, last_row);
        enhance::Walker walker(context());
        walker.walk(*sink);
        return sink;
    }
};

} // namespace brimtal_core::testing
