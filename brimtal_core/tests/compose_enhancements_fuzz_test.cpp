// Random pages through the level 2.5 and 3.5 pass: random rows, control
// bits, packets 26, 27/4, 27/5, 28/0 and 28/4, the magazine's packets 29,
// object pages and a random magazine organisation table,
// composed with random options. Nothing may crash or read out of bounds
// (AddressSanitizer in CI), cells keep their fields in range, and the page
// is the same when only the rows the pass keeps were decoded at level 1. The seed
// is printed on failure; BRIMTAL_FUZZ_SEED and BRIMTAL_FUZZ_ITERATIONS
// replay and lengthen a run.

#include "brimtal_core/compose/composed_page.hpp"
#include "brimtal_core/compose/enhancements.hpp"
#include "brimtal_core/compose/level1_page.hpp"

#include "brimtal_core/tests/enhance_random.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace compose_enhancements_fuzz_test {

namespace {

using namespace brimtal_core::testing;
using brimtal_core::acq::store::StoredPage;
using brimtal_core::compose::ComposedPage;
using brimtal_core::compose::CompositionOptions;
using brimtal_core::compose::EnhancementMagazine;
using brimtal_core::compose::PageOverlay;

constexpr std::size_t DEFAULT_ITERATIONS = 2000;

// Fills a magazine organisation table at page 1FE, the magazine of the composed page. If the store
// grants no entry, the iteration simply runs without a table.
void fill_mot(Generator& g, brimtal_core::acq::enhancement::EnhancementStore& store)
{
    const auto entry = store.claim({ 1, 0xFE, 0 }, 0, 1, {});
    if (!entry)
        return;
    // Indexes 0 to 23 stand for packets 1 to 24. About half are left out, so that tables with some
    // of their packets missing are composed too.
    for (std::size_t index = 0; index < 24; ++index) {
        if (!g.chance(50))
            continue;
        std::array<std::uint8_t, brimtal_core::acq::enhancement::PACKET_BYTES> bytes {};
        // Most bytes are valid Hamming 8/4 code words of a random 4-bit value. The remaining few
        // are arbitrary bytes, which may not decode, so the error paths run as well.
        for (auto& b : bytes)
            b = g.chance(97) ? brimtal_core::ecc::hamming84_encode(static_cast<std::uint8_t>(g.below(16)))
                             : static_cast<std::uint8_t>(g.below(256));
        store.store_packet(*entry, index, bytes, 1, {});
    }
}

// Draws 18-bit triplets and passes them through presentation_fields, so the result is something a
// received packet could decode to and not an arbitrary struct. About one triplet in twenty keeps
// its default value.
brimtal_core::packet::page_data::PresentationFields random_presentation(Generator& g)
{
    brimtal_core::packet::triplets::PacketTriplets triplets {};
    for (auto& t : triplets)
        if (g.chance(95))
            t = Triplet::from_value(g.below(1U << 18));
    return brimtal_core::packet::page_data::presentation_fields(triplets);
}

// Packets 27/4 and 27/5 with links mostly to the object pages 1F0 and 1F1.
void random_composition_links(Generator& g, StoredPage& page)
{
    // A set that is skipped stays as the fresh StoredPage left it. Inside a chosen set, skipped
    // links stay value-initialised, so sets with gaps occur.
    for (auto& set : page.composition_links) {
        if (!g.chance(50))
            continue;
        brimtal_core::acq::store::CompositionLinkSet links {};
        for (auto& link : links) {
            if (!g.chance(60))
                continue;
            // Magazine 1 and page F0 or F1 are each favoured in 80 of 100 draws, so at least 64 in
            // 100 links (0.8 times 0.8) name one of the two object pages that the test fills. The
            // others may point at pages that are not in the store.
            link = brimtal_core::packet::CompositionLink {
                .function = static_cast<std::uint8_t>(g.below(4)),
                .validity = static_cast<std::uint8_t>(g.below(4)),
                .magazine = static_cast<std::uint8_t>(g.chance(80) ? 1 : 1 + g.below(8)),
                .page = static_cast<std::uint8_t>(g.chance(80) ? 0xF0 + g.below(2) : g.below(256)),
                .marker = g.chance(80),
                .second_marker = g.chance(10),
                .subpages = static_cast<std::uint16_t>(g.below(1U << 16)),
            };
        }
        set = links;
    }
}

TEST(EnhancementsFuzz, RandomPagesCompose)
{
    const unsigned seed = fuzz_seed();
    // One generator runs through all iterations. To replay a failure at iteration i, use the same
    // seed and at least i + 1 iterations.
    Generator g { std::mt19937(seed) };
    const std::size_t count = fuzz_iterations(DEFAULT_ITERATIONS);
    auto stored = std::make_unique<StoredPage>();
    auto page = std::make_unique<ComposedPage>();
    auto kept_rows_only = std::make_unique<ComposedPage>();
    // The stored page and the store start afresh in each iteration, but both composed pages are
    // reused, so level1_page has to cope with the contents of the previous page.
    for (std::size_t i = 0; i < count; ++i) {
        *stored = StoredPage {};
        stored->magazine = 1;
        // Page byte FE makes the page itself an organisation table, whose rows the enhancement
        // pass blanks. It is drawn on purpose because the other range ends at 9F.
        stored->page_byte = static_cast<std::uint8_t>(g.chance(5) ? 0xFE : g.below(0xA0));
        stored->state = brimtal_core::acq::store::PageState::Complete;
        // Bit n is control bit Cn. The mask clears bits 0 to 6, so C7 to C14 are random while the
        // newsflash and subtitle bits, 5 and 6, stay 0.
        stored->control_bits = static_cast<std::uint16_t>(g.below(1U << 15) & ~0x7FU);
        for (std::size_t r = 0; r < 25; ++r) {
            // About 30 in 100 bytes are control codes below 0x20, far more than uniform bytes
            // would give. The others run from 0x20 to 0xFF and so include bytes with the top bit
            // set.
            for (auto& b : stored->rows[r])
                b = static_cast<std::uint8_t>(g.chance(30) ? g.below(0x20) : 0x20 + g.below(0xE0));
            // Two 32-bit draws make 64 bits, cut down to the 40 that stand for the columns.
            stored->correct_parity_masks[r] = (std::uint64_t { g.random() } << 32 | g.random()) & ((1ULL << 40) - 1);
            stored->ever_correct_masks[r] = stored->correct_parity_masks[r];
        }
        // Bytes and masks were filled for rows 0 to 24 whatever these bits say, so some rows hold
        // data and yet count as absent.
        stored->rows_present = g.random() & ((1U << 26) - 1);
        g.fill_page(*stored);
        random_composition_links(g, *stored);
        for (auto& enhancement : stored->page_enhancement)
            if (g.chance(40))
                enhancement = brimtal_core::packet::page_data::PageEnhancement { random_presentation(g), {} };

        Store store;
        g.fill_object_page(store.store, 0xF0);
        g.fill_object_page(store.store, 0xF1);
        fill_mot(g, store.store);

        CompositionOptions options { .level = g.below(2) == 0 ? brimtal_core::PresentationLevel::LEVEL_2_5 : brimtal_core::PresentationLevel::LEVEL_3_5,
                                     .row24_rule = static_cast<brimtal_core::render::Row24Rule>(g.below(3)),
                                     .strict_start_box = g.chance(50) };
        PageOverlay overlay {};
        overlay.row24_supplied = g.chance(20);
        brimtal_core::level1::PagePackets packets {};
        packets.link_control = g.chance(50);
        EnhancementMagazine magazine {};
        for (auto& fields : magazine.presentation)
            if (g.chance(40))
                fields = random_presentation(g);

        brimtal_core::compose::level1_page(*page, stored.get(), packets, magazine.designations, options, overlay);
        brimtal_core::compose::apply_enhancements(*page, *stored, packets, magazine, store.store, options, overlay);

        // Colours index the 32 entries of the colour map, and the low two attribute bits may hold
        // 0, 1 or 2 but not 3. Panel cells are not range-checked here; they take part in the
        // comparison of whole pages below.
        for (std::size_t r = 0; r < 25; ++r) {
            for (const auto& cell : page->cells[r]) {
                ASSERT_LT(cell.foreground, 32) << "seed " << seed << " iteration " << i;
                ASSERT_LT(cell.background, 32) << "seed " << seed << " iteration " << i;
                ASSERT_LE(static_cast<unsigned>(cell.height_part), 2U) << "seed " << seed << " iteration " << i;
                ASSERT_NE(cell.attributes & 3, 3) << "seed " << seed << " iteration " << i;
            }
        }
        ASSERT_LT(page->screen_colour, 32) << "seed " << seed;

        // Composes the same inputs again, decoding at level 1 only the rows that level1_rows_kept
        // names. If that function left out a row that the enhancement pass still needs, the two
        // pages would differ. It must be given the same packets, options and overlay as the
        // composition.
        brimtal_core::compose::level1_page(*kept_rows_only, stored.get(), packets, magazine.designations, options,
                                           overlay,
                                           brimtal_core::compose::level1_rows_kept(*stored, packets, options, overlay));
        brimtal_core::compose::apply_enhancements(*kept_rows_only, *stored, packets, magazine, store.store, options,
                                                  overlay);
        ASSERT_EQ(*kept_rows_only, *page) << "seed " << seed << " iteration " << i;
    }
}

} // namespace

} // namespace compose_enhancements_fuzz_test
