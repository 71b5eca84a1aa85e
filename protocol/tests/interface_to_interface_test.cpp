/*
 * Checks the wire format of the messages sent to the interface from three sides: round trips
 * through memory and a pipe, exact bytes, and refusals by both the writer and the reader. Sample
 * builders fill messages up to their limits, and the tests pass them through write_to_interface
 * and read_from_core, mostly by way of shared helpers. A frame is one kind byte, a four-byte
 * big-endian payload length and then the payload. The refusal table starts from valid messages and
 * breaks one rule at a time, so its byte offsets depend on the exact contents of the samples built
 * above it.
 */
#include "protocol/interface/to_interface.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_panel_samples.hpp"
#include "interface_support.hpp"
#include "protocol/wire.hpp"

#include <gtest/gtest.h>

#include <set>

namespace protocol::interface::to_interface {
namespace interface_to_interface_test {
namespace {

using namespace interface_test;
using M = ToInterface;
using H = HyperlinkUpdate;

// Takes six bytes on the wire, a 32-bit channel number and then a 16-bit page, here 0, 0, 0, 3,
// 0x01, 0x50. The offsets used further down count on that size.
constexpr PageKey KEY { 3, 0x150 };

// Builds a channel with three held slots. The canonical bytes and the offsets in the refusal cases
// are worked out from these texts, so changing the length of the address, a magazine name or a
// title means recomputing both.
interface::Channel small_channel()
{
    interface::Channel channel = interface::Channel::empty();
    channel.number = 3;
    channel.address = "file:///x.t42";
    channel.magazines[0] = "News";
    channel.magazines[7] = "Eight";
    // Slots 0 and 799 are the two ends of the table, so a wrong mapping from slot to page number
    // shows at either edge.
    channel.slots[0] = { "First", 1 };
    channel.slots[799] = { "Last", 2 };
    // An empty title with status 1 is still a held slot and must be written. It is page 0x123,
    // because the digits of 100 + 23 become the hexadecimal digits of the page number.
    channel.slots[23] = { "", 1 };
    return channel;
}

// Fills the four lists of a links update to their limits with values on the edge of the page. One
// more entry, or one more column, therefore makes it invalid, which the refusal cases use.
H::Links full_links()
{
    H::Links links { KEY, 9, {}, {}, {}, {} };
    // Column 38 plus length 2 ends exactly at column 40, the width of the page. The kinds cycle
    // through 1, 2 and 3, the accepted values.
    for (std::uint8_t i = 0; i < MAX_LINKS; ++i) links.links.push_back({ i, 38, 2, 3, static_cast<std::uint8_t>(1 + i % 3) });
    // Row 24 and column 39 are the last cell of a page of 25 rows by 40 columns. Width 1 just fits
    // there and width 2 does not.
    links.controls.assign(MAX_CONTROLS, Area { 24, 39, 1, 1 });
    links.pointer_areas.assign(MAX_POINTER_AREAS, Area { 0, 0, 40, 25 });
    links.page_numbers.assign(MAX_PAGE_NUMBERS, 0x899);
    return links;
}

// Makes rows whose values differ but stay in range: colour is 0 to 7 and flags 0 to 3. Row 9, for
// example, gets colour 1, number 9 and flags 1. Differing rows let a round trip notice a swapped
// or repeated row.
std::vector<TabRow> tab_rows(std::size_t count)
{
    std::vector<TabRow> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({ static_cast<std::uint8_t>(i % 8), static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i % 4),
            "Tab " + std::to_string(i), "https://example.org/" + std::to_string(i) });
    return rows;
}

// One message of every kind, and of every hyperlink update.
std::vector<ToInterface> samples()
{
    // The panel kinds come from the shared sample list. The round-trip test is given a number of
    // kinds for the two lists together, so a new kind needs a sample in one of them.
    std::vector<ToInterface> all = panel_samples();
    // Many kinds appear twice, once full and once empty, to cover both ends of their lists and
    // optional fields. An active tab of 200 is valid when there are no rows, whereas with rows it
    // must be below their count. The typing switches 0x2B leave out bits 2 and 4, which on the
    // wire tell whether a cursor and a second page are present.
    std::vector<ToInterface> others {
        M { M::Tabs { 63, tab_rows(64) } },
        M { M::Tabs { 200, {} } },
        M { M::Strip { 0xFF, "Title", "https://example.org", "A notice", CertificateProblem::NoSecureConnection } },
        M { M::Strip { 0, "", "", "", CertificateProblem::None } },
        M { M::Channel { small_channel() } },
        M { M::Channel { interface::Channel::empty() } },
        M { M::AddPage { 3, 0x899, "Arrived" } },
        M { M::Subpages { 3, 0x100, std::vector<SubpageRow>(64, SubpageRow { 0x3F7F, "sub" }) } },
        M { M::PageUpdated { 0xFFFF'FFFF, 0x100 } },
        M { M::PageImage { KEY, 0xFFFF'FFFF, { 1, 2, 3, 4, 5 } } },
        M { M::PageImage { KEY, 1, {} } },
        M { M::Sounding { std::vector<std::uint32_t>(64, 5) } },
        M { M::Sounding {} },
        M { M::Hyperlinks { { full_links() } } },
        M { M::Hyperlinks { { H::Pointing {} } } },
        M { M::Hyperlinks { { H::Pointing { H::Destination { 3, "Page 150" } } } } },
        M { M::Hyperlinks { { H::Prompt {} } } },
        M { M::Hyperlinks { { H::Prompt { H::PromptBody { 12, 2, 1, "Open the web page?" } } } } },
        M { M::Hyperlinks { { H::Show { KEY } } } },
        M { M::Hyperlinks { { H::Aliases { 3, { 0x100, 0x200 } } } } },
        M { M::Hyperlinks { { H::Absent { KEY } } } },
        M { M::Typing { KEY, 0x2B, TypingCursor { 5, 10, 20, 1 }, 77, 0x3F7F, 0x899 } },
        M { M::Typing { KEY, 0, std::nullopt, 0, 0, std::nullopt } },
        M { M::InputTrace { "key a", 3, 0x1'0000'0002 } },
        M { M::RestoreGeometry { { 10, -20, 800, 600, true } } },
        M { M::Controls { 0x150, 64, 63, 0x1F, 0x0E, 0x0001 } },
        M { M::Controls { std::nullopt, 0, std::nullopt, 0, 0, 0 } },
        M { M::WindowNumber { 2 } },
        M { M::OpenWindow { 3, std::nullopt } },
        M { M::OpenWindow { 4, WindowGeometry { 0, 0, 1, 1, false } } },
        M { M::CloseWindow { 5 } },
        M { M::End {} },
    };
    all.insert(all.end(), others.begin(), others.end());
    return all;
}

// The channel's writer and reader, for the checks that run on any sink and source.
const auto write_message
    = [](auto& sink, const ToInterface& message) { return write_to_interface(sink, message); };
const auto read_message = [](auto& source) { return read_from_core(source); };

Bytes written(const ToInterface& message)
{
    return frame_of(message, write_message);
}

// The result has two layers: the outer one holds a ProtocolError on refusal, the inner one an
// optional message. That is why tests dereference it twice to reach the message, and look at the
// error only through the outer layer.
std::expected<std::optional<ToInterface>, ProtocolError> read_bytes(const Bytes& bytes)
{
    return read_from_bytes(bytes, read_message);
}

TEST(ToInterface, EveryKindIsSampledAndRoundTripsThroughMemory)
{
    // Hyperlink updates take six kinds.
    check_round_trips_through_memory(samples(), KINDS.size() + 5, write_message, read_message);
}

TEST(ToInterface, EveryKindRoundTripsThroughAPipe)
{
    check_round_trips_through_a_pipe(samples(), write_message, read_message);
}

// Tries all 256 values of the kind byte with an empty payload. An unknown kind must be reported as
// such, with its own number, and not as a fault in the payload.
TEST(ToInterface, KindsOutsideTheCatalogueAreUnexpected)
{
    // These six are added by hand because the hyperlink updates share one message type but use
    // separate kind bytes. The set absorbs a number that the catalogue also lists.
    std::set<unsigned> known { 11, 12, 13, 14, 15, 16 };
    for (const KindInfo& info : KINDS) known.insert(std::to_underlying(info.kind));
    for (unsigned kind = 0; kind < 256; ++kind) {
        if (known.contains(kind)) continue;
        const auto read = read_bytes(framed(static_cast<std::uint8_t>(kind), {}));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), ProtocolError::unexpected_kind(static_cast<std::uint8_t>(kind)));
    }
    // Pins chosen numbers as literals. The loop above takes its list from the catalogue, so it
    // would follow a kind that was added or dropped by mistake, and these two lines would not.
    for (unsigned panel : { 41, 42, 43, 44, 50, 51, 52, 53, 54, 55, 57, 59, 120 }) EXPECT_TRUE(known.contains(panel));
    for (unsigned other : { 7, 45, 48 }) EXPECT_FALSE(known.contains(other));
}

// Compares against bytes written out by hand. A round trip alone would still pass if the writer
// and the reader changed the layout in the same way.
TEST(ToInterface, CanonicalBytes)
{
    // A channel lists exactly its held slots, slot 0 as 0x100 and slot 799 as 0x899.
    const Bytes channel = payload_of(M { M::Channel { small_channel() } });
    Bytes expected;
    put32(expected, 3);
    put16(expected, 13);
    for (char ch : std::string("file:///x.t42")) expected.push_back(static_cast<std::uint8_t>(ch));
    // All eight magazine names are written in order, and an empty one still costs its two length
    // bytes. Skipping it would shift the names after it.
    for (int m = 0; m < 8; ++m) {
        const std::string text = m == 0 ? "News" : m == 7 ? "Eight" : "";
        put16(expected, static_cast<std::uint16_t>(text.size()));
        expected.insert(expected.end(), text.begin(), text.end());
    }
    // The row count comes first, then rows in slot order: page in two bytes, status in one, title
    // length in two, then the title. The row for 0x123 ends after a zero length.
    put16(expected, 3);
    expected.insert(expected.end(), { 0x01, 0x00, 1, 0, 5, 'F', 'i', 'r', 's', 't' });
    expected.insert(expected.end(), { 0x01, 0x23, 1, 0, 0 });
    expected.insert(expected.end(), { 0x08, 0x99, 2, 0, 4, 'L', 'a', 's', 't' });
    EXPECT_EQ(channel, expected);
    // Hyperlink updates take kinds 11 to 16.
    EXPECT_EQ(written(M { M::Hyperlinks { { H::Prompt {} } } }), (Bytes { 13, 0, 0, 0, 0 }));
    EXPECT_EQ(kind_of(M { M::Hyperlinks { { H::Aliases {} } } }), 15);
    EXPECT_EQ(written(M { M::Hyperlinks { { H::Absent { KEY } } } }), (Bytes { 16, 0, 0, 0, 6, 0, 0, 0, 3, 0x01, 0x50 }));
    // Without a cursor the typing state carries 255, 0, 0, 0; with bit 4 a second page follows.
    EXPECT_EQ(payload_of(M { M::Typing { KEY, 1, std::nullopt, 2, 0, 0x200 } }),
        (Bytes { 0, 0, 0, 3, 0x01, 0x50, 0x11, 255, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0x02, 0x00 }));
    // The flags 0x02 go out as 0x13, since the writer adds bits 0x01 and 0x10 to tell that a page
    // and a chosen sub-page are present. The page follows the flags, and the Fastext keys, count
    // and chosen index come after it.
    EXPECT_EQ(payload_of(M { M::Controls { 0x150, 3, 2, 0x01, 0x02, 0x0007 } }),
        (Bytes { 0x13, 0x01, 0x50, 0x01, 3, 2, 0x00, 0x07 }));
    // The window number is followed by four 32-bit values and one byte for the final bool. The -1
    // travels in two's complement as four bytes of 0xFF.
    EXPECT_EQ(payload_of(M { M::OpenWindow { 1, WindowGeometry { -1, 2, 3, 4, true } } }),
        (Bytes { 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 1 }));
    EXPECT_EQ(written(M { M::End {} }), (Bytes { 4, 0, 0, 0, 0 }));
}

TEST(ToInterface, APageImageOfTenBytesHasAnEmptyFrameAndNineIsTheWrongLength)
{
    // The fixed part of a page image is 4 + 2 + 4 = 10 bytes: channel, page and one more 32-bit
    // value. Whatever follows is the frame, so exactly ten bytes give an empty one.
    Bytes head;
    put32(head, 3);
    put16(head, 0x150);
    put32(head, 8);
    const auto read = read_bytes(framed(3, head));
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(**read, (M { M::PageImage { KEY, 8, {} } }));
    head.pop_back();
    EXPECT_EQ(read_bytes(framed(3, head)).error(), ProtocolError::wrong_length(3, 9));
    EXPECT_EQ(read_bytes(framed(3, head)).error().display(), "message kind 3 cannot be 9 bytes");
}

// Counts allocations around a single read. Sources and encoded bytes are made before the counter
// is sampled, so that their own allocations stay out of the difference.
TEST(ToInterface, ReadersAllocateOnlyThePayloadAndTheChannelSlots)
{
    // With the ten fixed bytes the payload is 240,110 bytes, below the limit of 262,144. One
    // allocation in total leaves no room for a second buffer when the frame is handed over.
    const Bytes image = written(M { M::PageImage { KEY, 1, Bytes(240'100, 7) } });
    {
        io::MemorySource source(image);
        const std::size_t before = brimtal_base::testing::allocation_count();
        auto read = read_from_core(source);
        EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 1u);
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(std::get<M::PageImage>((*read)->value).frame.size(), 240'100u);
    }
    // Fills the whole slot table, so that an allocation per title would show up as hundreds
    // instead of the expected two, one for the payload and one for the slots.
    interface::Channel full = interface::Channel::empty();
    for (auto& slot : full.slots) slot = { "Short title", 1 }; // held inside the string itself
    const Bytes channel = written(M { M::Channel { full } });
    io::MemorySource source(channel);
    const std::size_t before = brimtal_base::testing::allocation_count();
    auto read = read_from_core(source);
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 2u);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(std::get<M::Channel>((*read)->value).channel, full);
}

// ---- refusals, each against the writer and the reader ----

using Case = RefusalCase<ToInterface>;

// Gives a refusal case write access to the body it wants to spoil. std::get throws
// std::bad_variant_access if the message holds another kind, so a mismatched case fails loudly
// instead of changing nothing.
template <typename Body>
Body& body(ToInterface& message)
{
    return std::get<Body>(message.value);
}

// Does the same one level deeper, since a hyperlink update is a variant inside the message
// variant.
template <typename Update>
Update& update(ToInterface& message)
{
    return std::get<Update>(std::get<M::Hyperlinks>(message.value).update.value);
}

// Each case holds a name, a valid message, a change to the message with the word the writer must
// answer, and a change to the payload bytes with the word the reader must answer. A null change
// with std::nullopt marks a side that the case does not cover. The two words can differ for the
// same fault, as with "sub-pages" and "sub-code".
std::vector<Case> refusal_cases()
{
    // These helpers return closures that copy their arguments, so the closures stay valid after
    // the helper has returned. Using at() makes an offset beyond the payload throw instead of
    // writing outside it.
    const auto set_byte = [](std::size_t at, std::uint8_t v) { return [=](Bytes& p) { p.at(at) = v; }; };
    const auto set_u16 = [](std::size_t at, std::uint16_t v) {
        return [=](Bytes& p) {
            p.at(at) = static_cast<std::uint8_t>(v >> 8);
            p.at(at + 1) = static_cast<std::uint8_t>(v);
        };
    };
    const auto append = [](std::vector<std::uint8_t> v) { return [=](Bytes& p) { p.insert(p.end(), v.begin(), v.end()); }; };
    // The caller must not cut more bytes than the payload has, because the unsigned subtraction
    // would wrap to a huge size.
    const auto cut = [](std::size_t n) { return [=](Bytes& p) { p.resize(p.size() - n); }; };
    // On the wire the active index is byte 0 and the row count byte 1. The first row then starts
    // with its colour at byte 2 and a 32-bit number at 3 to 6, which puts its flags at byte 7.
    const M tabs { M::Tabs { 2, tab_rows(3) } };
    // Flags 0x7F leave bit 7 clear. Setting that bit is refused when the notice is empty, so the
    // case for it has to change both.
    const M strip { M::Strip { 0x7F, "t", "a", "n", CertificateProblem::NoSecureConnection } };
    // With full lists, the count of controls is at 11 + 8 x 5 = 51, that of pointer areas at 12 +
    // 40 + 32 x 4 = 180, and that of page numbers at 13 + 40 + 40 x 4 = 213. The first page number
    // starts at 214. A link takes five bytes and an area four.
    const M links { M::Hyperlinks { { full_links() } } };
    // A single link that touches the right edge keeps the link cases short: moved to column 39,
    // its length of 2 would reach column 41.
    const M one_link { M::Hyperlinks { { H::Links { KEY, 1, { { 0, 38, 2, 3, 3 } }, {}, {}, {} } } } };
    // In a links body: page key 6, version 4, count 1, then the first link record.
    constexpr std::size_t LINK_AT = 11;
    // The cursor starts at column 0 and is 40 wide, so moving it to column 1 already runs past the
    // edge. The switches are byte 6, the cursor bytes 7 to 10, and a second page, when present,
    // begins at byte 17.
    const M typing { M::Typing { KEY, 0, TypingCursor { 5, 0, 40, 7 }, 0, 0, std::nullopt } };
    // Without a page its two bytes are left out, so the keys, count and chosen index sit at bytes
    // 1, 2 and 3. With a page, as in the case for 0x1A0, the page itself is at byte 1.
    const M controls { M::Controls { std::nullopt, 3, 2, 0x1F, 0, 0 } };
    // Channel and page take six bytes and the count one, which puts the first sub-code at byte 7.
    const M subpages { M::Subpages { 3, 0x150, { { 0x3F7F, "a" } } } };
    // The channel body of small_channel: number 4, address 2 + 13, magazines 8 x 2 + 4 + 5, count 2.
    constexpr std::size_t ROWS_AT = 4 + 15 + 16 + 9 + 2;

    // Several reader cases raise a count without adding rows, such as 801 for a channel. The
    // expected word names the count, so it has to be checked before the rows are read; otherwise
    // the answer would be that the payload ends early. A sounding list has no count of its own:
    // four extra bytes are a 65th channel, two are a cut one. In the channel, the second row
    // begins ten bytes after the first, and giving it page 0x100 repeats a page, which a table
    // with one slot per page cannot express on the writer's side.
    std::vector<Case> cases {
        { "tabs of 65 rows", M { M::Tabs { 63, tab_rows(64) } }, [](M& m) { body<M::Tabs>(m).rows.push_back(tab_rows(1)[0]); },
            word("tabs"), set_byte(1, 65), word("tabs") },
        { "tabs with active 3 of 3", tabs, [](M& m) { body<M::Tabs>(m).active = 3; }, word("tabs"), set_byte(0, 3),
            word("tabs") },
        { "a tab of colour 8", tabs, [](M& m) { body<M::Tabs>(m).rows[0].colour = 8; }, word("tab colour"),
            set_byte(2, 8), word("tab colour") },
        { "a tab with flags 4", tabs, [](M& m) { body<M::Tabs>(m).rows[0].flags = 4; }, word("tab flags"),
            set_byte(7, 4), word("tab flags") },
        { "a tab title with U+200B", tabs, [](M& m) { body<M::Tabs>(m).rows[0].title = "\u200B"; },
            word("text not cleaned"), nullptr, std::nullopt },
        // Flags 1, title 2 + 1, address 2 + 1, notice 2 + 1, problem 1.
        { "a typed text refused without a notice", strip,
            [](M& m) {
                body<M::Strip>(m).flags = 0xFF;
                body<M::Strip>(m).notice.clear();
            },
            word("strip flags"),
            [](Bytes& p) {
                // The same fault in bytes: the flags get bit 7, the low byte of the notice length
                // at 8 becomes 0, and the one letter at 9 is removed. Without the removal, that
                // letter would be taken for the certificate problem.
                p.at(0) = 0xFF;
                p.at(8) = 0;
                p.erase(p.begin() + 9);
            },
            word("strip flags") },
        { "certificate problem 8", strip, [](M& m) { body<M::Strip>(m).certificate_problem = static_cast<interface_types::states::CertificateProblem>(8); },
            word("certificate problem"), [](Bytes& p) { p.back() = 8; }, word("certificate problem") },
        { "a notice of 321 bytes", strip, [](M& m) { body<M::Strip>(m).notice = std::string(321, 'n'); },
            word("text not cleaned"), nullptr, std::nullopt },
        { "a page listed twice", M { M::Channel { small_channel() } }, nullptr, std::nullopt,
            set_u16(ROWS_AT + 10, 0x100), word("page listed twice") },
        { "page status 3", M { M::Channel { small_channel() } },
            [](M& m) { body<M::Channel>(m).channel.slots[0].status = 3; }, word("page status"),
            set_byte(ROWS_AT + 2, 3), word("page status") },
        { "page status 0", M { M::Channel { small_channel() } },
            [](M& m) { body<M::Channel>(m).channel.slots[0].status = 0; }, word("page status"),
            set_byte(ROWS_AT + 2, 0), word("page status") },
        { "a channel row with page 0x1A0", M { M::Channel { small_channel() } }, nullptr, std::nullopt,
            set_u16(ROWS_AT, 0x1A0), word("page number") },
        { "a channel count of 801", M { M::Channel { small_channel() } }, nullptr, std::nullopt,
            set_u16(ROWS_AT - 2, 801), word("too many pages") },
        { "a channel of 799 slots", M { M::Channel { small_channel() } },
            [](M& m) { body<M::Channel>(m).channel.slots.pop_back(); }, word("channel shape"), nullptr, std::nullopt },
        { "sub-pages of 65 rows", M { M::Subpages { 3, 0x150, std::vector<SubpageRow>(64) } },
            [](M& m) { body<M::Subpages>(m).rows.emplace_back(); }, word("sub-pages"), set_byte(6, 65),
            word("too many sub-pages") },
        { "a sub-code of 0x3F80", subpages, [](M& m) { body<M::Subpages>(m).rows[0].subcode = 0x3F80; },
            word("sub-pages"), set_u16(7, 0x3F80), word("sub-code") },
        { "sub-pages of page 0x900", subpages, [](M& m) { body<M::Subpages>(m).page = 0x900; }, word("page number"),
            set_u16(4, 0x900), word("page number") },
        { "added page 0x0FF", M { M::AddPage { 3, 0x100, "t" } }, [](M& m) { body<M::AddPage>(m).page = 0x0FF; },
            word("page number"), set_u16(4, 0x0FF), word("page number") },
        { "page image of page 0x1A0", M { M::PageImage { KEY, 1, { 9 } } },
            [](M& m) { body<M::PageImage>(m).page.page = 0x1A0; }, word("page number"), set_u16(4, 0x1A0),
            word("page number") },
        { "65 channels sounding", M { M::Sounding { std::vector<std::uint32_t>(64) } },
            [](M& m) { body<M::Sounding>(m).channels.push_back(1); }, word("too many channels"),
            append({ 0, 0, 0, 1 }), word("too many channels") },
        { "sounding of 6 bytes", M { M::Sounding { { 1 } } }, nullptr, std::nullopt, append({ 0, 0 }),
            word("payload ends early") },
        { "9 links", links, [](M& m) { update<H::Links>(m).links.push_back({ 0, 0, 1, 0, 1 }); }, word("too many links"),
            set_byte(10, 9), word("too many links") },
        { "33 controls", links, [](M& m) { update<H::Links>(m).controls.push_back({ 0, 0, 1, 1 }); },
            word("too many controls"), set_byte(11 + 8 * 5, 33), word("too many controls") },
        { "9 pointer areas", links, [](M& m) { update<H::Links>(m).pointer_areas.push_back({ 0, 0, 1, 1 }); },
            word("too many pointer areas"), set_byte(12 + 8 * 5 + 32 * 4, 9), word("too many pointer areas") },
        { "25 page numbers", links, [](M& m) { update<H::Links>(m).page_numbers.push_back(0x100); },
            word("too many page numbers"), set_byte(13 + 8 * 5 + 40 * 4, 25), word("too many page numbers") },
        { "a link at column 39 of length 2", one_link, [](M& m) { update<H::Links>(m).links[0].column = 39; },
            word("link outside the page"), set_byte(LINK_AT + 1, 39), word("link outside the page") },
        { "a link on row 25", one_link, [](M& m) { update<H::Links>(m).links[0].row = 25; },
            word("link outside the page"), set_byte(LINK_AT, 25), word("link outside the page") },
        { "a link of length 0", one_link, [](M& m) { update<H::Links>(m).links[0].length = 0; },
            word("link outside the page"), set_byte(LINK_AT + 2, 0), word("link outside the page") },
        { "link flags 4", one_link, [](M& m) { update<H::Links>(m).links[0].flags = 4; }, word("link flags"),
            set_byte(LINK_AT + 3, 4), word("link flags") },
        { "link kind 4", one_link, [](M& m) { update<H::Links>(m).links[0].kind = 4; }, word("link kind"),
            set_byte(LINK_AT + 4, 4), word("link kind") },
        { "link kind 0", one_link, [](M& m) { update<H::Links>(m).links[0].kind = 0; }, word("link kind"),
            set_byte(LINK_AT + 4, 0), word("link kind") },
        { "a control off the page", links, [](M& m) { update<H::Links>(m).controls[0].width = 2; },
            word("area outside the page"), set_byte(12 + 8 * 5 + 2, 2), word("area outside the page") },
        { "a link page number 0x900", links, [](M& m) { update<H::Links>(m).page_numbers[0] = 0x900; },
            word("page number"), set_u16(14 + 8 * 5 + 40 * 4, 0x900), word("page number") },
        { "pointing of link kind 4", M { M::Hyperlinks { { H::Pointing { H::Destination { 1, "x" } } } } },
            [](M& m) { update<H::Pointing>(m).destination->link_kind = 4; }, word("link kind"), set_byte(0, 4),
            word("link kind") },
        { "a prompt of kind 3", M { M::Hyperlinks { { H::Prompt { H::PromptBody { 1, 1, 0, "x" } } } } },
            [](M& m) { update<H::Prompt>(m).prompt->kind = 3; }, word("prompt kind"), set_byte(4, 3),
            word("prompt kind") },
        { "prompt flags 2", M { M::Hyperlinks { { H::Prompt { H::PromptBody { 1, 1, 0, "x" } } } } },
            [](M& m) { update<H::Prompt>(m).prompt->flags = 2; }, word("prompt flags"), set_byte(5, 2),
            word("prompt flags") },
        { "aliases of page 0x0FF", M { M::Hyperlinks { { H::Aliases { 1, { 0x100 } } } } },
            [](M& m) { update<H::Aliases>(m).pages[0] = 0x0FF; }, word("page number"), set_u16(5, 0x0FF),
            word("page number") },
        { "typing flags 64", typing, [](M& m) { body<M::Typing>(m).switches = 64; }, word("typing flags"),
            set_byte(6, 64 | 4), word("typing flags") },
        { "a typing cursor on row 255", typing, [](M& m) { body<M::Typing>(m).cursor->row = 255; }, word("cursor"),
            set_byte(7, 255), word("cursor") },
        { "a typing cursor past column 39", typing, [](M& m) { body<M::Typing>(m).cursor->column = 1; }, word("cursor"),
            set_byte(8, 1), word("cursor") },
        { "a typing cursor with flags 8", typing, [](M& m) { body<M::Typing>(m).cursor->flags = 8; }, word("cursor"),
            set_byte(10, 8), word("cursor") },
        { "a second typing page 0x900", M { M::Typing { KEY, 0, std::nullopt, 0, 0, 0x100 } },
            [](M& m) { body<M::Typing>(m).second_page = 0x900; }, word("page number"), set_u16(17, 0x900),
            word("page number") },
        { "control flags 0x20", controls, [](M& m) { body<M::Controls>(m).flags = 0x20; }, word("control flags"),
            set_byte(0, 0x30), word("control flags") },
        { "Fastext keys 0x20", controls, [](M& m) { body<M::Controls>(m).fastext_keys = 0x20; }, word("Fastext keys"),
            set_byte(1, 0x20), word("Fastext keys") },
        { "65 sub-pages", controls, [](M& m) { body<M::Controls>(m).subpage_count = 65; }, word("sub-pages"),
            set_byte(2, 65), word("sub-pages") },
        { "chosen equal to the count", controls, [](M& m) { body<M::Controls>(m).chosen = 3; }, word("sub-pages"),
            set_byte(3, 3), word("sub-page chosen") },
        { "a controls page 0x1A0", M { M::Controls { 0x150, 0, std::nullopt, 0, 0, 0 } },
            [](M& m) { body<M::Controls>(m).page = 0x1A0; }, word("page number"), set_u16(1, 0x1A0),
            word("page number") },
        { "window number 0", M { M::WindowNumber { 1 } }, [](M& m) { body<M::WindowNumber>(m).window = 0; },
            word("window number"), [](Bytes& p) { p = { 0, 0, 0, 0 }; }, word("window number") },
        { "open window 0", M { M::OpenWindow { 1, std::nullopt } }, [](M& m) { body<M::OpenWindow>(m).window = 0; },
            word("window number"), [](Bytes& p) { p = { 0, 0, 0, 0 }; }, word("window number") },
        { "open window with a cut geometry", M { M::OpenWindow { 1, WindowGeometry { 0, 0, 1, 1, false } } }, nullptr,
            std::nullopt, cut(1), word("payload ends early") },
        { "close window 0", M { M::CloseWindow { 1 } }, [](M& m) { body<M::CloseWindow>(m).window = 0; },
            word("window number"), [](Bytes& p) { p = { 0, 0, 0, 0 }; }, word("window number") },
        { "an implausible saved geometry", M { M::RestoreGeometry { { 0, 0, 1, 1, false } } },
            [](M& m) { body<M::RestoreGeometry>(m).window.height = 32'769; }, word("window"),
            set_u16(14, 0x8001), word("window") },
        { "an input trace of 41 bytes", M { M::InputTrace { "x", 1, 1 } },
            [](M& m) { body<M::InputTrace>(m).description = std::string(41, 'x'); }, word("text not cleaned"),
            nullptr, std::nullopt },
        { "end with a byte", M { M::End {} }, nullptr, std::nullopt, append({ 0 }), word("payload longer than its fields") },
        { "page updated cut short", M { M::PageUpdated { 1, 0x100 } }, nullptr, std::nullopt, cut(1),
            word("payload ends early") },
    };
    return cases;
}

// Runs the table against both directions, so that a message the reader would refuse is also
// stopped before it is sent.
TEST(ToInterface, EachRefusalHasItsWordOnTheWriterAndTheReader)
{
    check_refusals(
        refusal_cases(), [](io::MemorySink& sink, const ToInterface& m) { return write_to_interface(sink, m); },
        [](io::MemorySource& source) { return read_from_core(source); });
}

// The switches byte alone decides whether there is a cursor. The four cursor bytes keep their
// place in the payload either way, so the fields behind them do not move.
TEST(ToInterface, TheCursorBytesAreNotLookedAtWithoutBitTwo)
{
    Bytes payload = payload_of(M { M::Typing { KEY, 0, std::nullopt, 0, 0, std::nullopt } });
    payload[7] = 1; // row 1 with cursor flags 0xFF: no cursor record reads so
    payload[10] = 0xFF;
    // Kind 40 is the typing state. Byte 6 is still 0 here, so the altered bytes must be skipped
    // and not refused as a bad cursor.
    const auto read = read_bytes(framed(40, payload));
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_FALSE(std::get<M::Typing>((*read)->value).cursor.has_value());
}

TEST(ToInterface, APayloadOverTheLimitIsRefusedAndNothingIsWritten)
{
    io::MemorySink sink;
    // The ten fixed bytes plus 262,144 - 9 bytes of frame make 262,145, one more than the limit.
    const auto result = write_to_interface(sink, M { M::PageImage { KEY, 1, Bytes(262'144 - 9, 0) } });
    EXPECT_EQ(result.error(), ProtocolError::too_long(262'145));
    // The length must be checked before the first byte goes out. A frame header without its full
    // payload would make the receiver take the next message for the rest of this one.
    EXPECT_TRUE(sink.bytes.empty());
}

} // namespace

} // namespace interface_to_interface_test
} // namespace protocol::interface::to_interface
