// The start page as the decoder shows it: its text goes through the page-file
// reader without a notice, is encoded and acquired as a decoder takes a whole
// page file, and renders to the committed pictures. A page that renders
// differently is written beside the test program as a PPM picture for a
// person to look at (BRIMTAL_GOLDEN_PICTURES=1 writes every page).

#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "core/start_page.hpp"
#include "decoder/engine.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>

namespace start_page_golden_test {

namespace {

using brimtal::bookmarks::Listed;

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

// The notices and page issues the reader gives for the text.
std::vector<std::string> reader_notices(std::string_view text)
{
    std::vector<std::string> notices;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        if (const auto* notice = std::get_if<brimtal_formats::item::Item::Notice>(&item.value))
            notices.push_back(fmt::format(
                "{} on line {}", brimtal_formats::item::notice_name(notice->code), notice->line.value_or(0)));
    };
    brimtal_formats::tti::TtiReader reader;
    reader.feed(bytes_of(text), sink);
    reader.finish(sink);
    return notices;
}

decoder::engine::Engine engine_of(std::string_view text)
{
    auto engine = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    const auto ignore = [](const brimtal_core::acq::Event&) {};
    brimtal_core::acq::packet_clock::PacketClock clock;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value);
        if (page == nullptr) return;
        brimtal_formats::encode::page::encode_page(
            *page->page, [&](const brimtal_core::packet::Packet& packet) {
                brimtal_core::acq::packet_clock::push(engine.acquisition, clock, packet, {}, ignore);
            });
    };
    brimtal_formats::tti::TtiReader reader;
    reader.feed(bytes_of(text), sink);
    reader.finish(sink);
    brimtal_core::acq::packet_clock::finish(engine.acquisition, clock, ignore);
    return engine;
}

std::uint64_t hash_of(const decoder::engine::render::Rendered& rendered)
{
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    const auto mix = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    };
    for (std::uint8_t index : rendered.raster)
        mix(index);
    for (const auto& rgb : rendered.palette) {
        mix(rgb.red);
        mix(rgb.green);
        mix(rgb.blue);
    }
    return hash;
}

void write_ppm(const std::string& path, const decoder::engine::render::Rendered& rendered)
{
    constexpr std::size_t WIDTH = 480;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << WIDTH << " " << rendered.raster.size() / WIDTH << "\n255\n";
    for (std::uint8_t index : rendered.raster) {
        const auto& rgb = rendered.palette[index];
        out.put(static_cast<char>(rgb.red))
            .put(static_cast<char>(rgb.green))
            .put(static_cast<char>(rgb.blue));
    }
}

struct Golden {
    std::uint16_t page;
    std::uint64_t hash; // FNV-1a of the raster, then the palette's bytes
};

// Looked at: page 100 with its cyan header, yellow double-height title,
// white help, green "Bookmarks", a green folder and the yellow page numbers
// with white names (one cut with "." and one with "?"); page 203 with its
// title, "Opening", the name and the cyan address without "https://".
constexpr Golden GOLDEN[] = {
    { 0x100, 0x1347696CF9A9CF0E },
    { 0x203, 0x156CDD120BAAE4BA },
};

TEST(StartPageGolden, ReadsWithoutNoticeAndRenders)
{
    const std::vector<Listed> rows {
        { Listed::Folder { "News" } },
        { Listed::Bookmark { "Ceefax", "https://ceefax.example/" } },
        { Listed::Bookmark { "A name that is longer than its row allows", "http://long.example/" } },
        { Listed::Bookmark { "Wetter für München #1", "https://wetter.example/m%C3%BCnchen#101" } },
        { Listed::Folder { "Empty" } },
    };
    const std::string text = brimtal::start_page::pages(rows);
    EXPECT_EQ(reader_notices(text), std::vector<std::string> {});
    EXPECT_EQ(reader_notices(brimtal::start_page::pages({})), std::vector<std::string> {});

    auto engine = engine_of(text);
    const bool write_every_page = std::getenv("BRIMTAL_GOLDEN_PICTURES") != nullptr;
    for (const Golden& golden : GOLDEN) {
        auto rendered = engine.render_over(golden.page, 0, std::nullopt, {});
        ASSERT_TRUE(rendered) << fmt::format("P{:03X} gives no picture", golden.page);
        const std::uint64_t hash = hash_of(*rendered);
        if (hash == golden.hash && !write_every_page) continue;
        const std::string path
            = fmt::format("{}/start-page-P{:03X}.ppm", BRIMTAL_TEST_BINARY_DIR, golden.page);
        write_ppm(path, *rendered);
        EXPECT_EQ(hash, golden.hash) << fmt::format(
            "P{:03X} renders differently (0x{:016X}): see {}", golden.page, hash, path);
    }
}

} // namespace

} // namespace start_page_golden_test
