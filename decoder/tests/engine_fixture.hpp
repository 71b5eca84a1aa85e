// An engine fed with packets the way the decoder process feeds it: a packet
// clock that follows the packets' own times or steps 64 microseconds, and a
// last tick 200,000 microseconds on that closes what is still open.
#pragma once

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/acq/event.hpp"
#include "brimtal_core/packet.hpp"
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
#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>

namespace decoder::testing {

inline constexpr std::uint64_t PACKET_STEP_US = 64;
inline constexpr std::uint64_t FINISH_STEP_US = 200'000;

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct Feeder {
    engine::Engine& engine;
    std::uint64_t clock_us = 0;

    void push(const brimtal_core::packet::Packet& packet, const brimtal_core::packet::PacketMeta& meta = {})
    {
        clock_us = meta.time_us && *meta.time_us >= clock_us ? *meta.time_us : saturating_add(clock_us, PACKET_STEP_US);
        engine.acquisition.push(packet, meta, clock_us, [](const brimtal_core::acq::Event&) {});
    }

    void finish()
    {
        clock_us = saturating_add(clock_us, FINISH_STEP_US);
        engine.acquisition.tick(clock_us, [](const brimtal_core::acq::Event&) {});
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

// Every page of a page file, encoded into packets and acquired as the
// decoder takes a whole file: a packet every 64 µs, then a tick 200 ms on.
inline void acquire_page_file(brimtal_core::acq::Decoder& decoder, std::span<const std::uint8_t> bytes)
{
    const auto ignore = [](const brimtal_core::acq::Event&) {};
    std::uint64_t clock_us = 0;
    const auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* page = std::get_if<brimtal_formats::item::Item::Page>(&item.value);
        if (page == nullptr)
            return;
        brimtal_formats::encode::page::encode_page(*page->page, [&](const brimtal_core::packet::Packet& packet) {
            clock_us += 64;
            decoder.push(packet, {}, clock_us, ignore);
        });
    };
    brimtal_formats::tti::TtiReader reader;
    reader.feed(bytes, sink);
    reader.finish(sink);
    decoder.tick(clock_us + 200'000, ignore);
}

// The same for the page file at `path`.
inline void acquire_page_file(brimtal_core::acq::Decoder& decoder, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    acquire_page_file(decoder, std::span<const std::uint8_t>(bytes));
}

} // namespace decoder::testing
