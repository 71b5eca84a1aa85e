/*
 * Feeds short TTI texts held in strings through read_tti and checks the TtiRead that comes back:
 * the pages, the notices, the log lines and the order in which notices and pages arrived. Commands
 * act on the page that is open at that point, and a PN or the end of the text closes it, so the
 * order of the lines in each string is part of what is tested. Notices are compared by line number
 * and byte offset as well as code, so changing an earlier line of a string shifts the numbers
 * expected further down. The tests share no state beyond the small helpers at the top; several
 * assign a second or third text to the same variable.
 */
#include "brimtal_formats/tti/reader.hpp"

#include "brimtal_base/utf8.hpp"
#include "tti_reading.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tti_reader_test {

namespace {

using brimtal_formats::item::Limit;
using brimtal_formats::item::Notice;
using brimtal_formats::item::NoticeCode;
using brimtal_formats::page::EnhancementForm;
using brimtal_formats::page::FastextLink;
using brimtal_formats::page::LinkColour;
using brimtal_formats::page::issues::IssueKind;
using brimtal_formats::tti::PageNumber;
using namespace brimtal_formats::testing;

// Wraps the kind in the three-word array that a notice holds as data, so that a PageIssue notice
// can be compared by the issue it reports.
std::array<std::uint16_t, 3> issue_data(IssueKind kind) { return one(static_cast<std::uint16_t>(kind)); }
std::array<std::uint16_t, 3> limit_data(Limit limit) { return one(static_cast<std::uint16_t>(limit)); }

// Reduces the notices to their codes, in the order reported. Tests use it where the sequence of
// codes matters but line, offset and data do not; because order and count are kept, a missing or
// an extra notice still fails the comparison.
std::vector<NoticeCode> codes(const TtiRead& read)
{
    std::vector<NoticeCode> out;
    for (const Notice& n : read.notices)
        out.push_back(n.code);
    return out;
}

// One notice comes from two OL lines: the first OL opens page 100 itself, so the second already
// finds a page open.
TEST(TtiReader, PageCommandBeforeAnyPnOpensPage100)
{
    TtiRead read = read_tti("OL,1,Hello\nOL,2,World\n");
    ASSERT_EQ(read.notices.size(), 1u);
    EXPECT_EQ(read.notices[0], tti_notice(NoticeCode::CommandBeforePage, 1, 0));
    // The size is asserted, not merely expected, because the lines below index into the vector; a
    // failure here has to end the test before an element that does not exist is read.
    ASSERT_EQ(read.pages.size(), 1u);
    const auto& page = read.pages[0];
    EXPECT_EQ(page.number, (PageNumber { 1, 0x00 }));
    EXPECT_EQ(page.start_line, 1u);
    // A row is 40 columns wide and filled up with spaces: 5 letters and 35 blanks.
    EXPECT_EQ(row_text(page, 1), "Hello" + std::string(35, ' '));
    // Bit n stands for row n, so rows 1 and 2 give binary 110.
    EXPECT_EQ(page.rows_given, 0b110u);
    // The notice arrives while its line is being read, the page not until it is closed, which here
    // happens at the end of the text.
    EXPECT_EQ(read.order, (std::vector<std::string> { "notice", "page" }));
}

// A page command before the first PN opens page 100 on its own; the PN that
// follows closes it, and its page starts from the defaults.
TEST(TtiReader, ImplicitPageIsClosedByTheFirstPn)
{
    TtiRead read = read_tti("DE,file\nPS,8010\nDE,implicit\nPN,12301\n");
    EXPECT_EQ(read.notices, (std::vector<Notice> { tti_notice(NoticeCode::CommandBeforePage, 2, 8) }));
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(read.pages[0].number, (PageNumber { 1, 0x00 }));
    EXPECT_EQ(read.pages[0].status, 0x8010);
    EXPECT_EQ(read.pages[0].description.view(), "") << "DE only sets the file default until a PN";
    EXPECT_EQ(read.pages[1].number, (PageNumber { 1, 0x23 }));
    EXPECT_EQ(read.pages[1].status, 0);
    EXPECT_EQ(read.pages[1].description.view(), "implicit");
}

TEST(TtiReader, EachPnClosesThePreviousPage)
{
    // The two pages use different line endings on purpose. Digits after the three of the page
    // number are the subpage, so 10001 is page 100, subpage 1.
    TtiRead read = read_tti("PN,10001\nOL,1,A\nPN,20002\r\nOL,1,B\r\n");
    EXPECT_TRUE(read.notices.empty());
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(read.pages[0].number, (PageNumber { 1, 0x00 }));
    EXPECT_EQ(read.pages[0].sub_page, 1);
    EXPECT_EQ(read.pages[0].start_line, 1u);
    EXPECT_EQ(read.pages[1].number, (PageNumber { 2, 0x00 }));
    EXPECT_EQ(read.pages[1].sub_page, 2);
    EXPECT_EQ(read.pages[1].start_line, 3u);
    EXPECT_EQ(read.pages[1].rows[1][0], 'B');
    EXPECT_EQ(read.pages[1].rows[1][1], ' ') << "the carriage return is not row text";
}

// Checks the PN argument on its own. A refused argument does not stop the page from opening: it
// falls back to page 100, subpage 0, with a BadValue notice, so the rows that follow still have a
// page to go to and do not land in the previous one.
TEST(TtiReader, PageNumbers)
{
    struct Case {
        std::string argument;
        PageNumber number;
        std::uint8_t sub_page;
        bool refused;
    };
    // The subpage is decimal and has to fit in a byte: 255 is taken, 256 is refused rather than
    // wrapped to 0. Hex digits may be in either case, and spaces around the argument are ignored.
    const Case cases[] = {
        { "1FF", { 1, 0xFF }, 0, false },   { "10005", { 1, 0x00 }, 5, false },
        { "900", { 1, 0x00 }, 0, true },    { "8ff", { 8, 0xFF }, 0, false },
        { " 2A0 ", { 2, 0xA0 }, 0, false }, { "100255", { 1, 0x00 }, 255, false },
        { "100256", { 1, 0x00 }, 0, true }, { "1FFx", { 1, 0x00 }, 0, true },
        { "", { 1, 0x00 }, 0, true },
    };
    for (const Case& c : cases) {
        // The leading OL opens an implicit page, so the PN under test closes a page that already
        // has row 1. Its own page is therefore index 1, and its line starts at offset 7, after the
        // 7 bytes of "OL,1,x" and the line feed.
        TtiRead read = read_tti("OL,1,x\nPN," + c.argument + "\nOL,2,y\n");
        ASSERT_EQ(read.pages.size(), 2u) << c.argument;
        EXPECT_EQ(read.pages[1].number, c.number) << c.argument;
        EXPECT_EQ(read.pages[1].sub_page, c.sub_page) << c.argument;
        EXPECT_EQ(read.pages[1].rows_given, 0b100u) << "PN starts from an empty record: " << c.argument;
        std::vector<Notice> expected { tti_notice(NoticeCode::CommandBeforePage, 1, 0) };
        if (c.refused)
            expected.push_back(tti_notice(NoticeCode::BadValue, 2, 7, letters("PN")));
        EXPECT_EQ(read.notices, expected) << c.argument;
    }
}

// The command is taken from the first two characters of the line as they stand. With a leading
// space, " ol" gives the code " O", which is unknown, so row 1 is not stored. The notice carries
// the code in capitals, or a single character when the line has no more. The offsets 7, 15 and 17
// are the sums of the preceding line lengths, line feeds included.
TEST(TtiReader, CommandsAreCaseInsensitiveButNotIndented)
{
    TtiRead read = read_tti("pn,1a0\n ol,1,x\nX\nSP,foo\n");
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].number, (PageNumber { 1, 0xA0 }));
    EXPECT_EQ(read.pages[0].rows_given, 0u);
    EXPECT_EQ(read.notices, (std::vector<Notice> {
                                tti_notice(NoticeCode::UnknownCommand, 2, 7, letters(" O")),
                                tti_notice(NoticeCode::UnknownCommand, 3, 15, one('X')),
                                tti_notice(NoticeCode::UnknownCommand, 4, 17, letters("SP")),
                            }));
}

TEST(TtiReader, BlankLinesAreIgnored)
{
    TtiRead read = read_tti("\n \t\r\n\r\r\nPN,100\n\n");
    EXPECT_TRUE(read.notices.empty());
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].start_line, 4u);
}

// Before the first PN, DE and DS set defaults that later pages copy when they start. Inside a
// page, DE changes that page alone, so page 200 gets "everywhere" again and not the text given to
// page 100.
TEST(TtiReader, DescriptionBeforeFirstPnIsTheFileDefault)
{
    TtiRead read = read_tti("DE,everywhere\nDS,src\nPN,100\nDE,only here\nPN,200\n");
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(read.pages[0].description.view(), "only here");
    EXPECT_EQ(read.pages[0].source.view(), "src");
    EXPECT_EQ(read.pages[1].description.view(), "everywhere");
    EXPECT_EQ(read.pages[1].source.view(), "src");
}

// A description over 64 bytes keeps whole characters only: never half of a
// UTF-8 sequence.
TEST(TtiReader, LongDescriptionIsCutOnACharacterBoundary)
{
    std::string text = std::string(63, 'a') + "\xC3\xA9" + "bc"; // 'é' would straddle byte 64
    // The text is 63 + 2 + 2 = 67 bytes. Cutting at 64 would leave the first byte of the two-byte
    // character, so the cut moves back to 63. DS has exactly 64 bytes and raises no notice, which
    // shows that the limit itself is allowed.
    TtiRead read = read_tti("PN,100\nDE," + text + "\nDS," + std::string(64, 's') + "\n");
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].description.view(), std::string(63, 'a'));
    EXPECT_TRUE(brimtal_base::utf8::is_valid(read.pages[0].description.view()));
    EXPECT_EQ(read.pages[0].source.view(), std::string(64, 's')) << "exactly 64 bytes fit";
    EXPECT_EQ(read.notices, (std::vector<Notice> { tti_notice(NoticeCode::TooMany, 2, 7, limit_data(Limit::TextBytes)) }));

    std::string four_byte = std::string(62, 'a') + "\xF0\x9F\x98\x80"; // 66 bytes, emoji at 62..65
    // The same cut has to work for the file default, which is stored before any page exists. Bytes
    // 62 and 63 would be half of the four-byte character, so 62 bytes remain.
    read = read_tti("DE," + four_byte + "\nPN,100\n");
    EXPECT_EQ(read.pages[0].description.view(), std::string(62, 'a'));
}

// Each case gives the raw text after "OL,1," and the start of the row it must produce. An escape
// byte turns the next character into a control code by taking off 0x40: 'A' (0x41) becomes 0x01
// and ']' (0x5D) becomes 0x1D. The literals are split after "\x1b" because C++ would otherwise
// read a following 'A' as one more hex digit.
TEST(TtiReader, RowTextEscapesAndLimits)
{
    struct Case {
        std::string text;
        std::string row; // the first characters of row 1
        std::vector<NoticeCode> notices;
    };
    const Case cases[] = {
        { std::string(41, 'A'), std::string(40, 'A'), { NoticeCode::RowTextTooLong } },
        { std::string(40, 'A'), std::string(40, 'A'), {} },
        { "\x1b" "A" "red", "\x01red", {} },
        { "\x1b" "\xc1", "\x01", {} },                 // the escaped byte's top bit is dropped
        { "\x1b" "]x", "\x1dx", {} },
        { "\x90" "x", "\x0dx", {} },                    // a plain 0x10 is double height
        { "\x1b" "P", "\x10", {} },                     // an escaped one is mosaic black
        { "ab\x1b", "ab", { NoticeCode::DanglingEscape } },
        { "\xe9t\xe9", "\x69t\x69", {} },                // seven bits of every byte
        { "", "", {} },
    };
    for (const Case& c : cases) {
        TtiRead read = read_tti("PN,100\nOL,1," + c.text + "\n");
        ASSERT_EQ(read.pages.size(), 1u);
        std::string row = row_text(read.pages[0], 1);
        // The padding is computed from the expected text, so a case fails both on wrong characters
        // and on stray ones after them.
        EXPECT_EQ(row, c.row + std::string(40 - c.row.size(), ' ')) << c.text;
        EXPECT_EQ(codes(read), c.notices) << c.text;
        // Row 1 counts as given even when its text is empty, so an empty OL is not the same as no
        // OL.
        EXPECT_EQ(read.pages[0].rows_given, 0b10u);
    }
    TtiRead read = read_tti("PN,100\nOL,1," + std::string(41, 'A') + "\n");
    // The table compares codes alone; this checks the rest of the notice, whose data is the row
    // number.
    EXPECT_EQ(read.notices[0], tti_notice(NoticeCode::RowTextTooLong, 2, 7, one(1)));
}

// Rows 0 and 25 are stored like the others. 30, "x" and 256 are refused; 256 in particular must
// not wrap to row 0 when narrowed to a byte. "OL,5" with no second comma is accepted and marks row
// 5 as given.
TEST(TtiReader, RowNumbers)
{
    TtiRead read = read_tti("PN,100\nOL,0,header\nOL,25,last\nOL,30,x\nOL,x,y\nOL,256,z\nOL,5\n");
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].rows_given, (1u << 0) | (1u << 25) | (1u << 5));
    EXPECT_EQ(codes(read), (std::vector<NoticeCode> { NoticeCode::BadValue, NoticeCode::BadValue, NoticeCode::BadValue }));
    EXPECT_EQ(read.notices[0].data, letters("OL"));
}

// The line is 5 + 595 = 600 bytes and is read in pieces of 100, so it has to be put together
// across several of them before it is cut. After the cut 507 characters of row text remain, still
// more than 40, hence a second notice after the first.
TEST(TtiReader, LineOf600BytesIsCutTo512AndParsed)
{
    std::string line = "OL,1," + std::string(595, 'Q');
    TtiRead read = read_tti("PN,100\n" + line + "\nOL,2,next\n", 100);
    EXPECT_EQ(read.notices, (std::vector<Notice> {
                                tti_notice(NoticeCode::LineTooLong, 2, 7),
                                tti_notice(NoticeCode::RowTextTooLong, 2, 7, one(1)),
                            }));
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(row_text(read.pages[0], 1), std::string(40, 'Q'));
    EXPECT_EQ(read.pages[0].rows[2][0], 'n') << "the line after the long one is read";

    // A line of exactly 512 bytes is whole.
    read = read_tti("PN,100\nCT," + std::string(509, 'c') + "\n");
    // "CT," and 509 characters make 512 bytes, the longest line that passes without LineTooLong.
    EXPECT_TRUE(read.notices.empty());
}

// Reads one text whole and again in pieces of 1, 2, 7 and 64 bytes. Pieces this small split
// commands, the carriage return from its line feed and the escape from its letter, so state that
// is lost between pieces shows up as a difference. The last line has no line feed and must be
// handled when the input ends.
TEST(TtiReader, ChunkingDoesNotChangeWhatIsRead)
{
    std::string file = "DE,demo\nPN,12003\r\nSC,0003\nPS,8000\nOL,1,\x1b" "Cyellow\nFL,101,102,103,104,8ff,100\n"
                       "LG,I,hello\nOL,99,bad\nPN,130\nOL,3,last line without feed";
    TtiRead whole = read_tti(file);
    for (std::size_t chunk : { 1u, 2u, 7u, 64u }) {
        TtiRead pieces = read_tti(file, chunk);
        EXPECT_EQ(pieces.pages, whole.pages) << chunk;
        EXPECT_EQ(pieces.notices, whole.notices) << chunk;
        EXPECT_EQ(pieces.order, whole.order) << chunk;
    }
    ASSERT_EQ(whole.pages.size(), 2u);
    // These checks guard against both readings being wrong in the same way, which the comparisons
    // above could not notice.
    EXPECT_EQ(whole.pages[0].sub_code, 0x0003);
    EXPECT_EQ(whole.pages[0].status, 0x8000);
    EXPECT_EQ(whole.pages[1].rows[3][0], 'l');
    EXPECT_EQ(whole.notices,
              (std::vector<Notice> { tti_notice(NoticeCode::BadValue, 8, line_offset(file, 8), letters("OL")) }));
}

TEST(TtiReader, NumberCommands)
{
    // The first line of the string holds accepted values, the second refused ones. Numbers are
    // hexadecimal: "RE,f" is 15, while "RE,10" is 16 and out of range. "SC,10000" needs more than
    // 16 bits, and the last PF lacks its second number.
    std::string file = "PN,100\nSC,FFFF\nPS,C001\nRE,f\nPF,2,3\n"
                       "SC,10000\nPS,x\nRE,10\nPF,10,0\nPF,1,8\nPF,1\n";
    TtiRead read = read_tti(file);
    ASSERT_EQ(read.pages.size(), 1u);
    const auto& page = read.pages[0];
    // SC is masked, not refused: 0xFFFF keeps the bits of 0x3F7F. That the values here are those
    // of the first line also shows that a refused command leaves the earlier value in place.
    EXPECT_EQ(page.sub_code, 0x3F7F);
    EXPECT_EQ(page.status, 0xC001);
    EXPECT_EQ(page.region, 15);
    ASSERT_TRUE(page.function_coding);
    EXPECT_EQ(page.function_coding->function, 2);
    EXPECT_EQ(page.function_coding->coding, 3);
    std::vector<Notice> expected;
    const char* refused[] = { "SC", "PS", "RE", "PF", "PF", "PF" };
    for (std::uint32_t i = 0; i < std::size(refused); ++i)
        expected.push_back(tti_notice(NoticeCode::BadValue, 6 + i, line_offset(file, 6 + i), letters(refused[i])));
    EXPECT_EQ(read.notices, expected);
}

TEST(TtiReader, FastextLinks)
{
    TtiRead read = read_tti("PN,100\nFL,8FF,8FF,8FF,8FF,8FF,8FF\n");
    ASSERT_EQ(read.pages.size(), 1u);
    for (const auto& link : read.pages[0].fastext)
        EXPECT_FALSE(link);
    // The flag is set by the FL command itself, even when all six fields say that there is no
    // link.
    EXPECT_EQ(read.pages[0].fastext_row_flag, 1);
    EXPECT_TRUE(read.notices.empty());

    read = read_tti("PN,100\nFL,101,950,0,8fe,1FF,0ff\n");
    // This refers into read.pages, so it must not be used once read is assigned again below; the
    // last check goes through read.pages[0] afresh. A field with a bad page number loses just its
    // own link: 101, 8fe and 1FF on the same line are kept. Links given by FL get the subcode
    // 0x3F7F.
    const auto& fastext = read.pages[0].fastext;
    EXPECT_EQ(fastext[0], (FastextLink { 1, 0x01, 0x3F7F }));
    EXPECT_FALSE(fastext[1]);
    EXPECT_FALSE(fastext[2]);
    EXPECT_EQ(fastext[3], (FastextLink { 8, 0xFE, 0x3F7F }));
    EXPECT_EQ(fastext[4], (FastextLink { 1, 0xFF, 0x3F7F }));
    EXPECT_FALSE(fastext[5]);
    EXPECT_EQ(read.notices, (std::vector<Notice> { tti_notice(NoticeCode::BadValue, 2, 7, letters("FL")),
                                                   tti_notice(NoticeCode::BadValue, 2, 7, letters("FL")) }));

    // A field that is not a number leaves the links as they were.
    read = read_tti("PN,100\nFL,101,102,103,104,105,106\nFL,200,x,200,200,200,200\nFL,1,2\n");
    // Link 1 is checked because the second FL has its "x" there, and 102 from the first FL must
    // survive. The third FL has two fields in place of six and is refused as well.
    EXPECT_EQ(read.pages[0].fastext[1], (FastextLink { 1, 0x02, 0x3F7F }));
    EXPECT_EQ(codes(read), (std::vector<NoticeCode> { NoticeCode::BadValue, NoticeCode::BadValue }));
}

// OL row 27 designation 0 carries the editorial links in nibbles; they become
// the page's Fastext links and are not kept as a packet.
TEST(TtiReader, Row27LinksBecomeFastextLinks)
{
    // Link k: page units, tens, S1, S2 + M1, S3, S4 + M2 M3; six links, then
    // the link control nibble.
    std::string text = "@";
    // Puts a four-bit value into the low bits of a character from 0x40 up, so that packet data can
    // stand in a text line: 3 becomes 'C'.
    auto nibble = [](unsigned v) { return static_cast<char>(0x40 | v); };
    const unsigned pages[6] = { 0x23, 0x45, 0xFF, 0xFF, 0xFF, 0x99 };
    for (unsigned page : pages) {
        // Low digit first: page 0x23 gives 3, then 2. The four subcode nibbles F, 7, F, 3 read
        // backwards make 0x3F7F. The second and the fourth have spare high bits, which carry the
        // magazine bits; they are 0 here, so a link stays in the page's own magazine 1.
        for (unsigned v : { page & 0xF, page >> 4, 0xFu, 0x7u, 0xFu, 0x3u })
            text += nibble(v);
    }
    text += nibble(0xF);
    // The row is now 1 + 36 + 1 + 2 = 40 characters long, the full length, so no length notice is
    // expected. The magazine bit set below sits after the designation and one six-character link,
    // at the fourth character of link 1.
    text += "@@"; // the check word's place
    // Link 1 points into magazine 1 XOR 1 = 0 -> 8.
    text[1 + 6 + 3] = nibble(0x7 | 0x8);
    TtiRead read = read_tti("PN,100\nOL,27," + text + "\n");
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_TRUE(read.notices.empty());
    const auto& page = read.pages[0];
    EXPECT_EQ(page.fastext[0], (FastextLink { 1, 0x23, 0x3F7F }));
    EXPECT_EQ(page.fastext[1], (FastextLink { 8, 0x45, 0x3F7F }));
    // In the packet, page FF means no link in magazine 1 too, whereas FL keeps 1FF as a link and
    // drops 8FF.
    EXPECT_FALSE(page.fastext[2]);
    EXPECT_EQ(page.fastext[5], (FastextLink { 1, 0x99, 0x3F7F }));
    EXPECT_EQ(page.fastext_row_flag, 1);
    EXPECT_TRUE(page.enhancement_packets.empty());
}

TEST(TtiReader, PacketRowsAreKeptByDesignation)
{
    // Row 26: designation 1, first triplet address 0x10 (from 0x90), mode 0x04,
    // data ((0x41 << 1) & 0x7F) | bit 5 of the mode character.
    std::string body(39, '@');
    body[0] = '\x90';
    body[1] = '\x24';
    body[2] = '\x41';
    // A packet with the same row and designation replaces the earlier one in its old place. So
    // 28/4 stays first although its final body comes last, and 26/1 stays ahead of 26/2. Each line
    // has one designation character and 39 of data.
    TtiRead read = read_tti("PN,100\nOL,26,A" + body + "\nOL,26,B" + body + "\nOL,26,A" + std::string(39, 'B') +
                            "\nOL,28,D" + body + "\nOL,27,D" + body + "\nOL,27,A" + std::string(39, 'C') +
                            "\nOL,29,@" + body + "\nOL,28,D" + std::string(39, 'A') + "\n");
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_TRUE(read.notices.empty());
    const auto& page = read.pages[0];
    ASSERT_EQ(page.packets_26.size(), 2u);
    EXPECT_EQ(page.packets_26[0].designation, 1);
    // Three 'B' characters (0x42) decode to address 2, mode 2 and data (0x42 << 1) & 0x7F = 4,
    // with bit 5 of the mode character clear.
    EXPECT_EQ(page.packets_26[0].triplets[0], (brimtal_formats::page::Triplet { 0x02, 0x02, 0x04 }))
        << "replaced by the later designation 1";
    EXPECT_EQ(page.packets_26[1].designation, 2);
    EXPECT_EQ(page.packets_26[1].triplets[0], (brimtal_formats::page::Triplet { 0x10, 0x04, 0x03 }));

    // Row 26 has its own list; rows 27, 28 and 29 share this one in order of first arrival. In row
    // 27, designation 4 is read as triplets and designation 1 as nibbles, where 'C' gives 3.
    ASSERT_EQ(page.enhancement_packets.size(), 4u);
    EXPECT_EQ(page.enhancement_packets[0].row, 28);
    EXPECT_EQ(page.enhancement_packets[0].designation, 4);
    EXPECT_EQ(page.enhancement_packets[0].triplet(0), (brimtal_formats::page::Triplet { 0x01, 0x01, 0x02 }));
    EXPECT_EQ(page.enhancement_packets[1].row, 27);
    EXPECT_EQ(page.enhancement_packets[1].form, EnhancementForm::Triplets);
    EXPECT_EQ(page.enhancement_packets[2].row, 27);
    EXPECT_EQ(page.enhancement_packets[2].designation, 1);
    EXPECT_EQ(page.enhancement_packets[2].form, EnhancementForm::Nibbles);
    EXPECT_EQ(page.enhancement_packets[2].body[0], 0x03);
    EXPECT_EQ(page.enhancement_packets[3].row, 29);
}

TEST(TtiReader, PacketRowsOfTheWrongLengthAreStillUsed)
{
    // The bodies are too short, one character too long, and a lone escape. Each gives one BadValue
    // but is still stored; the escape does not lead to DanglingEscape as it would in a text row.
    TtiRead read = read_tti("PN,100\nOL,26,A@@\nOL,26,B" + std::string(40, '@') + "\nOL,26,C\x1b\n");
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].packets_26.size(), 3u);
    EXPECT_EQ(codes(read), (std::vector<NoticeCode> { NoticeCode::BadValue, NoticeCode::BadValue, NoticeCode::BadValue }));
}

TEST(TtiReader, PacketLimits)
{
    std::string file = "PN,100\n";
    for (char d : std::string("@ABCDEFGHIJKLMNO@P")) // sixteen codes; '@' and 'P' are code 0 again
        file += "OL,26," + std::string(1, d) + std::string(39, '@') + "\n";
    for (int row : { 28, 29 })
        for (char d : std::string("@ABCDEFGH"))
            file += "OL," + std::to_string(row) + "," + std::string(1, d) + std::string(39, '@') + "\n";
    TtiRead read = read_tti(file);
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].packets_26.size(), 16u);
    EXPECT_EQ(read.pages[0].packets_26[0].triplets[0].address, 0x00) << "'P' replaced '@'";
    EXPECT_EQ(read.pages[0].enhancement_packets.size(), 16u);
    std::vector<Notice> expected {
        tti_notice(NoticeCode::TooMany, 36, line_offset(file, 36), limit_data(Limit::EnhancementPackets)),
        tti_notice(NoticeCode::TooMany, 37, line_offset(file, 37), limit_data(Limit::EnhancementPackets)),
    };
    EXPECT_EQ(read.notices, expected);
}

// Packet 28/0 carries the page function and coding: it outranks PF, and only
// a packet 28 of the same or a lower designation replaces it.
TEST(TtiReader, Row28SetsFunctionAndCoding)
{
    // First triplet: function 3 (address bits 0-3), coding 2 (bits 4-6: address
    // bit 5 and mode bit 0 -> the characters a = 0x23, b = 0x40).
    auto packet_28 = [](char designation, char a) { return std::string("OL,28,") + designation + a + "@@" + std::string(36, '@') + "\n"; };
    // In turn: PF sets function 1, 28/4 with '#' replaces it with 3, the next PF is ignored
    // because a packet has set the value, 28/7 is ignored because 7 is higher than 4, and 28/0
    // with 'B' (0x42) gives function 2, coding 0.
    TtiRead read = read_tti("PN,100\nPF,1,0\n" + packet_28('D', '#') + "PF,5,0\n" + packet_28('G', 'A') + packet_28('@', 'B'));
    ASSERT_EQ(read.pages.size(), 1u);
    ASSERT_TRUE(read.pages[0].function_coding);
    EXPECT_EQ(read.pages[0].function_coding->function, 2) << "28/0 after 28/4 replaces it";
    EXPECT_EQ(read.pages[0].function_coding->coding, 0);

    read = read_tti("PN,100\n" + packet_28('D', '#') + "PF,5,0\n");
    EXPECT_EQ(read.pages[0].function_coding->function, 3);
    EXPECT_EQ(read.pages[0].function_coding->coding, 2);
}

TEST(TtiReader, LogLines)
{
    std::string file = "LG,W,before\nPN,123\n";
    for (int i = 0; i < 17; ++i)
        file += "LG,I,line " + std::to_string(i) + "\n";
    file += "PN,124\nLG,E,again\nLG,x\nLG,E,\nLG,E,\x1b\n";
    TtiRead read = read_tti(file);
    // One line before any page, 16 from page 123 and one from page 124. The limit of 16 applies
    // per page, so "again" is accepted after the seventeenth line of page 123 was refused.
    ASSERT_EQ(read.logs.size(), 1u + 16u + 1u);
    EXPECT_EQ(read.logs[0].text, "before");
    EXPECT_EQ(read.logs[0].level, brimtal_formats::log::Level::Warning);
    // LG does not open an implicit page: the line is logged without a page number, and there is no
    // CommandBeforePage notice.
    EXPECT_FALSE(read.logs[0].page);
    EXPECT_EQ(read.logs[1].text, "line 0");
    EXPECT_EQ(read.logs[1].line, 3u);
    EXPECT_EQ(read.logs[1].page, (PageNumber { 1, 0x23 }));
    EXPECT_EQ(read.logs[17].text, "again");
    EXPECT_EQ(read.logs[17].level, brimtal_formats::log::Level::Error);
    ASSERT_EQ(read.notices.size(), 4u);
    EXPECT_EQ(read.notices[0], tti_notice(NoticeCode::PageIssue, 19, read.notices[0].offset,
                                          issue_data(IssueKind::TooManyLogLines)));
    EXPECT_EQ(read.notices[1].data, issue_data(IssueKind::LogForm));
    EXPECT_EQ(read.notices[2].data, issue_data(IssueKind::LogEmpty));
    EXPECT_EQ(read.notices[3].data, issue_data(IssueKind::LogForbiddenCharacter));
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(read.pages[0].issues.size(), 1u);
    EXPECT_EQ(read.pages[0].issues[0], (brimtal_formats::page::Issue { 19, IssueKind::TooManyLogLines }));
    // The three malformed LG lines are recorded on page 124, which was open when they were read,
    // and none of them reaches the log.
    EXPECT_EQ(read.pages[1].issues.size(), 3u);
}

TEST(TtiReader, SixteenIssuesAreRecordedThenCounted)
{
    std::string file = "PN,100\n";
    // Alternates two unsupported commands, so that the limit is seen to count issues of the page,
    // not repeats of one command.
    for (int i = 0; i < 17; ++i)
        file += i % 2 ? "IM,x\n" : "TF,y\n";
    TtiRead read = read_tti(file);
    ASSERT_EQ(read.pages.size(), 1u);
    EXPECT_EQ(read.pages[0].issues.size(), 16u);
    // The seventeenth issue is still reported although the page's list is full, and TooMany
    // follows it for the same line: 17 + 1 notices.
    ASSERT_EQ(read.notices.size(), 18u);
    EXPECT_EQ(read.notices[16].data, issue_data(IssueKind::Unsupported));
    EXPECT_EQ(read.notices[17], tti_notice(NoticeCode::TooMany, 18, read.notices[16].offset, limit_data(Limit::Issues)));
}

TEST(TtiReader, CursorAndAcknowledgedWarnings)
{
    TtiRead read = read_tti("PN,100\nCU,5,6,7,8\nCK,Considered, HIDDEN-content \nCK,considered,no-other-route\n"
                            "CK,seen,hidden-content\nCK,considered,nothing\nCU,1,2,3\nCU,1,2,3,256\nCU,1,2,3,4,70000\n");
    ASSERT_EQ(read.pages.size(), 1u);
    const auto& page = read.pages[0];
    ASSERT_TRUE(page.cursor);
    // The fifth number is optional and its value is 0 when left out; the final 2 is the line of
    // the CU command. The three faulty CU lines that follow must not disturb this cursor.
    EXPECT_EQ(*page.cursor, (brimtal_formats::page::Cursor { 5, 6, 7, 8, 0, 2 }));
    // Two CK lines set one bit each, so acknowledgements add up. Capitals and spaces around the
    // words make no difference.
    EXPECT_EQ(page.acknowledged_warnings, 0b110);
    // The two BadValue are the CK lines with an unknown first or second word. The three PageIssue
    // are the CU lines: a number missing, 256 too large for a byte, and 70000 above 65535.
    EXPECT_EQ(codes(read), (std::vector<NoticeCode> { NoticeCode::BadValue, NoticeCode::BadValue, NoticeCode::PageIssue,
                                                      NoticeCode::PageIssue, NoticeCode::PageIssue }));
    EXPECT_EQ(read.notices[2].data, issue_data(IssueKind::BadCursor));

    read = read_tti("PN,100\nCU,1,2,3,4,65535\n");
    EXPECT_EQ(read.pages[0].cursor->value, 65535);
}

TEST(TtiReader, KeyAndAreaLinks)
{
    std::string file = "PN,100\nLK,200,300\nLK,201,news:1A0:0001\nLK,202,https://example.org/a\n"
                       "LK,200,400\nLK,203,web:https://example.org/\nLK,9xx,100\nLK,204,a:b:c:d\n"
                       "LT,1,0,40,150\nLT,23,39,1,x:100\nLT,0,0,1,100\nLT,1,30,11,100\nLT,24,0,1,100\nLT,2,0,0,100\n";
    // For LT the numbers are row, column, length and target. Column 0 with length 40 just fits,
    // while 30 + 11 = 41 runs over the edge. Rows 0 and 24 and length 0 are refused too.
    TtiRead read = read_tti(file);
    ASSERT_EQ(read.pages.size(), 1u);
    const auto& page = read.pages[0];
    ASSERT_EQ(page.key_links.size(), 3u);
    EXPECT_EQ(page.key_links[0].key, (PageNumber { 2, 0x00 }));
    // Key 200 is given twice, and the first target stays; the second is reported as DuplicateLink.
    // A bare web address is a valid target, but one with "web:" in front is not.
    EXPECT_EQ(page.key_links[0].target.page, (PageNumber { 3, 0x00 }));
    EXPECT_EQ(page.key_links[1].target.channel_name.view(), "news");
    EXPECT_EQ(page.key_links[1].target.sub_code, 0x0001);
    EXPECT_TRUE(page.key_links[2].target.is_web());
    EXPECT_EQ(page.key_links[2].line, 4u);
    ASSERT_EQ(page.area_links.size(), 2u);
    EXPECT_EQ(page.area_links[0].length, 40);
    EXPECT_EQ(page.area_links[1].target.channel_name.view(), "x");
    std::vector<IssueKind> kinds;
    for (const auto& issue : page.issues)
        kinds.push_back(issue.kind);
    EXPECT_EQ(kinds, (std::vector<IssueKind> { IssueKind::DuplicateLink, IssueKind::BadLink, IssueKind::BadLink,
                                               IssueKind::BadLink, IssueKind::BadLink, IssueKind::BadLink,
                                               IssueKind::BadLink, IssueKind::BadLink }));

    file = "PN,100\n";
    for (int i = 0; i < 9; ++i)
        file += "LK,1" + std::to_string(i) + "0,100\nLT,1," + std::to_string(i) + ",1,100\n";
    read = read_tti(file);
    EXPECT_EQ(read.pages[0].key_links.size(), 8u);
    EXPECT_EQ(read.pages[0].area_links.size(), 8u);
    EXPECT_EQ(read.notices, (std::vector<Notice> {
                                tti_notice(NoticeCode::TooMany, 18, read.notices[0].offset, limit_data(Limit::LinkEntries)),
                                tti_notice(NoticeCode::TooMany, 19, read.notices[1].offset, limit_data(Limit::LinkEntries)),
                            }));
}

TEST(TtiReader, LabelledLinks)
{
    // The label is the rest of the line after the target, so it may contain commas. It may also be
    // left out, and the colour letter may be in either case.
    TtiRead read = read_tti("PN,100\nLN,g,123,Green label\nLN,C,https://example.org/,Web, with comma\nLN,i,150\n");
    ASSERT_EQ(read.pages.size(), 1u);
    const auto& links = read.pages[0].labelled_links;
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].colour, LinkColour::Green);
    EXPECT_EQ(links[0].label.view(), "Green label");
    EXPECT_EQ(links[1].colour, LinkColour::Cyan);
    EXPECT_EQ(links[1].label.view(), "Web, with comma");
    EXPECT_EQ(links[2].colour, LinkColour::Index);
    EXPECT_EQ(links[2].label.view(), "");
    EXPECT_TRUE(read.pages[0].labelled_links_usable);
    EXPECT_TRUE(read.notices.empty());

    read = read_tti("PN,100\nLN,R,100,a\nLN,r,200,b\n");
    // Both links of the same colour are kept, but the set as a whole is marked as not usable. The
    // notice is at offset 18, after lines of 7 and 11 bytes.
    EXPECT_EQ(read.pages[0].labelled_links.size(), 2u);
    EXPECT_FALSE(read.pages[0].labelled_links_usable);
    EXPECT_EQ(read.notices, (std::vector<Notice> { tti_notice(NoticeCode::PageIssue, 3, 18, issue_data(IssueKind::DuplicateLink)) }));

    read = read_tti("PN,100\nLN,X,100,a\nLN,R,1000,a\nLN,R,100," + std::string(41, 'L') + "\n");
    // Refused links are not stored and leave the rest usable. A label over 40 characters is cut
    // and flagged on the link itself, without a notice.
    EXPECT_EQ(read.pages[0].labelled_links.size(), 1u);
    EXPECT_TRUE(read.pages[0].labelled_links[0].label_cut);
    EXPECT_EQ(read.pages[0].labelled_links[0].label.view(), std::string(40, 'L'));
    EXPECT_EQ(codes(read), (std::vector<NoticeCode> { NoticeCode::PageIssue, NoticeCode::PageIssue }));
    EXPECT_TRUE(read.pages[0].labelled_links_usable);

    read = read_tti("PN,100\nLN,R,100\nLN,G,100\nLN,Y,100\nLN,C,100\nLN,I,100\nLN,I,100\n");
    // The sixth link repeats a colour, but the limit of five is met first: the one notice is
    // TooMany, not DuplicateLink, and the set is again marked as not usable.
    EXPECT_EQ(read.pages[0].labelled_links.size(), 5u);
    EXPECT_FALSE(read.pages[0].labelled_links_usable);
    EXPECT_EQ(read.notices, (std::vector<Notice> { tti_notice(NoticeCode::TooMany, 7, read.notices[0].offset,
                                                              limit_data(Limit::LinkEntries)) }));
}

} // namespace

} // namespace tti_reader_test
