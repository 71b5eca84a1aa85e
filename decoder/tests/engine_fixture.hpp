// An engine fed with packets the way the decoder process feeds it, on the
// packet clock of acquisition.
#pragma once

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/acq/event.hpp"
#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_core/packet/packet.hpp"
#include "brimtal_core/packet/encode.hpp"
#include "brimtal_core/packet/header.hpp"
#include "brimtal_formats/encode/page.hpp"
#include "brimtal_formats/tti/reader.hpp"
#include "decoder/engine.hpp"

#include <array>
#include <gtest/gtest.h>
#include <vector>
#include <string>
#include <iterator>
#include <fstream>
#include <functional>
#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>

namespace decoder::testing {

struct Feeder {
    engine::Engine& engine;
    brimtal_core::acq::packet_clock::PacketClock clock {};

    void push(const brimtal_core::packet::Packet& packet, const brimtal_core::packet::PacketMeta& meta = {})
    {
        brimtal_core::acq::packet_clock::push(engine.acquisition, clock, packet, meta,
                                              [](const brimtal_core::acq::Event&) {});
    }

    void finish()
    {
        brimtal_core::acq::packet_clock::finish(engine.acquisition, clock, [](const brimtal_core::acq::Event&) {});
    }
};

using brimtal_core::ecc::with_odd_parity;

// `text` padded with spaces to N bytes, each with odd parity.
template<std::size_t N>
std::array<std::uint8_t, N> parity_text(std::string_view text)
{
    std::array<std::uint8_t, N> bytes {};
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = with_odd_parity(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
    return bytes;
}

// The page header of page number 0xMTU (magazine 8 as 0x8TU).
inline brimtal_core::packet::Packet header(std::uint16_t page, std::uint16_t subcode = 0, std::string_view text = "",
                                           std::uint16_t control_bits = 0)
{
    const auto bytes = parity_text<brimtal_core::packet::HEADER_TEXT_BYTES>(text);
    return brimtal_core::packet::header::encode::header(static_cast<std::uint8_t>(page >> 8),
                                                        static_cast<std::uint8_t>(page & 0xFF), subcode, control_bits,
                                                        bytes);
}

inline brimtal_core::packet::Packet row(std::uint16_t page, std::uint8_t number, std::string_view text)
{
    const auto bytes = parity_text<brimtal_core::packet::ROW_BYTES>(text);
    return brimtal_core::packet::encode::row(static_cast<std::uint8_t>(page >> 8), number, bytes);
}

// The number of each page of a page file (0xMPP), told before its packets.
using EachPage = std::function<void(std::uint16_t)>;

// Every page of a page file, encoded into packets and acquired as the
// decoder takes a whole file, on the packet clock.
inline void acquire_page_file(
    brimtal_core::acq::Decoder& decoder, std::span<const std::uint8_t> bytes, const EachPage& each_page = {})
{
    const auto ignore = [](const brimtal_core::acq::Event&) {};
    brimtal_core::acq::packet_clock::PacketClock clock;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value);
        if (page == nullptr)
            return;
        if (each_page)
            each_page(static_cast<std::uint16_t>(page->page->number.magazine << 8 | page->page->number.page));
        brimtal_formats::encode::page::encode_page(*page->page, [&](const brimtal_core::packet::Packet& packet) {
            brimtal_core::acq::packet_clock::push(decoder, clock, packet, {}, ignore);
        });
    };
    brimtal_formats::tti::TtiReader reader;
    reader.feed(bytes, sink);
    reader.finish(sink);
    brimtal_core::acq::packet_clock::finish(decoder, clock, ignore);
}

// The same for the page file at `path`.
inline void acquire_page_file(
    brimtal_core::acq::Decoder& decoder, const std::string& path, const EachPage& each_page = {})
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    acquire_page_file(decoder, std::span<const std::uint8_t>(bytes), each_page);
}

} // namespace decoder::testing
