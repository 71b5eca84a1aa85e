// Test and benchmark support: real pages of a hobby teletext service (the
// decimal pages of magazine 1 of the Teefax mirror in the shared test
// data), rendered by the decoder's page rendering, held in a painter as
// pictures, and listed in a channel as the browser would hold them.
#pragma once

#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "decoder/engine.hpp"
#include "draw_cpu/painter.hpp"
#include "interface_types/channel.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace draw_cpu::testing {

inline const std::string TEEFAX_PAGES = std::string(BRIMTAL_TESTDATA_DIR) + "/tti/teefax-mirror/";

// One page file taken through acquisition as its packets would arrive.
inline void acquire_tti(brimtal_core::acq::Decoder& decoder, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes(
        (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto ignore = [](const brimtal_core::acq::Event&) {};
    brimtal_core::acq::packet_clock::PacketClock clock;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value);
        if (page == nullptr) return;
        brimtal_formats::encode::page::encode_page(
            *page->page, [&](const brimtal_core::packet::Packet& packet) {
                brimtal_core::acq::packet_clock::push(decoder, clock, packet, {}, ignore);
            });
    };
    brimtal_formats::tti::TtiReader reader;
    reader.feed(std::span<const std::uint8_t>(bytes), sink);
    reader.finish(sink);
    brimtal_core::acq::packet_clock::finish(decoder, clock, ignore);
}

struct TeefaxChannel {
    interface_types::channel::Channel channel;
    std::vector<std::uint16_t> pages; // the pages held as pictures, ascending
};

// Up to `limit` decimal pages of magazine 1 (P1xx files, in name order),
// each rendered and stored in the painter under the channel's number; the
// title is the file name's words ("Index" of P100-Index.tti), else
// "Teefax". None when the folder is missing.
inline std::optional<TeefaxChannel> load_teefax(Painter& painter, std::uint32_t number, std::size_t limit)
{
    if (!std::filesystem::is_directory(TEEFAX_PAGES)) return std::nullopt;
    std::vector<std::string> names;
    const std::regex decimal("P1[0-9][0-9](-.*)?\\.tti");
    for (const auto& item : std::filesystem::directory_iterator(TEEFAX_PAGES)) {
        const std::string name = item.path().filename().string();
        if (std::regex_match(name, decimal)) names.push_back(name);
    }
    std::ranges::sort(names);
    if (names.size() > limit) names.resize(limit);

    decoder::engine::Engine engine
        = decoder::engine::Engine::with_store(decoder::engine::DEFAULT_STORE_PAGES);
    for (const std::string& name : names)
        acquire_tti(engine.acquisition, TEEFAX_PAGES + name);

    TeefaxChannel held { interface_types::channel::Channel::empty(), {} };
    held.channel.number = number;
    held.channel.address = "teefax";
    for (const std::string& name : names) {
        const auto page = static_cast<std::uint16_t>(std::stoi(name.substr(1, 3), nullptr, 16));
        auto rendered = engine.render_over(page, 0, std::nullopt, {});
        if (!rendered) continue;
        std::vector<std::uint8_t> palette;
        for (const auto& colour : rendered->palette)
            palette.insert(palette.end(), { colour.red, colour.green, colour.blue });
        if (!painter.set_page({ number, page }, palette, rendered->screen_colour, rendered->raster)) continue;
        const std::size_t dash = name.find('-');
        std::string title
            = dash == std::string::npos ? "Teefax" : name.substr(dash + 1, name.size() - dash - 5);
        std::ranges::replace(title, '_', ' ');
        const auto slot = interface_types::channel::page_index(page);
        if (!slot) continue;
        held.channel.slots[*slot] = interface_types::channel::PageSlot { title, 2 };
        held.pages.push_back(page);
    }
    return held;
}

} // namespace draw_cpu::testing
