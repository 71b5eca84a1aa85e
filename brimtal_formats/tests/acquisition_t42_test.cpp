// The road of a recorded stream: the T42 reader's packets, pushed into an
// acquisition decoder with the decoder process's packet clock, fill the
// page and enhancement stores. All three framings of the same recording
// give the same stores.
#include "brimtal_core/acq/packet_clock.hpp"
#include "brimtal_core/tests/acq_fixture.hpp"

#include "brimtal_formats/t42.hpp"
#include "brimtal_base/testing/testdata.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace acquisition_t42_test {

namespace {

using namespace brimtal_core;
using brimtal_core::testing::Channel;
using brimtal_formats::detect::T42Variant;

const std::string T42_DIR = std::string(BRIMTAL_TESTDATA_DIR) + "/t42/";

std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the file in chunks of 1,000 bytes and feeds every packet to the
// channel on the packet clock.
void acquire(Channel& ch, const std::string& file, T42Variant variant)
{
    brimtal_formats::t42::T42Reader reader({.variant = variant});
    brimtal_core::acq::packet_clock::PacketClock clock;
    auto sink = [&](const brimtal_formats::item::Item& item) {
        const auto* p = std::get_if<brimtal_formats::item::Item::Packet>(&item.value);
        if (!p) return;
        ch.push(p->packet, clock.advance(p->meta));
    };
    const auto bytes = read_file(T42_DIR + file);
    for (std::size_t at = 0; at < bytes.size(); at += 1000)
        reader.feed(std::span(bytes).subspan(at, std::min<std::size_t>(1000, bytes.size() - at)), sink);
    reader.finish(sink);
    ch.tick(clock.finish());
}

// The stores' contents in a comparable form: each non-empty slot's
// identity, state and rows, each valid entry's key and packets.
std::set<std::string> contents(const Channel& ch)
{
    std::set<std::string> out;
    for (const auto& slot : ch.decoder.pages.slots()) {
        if (slot.state == acq::store::PageState::Empty) continue;
        std::string s = brimtal_core::testing::printed("page %u%02X/%04X %d ", slot.magazine, slot.page_byte, slot.subcode,
                                         static_cast<int>(slot.state));
        for (const auto& row : slot.rows)
            s.append(row.begin(), row.end());
        out.insert(s);
    }
    const auto pool = ch.decoder.enhancements.pool();
    for (const auto& e : ch.decoder.enhancements.entries()) {
        if (!e.valid) continue;
        std::string s = brimtal_core::testing::printed("entry %u%02X/%X ", e.magazine, e.page_byte, e.subcode_nibble);
        for (std::size_t k = 0; k < acq::enhancement::ENTRY_PACKETS; ++k) {
            if ((e.packets_present >> k & 1) == 0) continue;
            const auto& record = pool[e.packet_records[k]].bytes;
            s.append(record.begin(), record.end());
        }
        out.insert(s);
    }
    return out;
}

TEST(AcquisitionT42, FramingsOfOneRecordingFillTheSameStores)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-framed43.bin", "t42/vbit2-qtm-examples-10s-runin45.bin", "t42/vbit2-qtm-examples-10s-bitreversed.t42");
    auto framed = std::make_unique<Channel>();
    acquire(*framed, "vbit2-qtm-examples-10s-framed43.bin", T42Variant::Framed);
    auto run_in = std::make_unique<Channel>();
    acquire(*run_in, "vbit2-qtm-examples-10s-runin45.bin", T42Variant::RunIn);

    const auto stored = contents(*framed);
    EXPECT_EQ(stored.size(), 22u);  // pages 115 to 220 with their sub-pages
    EXPECT_EQ(contents(*run_in), stored);
    EXPECT_NE(framed->decoder.pages.get(1, 0x51, 0), nullptr);
    EXPECT_NE(framed->decoder.pages.get(1, 0x99, 2), nullptr);
}

TEST(AcquisitionT42, BitReversedRecordingFillsBothStores)
{
    SKIP_WITHOUT_TESTDATA("t42/vbit2-qtm-examples-10s-bitreversed.t42");
    auto ch = std::make_unique<Channel>();
    acquire(*ch, "vbit2-qtm-examples-10s-bitreversed.t42", T42Variant::BitReversed);
    std::size_t pages = 0;
    std::size_t entries = 0;
    for (const auto& s : contents(*ch))
        (s.starts_with("page") ? pages : entries) += 1;
    EXPECT_EQ(pages, 22u);    // 20 decimal pages, 2A0 and 2B0
    EXPECT_EQ(entries, 16u);  // the sub-pages of the DRCS pages 2B1, 2B2, 2B3
    const auto* rio = ch->decoder.pages.get(1, 0x51, acq::store::ANY_SUBCODE);
    ASSERT_NE(rio, nullptr);
    EXPECT_EQ(brimtal_core::testing::row_text(*rio, 2).substr(0, 26), std::string("\x01\x1d\x07\x0e") + "D U R A N   D U R A N ");
}

TEST(AcquisitionT42, BareTemplatePage)
{
    SKIP_WITHOUT_TESTDATA("t42/vhs-teletext-template.t42");
    auto ch = std::make_unique<Channel>();
    acquire(*ch, "vhs-teletext-template.t42", T42Variant::Bare);
    const auto* page = ch->decoder.pages.get(1, 0x00, acq::store::ANY_SUBCODE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->state, acq::store::PageState::Complete);
    EXPECT_EQ(page->rows_present, 0x1FFFFFFu);  // header and rows 1 to 24
}

} // namespace

} // namespace acquisition_t42_test
