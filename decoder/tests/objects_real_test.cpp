// The objects that the demonstration pages invoke, found and measured over
// the stores that acquisition fills from their page files.
#include "brimtal_core/objects/definition.hpp"
#include "brimtal_core/objects/links.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"
#include "engine_fixture.hpp"
#include "page_text.hpp"
#include "png_writer.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace objects_real_test {

namespace {

namespace definition = brimtal_core::objects::definition;
namespace fn = brimtal_core::packet::triplets::function;
using brimtal_core::objects::body::Body;
using brimtal_core::objects::body::FetchStatus;
using brimtal_core::packet::triplets::object_source::LOCAL;

const std::string TTI_DIR = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/qteletextmaker-examples/";
const std::string TEEFAX_DIR = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/";

void acquire(decoder::engine::Engine& engine, const std::filesystem::path& path)
{
    decoder::testing::acquire_page_file(engine.acquisition, path.native());
}

// Every local object invoked from a page's own enhancement data is defined
// for level 3.5 on the page, ends within it, and writes somewhere.
TEST(ObjectsReal, LocalObjectsOfTheDemonstrationPagesAreFoundAndMeasured)
{
    SKIP_WITHOUT_TESTDATA("tti/qteletextmaker-examples");
    std::size_t invocations = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TTI_DIR)) {
        if (entry.path().extension() != ".tti") continue;
        auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
        acquire(engine, entry.path());
        for (const auto& slot : engine.acquisition.pages.slots()) {
            if (slot.state == brimtal_core::acq::store::PageState::Empty) continue;
            const auto links = brimtal_core::objects::links::links(slot, engine.acquisition.enhancements, brimtal_core::PresentationLevel::LEVEL_3_5);
            EXPECT_EQ(links.effective_level, brimtal_core::PresentationLevel::LEVEL_3_5);  // no magazine organisation table
            for (std::uint16_t p = 0; p < brimtal_core::objects::body::LOCAL_POSITIONS; ++p) {
                const auto fetched = Body::local().fetch(slot, p);
                if (fetched.status != FetchStatus::Found) continue;
                const auto function = fetched.triplet.function();
                const auto* invocation = std::get_if<fn::ObjectInvocation>(&function);
                if (!invocation || invocation->source != LOCAL) continue;
                ++invocations;
                SCOPED_TRACE(entry.path().filename().string() + " position " + std::to_string(p));
                const auto found = definition::find_local(slot, invocation->object_type, invocation->pointer, brimtal_core::PresentationLevel::LEVEL_3_5);
                ASSERT_TRUE(found) << definition::describe(found.error());
                const auto measured = definition::prescan(*found, slot);
                ASSERT_TRUE(measured);
                EXPECT_GT(measured->end, found->first);
                EXPECT_TRUE(measured->writes);
            }
        }
    }
    EXPECT_GT(invocations, 100u);
}

// The hobby service's object test page P759 invokes, from its own packets
// 26, objects defined on its magazine's GPOP 7E1 and POP 7E2 (named by the
// magazine organisation table 7FE; 7E3 holds DRCS). The page files go through
// the page encoder and acquisition; the rows that the objects write read back
// as the broadcaster's decoder shows them.
TEST(ObjectsReal, PublicObjectsOfTheHobbyServiceObjectTestPageAreDrawn)
{
    SKIP_WITHOUT_TESTDATA("tti/teefax-mirror/P759.tti", "tti/teefax-mirror/P7E1.tti", "tti/teefax-mirror/P7E2.tti",
                          "tti/teefax-mirror/P7E3.tti", "tti/teefax-mirror/P7FE.tti");
    std::vector<std::uint8_t> bytes;
    for (const char* name : {"P759.tti", "P7E1.tti", "P7E2.tti", "P7E3.tti", "P7FE.tti"}) {
        const std::string path = TEEFAX_DIR + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path;
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        bytes.push_back('\n');
    }
    auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::acquire_page_file(engine.acquisition, bytes);

    const auto* stored = decoder::engine::render::stored_page(engine, 0x759, std::nullopt);
    ASSERT_NE(stored, nullptr);
    const auto composed = decoder::engine::render::compose_page(engine, 0x759, *stored, false, brimtal_core::render::ViewMode::NORMAL);
    std::string shown;
    for (std::size_t row = 0; row < decoder::engine::render::PAGE_ROWS; ++row)
        shown += decoder::testing::row_text(composed, row) + "\n";
    std::size_t pop_rows = 0;
    std::size_t gpop_rows = 0;
    for (std::size_t row = 2; row <= 6; ++row) {
        const std::string text = decoder::testing::row_text(composed, row);
        pop_rows += text.find("POP1 OBJECT") != std::string::npos ? 1 : 0;
        gpop_rows += text.find("GPOP OBJECT") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(pop_rows, 4u) << shown;
    EXPECT_EQ(gpop_rows, 1u) << shown;
    EXPECT_NE(decoder::testing::row_text(composed, 1).find("object invoked by local enhancements"), std::string::npos)
        << shown;

    if (std::getenv("BRIMTAL_GOLDEN_PNG") != nullptr) {
        const auto rendered = engine.render_over(0x759, 0, std::nullopt, {});
        ASSERT_TRUE(rendered);
        const std::string path = fmt::format("{}/teefax-P759.png", BRIMTAL_TEST_BINARY_DIR);
        EXPECT_EQ(decoder::testing::write_png(path, rendered->raster, decoder::engine::render::RASTER_WIDTH,
                                              decoder::engine::render::RASTER_LINES, rendered->palette),
                  "");
    }
}

} // namespace

} // namespace objects_real_test
