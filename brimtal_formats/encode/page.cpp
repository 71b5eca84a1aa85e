/*
 * Turns one page of a page file into its packets and hands them to a sink one at a time. The
 * display rows are coded first, because the check word sent with the editorial links covers them
 * and goes out before them. After packets 29 and the header come the editorial links, packets 27
 * and 28, and last the packets 26 and the rows, in an order that differs for data pages. The link
 * row ties two steps together: its bytes take the place of row 24, and its arrow columns are
 * merged into the page's packets 26.
 */
#include "brimtal_formats/encode/page.hpp"

#include "brimtal_core/packet/decode.hpp"
#include "brimtal_core/packet/editorial_links.hpp"
#include "brimtal_core/packet/encode.hpp"
#include "brimtal_core/packet/header.hpp"
#include "brimtal_core/packet/page_data.hpp"
#include "brimtal_formats/encode/checksum.hpp"
#include "brimtal_formats/encode/link_row.hpp"
#include "brimtal_formats/encode/triplets.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace brimtal_formats::encode::page {

namespace {

namespace core = brimtal_core::packet;
using ::brimtal_formats::page::EnhancementPacket;
using ::brimtal_formats::page::LinkColour;
using ::brimtal_formats::page::Packet26;
using ::brimtal_formats::page::Triplet;

// Compared with the page byte alone, so it matches in whichever magazine the page is.
constexpr std::uint8_t MAGAZINE_ORGANISATION_TABLE = 0xFE;
constexpr std::uint8_t LINK_ROW = 24;
constexpr std::uint8_t FIRST_SENT_ROW = 1;
// Must not pass checksum::ROW_SLOTS: row 25 lands in index 24, the last slot.
constexpr std::uint8_t LAST_SENT_ROW = 25;
constexpr std::size_t HEADER_FIRST_COLUMN = 8; // columns 0 to 7 are the page address, not text

// Packets 26 of one page: sixteen designation codes of thirteen triplets.
constexpr std::size_t MAX_MERGED_TRIPLETS = 16 * ::brimtal_formats::page::PACKET_TRIPLETS;
constexpr std::uint8_t ROW_24_ADDRESS = 40;       // row address triplets are 40 (row 24) to 63 (row 23)
constexpr std::uint8_t SET_ACTIVE_POSITION = 0x04;
constexpr std::uint8_t G2_CHARACTER = 0x0F;
constexpr std::uint8_t DOUBLE_ANGLE_QUOTE = 0x3B; // '»' in the Latin G2 set

// Colours 16 to 31 of the default colour map (tables 2 and 3), 0x0RGB.
constexpr std::array<std::uint16_t, core::page_data::COLOUR_ENTRIES> DEFAULT_CLUTS_2_3 {
    0xF05, 0xF70, 0x0F7, 0xFFB, 0x0CA, 0x500, 0x652, 0xC77, // table 2
    0x333, 0xF77, 0x7F7, 0xFF7, 0x77F, 0xF7F, 0x7FF, 0xDDD, // table 3
};

// Editorial link slot of each labelled-link colour; index links use the
// sixth slot, the fifth stays empty.
constexpr std::array<std::size_t, 5> LINK_SLOT_OF_COLOUR {
    0, // red
    1, // green
    2, // yellow
    3, // cyan
    5, // index
};

// All three fields must match; a triplet with these address and mode values but other data is kept
// like an ordinary one.
bool is_termination(const Triplet& t) { return t.address == 0x3F && t.mode == 0x1F && t.data == 0x00; }

// Records of a list sorted by designation code, equal codes in list order.
template <typename Record, std::size_t N>
struct Sorted {
    // Borrowed pointers into the source list, which must outlive this and stay unchanged. Entries
    // from count on are null, so iteration stops at count.
    std::array<const Record*, N> items {};
    std::size_t count = 0;

    auto begin() const { return items.begin(); }
    auto end() const { return items.begin() + static_cast<std::ptrdiff_t>(count); }
};

template <typename Record, std::size_t N, typename Keep>
Sorted<Record, N> sorted_by_designation(const fixed::List<Record, N>& list, Keep keep)
{
    Sorted<Record, N> sorted;
    for (const Record& record : list)
        if (keep(record))
            sorted.items[sorted.count++] = &record;
    // Insertion sort: stable, in place (std::stable_sort may take a heap
    // buffer), and quick for sixteen records.
    for (std::size_t i = 1; i < sorted.count; ++i) {
        const Record* record = sorted.items[i];
        std::size_t j = i;
        // The strict comparison keeps equal codes in list order: with codes 3, 1, 3 the 1 moves to
        // the front and the second 3 stays behind the first.
        for (; j > 0 && sorted.items[j - 1]->designation > record->designation; --j)
            sorted.items[j] = sorted.items[j - 1];
        sorted.items[j] = record;
    }
    return sorted;
}

// The row is captured by value, so the predicate stays valid after this function returns.
auto enhancement_rows(std::uint8_t row)
{
    return [row](const EnhancementPacket& record) { return record.row == row; };
}

// Serves rows 27 and 28. Packets of row 29 do not pass through here; encode_page sends them in
// list order.
void send_enhancement_rows(const TtiPage& page, std::uint8_t row, const PacketSink& sink)
{
    for (const EnhancementPacket* record : sorted_by_designation(page.enhancement_packets, enhancement_rows(row)))
        sink(triplets::raw_packet(page.number.magazine, *record));
}

// The six editorial link slots and the link control flag, when packet 27/0
// is to be sent.
struct EditorialLinks {
    std::array<std::optional<core::PageLink>, core::EDITORIAL_LINKS> slots {};
    bool link_control = false;
};

// Labelled links win outright: once the page has one, fastext is not consulted, even if the
// labelled links are unusable and no packet results.
std::optional<EditorialLinks> editorial_links(const TtiPage& page)
{
    EditorialLinks links;
    if (!page.labelled_links.empty()) {
        if (!page.labelled_links_usable)
            return std::nullopt;
        for (const auto& link : page.labelled_links) {
            // A link to another channel or the web leaves its slot empty. If all links are like
            // that, the packet still goes out with the control flag set.
            if (!link_row::leads_to_own_page(link.target))
                continue;
            bool with_sub_code = link.target.kind == tti::LinkKind::PageWithSubCode;
            // The colour's enumerator value indexes the table, so both must keep the same order;
            // index, value 4, goes to slot 5. A later link of the same colour replaces the earlier
            // one.
            links.slots[LINK_SLOT_OF_COLOUR[static_cast<std::size_t>(link.colour)]] = core::PageLink {
                .magazine = link.target.page.magazine,
                .page = link.target.page.page,
                .subcode = with_sub_code ? link.target.sub_code : core::ANY_SUBCODE,
            };
        }
        links.link_control = true;
        return links;
    }
    if (std::ranges::none_of(page.fastext, [](const auto& link) { return link.has_value(); }))
        return std::nullopt;
    for (std::size_t k = 0; k < core::EDITORIAL_LINKS; ++k)
        if (const auto& link = page.fastext[k])
            links.slots[k] = core::PageLink { .magazine = link->magazine, .page = link->page, .subcode = link->sub_code };
    // Fastext links sit in slot order already, and here the page itself says whether the flag is
    // set.
    links.link_control = page.fastext_row_flag != 0;
    return links;
}

// Packet 28/0 that the page's function, coding or region call for, unless
// the page brings its own.
std::optional<core::Packet> generated_page_enhancement(const TtiPage& page)
{
    // The page's own 28/0 goes out with its other packets 28, so generating one too would send
    // that designation twice.
    bool own = std::ranges::any_of(page.enhancement_packets,
                                   [](const EnhancementPacket& r) { return r.row == 28 && r.designation == 0; });
    if (own)
        return std::nullopt;
    const auto& fc = page.function_coding;
    std::uint8_t magazine = page.number.magazine;
    if (fc && fc->function != 0) {
        triplets::Triplets body {};
        // Function fills bits 0 to 3 and coding starts at bit 4, below the fixed ones from bit 7
        // up. Coding 3 with function 2 gives 0xFFB2. A function above 15 would spill into the
        // coding.
        auto value = static_cast<std::uint32_t>(0xFF80 | (fc->coding << 4) | fc->function);
        auto first = core::triplets::Triplet::from_value(value);
        body[0] = Triplet { first.address, first.mode, first.data };
        return triplets::triplet_packet(magazine, 28, 0, body);
    }
    // From here on the function is 0 or not given, so only a non-zero coding or a region still
    // calls for the packet.
    if (!((fc && fc->coding != 0) || page.region))
        return std::nullopt;
    auto status_bit = [&](unsigned bit) { return static_cast<unsigned>((page.status >> bit) & 1); };
    // The region sits above three status bits whose order is turned round: bit 7 goes to bit 2,
    // bit 8 to bit 1, bit 9 to bit 0. Region 2 with only status bit 7 set gives 0x10 \| 0x04 =
    // 0x14.
    unsigned region_bits = page.region ? static_cast<unsigned>(*page.region) << 3 : 0;
    // Region and coding share the packet with a colour map and display fields, so those are given
    // default values.
    core::page_data::PresentationFields fields {
        .designations = core::page_data::Designations {
            .default_g0_g2 = static_cast<std::uint8_t>(region_bits | status_bit(7) << 2 | status_bit(8) << 1 | status_bit(9)),
            .second_g0 = 0x7F,
        },
        .side_panels = core::page_data::SidePanels {},
        .colour_entries = DEFAULT_CLUTS_2_3,
        .display = core::page_data::DisplayFields {},
    };
    return core::page_data::encode::page_enhancement(magazine, 0, 0, fc ? fc->coding : 0, fields);
}

// The page's packets 26 with the link row's arrows added: one list of
// triplets, without what the page itself placed on row 24.
struct MergedTriplets {
    std::array<Triplet, MAX_MERGED_TRIPLETS> triplets {};
    std::size_t count = 0;
};

// Gives nothing when the kept triplets, the arrows and the termination together exceed 208. Four
// arrows add six triplets, which leaves room for 202 of the page's own.
std::optional<MergedTriplets> merge_with_markers(const TtiPage& page, const link_row::LinkRow& row)
{
    MergedTriplets merged;
    // Both flags live across packets: a row chosen in one packet still holds in the next, and a
    // termination ends the whole list, not just its own packet.
    bool on_row_24 = false;
    bool terminated = false;
    std::size_t total = 0; // triplets kept, counted even past the list's room
    auto keep = [&](const Triplet& t) {
        if (total < merged.triplets.size())
            merged.triplets[total] = t;
        ++total;
    };
    for (const Packet26* record : sorted_by_designation(page.packets_26, [](const Packet26&) { return true; })) {
        for (const Triplet& t : record->triplets) {
            if (is_termination(t)) {
                terminated = true;
                break;
            }
            // Only a row address changes the state; column addresses, below 40, follow the last
            // row set. Of addresses 40, 5, 43, 6 the first two are dropped and the last two kept.
            if (t.address >= ROW_24_ADDRESS)
                on_row_24 = t.address == ROW_24_ADDRESS;
            if (!on_row_24)
                keep(t);
        }
        if (terminated)
            break;
    }
    // The arrows' column addresses count on the active row, so row 24 must be set before them. The
    // termination comes last, since what follows it is not read.
    keep(Triplet { ROW_24_ADDRESS, SET_ACTIVE_POSITION, 0 });
    for (std::size_t i = 0; i < row.marker_count; ++i)
        keep(Triplet { row.marker_columns[i], G2_CHARACTER, DOUBLE_ANGLE_QUOTE });
    keep(triplets::TERMINATION);
    if (total > merged.triplets.size())
        return std::nullopt;
    merged.count = total;
    return merged;
}

// Merging happens only when there are arrows to add; otherwise the page's packets keep their own
// designation codes.
void send_packets_26(const TtiPage& page, const link_row::LinkRow& row, const PacketSink& sink)
{
    std::uint8_t magazine = page.number.magazine;
    if (row.present && row.marker_count > 0) {
        if (auto merged = merge_with_markers(page, row)) {
            // Merging closes up the old packet boundaries, so codes are numbered afresh from 0.
            // The 208-triplet limit keeps the last one at 15 or below.
            std::uint8_t designation = 0;
            for (std::size_t at = 0; at < merged->count; at += ::brimtal_formats::page::PACKET_TRIPLETS) {
                triplets::Triplets body {};
                // Pads the last packet: a merged list of 20 triplets makes one packet of 13 and
                // one of 7 followed by six terminations.
                body.fill(triplets::TERMINATION);
                std::size_t n = std::min(body.size(), merged->count - at);
                std::copy_n(merged->triplets.begin() + static_cast<std::ptrdiff_t>(at), n, body.begin());
                sink(triplets::triplet_packet(magazine, 26, designation++, body));
            }
            return;
        }
    }
    // Also reached when the merged list was too long: the page's own enhancements then go out
    // whole, without the arrow marks.
    for (const Packet26* record : sorted_by_designation(page.packets_26, [](const Packet26&) { return true; }))
        sink(triplets::triplet_packet(magazine, 26, record->designation, record->triplets));
}

} // namespace

// A missing function_coding counts as function 0, leaving the page number to decide.
bool is_data_page(const TtiPage& page)
{
    return page.number.page == MAGAZINE_ORGANISATION_TABLE
        || (page.function_coding && page.function_coding->function != 0);
}

// A given coding overrides the page number: page 0xFE with coding 0 is Text, and is Nibbles only
// by default when no function_coding is given.
rows::RowCoding row_coding(const TtiPage& page)
{
    if (const auto& fc = page.function_coding) {
        switch (fc->coding) {
        case 2: return rows::RowCoding::Triplets;
        case 3: return rows::RowCoding::Nibbles;
        default: return rows::RowCoding::Text;
        }
    }
    return page.number.page == MAGAZINE_ORGANISATION_TABLE ? rows::RowCoding::Nibbles : rows::RowCoding::Text;
}

void encode_page(const TtiPage& page, PacketSink sink)
{
    const std::uint8_t magazine = page.number.magazine;
    const bool data_page = is_data_page(page);
    const rows::RowCoding coding = row_coding(page);
    // A data page gets no generated link row, so its own row 24, if given, stays as it is. Its
    // editorial links are still sent.
    const link_row::LinkRow links_row = data_page ? link_row::LinkRow {} : link_row::link_row(page);

    // Filled once and used for both the check word and the row packets, so the word covers the
    // very bytes that are sent.
    checksum::RowSlots sent {};
    for (std::uint8_t row = FIRST_SENT_ROW; row <= LAST_SENT_ROW; ++row) {
        // The generated link row replaces a row 24 the page brings itself. For other rows, bit n
        // of rows_given stands for row n, which goes to slot n - 1.
        if (row == LINK_ROW && links_row.present)
            sent[row - 1] = rows::row_bytes(coding, links_row.row);
        else if ((page.rows_given >> row) & 1)
            sent[row - 1] = rows::row_bytes(coding, page.rows[row]);
    }

    // Magazine packets.
    for (const EnhancementPacket& record : page.enhancement_packets)
        if (record.row == 29)
            sink(triplets::raw_packet(magazine, record));

    // Header.
    std::array<std::uint8_t, core::HEADER_TEXT_BYTES> header_text {};
    // Header text takes odd parity whatever the row coding. The coded bytes are kept because the
    // check word runs over them too.
    std::ranges::transform(std::span(page.rows[0]).subspan<HEADER_FIRST_COLUMN>(), header_text.begin(),
                           rows::with_odd_parity);
    sink(core::header::encode::header(magazine, page.number.page, page.sub_code, control_bits(page.status),
                                      header_text));

    // Editorial links with the page check word.
    if (auto links = editorial_links(page)) {
        // Needs every slot of sent settled, although the rows themselves go out later.
        std::uint16_t check_word
            = checksum::page_checksum(std::span(header_text).first<checksum::CHECKED_HEADER_BYTES>(), sent);
        sink(core::editorial_links::encode::links(magazine, links->slots, links->link_control, check_word));
    }

    // 4 to 6. Packets 27, page enhancement, packets 28.
    send_enhancement_rows(page, 27, sink);
    // A generated packet has designation 0 and exists only if the page has no such packet, so
    // sending it first keeps packets 28 in designation order.
    if (auto enhancement = generated_page_enhancement(page))
        sink(*enhancement);
    send_enhancement_rows(page, 28, sink);

    // Display rows and level 1.5 enhancements: a data page sends its rows
    // first, any other page its enhancements first.
    auto send_rows = [&] {
        // Empty slots produce no packet here, though the check word counted them as spaces.
        for (std::uint8_t row = FIRST_SENT_ROW; row <= LAST_SENT_ROW; ++row)
            if (sent[row - 1])
                sink(core::encode::row(magazine, row, *sent[row - 1]));
    };
    if (data_page) {
        send_rows();
        for (const Packet26* record : sorted_by_designation(page.packets_26, [](const Packet26&) { return true; }))
            sink(triplets::triplet_packet(magazine, 26, record->designation, record->triplets));
        // Without this return the enhancements and rows would be sent a second time.
        return;
    }
    send_packets_26(page, links_row, sink);
    send_rows();
}

} // namespace brimtal_formats::encode::page
