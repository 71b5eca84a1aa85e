/*
 * Pins the wire format between core and decoder in both directions. Messages are written and read
 * back through a real pipe, compared with fixed bytes, or built by hand with framed so that the
 * readers meet payloads the writers would refuse. A frame is a kind byte, a four-byte big-endian
 * payload length and the payload. The refusal tables compare the exact error text, so they also
 * fix which check reports first when a payload has several faults. Further tests count
 * allocations, to show that large payloads are taken over and not copied.
 */
#include "protocol/decoder/bookmarks.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "channel_test_util.hpp"
#include "brimtal_base/page.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace protocol::decoder {
namespace decoder_channel_test {
namespace {

using channel_test::framed;
using channel_test::put16;
using error::ProtocolError;
using brimtal_base::page::Area;

// Wraps a hand-made payload in a frame whose length matches it, so a refusal comes from the kind
// or from the payload's own fields and not from a broken header. read_from does the same for the
// other direction.
std::expected<std::optional<ToDecoder>, ProtocolError> read_to(std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    const auto bytes = framed(kind, payload);
    io::MemorySource source(bytes);
    return read_from_core(source);
}

std::expected<std::optional<FromDecoder>, ProtocolError> read_from(
    std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    const auto bytes = framed(kind, payload);
    io::MemorySource source(bytes);
    return read_from_decoder(source);
}

std::string error_text(const ProtocolError& e)
{
    return e.display();
}

// ---- core to decoder ----

TEST(ToDecoder, EveryKindRoundTripsThroughAPipe)
{
    std::vector<std::uint8_t> chunk(MAX_DATA_BYTES);
    // 31 is odd, so the values repeat only after 256 bytes, and a chunk put together with a
    // smaller shift would not compare equal.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 31);
    std::vector<std::uint8_t> file(MAX_WHOLE_FILE_BYTES, 0x55);
    std::vector<std::uint16_t> pages;
    // 800 is the largest count the writer takes; 801 is refused in WriterRefusesAndWritesNothing.
    for (std::uint16_t slot = 0; slot < 800; ++slot) pages.push_back(brimtal_base::page::page_number(slot));

    // Optional parts appear both present and absent, and lists and buffers both empty and at their
    // limit. An Area is row, column, width and height: 24, 39, 1, 1 is the last cell of the page,
    // and 0, 0, 40, 25 covers all of it.
    const std::vector<ToDecoder> messages {
        to::Data { chunk },
        to::Data {},
        to::End {},
        to::Pages { pages },
        to::Pages {},
        to::Quit {},
        to::SoundPage { 0x899 },
        to::SoundPage {},
        to::Whole { true, true, file },
        to::Whole { false, false, {} },
        to::View { 0x100, true, false, true, 0x3F7E },
        to::View { 0x555, false, true, false, std::nullopt },
        to::Press { 0x200, std::nullopt },
        to::Press { 0x200, to::PressedArea { Area { 24, 39, 1, 1 }, 0 } },
        to::Press { 0x200, to::PressedArea { Area { 0, 0, 40, 25 }, 1 } },
    };
    channel_test::through_pipe(
        [&](io::ByteSink& sink) {
            // A failed ASSERT leaves only this lambda. through_pipe then still flushes and closes
            // the write end, so the reader meets the end of the stream and does not wait for ever.
            for (const auto& m : messages) ASSERT_TRUE(write_to_decoder(sink, m)) << m.index();
        },
        [&](io::ByteSource& source) {
            for (const auto& m : messages) {
                auto read = read_from_core(source);
                ASSERT_TRUE(read) << m.index() << ": " << read.error().display();
                EXPECT_EQ(read->value(), m) << m.index();
            }
            // The writer has closed its end by now. An end of stream between two frames is an
            // empty optional and not an error, which lets a caller tell an orderly end from a
            // broken message.
            EXPECT_EQ(read_from_core(source).value(), std::nullopt);
        });
}

TEST(ToDecoder, CanonicalBytes)
{
    struct Case {
        ToDecoder message;
        std::vector<std::uint8_t> bytes;
    };
    // The length leaves out the five header bytes. The View with a sub-code has 5: two for the
    // page, one for the flags, two for the sub-code. Its flags are 0x0F, the three booleans in
    // bits 1, 2 and 4, and 8 for a sub-code that follows. Without one the payload ends after the
    // flags, with length 3. Pages has a two-byte count first, so two pages make 2 + 2 * 2 = 6.
    const Case cases[] = {
        { to::View { 0x123, true, true, true, 0x0001 }, { '7', 0, 0, 0, 5, 0x01, 0x23, 0x0F, 0x00, 0x01 } },
        { to::View { 0x123, false, false, false, std::nullopt }, { '7', 0, 0, 0, 3, 0x01, 0x23, 0x00 } },
        { to::Press { 0x123, to::PressedArea { Area { 1, 2, 3, 4 }, 1 } },
            { 'c', 0, 0, 0, 7, 0x01, 0x23, 1, 2, 3, 4, 1 } },
        { to::Whole { true, false, { 9 } }, { '6', 0, 0, 0, 2, 1, 9 } },
        { to::Pages { { 0x100, 0x899 } }, { '2', 0, 0, 0, 6, 0, 2, 0x01, 0x00, 0x08, 0x99 } },
        { to::SoundPage {}, { '5', 0, 0, 0, 0 } },
    };
    for (const auto& c : cases) {
        io::MemorySink sink;
        ASSERT_TRUE(write_to_decoder(sink, c.message));
        EXPECT_EQ(sink.bytes, c.bytes) << c.message.index();
    }
}

TEST(ToDecoder, WriterRefusesAndWritesNothing)
{
    struct Case {
        ToDecoder message;
        std::string error;
    };
    // Page numbers run from 0x100 to 0x899 with decimal digits in the last two places, so 0x0FF,
    // 0x900, 0x1A0 and 0x8A0 all fail. In Pages the bad number comes second, which shows that the
    // check goes past the first entry. The area at row 20 with height 6 would end at 26, past the
    // 25 rows, and an area of width 0 is refused as well.
    const Case cases[] = {
        { to::Data { std::vector<std::uint8_t>(MAX_DATA_BYTES + 1) }, "payload of 65537 bytes exceeds 262144" },
        { to::Pages { std::vector<std::uint16_t>(801, 0x100) }, "invalid value: too many pages" },
        { to::Pages { { 0x100, 0x0FF } }, "invalid value: page number" },
        { to::SoundPage { 0x900 }, "invalid value: page number" },
        { to::Whole { false, false, std::vector<std::uint8_t>(MAX_WHOLE_FILE_BYTES + 1) },
            "payload of 262144 bytes exceeds 262144" },
        { to::View { 0x100, false, false, false, 0x3F7F }, "invalid value: sub-code" },
        { to::View { 0x1A0, false, false, false, std::nullopt }, "invalid value: page number" },
        { to::Press { 0x8A0, std::nullopt }, "invalid value: page number" },
        // The decoder refuses these and ends, so the core must not send them.
        { to::Press { 0x100, to::PressedArea { Area { 20, 0, 1, 6 }, 1 } }, "invalid value: area outside the page" },
        { to::Press { 0x100, to::PressedArea { Area { 0, 0, 0, 1 }, 1 } }, "invalid value: area outside the page" },
        { to::Press { 0x100, to::PressedArea { Area { 0, 0, 1, 1 }, 2 } }, "invalid value: pressed" },
    };
    for (const auto& c : cases) {
        io::MemorySink sink;
        const auto written = write_to_decoder(sink, c.message);
        ASSERT_FALSE(written) << c.error;
        EXPECT_EQ(error_text(written.error()), c.error);
        // The checks have to come before the first write. The reader finds the next frame by the
        // length in the header, so a header or half a payload left in the stream would put it out
        // of step for the messages that follow.
        EXPECT_EQ(sink.write_calls, 0u) << c.error;
    }
}

TEST(ToDecoder, ReaderRefusals)
{
    // Holds the count and no pages at all. The expected error is the one for too many pages, so
    // the count has to be checked before the reader looks for the entries.
    std::vector<std::uint8_t> count_801;
    put16(count_801, 801);
    // Promises two pages and holds one, so the reader runs out of bytes at the second.
    std::vector<std::uint8_t> count_more_than_present;
    put16(count_more_than_present, 2);
    put16(count_more_than_present, 0x100);
    struct Case {
        std::uint8_t kind;
        std::vector<std::uint8_t> payload;
        std::string error;
    };
    // Payloads must be used up exactly: one byte too few and one byte too many are separate
    // errors. Values beyond the known bits are refused and not masked, as with form 4 for a whole
    // file or view flags 0x10. Page bytes 0x0A, 0x00 give 0x0A00, above 0x899. Kind 'A' is 0x41, a
    // frame from the decoder, so it is valid in the other direction and refused in this one.
    const Case cases[] = {
        { '0', std::vector<std::uint8_t>(MAX_DATA_BYTES + 1), "payload of 65537 bytes exceeds 262144" },
        { '1', { 0 }, "invalid value: payload longer than its fields" },
        { '4', { 0 }, "invalid value: payload longer than its fields" },
        { '2', count_801, "invalid value: too many pages" },
        { '2', count_more_than_present, "invalid value: payload ends early" },
        { '2', { 0, 1, 0x0A, 0x00 }, "invalid value: page number" },
        { '5', { 1 }, "invalid value: payload ends early" },
        { '5', { 1, 0, 0 }, "invalid value: payload longer than its fields" },
        { '6', {}, "invalid value: payload ends early" },
        { '6', { 4 }, "invalid value: whole form" },
        { '7', { 1, 0, 0x08, 0x3F, 0x7F }, "invalid value: sub-code" },
        { '7', { 1, 0, 0x10 }, "invalid value: view flags" },
        { '7', { 1, 0, 0x08, 0x3F }, "invalid value: payload ends early" },
        { '7', { 1, 0, 0x00, 0x00 }, "invalid value: payload longer than its fields" },
        { 'c', { 1, 0, 20, 0, 1, 6, 1 }, "invalid value: area outside the page" },
        { 'c', { 1, 0, 25, 0, 1, 1, 1 }, "invalid value: area outside the page" },
        { 'c', { 1, 0, 24, 0, 1, 1, 2 }, "invalid value: pressed" },
        { 'c', { 1, 0, 24, 0, 1, 1 }, "invalid value: payload ends early" },
        { '3', {}, "message kind 51 is not accepted here" },
        { 'A', {}, "message kind 65 is not accepted here" },
    };
    for (const auto& c : cases) {
        const auto read = read_to(c.kind, c.payload);
        ASSERT_FALSE(read) << c.error;
        EXPECT_EQ(error_text(read.error()), c.error);
    }
}

TEST(ToDecoder, ReaderEdgeCasesAccepted)
{
    // Flags 0x07 set the three booleans but not bit 8, so the sub-code is absent and the payload
    // rightly ends here.
    const std::vector<std::uint8_t> view7 { 1, 0, 0x07 };
    EXPECT_EQ(read_to('7', view7)->value(), ToDecoder(to::View { 0x100, true, true, true, std::nullopt }));
    // A press may end after the page. The area and the pressed byte come together or not at all;
    // six bytes, with the pressed byte missing, are refused in ReaderRefusals.
    const std::vector<std::uint8_t> press_page_only { 2, 0 };
    EXPECT_EQ(read_to('c', press_page_only)->value(), ToDecoder(to::Press { 0x200, std::nullopt }));
    // Rows count from 0, so row 24 with height 1 ends at 25 and still fits.
    const std::vector<std::uint8_t> press_row24 { 2, 0, 24, 0, 1, 1, 1 };
    EXPECT_TRUE(read_to('c', press_row24));
    // The form byte alone stands for an empty file with both booleans set.
    const std::vector<std::uint8_t> whole3 { 3 };
    EXPECT_EQ(read_to('6', whole3)->value(), ToDecoder(to::Whole { true, true, {} }));
    const std::vector<std::uint8_t> count0 { 0, 0 };
    EXPECT_EQ(read_to('2', count0)->value(), ToDecoder(to::Pages {}));
    EXPECT_EQ(read_to('5', {})->value(), ToDecoder(to::SoundPage {}));
}

TEST(ToDecoder, DataAndWholeTakeThePayloadBufferOver)
{
    const auto data_bytes = framed('0', std::vector<std::uint8_t>(MAX_DATA_BYTES, 7));
    io::MemorySource data_source(data_bytes);
    // The frame is built before the count is taken, and the count is compared before the other
    // checks, so that allocations of the test itself do not enter the difference.
    const auto before_data = brimtal_base::testing::allocation_count();
    const auto data = read_from_core(data_source);
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before_data, 1u) << "only the payload buffer";
    ASSERT_TRUE(data && *data);
    EXPECT_EQ(std::get<to::Data>(**data).bytes.size(), MAX_DATA_BYTES);

    // The form byte stands before the file, so the largest whole message has a payload one byte
    // longer than the largest file.
    std::vector<std::uint8_t> whole_payload(1 + MAX_WHOLE_FILE_BYTES);
    whole_payload[0] = 1;
    // Makes the payload 1, 1, 2, 3 and so on. The file has to start at the second byte and read 1,
    // 2, 3; a form byte left in front would show at once.
    for (std::size_t i = 1; i < whole_payload.size(); ++i) whole_payload[i] = static_cast<std::uint8_t>(i);
    const auto whole_bytes = framed('6', whole_payload);
    io::MemorySource whole_source(whole_bytes);
    const auto before_whole = brimtal_base::testing::allocation_count();
    const auto whole = read_from_core(whole_source);
    // Still one allocation, although the file is the payload without its first byte: removing the
    // form byte must not cost a second buffer.
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before_whole, 1u) << "only the payload buffer";
    ASSERT_TRUE(whole && *whole);
    const auto& file = std::get<to::Whole>(**whole).file;
    ASSERT_EQ(file.size(), MAX_WHOLE_FILE_BYTES);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), whole_payload.begin() + 1));
}

// ---- decoder to core ----

from::Links full_links()
{
    // Fills the four lists exactly to their limits. The round trip relies on this being accepted,
    // and WriterRefusesAndWritesNothing relies on one more entry in a list being too many, so a
    // change here has to keep both true.
    from::Links links;
    links.page = 0x123;
    links.with_image = true;
    for (std::uint8_t i = 0; i < MAX_LINKS; ++i)
        links.links.push_back({ static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i), 5, static_cast<std::uint8_t>(i % 4),
            "https://example.org/" + std::to_string(i) });
    // Replaces the last link by the extreme case: the last cell of the page, both flag bits set
    // and the longest target text.
    links.links.back() = { 24, 39, 1, 3, std::string(MAX_LINK_TEXT_BYTES, 'x') };
    for (std::uint8_t i = 0; i < MAX_NUMBER_LINKS; ++i)
        links.number_links.push_back({ static_cast<std::uint16_t>(0x100 + i), "p" + std::to_string(i) });
    // The remainder keeps the row within 0 to 24 when there are more controls than rows; a height
    // of 1 then always fits.
    for (std::uint8_t i = 0; i < MAX_CONTROLS; ++i) links.controls.push_back(Area { static_cast<std::uint8_t>(i % 25), 0, 40, 1 });
    // Row 1 with height 24 ends at 25, so these areas just reach the bottom of the page.
    for (std::uint8_t i = 0; i < MAX_POINTER_AREAS; ++i) links.pointer_areas.push_back(Area { 1, i, 1, 24 });
    links.row24 = true;
    // The five keys cover the forms a key can take: page alone, absent, both optional values, the
    // last value alone, and the sub-code alone. The sub-code 0 in the last key is a present value
    // and must not come back as absent.
    links.fastext = { from::FastextKey { 0x101, std::nullopt, std::nullopt }, std::nullopt,
        from::FastextKey { 0x899, 0x3F7E, 7 }, from::FastextKey { 0x200, std::nullopt, 255 },
        from::FastextKey { 0x300, 0, std::nullopt } };
    return links;
}

std::vector<std::uint8_t> pattern_dots(std::uint8_t colours)
{
    std::vector<std::uint8_t> dots(protocol::frame::DOTS);
    // The remainder keeps the dots valid as palette indexes, so colours must not be 0. The value
    // changes after 12 dots, and the i / 480 term shifts the pattern by one more step after 480.
    // With 32 colours dot 0 is 0, and dot 480 is (40 + 1) % 32 = 9.
    for (std::size_t i = 0; i < dots.size(); ++i) dots[i] = static_cast<std::uint8_t>((i / 12 + i / 480) % colours);
    return dots;
}

TEST(FromDecoder, EveryKindRoundTripsThroughAPipe)
{
    protocol::frame::Palette palette;
    // 32 colours are the most a frame may have, so 31, used as the screen colour below, is the
    // highest valid index.
    palette.size = 32;
    for (std::uint8_t i = 0; i < 32; ++i) palette.colours[i] = { i, static_cast<std::uint8_t>(i * 8), 255 };
    std::vector<from::ContentsEntry> entries;
    for (std::uint16_t i = 0; i < MAX_SUBPAGES; ++i) entries.push_back({ i, "entry " + std::to_string(i) });
    std::vector<std::uint16_t> subcodes;
    // Spreads the sub-codes over the range without leaving it: with 64 entries the last is 63 *
    // 0xFD = 0x3E43, below the highest accepted value 0x3F7F.
    for (std::uint16_t i = 0; i < MAX_SUBPAGES; ++i) subcodes.push_back(static_cast<std::uint16_t>(i * 0xFD));

    // The values sit at the edges where a field could be cut short or misread: the last page, a
    // bookmark count with all 32 bits set, a log line with and without a page, and links both full
    // and empty.
    const std::vector<FromDecoder> messages {
        from::Started {},
        from::PageAdded { 0x100, "News" },
        from::Frame { 0x899, palette, 31, pattern_dots(32) },
        from::PageUpdated { 0x456 },
        from::StoreFull {},
        from::Bookmark { bookmarks::Folder { "Teletext" } },
        from::Bookmark { bookmarks::Bookmark { "Ceefax", "https://example.org/ceefax" } },
        from::Bookmark { bookmarks::EndFolder {} },
        from::Log { LogLevel::Warning, std::nullopt, "no header seen" },
        from::Log { LogLevel::Error, 0x199, "checksum" },
        from::BookmarksEnd { 0xFFFFFFFF },
        from::Audio { audio::Start { 0, { 1, 2 }, 100, 5, 100, 1 } },
        from::Links { full_links() },
        from::Links { from::Links {} },
        from::Subpages { 0x100, subcodes, 0x3F7F },
        from::Contents { 0x100, entries },
        from::Cursor { { 1, 0, 0, 5, 0xFF, 0, 0, 0 } },
        from::Control { std::vector<std::uint8_t>(MAX_CONTROL_BYTES, 0xFF) },
    };
    channel_test::through_pipe(
        [&](io::ByteSink& sink) {
            for (const auto& m : messages) ASSERT_TRUE(write_to_core(sink, m)) << m.index();
        },
        [&](io::ByteSource& source) {
            for (const auto& m : messages) {
                auto read = read_from_decoder(source);
                ASSERT_TRUE(read) << m.index() << ": " << read.error().display();
                EXPECT_EQ(read->value(), m) << m.index();
            }
            EXPECT_EQ(read_from_decoder(source).value(), std::nullopt);
        });
}

TEST(FromDecoder, WriterCutsTextsOnACharacterBoundary)
{
    // 159 ASCII bytes and a two-byte character across byte 160.
    const std::string title = std::string(159, 'a') + "\xC3\xA9" + std::string(39, 'b');
    ASSERT_EQ(title.size(), 200u);
    io::MemorySink sink;
    ASSERT_TRUE(write_to_core(sink, from::PageAdded { 0x100, title }));
    io::MemorySource source(sink.bytes);
    // The limit is 160 bytes. A cut there would keep the first half of the two-byte character, so
    // the writer goes back to 159 and the reader gets whole UTF-8.
    EXPECT_EQ(std::get<from::PageAdded>(*read_from_decoder(source).value()).title, std::string(159, 'a'));

    io::MemorySink plain_sink;
    // With single-byte characters the cut falls exactly on the limit, so the step back above is
    // due to the character and not to a lower limit.
    ASSERT_TRUE(write_to_core(plain_sink, from::PageAdded { 0x100, std::string(200, 'z') }));
    io::MemorySource plain(plain_sink.bytes);
    EXPECT_EQ(std::get<from::PageAdded>(*read_from_decoder(plain).value()).title, std::string(160, 'z'));

    io::MemorySink log_sink;
    ASSERT_TRUE(write_to_core(log_sink, from::Log { LogLevel::Information, std::nullopt, std::string(300, 'l') }));
    io::MemorySource log(log_sink.bytes);
    // Titles and log lines are shortened by the writer, whereas a link target that is too long
    // makes it refuse the message, as the next test shows.
    EXPECT_EQ(std::get<from::Log>(*read_from_decoder(log).value()).line.size(), MAX_LOG_LINE_BYTES);
}

TEST(FromDecoder, WriterRefusesAndWritesNothing)
{
    // Makes one change to a copy of an otherwise valid message, so the expected error can come
    // from that change alone.
    auto links_with = [](auto change) {
        from::Links links = full_links();
        change(links);
        return FromDecoder { links };
    };
    const std::vector<std::uint8_t> dots(protocol::frame::DOTS);
    protocol::frame::Palette palette33;
    struct Case {
        FromDecoder message;
        std::string error;
    };
    // Column 39 with width 2 would end at 41, past the 40 columns. A Fastext sub-code stops at
    // 0x3F7E, but Subpages also takes 0x3F7F and refuses from 0x3F80 on. A screen colour of 1
    // fails with a palette of one colour, whose only index is 0, and 239,999 dots are one too few.
    const Case cases[] = {
        { links_with([](auto& l) { l.links.push_back({}); }), "invalid value: too many links" },
        { links_with([](auto& l) { l.number_links.push_back({}); }), "invalid value: too many number links" },
        { links_with([](auto& l) { l.controls.push_back(Area { 0, 0, 1, 1 }); }), "invalid value: too many controls" },
        { links_with([](auto& l) { l.pointer_areas.push_back(Area { 0, 0, 1, 1 }); }),
            "invalid value: too many pointer areas" },
        { links_with([](auto& l) { l.links[0].target = std::string(257, 'x'); }), "invalid value: link target too long" },
        { links_with([](auto& l) { l.number_links[0].text = std::string(257, 'x'); }),
            "invalid value: link target too long" },
        { links_with([](auto& l) { l.links[0].column = 39, l.links[0].width = 2; }),
            "invalid value: link outside the page" },
        { links_with([](auto& l) { l.links[0].flags = 4; }), "invalid value: link flags" },
        { links_with([](auto& l) { l.fastext[0]->page = 0x8FA; }), "invalid value: Fastext page" },
        { links_with([](auto& l) { l.fastext[0]->subcode = 0x3F7F; }), "invalid value: Fastext sub-code" },
        { from::Subpages { 0x100, std::vector<std::uint16_t>(65), 0 }, "invalid value: sub-pages" },
        { from::Subpages { 0x100, { 0x3F80 }, 0 }, "invalid value: sub-pages" },
        { from::Subpages { 0x100, {}, 0x3F80 }, "invalid value: sub-pages" },
        { from::Contents { 0x100, std::vector<from::ContentsEntry>(65) }, "invalid value: sub-pages" },
        { from::Contents { 0x100, { { 0x3F80, "" } } }, "invalid value: sub-pages" },
        { from::Control { std::vector<std::uint8_t>(27) }, "payload of 27 bytes exceeds 262144" },
        { from::Audio { audio::Reset {} }, "invalid value: audio operation" },
        { from::PageAdded { 0x0FF, "" }, "invalid value: page number" },
        { from::Log { static_cast<LogLevel>(3), std::nullopt, "a line" }, "invalid value: log level" },
        { from::Log { static_cast<LogLevel>(255), std::nullopt, "a line" }, "invalid value: log level" },
        { from::Frame { 0x100, {}, 0, dots }, "invalid value: frame shape" },
        { from::Frame { 0x100, protocol::frame::Palette { 1, {} }, 1, dots }, "invalid value: frame shape" },
        { from::Frame { 0x100, protocol::frame::Palette { 1, {} }, 0, std::vector<std::uint8_t>(239'999) },
            "invalid value: frame shape" },
    };
    for (const auto& c : cases) {
        io::MemorySink sink;
        const auto written = write_to_core(sink, c.message);
        ASSERT_FALSE(written) << c.error;
        EXPECT_EQ(error_text(written.error()), c.error);
        EXPECT_EQ(sink.write_calls, 0u) << c.error;
    }
    // 33 colours cannot be put in a Palette: the frame writer takes a span.
    std::vector<protocol::frame::Rgb> colours(33);
    io::MemorySink sink;
    // The screen colour and the number of dots are valid here, which leaves the 33 colours as the
    // reason for the refusal.
    EXPECT_EQ(error_text(frame::write_frame_to_core(sink, 0x100, colours, 0, dots).error()), "invalid value: frame shape");
    (void)palette33;
}

std::vector<std::uint8_t> frame_payload(std::uint8_t palette_size, std::uint8_t screen, std::size_t dot_count)
{
    // Lays out page 0x0100, the palette size, three bytes for a colour, the screen colour and then
    // dots of index 0. Nothing is checked, so the callers can ask for sizes the reader must
    // refuse.
    std::vector<std::uint8_t> p { 0x01, 0x00, palette_size };
    for (std::uint8_t i = 0; i < palette_size; ++i) p.insert(p.end(), { i, i, i });
    p.push_back(screen);
    p.resize(p.size() + dot_count, 0);
    return p;
}

TEST(FromDecoder, FrameChecksAndTakesTheDotsOver)
{
    const auto valid = frame_payload(1, 0, protocol::frame::DOTS);
    // 2 bytes for the page, 1 for the palette size, 3 for one colour and 1 for the screen colour
    // make 7, and 240,000 dots follow.
    EXPECT_EQ(valid.size(), 240'007u);
    const auto bytes = framed(0x41, valid);
    io::MemorySource source(bytes);
    const auto before = brimtal_base::testing::allocation_count();
    const auto read = read_from_decoder(source);
    // The dots start at byte 7 of the payload, yet no second buffer is allowed for them.
    EXPECT_EQ(brimtal_base::testing::allocation_count() - before, 1u) << "only the payload buffer";
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(std::get<from::Frame>(**read).dots, std::vector<std::uint8_t>(protocol::frame::DOTS, 0));

    auto one_dot_out = valid;
    // With one colour the only valid index is 0. The bad dot lies deep inside the picture, so a
    // check of the first or last dots alone would miss it.
    one_dot_out[123'456] = 1;
    struct Case {
        std::vector<std::uint8_t> payload;
        std::string error;
    };
    // The palette size must be 1 to 32. With five colours the screen colour may be 0 to 4, so 5 is
    // the first value outside.
    const Case cases[] = {
        { one_dot_out, "invalid value: index outside the palette" },
        { frame_payload(1, 0, protocol::frame::DOTS - 1), "invalid value: payload ends early" },
        { frame_payload(1, 0, protocol::frame::DOTS + 1), "invalid value: payload longer than its fields" },
        { frame_payload(33, 0, protocol::frame::DOTS), "invalid value: palette size" },
        { frame_payload(0, 0, protocol::frame::DOTS), "invalid value: palette size" },
        { frame_payload(5, 5, protocol::frame::DOTS), "invalid value: screen colour outside the palette" },
    };
    for (const auto& c : cases) {
        const auto bad = read_from(0x41, c.payload);
        ASSERT_FALSE(bad) << c.error;
        EXPECT_EQ(error_text(bad.error()), c.error);
    }
}

std::vector<std::uint8_t> links_payload(std::vector<std::uint8_t> lists, std::vector<std::uint8_t> fastext)
{
    // The start is page 0x0100 with the image byte set to 1. After it come the four lists, each
    // with its count in front, and then the Fastext part. A case with a fault in the lists can
    // leave the Fastext part empty, because the reader stops at the fault before it gets there.
    std::vector<std::uint8_t> p { 0x01, 0x00, 1 };
    p.insert(p.end(), lists.begin(), lists.end());
    p.insert(p.end(), fastext.begin(), fastext.end());
    return p;
}

TEST(FromDecoder, ReaderRefusals)
{
    // Four counts of 0, for links, number links, controls and pointer areas, which bring the
    // reader straight to the Fastext part.
    const std::vector<std::uint8_t> no_lists { 0, 0, 0, 0 };
    const std::vector<std::uint8_t> no_keys { 0, 0, 0, 0, 0, 0 };
    std::vector<std::uint8_t> title161 { 0x01, 0x00, 0, 161 };
    title161.resize(title161.size() + 161, 'a');
    // The title is the single letter a; the next two bytes give the address length, 0x0801 = 2049.
    std::vector<std::uint8_t> address2049 { 0, 1, 'a', 0x08, 0x01 };
    address2049.resize(address2049.size() + 2049, 'a');
    // The two zeros are empty lists of links and number links, so that the reader reaches the
    // count of controls.
    std::vector<std::uint8_t> controls33 { 0, 0, 33 };
    for (int i = 0; i < 33; ++i) controls33.insert(controls33.end(), { 0, 0, 1, 1 });
    controls33.push_back(0);
    std::vector<std::uint8_t> pointers9 { 0, 0, 0, 9 };
    for (int i = 0; i < 9; ++i) pointers9.insert(pointers9.end(), { 0, 0, 1, 1 });
    // Has a count and no sub-codes, so here too the limit must be checked before the entries are
    // read.
    std::vector<std::uint8_t> subpages65 { 0x01, 0x00, 65 };

    struct Case {
        std::uint8_t kind;
        std::vector<std::uint8_t> payload;
        std::string error;
    };
    // The Fastext part is one byte for row 24 and then five keys, where an absent key is a single
    // 0. So 0, 0, 0, 0, 0x01, 0x01, 0x00 gives three absent keys and a fourth with page 0x0100,
    // and ends before the fifth. Seven zeros are one more than the six needed. In a log message
    // 0x00A0 is a bad page, while 0 means no page.
    const Case cases[] = {
        { '@', title161, "invalid value: title too long" },
        { 'M', { 3, 0, 0, 0, 0 }, "invalid value: log level" },
        { 'M', { 0, 0x00, 0xA0, 0, 0 }, "invalid value: page number" },
        { 'M', { 0, 0 }, "invalid value: payload ends early" },
        { 'D', links_payload({ 9 }, {}), "invalid value: too many links" },
        { 'D', links_payload({ 1, 0, 39, 2, 0, 0, 0 }, {}), "invalid value: link outside the page" },
        { 'D', links_payload({ 1, 25, 0, 1, 0, 0, 0 }, {}), "invalid value: link outside the page" },
        { 'D', links_payload({ 1, 0, 0, 0, 0, 0, 0 }, {}), "invalid value: link outside the page" },
        { 'D', links_payload({ 1, 24, 39, 1, 4, 0, 0 }, {}), "invalid value: link flags" },
        { 'D', links_payload({ 0, 9 }, {}), "invalid value: too many number links" },
        { 'D', links_payload(controls33, {}), "invalid value: too many controls" },
        { 'D', links_payload(pointers9, {}), "invalid value: too many pointer areas" },
        { 'D', links_payload(no_lists, { 2 }), "invalid value: Fastext row 24" },
        { 'D', links_payload(no_lists, { 0, 0x09, 1, 0 }), "invalid value: Fastext flags" },
        { 'D', links_payload(no_lists, { 0, 0x03, 1, 0, 0x3F, 0x7F }), "invalid value: Fastext sub-code" },
        { 'D', links_payload(no_lists, { 0, 0, 0, 0, 0x01, 0x01, 0x00 }), "invalid value: payload ends early" },
        { 'D', links_payload(no_lists, { 0, 0, 0, 0, 0, 0, 0 }), "invalid value: payload longer than its fields" },
        { 'D', { 0x01, 0x00, 2 }, "invalid value: with image" },
        { 'H', subpages65, "invalid value: too many sub-pages" },
        { 'H', { 0x01, 0x00, 1, 0x3F, 0x80, 0, 0 }, "invalid value: sub-code" },
        { 'H', { 0x01, 0x00, 0, 0x3F, 0x80 }, "invalid value: sub-code" },
        { 'H', { 0x01, 0x00, 0, 0x3F }, "invalid value: payload ends early" },
        { 'H', { 0x01, 0x00 }, "invalid value: payload ends early" },
        { 'O', { 0x01, 0x00, 65 }, "invalid value: too many sub-pages" },
        { 'E', { 1, 2, 3, 4, 5, 6, 7 }, "invalid value: payload ends early" },
        { 'E', { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, "invalid value: payload longer than its fields" },
        { 'G', std::vector<std::uint8_t>(27), "payload of 27 bytes exceeds 262144" },
        { 'K', address2049, "invalid value: address too long" },
        { 'J', { 0 }, "invalid value: payload longer than its fields" },
        { 'N', { 0 }, "invalid value: payload longer than its fields" },
        { 'C', { 7 }, "invalid value: audio operation" },
        { 'P', {}, "message kind 80 is not accepted here" },
        { '?', {}, "message kind 63 is not accepted here" },
    };
    for (const auto& c : cases) {
        const auto read = read_from(c.kind, c.payload);
        ASSERT_FALSE(read) << c.error;
        // Several cases share one error text, so the kind is printed as a character to tell them
        // apart.
        EXPECT_EQ(error_text(read.error()), c.error) << char(c.kind);
    }
    (void)no_keys;
}

TEST(FromDecoder, ReaderEdgeCasesAccepted)
{
    std::vector<std::uint8_t> title { 0x01, 0x00, 0, 3, 'a', 0xFF, 'b' };
    // The byte 0xFF is never valid in UTF-8 and is replaced by U+FFFD, three bytes long, where the
    // writer's limits only shorten. The literal is split because b is a hexadecimal digit and
    // would otherwise be read as part of the escape before it.
    EXPECT_EQ(std::get<from::PageAdded>(*read_from('@', title).value()).title, "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(std::get<from::Log>(*read_from('M', std::vector<std::uint8_t> { 2, 0, 0, 0, 0 }).value()).page,
        std::nullopt);
    EXPECT_TRUE(read_from('G', std::vector<std::uint8_t>(26)));
    // The link covers the last cell of the page, with the highest flags and a target of length 0,
    // which is allowed.
    EXPECT_TRUE(read_from('D', links_payload({ 1, 24, 39, 1, 3, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0 })));
    // Key flags 0x07 mean present, with a sub-code and with the last value: page 0x0100, sub-code
    // 0x3F7E and 0xAB follow in that order. The four zeros are the other keys.
    const auto key = read_from('D', links_payload({ 0, 0, 0, 0 }, { 1, 0x07, 0x01, 0x00, 0x3F, 0x7E, 0xAB, 0, 0, 0, 0 }));
    ASSERT_TRUE(key) << key.error().display();
    const auto& fastext = std::get<from::Links>(**key).fastext;
    // The parentheses keep the preprocessor from splitting the macro's arguments at the commas in
    // the braces.
    EXPECT_EQ(fastext[0], (from::FastextKey { 0x100, 0x3F7E, 0xAB }));
    std::vector<std::uint8_t> subpages64 { 0x01, 0x00, 64 };
    // 64 is the highest count accepted, and 0x3F7F the highest sub-code. The reader takes the same
    // sub-code 64 times, so code using the list cannot rely on the entries being distinct.
    for (int i = 0; i < 64; ++i) put16(subpages64, 0x3F7F);
    put16(subpages64, 0);
    EXPECT_TRUE(read_from('H', subpages64));
}

} // namespace

} // namespace decoder_channel_test
} // namespace protocol::decoder
