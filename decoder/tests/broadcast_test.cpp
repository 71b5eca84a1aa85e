// Pages of real broadcasts, from transport-stream recordings through the
// reader, acquisition and composition, read back as text: the words and the
// national characters must be those the broadcaster sent. Set
// BRIMTAL_GOLDEN_PNG=1 to also write each page as a PNG beside the test
// program.

#include "decoder/engine.hpp"
#include "decoder/engine/render/compose.hpp"
#include "decoder/engine/render/draw.hpp"

#include "brimtal_formats/transport/reader.hpp"
#include "engine_fixture.hpp"
#include "page_text.hpp"
#include "png_writer.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace broadcast_test {

namespace {

using decoder::engine::Engine;
namespace render = decoder::engine::render;

using decoder::testing::row_text;

Engine engine_from_transport_stream(const std::string& name, brimtal_formats::transport::reader::TsOptions options)
{
    Engine engine = Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    decoder::testing::Feeder feeder {engine};
    brimtal_formats::transport::reader::TsReader reader(options);
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        if (const auto* packet = std::get_if<brimtal_formats::item::Item::Packet>(&item.value))
            feeder.push(packet->packet, packet->meta);
    };
    std::ifstream in(fmt::format("{}/ts/{}", BRIMTAL_TESTDATA_DIR, name), std::ios::binary);
    const std::vector<std::uint8_t> bytes {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty()) << name;
    reader.feed(bytes, sink);
    reader.finish(sink);
    feeder.finish();
    return engine;
}

std::vector<std::string> page_text(const Engine& engine, std::uint16_t page)
{
    const auto* stored = render::stored_page(engine, page, std::nullopt);
    if (stored == nullptr)
        return {};
    const auto composed = render::compose_page(engine, page, *stored, false, brimtal_core::render::ViewMode::NORMAL);
    std::vector<std::string> rows;
    for (std::size_t row = 0; row < render::PAGE_ROWS; ++row)
        rows.push_back(row_text(composed, row));
    return rows;
}

bool holds(const std::vector<std::string>& rows, std::string_view words)
{
    return std::ranges::any_of(rows, [&](const std::string& row) { return row.find(words) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& rows)
{
    std::string all;
    for (const auto& row : rows)
        all += row + "\n";
    return all;
}

// With BRIMTAL_GOLDEN_PNG set, the page as rendered, for a person to look at.
void write_picture(Engine& engine, std::string_view name, std::uint16_t page)
{
    if (std::getenv("BRIMTAL_GOLDEN_PNG") == nullptr)
        return;
    auto rendered = engine.render_over(page, 0, std::nullopt, {});
    ASSERT_TRUE(rendered);
    const std::string path = fmt::format("{}/broadcast-{}-P{:03X}.png", BRIMTAL_TEST_BINARY_DIR, name, page);
    EXPECT_EQ(decoder::testing::write_png(path, rendered->raster, render::RASTER_WIDTH, render::RASTER_LINES,
                                          rendered->palette),
              "");
}

// The French capture's index page, with the French national option's
// accented capitals and small letters.
TEST(BroadcastPages, FrenchCapturePage100)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test012-arte-fr.ts");
    Engine engine = engine_from_transport_stream("tsduck-test012-arte-fr.ts", {});
    const auto rows = page_text(engine, 0x100);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_TRUE(rows[0].starts_with("P100    100 ARTE-TNT")) << rows[0];
    for (std::string_view words : {"20.50 DOUZE HOMMES EN COLÈRE (HD)", "22.25 LE SAUT PÉRILLEUX  (HD)",
                                   "hommes en colère\" (Sidney Lumet) 431", "480 BIENTÔT SUR ARTE",
                                   "- Un documentaire édifiant ..... 483", "Tibet : les enjeux d'un conflit"})
        EXPECT_TRUE(holds(rows, words)) << words << "\n" << joined(rows);
    write_picture(engine, "arte-fr", 0x100);
}

// The Italian multiplex's football page (the service chosen by default), with
// the Italian national option's ì.
TEST(BroadcastPages, ItalianMultiplexPage204)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts");
    Engine engine = engine_from_transport_stream("tsduck-test108-rai-it.ts", {});
    const auto rows = page_text(engine, 0x204);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_TRUE(rows[0].starts_with("P204    204 TELEVIDEO")) << rows[0];
    for (std::string_view words : {"In coda il clou fra Milan e Juve", "Venerdì 21 gennaio, ore 20.45",
                                   "LAZIO        ATALANTA ore 20.45", "MILAN        JUVENTUS"})
        EXPECT_TRUE(holds(rows, words)) << words << "\n" << joined(rows);
    write_picture(engine, "rai-it", 0x204);
}

} // namespace

} // namespace broadcast_test
