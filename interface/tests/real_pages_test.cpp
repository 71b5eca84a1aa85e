// Every page of a real recording, rendered by the decoder's page rendering
// and sent as successive page images in every form the frame encoder makes,
// leaves pictures equal to the rasters through their palettes.
#include "app_fixture.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_formats/t42.hpp"
#include "decoder/engine.hpp"
#include "decoder/tests/engine_fixture.hpp"
#include "draw_cpu/pages.hpp"

#include <fstream>
#include <iterator>
#include <map>

namespace brimtal_interface::testing {
namespace real_pages_test {
namespace {

using interface_core::canvas::PageKey;
using protocol::frame::Rgb;

constexpr const char* RECORDING = "t42/vbit2-qtm-examples-10s-framed43.bin";

// A page as the decoder drew it. Each raster byte is an index into the palette, so the two only
// make sense together.
struct Rendered {
    std::vector<Rgb> palette;
    std::uint8_t screen = 0;
    std::vector<std::uint8_t> raster;
};

// Decodes the whole recording first and renders afterwards, so each page is drawn from what the
// engine holds at the end. The map keeps the pages in ascending order, which fixes the order in
// which the test sends them.
std::map<std::uint16_t, Rendered> rendered_pages()
{
    auto engine = std::make_unique<decoder::engine::Engine>(
        decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES));
    decoder::testing::Feeder feeder { *engine };
    std::ifstream in(brimtal_base::testing::testdata_path(RECORDING), std::ios::binary);
    const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in),
        std::istreambuf_iterator<char>() };
    brimtal_formats::t42::T42Reader reader({ .variant = brimtal_formats::detect::T42Variant::Framed });
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        // Items of other kinds are passed over; only packets reach the engine.
        if (const auto* p = std::get_if<brimtal_formats::item::Item::Packet>(&item.value))
            feeder.push(p->packet, p->meta);
    };
    reader.feed(bytes, sink);
    // The reader is finished before the feeder, since finishing it may still hand over packets
    // that the feeder has to take.
    reader.finish(sink);
    feeder.finish();

    std::map<std::uint16_t, Rendered> pages;
    // Goes through every hexadecimal number, not just those with decimal digits, because the
    // recording has pages such as 2A0. Numbers the engine has no page for are skipped.
    for (std::uint16_t page = 0x100; page <= 0x8FF; ++page) {
        auto r = engine->render_over(page, 0, std::nullopt, {});
        if (!r) continue;
        Rendered out;
        for (const auto& c : r->palette)
            out.palette.push_back({ c.red, c.green, c.blue });
        out.screen = r->screen_colour;
        out.raster = std::move(r->raster);
        pages.emplace(page, std::move(out));
    }
    return pages;
}

// The raw form, which the encoder makes only when the others come out longer.
std::vector<std::uint8_t> raw_frame(const Rendered& r)
{
    // Layout: a count byte, three bytes for each colour, the screen colour, the form byte, then
    // the raster. The count has to fit in one byte.
    std::vector<std::uint8_t> frame { static_cast<std::uint8_t>(r.palette.size()) };
    for (const auto& c : r.palette)
        frame.insert(frame.end(), c.begin(), c.end());
    frame.push_back(r.screen);
    frame.push_back(static_cast<std::uint8_t>(protocol::frame::Form::Raw));
    frame.insert(frame.end(), r.raster.begin(), r.raster.end());
    return frame;
}

class RealPages : public AppFixture { };

TEST_F(RealPages, SuccessiveImagesLeavePicturesEqualToTheRasters)
{
    // Has to come before the rendering, which opens the recording without checking that it is
    // there.
    SKIP_WITHOUT_TESTDATA(RECORDING);
    const auto pages = rendered_pages();
    ASSERT_GE(pages.size(), 15U); // pages 115 to 220 and 2A0 of the demo set
    open_first_window();

    // Checks both sides of a received image: the painted pixels, and the indices kept as the base
    // for later changes. An error in the second would only show in a later picture.
    const auto expect_picture = [&](PageKey key, const Rendered& r) {
        const auto found = app->active->painter.pages.find(key);
        ASSERT_NE(found, app->active->painter.pages.end());
        const auto words = draw_cpu::pages::words_of(found->second.pixels.get());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < r.raster.size(); ++i) {
            const Rgb& c = r.palette[r.raster[i]];
            const std::uint32_t want = (std::uint32_t { c[0] } << 16) | (std::uint32_t { c[1] } << 8) | c[2];
            // The top byte is masked off, as the palette says nothing about it; the colour 255,
            // 128, 0 must give FF8000. Mismatches are counted so that a bad page gives one
            // failure, not one for each pixel.
            differing += (words[i] & 0xFFFFFF) != want;
        }
        EXPECT_EQ(differing, 0U) << std::hex << key.page;
        EXPECT_EQ(app->active->held_frames.at(key).indices, r.raster);
    };

    std::map<protocol::frame::Form, std::size_t> forms;
    // Points into the map of pages, which does not change during the loop, so the pointer stays
    // valid.
    std::optional<std::pair<std::uint32_t, const Rendered*>> previous;
    const PageKey one { 2, 0x100 }; // every page in turn under one key: changes against the last
    std::uint32_t version = 0;
    for (const auto& [number, r] : pages) {
        ++version;
        // Each page under its own key, raw, then again as the encoder chooses.
        const PageKey own { 1, number };
        event(page_image(own, version, raw_frame(r)));
        ASSERT_FALSE(loop->exiting()) << *app->exit_message;
        expect_picture(own, r);
        // With no frame held, the encoder has no base for changes and must send the page whole.
        const auto again = encoded(r.raster, std::nullopt, r.palette, r.screen);
        // Skips the count byte, the palette and the screen colour to reach the form byte: with 8
        // colours it is at 1 + 24 + 1 = 26.
        ++forms[static_cast<protocol::frame::Form>(again[1 + 3 * r.palette.size() + 1])];
        // The added 1000 gives the second image under this key a version different from the raw
        // one.
        event(page_image(own, version + 1000, again));
        expect_picture(own, r);

        std::optional<protocol::frame::Held> held;
        // The first page has no predecessor and goes whole. Later ones may be changes against the
        // page before, even though it is a different page with its own palette.
        if (previous) held = protocol::frame::Held { previous->first, previous->second->raster };
        const auto frame = encoded(r.raster, held, r.palette, r.screen);
        ++forms[static_cast<protocol::frame::Form>(frame[1 + 3 * r.palette.size() + 1])];
        event(page_image(one, version, frame));
        ASSERT_FALSE(loop->exiting()) << *app->exit_message;
        expect_picture(one, r);
        // Set only after the image was sent, so that the next changes name the version the window
        // now holds under this key; another number would end the interface.
        previous = { version, &r };
    }
    forms[protocol::frame::Form::Raw] += pages.size();
    // The encoder chooses the form itself, so without these two checks the pictures could all
    // match while one form was never tried.
    EXPECT_GT(forms[protocol::frame::Form::Runs], 0U);
    EXPECT_GT(forms[protocol::frame::Form::Changes], 0U);
}

} // namespace

} // namespace real_pages_test
} // namespace brimtal_interface::testing
