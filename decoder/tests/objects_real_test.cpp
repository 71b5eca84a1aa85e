// The objects that the demonstration pages invoke, found and measured over
// the stores that acquisition fills from their page files.
#include "brimtal_core/objects/definition.hpp"
#include "brimtal_core/objects/links.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "decoder/engine.hpp"
#include "engine_fixture.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace definition = brimtal_core::objects::definition;
namespace fn = brimtal_core::packet::triplets::function;
using brimtal_core::objects::body::Body;
using brimtal_core::objects::body::FetchStatus;
using brimtal_core::packet::triplets::object_source::LOCAL;

const std::string TTI_DIR = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/qteletextmaker-examples/";

void acquire(decoder::engine::Engine& engine, const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    decoder::testing::Feeder feeder {engine};
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value);
        if (!page) return;
        brimtal_formats::encode::page::encode_page(*page->page,
                                                   [&](const brimtal_core::packet::Packet& p) { feeder.push(p); });
    };
    brimtal_formats::tti::TtiReader reader;
    reader.feed(bytes, sink);
    reader.finish(sink);
    feeder.finish();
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
            const auto links = brimtal_core::objects::links::links(slot, engine.acquisition.enhancements, 3);
            EXPECT_EQ(links.effective_level, 3);  // no magazine organisation table
            for (std::uint16_t p = 0; p < brimtal_core::objects::body::LOCAL_POSITIONS; ++p) {
                const auto fetched = Body::local().fetch(slot, p);
                if (fetched.status != FetchStatus::Found) continue;
                const auto function = fetched.triplet.function();
                const auto* invocation = std::get_if<fn::ObjectInvocation>(&function);
                if (!invocation || invocation->source != LOCAL) continue;
                ++invocations;
                SCOPED_TRACE(entry.path().filename().string() + " position " + std::to_string(p));
                const auto found = definition::find_local(slot, invocation->object_type, invocation->pointer, 3);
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

} // namespace
