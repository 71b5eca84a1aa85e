// A decoder built with the decoder process's store sizes and settings, the
// packets to feed it, and its events as short texts for comparisons.
#pragma once

#include "brimtal_core/ecc.hpp"
#include "brimtal_core/acq/decoder.hpp"
#include "brimtal_core/packet/encode.hpp"
#include "brimtal_core/packet/header.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal_core::testing {

// Default sizes for Channel below. A test that needs a full store passes smaller numbers to reach
// eviction after a few packets.
inline constexpr std::size_t ENGINE_SLOTS = 256;
inline constexpr std::size_t ENGINE_ENTRIES = 158;
inline constexpr std::size_t ENGINE_RECORDS = 1392;

using brimtal_core::ecc::with_odd_parity;

// `text` padded with spaces to `N` bytes, each with odd parity.
template<std::size_t N>
std::array<std::uint8_t, N> parity_text(std::string_view text)
{
    // Text longer than N is cut without notice. The parity bit is bit 7: 'A' (0x41, two bits set)
    // becomes 0xC1, while a space (0x20, one bit set) is odd already and stays 0x20.
    std::array<std::uint8_t, N> bytes {};
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = with_odd_parity(i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ');
    return bytes;
}

// Builds a page header. The page is a byte of two hex digits, so magazine 1 with page 0x1A is page
// 11A. With no control bits the header neither erases the page nor selects serial mode.
inline packet::Packet header(std::uint8_t magazine, std::uint8_t page, std::uint16_t subcode = 0,
                             std::uint16_t control_bits = 0, std::string_view text = "HEADER")
{
    const auto bytes = parity_text<packet::HEADER_TEXT_BYTES>(text);
    return packet::header::encode::header(magazine, page, subcode, control_bits, bytes);
}

// Text rows only. Packets whose bytes are not plain odd-parity text are built by the tests with
// the encoders directly, because the padding here would spoil them.
inline packet::Packet row(std::uint8_t magazine, std::uint8_t number, std::string_view text)
{
    const auto bytes = parity_text<packet::ROW_BYTES>(text);
    return packet::encode::row(magazine, number, bytes);
}

// The arguments must match the format by hand: they go straight on to a C variadic call, so a
// std::string or string_view among them cannot be printed with %s.
inline std::string printed(const char* format, auto... values)
{
    char buffer[160];
    // Output longer than 159 characters is cut and still ends in a zero, so the conversion to a
    // string stays within the buffer.
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// Magazine 4, page 0x56 and sub-code 3 give "456/0003" after the kind.
inline std::string page_text(std::string_view kind, unsigned magazine, unsigned page, unsigned subcode)
{
    // A string_view need not end in a zero, so its length is passed as the precision of %.*s,
    // which has to be an int.
    return printed("%.*s %u%02X/%04X", static_cast<int>(kind.size()), kind.data(), magazine, page, subcode);
}

// "PageStarted 100/0000", "PageUpdated 100/0000 row 3", "Discarded 2" ...
inline std::string describe(const acq::Event& event)
{
    using namespace acq;
    // One overload for each kind of event. std::visit needs a match for each alternative of the
    // variant, so a new kind of event does not compile until it has a text here.
    struct Describe {
        std::string operator()(const MagazineTrace& t)
        {
            return printed("MagazineTrace %u %.*s", t.magazine, static_cast<int>(t.event.size()), t.event.data());
        }
        std::string operator()(const PageTrace& t)
        {
            return page_text("PageTrace", t.magazine, t.page_byte, t.subcode) + " "
                + std::string(t.previous) + " -> " + std::string(t.next) + " (" + std::string(t.event) + ", "
                + std::string(t.action) + ")";
        }
        std::string operator()(const HeaderSeen& e) { return printed("HeaderSeen %u%02X", e.magazine, e.page_byte); }
        std::string operator()(const PageStarted& e) { return page_text("PageStarted", e.page.magazine, e.page.page_byte, e.page.subcode); }
        std::string operator()(const PageUpdated& e)
        {
            return page_text("PageUpdated", e.page.magazine, e.page.page_byte, e.page.subcode) + printed(" row %u", e.row);
        }
        std::string operator()(const PageCompleted& e) { return page_text("PageCompleted", e.page.magazine, e.page.page_byte, e.page.subcode); }
        std::string operator()(const PageErased& e) { return page_text("PageErased", e.page.magazine, e.page.page_byte, e.page.subcode); }
        std::string operator()(const UpdateIndicator& e) { return page_text("UpdateIndicator", e.page.magazine, e.page.page_byte, e.page.subcode); }
        std::string operator()(const PageStale& e) { return page_text("PageStale", e.page.magazine, e.page.page_byte, e.page.subcode); }
        std::string operator()(const BroadcastData& e) { return printed("BroadcastData %04X", e.data.network_id); }
        std::string operator()(const MagazineDataChanged& e) { return printed("MagazineDataChanged %u", e.magazine); }
        std::string operator()(const EnhancementPageChanged& e)
        {
            // The sub-code is one hex digit, unlike the four digits of a page, because enhancement
            // pages are told apart by that nibble alone: "2A0/1".
            return printed("EnhancementPageChanged %u%02X/%X", e.magazine, e.page_byte, e.subcode_nibble);
        }
        std::string operator()(const PacketDiscarded& e)
        {
            // Indexed by the numeric value of the reason, so the names must stand in the order of
            // the enumerators, and a fifth reason needs a fifth name.
            constexpr std::array<const char*, 4> reasons {"Address", "Designation", "RowWithoutHeader", "OtherMagazine"};
            return std::string("PacketDiscarded ") + reasons[static_cast<std::size_t>(e.reason)];
        }
    };
    return std::visit(Describe {}, event);
}

// The decoder of one channel as the decoder process builds it, over its own
// storage, recording every event.
struct Channel {
    // The defaults give the decoder process's set-up. The decoder comes last in the initialiser
    // list because it is built over the three vectors, which must have their full size by then.
    explicit Channel(const acq::Settings& settings = {}, std::size_t slots = ENGINE_SLOTS,
                     std::size_t entries = ENGINE_ENTRIES, std::size_t records = ENGINE_RECORDS)
        : slot_storage(slots)
        , entry_storage(entries)
        , record_storage(records)
        , decoder(acq::Decoder::with_enhancement_store(
              slot_storage, acq::enhancement::EnhancementStore(entry_storage, record_storage), settings))
    {
    }

    // Events are appended in the order the decoder raises them, and the tests compare that order
    // too.
    void push(const packet::Packet& p, std::uint64_t time_us)
    {
        decoder.push(p, {}, time_us, [this](const acq::Event& e) { events.push_back(e); });
    }

    // Lets time pass without a packet, which is how the tests reach time-outs and stale pages.
    void tick(std::uint64_t time_us)
    {
        decoder.tick(time_us, [this](const acq::Event& e) { events.push_back(e); });
    }

    // The events since the last call, as texts, without HeaderSeen.
    std::vector<std::string> take_events()
    {
        // HeaderSeen is left out to keep the expected lists short; a test that wants it can look
        // in `events` before calling this.
        std::vector<std::string> texts;
        for (const auto& e : events)
            if (!std::holds_alternative<acq::HeaderSeen>(e)) texts.push_back(describe(e));
        // Clears the skipped HeaderSeen events as well, so the next call starts from nothing.
        // Tests also call this just to drop the events of their set-up.
        events.clear();
        return texts;
    }

    // Members are built in the order declared and destroyed in reverse, so the storage must stay
    // above the decoder. None of the three vectors may grow once the decoder exists.
    std::vector<acq::store::StoredPage> slot_storage;
    std::vector<acq::enhancement::EnhancementEntry> entry_storage;
    std::vector<acq::enhancement::EnhancementPacket> record_storage;
    acq::Decoder decoder;
    std::vector<acq::Event> events;
};

// Stores `text` (with odd parity) in `row`, every column received correctly.
inline void store_row(acq::store::StoredPage& page, std::size_t row, std::string_view text)
{
    // Bit c stands for column c, so forty columns give 0xFF'FFFF'FFFF. The constant is 64 bits
    // wide, as a shift by 40 would not fit in 32.
    constexpr std::uint64_t ALL_COLUMNS = (1ULL << 40) - 1;
    for (std::size_t c = 0; c < 40; ++c)
        page.rows[row][c] = ecc::with_odd_parity(c < text.size() ? static_cast<std::uint8_t>(text[c]) : ' ');
    // Both masks are set: the bytes now held are good, and a good byte has been received in each
    // column.
    page.correct_parity_masks[row] = ALL_COLUMNS;
    page.ever_correct_masks[row] = ALL_COLUMNS;
    page.rows_present |= 1U << row;
}

// Row `r`'s 40 bytes of a stored page as text, parity bits stripped.
inline std::string row_text(const acq::store::StoredPage& page, std::size_t r)
{
    // The result is 40 characters long whatever was sent, so expected texts have to be padded to
    // the same length.
    std::string text;
    for (std::uint8_t b : page.rows[r])
        text.push_back(static_cast<char>(b & 0x7F));
    return text;
}

} // namespace brimtal_core::testing
