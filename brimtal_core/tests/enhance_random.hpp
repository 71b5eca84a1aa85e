// Random enhancement data for the fuzz tests of the walk and the level 2.5
// pass: triplets weighted towards deep object invocations, local object
// definitions where the invocations point, and object pages whose pointer
// tables name their objects.
#pragma once

#include "brimtal_base/testing/seeded_runs.hpp"
#include "enhance_fixture.hpp"

#include <cstdlib>
#include <random>

namespace brimtal_core::testing {

// BRIMTAL_FUZZ_SEED replays a run; BRIMTAL_FUZZ_ITERATIONS runs more.
using brimtal_base::testing::fuzz_iterations;
using brimtal_base::testing::fuzz_seed;

struct Generator {
    std::mt19937 random;

    unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random); }
    bool chance(unsigned percent) { return below(100) < percent; }

    ObjectType type() { return static_cast<ObjectType>(below(3)); }

    // Local definitions sit at the start of packets 8 to 15, object i of
    // type i % 3; object-page definitions at the start of packets 3 to 10,
    // likewise.
    static constexpr std::size_t FIRST_LOCAL_DEFINITION = 8 * 13;
    static ObjectType type_of(std::size_t object) { return static_cast<ObjectType>(object % 3); }

    Triplet invocation()
    {
        const std::uint8_t source = static_cast<std::uint8_t>(1 + below(3));
        const std::size_t object = below(8);
        const std::uint16_t pointer = source == 1 ? tri::local_pointer(FIRST_LOCAL_DEFINITION + 13 * object)
                                                  : ObjectPageBuilder::pointer_of(object);
        if (chance(10))
            return tri::invoke(type(), source, static_cast<std::uint16_t>(below(512)));
        return tri::invoke(chance(85) ? type_of(object) : type(), source, pointer);
    }

    // Triplets weighted towards what makes walks deep: invocations and
    // positions; definitions and terminations are rare.
    Triplet triplet()
    {
        const unsigned pick = below(100);
        if (pick < 20)
            return invocation();
        if (pick < 22)
            return Triplet { static_cast<std::uint8_t>(40 + below(24)), static_cast<std::uint8_t>(0x15 + below(3)),
                             static_cast<std::uint8_t>(below(128)) };
        if (pick < 32)
            return tri::set_active_position(static_cast<std::uint8_t>(below(25)), static_cast<std::uint8_t>(below(128)));
        if (pick < 37)
            return tri::origin_modifier(static_cast<std::uint8_t>(below(24)), static_cast<std::uint8_t>(below(128)));
        if (pick < 38)
            return tri::terminate();
        if (pick < 45)
            return Triplet { static_cast<std::uint8_t>(40 + below(24)), static_cast<std::uint8_t>(below(2)),
                             static_cast<std::uint8_t>(below(128)) };
        if (pick < 92)
            return Triplet { static_cast<std::uint8_t>(below(40)), static_cast<std::uint8_t>(below(32)),
                             static_cast<std::uint8_t>(below(128)) };
        return Triplet::from_value(below(1U << 18));
    }

    void fill_page(acq::store::StoredPage& page)
    {
        page.packet26 = {};
        page.packet26_present = 0;
        for (std::size_t d = 0; d < 16; ++d) {
            if (!chance(85))
                continue;
            page.packet26_present |= static_cast<std::uint16_t>(1U << d);
            for (auto& slot : page.packet26[d]) {
                if (chance(2))
                    slot.reset();
                else
                    slot = triplet();
            }
            if (d * 13 >= FIRST_LOCAL_DEFINITION && chance(90))
                page.packet26[d][0] = tri::define(type_of(d - 8));
        }
    }

    // An object page: pointer packet 1 naming its objects (now and then
    // damaged or random), data packets 3 to 10 holding object i of type
    // i % 3, and further random packets.
    void fill_object_page(acq::enhancement::EnhancementStore& store, std::uint8_t page_byte)
    {
        const auto entry = store.claim({ 1, page_byte, 0 }, 0, 1, {});
        if (!entry)
            return;
        std::array<std::uint32_t, 13> words {};
        for (std::size_t i = 0; i < 8; ++i) {
            const std::size_t slot = objects::definition::pointer_triplet(i / 2, type_of(i));
            const std::uint32_t position = chance(90) ? static_cast<std::uint32_t>(i * 13) : below(512);
            words[slot] |= i % 2 == 1 ? position << 9 : position;
        }
        std::array<Triplet, 13> pointers {};
        for (std::size_t k = 0; k < 13; ++k)
            pointers[k] = Triplet::from_value(words[k]);
        store.store_packet(*entry, 0, object_packet(chance(95) ? 1 : static_cast<std::uint8_t>(below(16)), pointers), 1, {});
        for (std::size_t index = 1; index < acq::enhancement::ENTRY_PACKETS; ++index) {
            if (!chance(index >= 2 && index < 10 ? 90 : 30))
                continue;
            std::array<Triplet, 13> triplets {};
            for (auto& t : triplets)
                t = triplet();
            if (index >= 2 && index < 10 && chance(90))
                triplets[0] = tri::define(type_of(index - 2));
            auto bytes = object_packet(static_cast<std::uint8_t>(below(8) * 2), triplets);
            if (chance(5))
                bytes[below(40)] ^= static_cast<std::uint8_t>(1 + below(255));
            store.store_packet(*entry, index, bytes, 1, {});
        }
    }

    objects::links::ObjectLinks links()
    {
        objects::links::ObjectLinks l;
        l.gpop = objects::links::ObjectPage { 1, 0xF0 };
        l.pop = objects::links::ObjectPage { 1, 0xF1 };
        for (auto& d : l.default_objects) {
            if (!chance(60))
                continue;
            const bool global = chance(50);
            d = objects::links::DefaultObject { .reference = ObjectPageBuilder::pointer_of(below(8)),
                                                .page = global ? *l.gpop : *l.pop,
                                                .source = static_cast<std::uint8_t>(global ? 3 : 2),
                                                .type = type() };
        }
        return l;
    }
};

} // namespace brimtal_core::testing
