// The Netscape bookmark reader: the doctype test, folders and links, the
// character references, the limits and what they count, and the reading
// mode's messages through a pipe pair.
#include "decoder/netscape.hpp"
#include "decoder/process/bookmarks.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace netscape_test {

namespace {

namespace netscape = decoder::netscape;
namespace entries = protocol::decoder::bookmarks;
using entries::BookmarkEntry;

// Ends in a newline, so a test's HTML starts on its own line after it.
constexpr std::string_view DOCTYPE = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";

// Views the text as bytes without copying it, so the text must outlive the call.
std::expected<netscape::Read, netscape::ReadError> read(std::string_view text)
{
    return netscape::read({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
}

// Puts the doctype in front, so cases hold only the markup under test. A failed read gives an
// empty result, so the test goes on without touching a missing value.
netscape::Read body(std::string_view html)
{
    auto result = read(std::string(DOCTYPE) + std::string(html));
    EXPECT_TRUE(result.has_value());
    return result ? *result : netscape::Read {};
}

// Entries form a flat list: a folder's content follows it up to its matching end, so expected
// lists need one end for each folder.
BookmarkEntry folder(std::string name)
{
    return entries::Folder { std::move(name) };
}
BookmarkEntry end()
{
    return entries::EndFolder {};
}
BookmarkEntry link(std::string name, std::string address)
{
    return entries::Bookmark { std::move(name), std::move(address) };
}

TEST(Netscape, TheDoctypeDecides)
{
    // A byte order mark, blank lines and spaces may come before the doctype, and its case does not
    // matter.
    EXPECT_TRUE(read("\xEF\xBB\xBF\n\n  <!doctype Netscape-Bookmark-File-1>").has_value());
    // Covers an empty file, a missing doctype, text in front of it and the doctype of ordinary
    // HTML.
    for (const std::string_view refused :
        { "", "<html>", "x<!DOCTYPE NETSCAPE-Bookmark-file-1>", "<!DOCTYPE html>" })
        EXPECT_EQ(read(refused).error(), netscape::ReadError::NotNetscape) << refused;
    // The spaces alone fill the limit, so the doctype in front takes the file over it.
    EXPECT_EQ(read(std::string(DOCTYPE) + std::string(netscape::MAX_FILE_BYTES, ' ')).error(),
        netscape::ReadError::TooLarge);
    EXPECT_EQ(netscape::name(netscape::ReadError::NotNetscape), "NotNetscape");
}

// References that cannot be read stay as written: unknown names, the surrogate D800, a missing
// semicolon and an overlong number. Those that can are replaced, even with a plus sign, as in
// &#+66; for B.
TEST(Netscape, FoldersLinksAndReferences)
{
    const struct {
        std::string_view html;
        // Folders still open when the input stops are closed, so two open ones give two ends. A
        // heading with no list before the next heading gives no folder, so only Two remains of One
        // and Two.
        std::vector<BookmarkEntry> entries;
        // Counts links that were left out: those without an address or with a blank one, and one
        // that the input ends inside. Commented-out links and stray end tags do not count.
        std::uint32_t skipped;
    } cases[] = {
        { "<DT><H3>News</H3><DL><p><DT><A HREF=\"u\">Ex &amp; co</A></DL>",
            { folder("News"), link("Ex & co", "u"), end() }, 0 },
        { "<dl><dt><a href='https://a.example/?x=1&amp;y=2' add_date=\"3\">  Tab\tand\n lines  </a></dl>",
            { link("Tab and lines", "https://a.example/?x=1&y=2") }, 0 },
        { "<A HREF=u>&lt;&gt;&quot;&apos;&nbsp;&#65;&#+66;&#x43;&#X44;&unknown;&#xD800;&amp</A>",
            { link("<>\"' ABCD&unknown;&#xD800;&amp", "u") }, 0 },
        { "<A HREF=\"u\">a &#0000000065; b</A>", { link("a &#0000000065; b", "u") }, 0 },
        { "<A>No address</A><A HREF=\"  \">Blank</A><a name=x>N</a>", {}, 3 },
        { "<!-- <A HREF=\"u\">hidden</A> --><A HREF=\"v\">shown</A>", { link("shown", "v") }, 0 },
        { "<A HREF=\"a>b\">quoted &gt;</A>", { link("quoted >", "a>b") }, 0 },
        { "<A HREF=\"u\" HREF=\"v\">first</A>", { link("first", "u") }, 0 },
        { "</DL></A></H3><A HREF=\"u\">after stray ends</A>", { link("after stray ends", "u") }, 0 },
        { "<H3>One</H3><H3>Two</H3><DL><A HREF=\"u\">x</A>", { folder("Two"), link("x", "u"), end() }, 0 },
        { "<H3>Open</H3><DL><H3>In</H3><DL><A HREF=\"u\">ends inside",
            { folder("Open"), folder("In"), end(), end() }, 1 },
        { "<!-- never closed <A HREF=\"u\">x</A>", {}, 0 },
        { "<A HREF=\"u\">x</A><A TITLE=\"never closed>y</A>", { link("x", "u") }, 1 },
        // Lists that open no folder, inside one and after it.
        { "<H3>F</H3><DL><DL><DL></DL></DL><A HREF=\"u\">in F</A></DL><DL></DL></DL><A HREF=\"v\">out</A>",
            { folder("F"), link("in F", "u"), end(), link("out", "v") }, 0 },
        // Bytes that are not UTF-8 each become U+FFFD, in names and addresses.
        { "<H3>a\xC3 b\xE2\x82</H3><DL><A HREF=\"u\xFF\">\xED\xA0\x80</A>",
            { folder("a\xEF\xBF\xBD b\xEF\xBF\xBD"),
                link("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "u\xEF\xBF\xBD"), end() },
            0 },
    };
    // The markup is printed with a failure, since the loop would otherwise not show which case it
    // was.
    for (const auto& c : cases) {
        const netscape::Read result = body(c.html);
        EXPECT_EQ(result.entries, c.entries) << c.html;
        EXPECT_EQ(result.skipped, c.skipped) << c.html;
    }
}

TEST(Netscape, Limits)
{
    // Addresses of 2,048 bytes are kept, of 2,049 left out.
    const std::string kept(2048, 'a');
    // The second link adds one byte to the same address, so the pair sits on either side of the
    // limit.
    EXPECT_EQ(body(fmt::format("<A HREF=\"{}\">k</A><A HREF=\"{}a\">l</A>", kept, kept)).entries,
        (std::vector<BookmarkEntry> { link("k", kept) }));
    EXPECT_EQ(body(fmt::format("<A HREF=\"{}a\">l</A>", kept)).skipped, 1u);
    // The limit counts the address as read: a bad byte is three.
    EXPECT_EQ(body(fmt::format("<A HREF=\"{}\xFF\">l</A>", kept.substr(0, 2046))).skipped, 1u);

    // A long name keeps 1,024 bytes at most, never half a character.
    std::string long_name = "a";
    // The single-byte a shifts the two-byte characters to odd lengths: 1 + 2 x 511 is 1,023, and
    // one more character would reach 1,025. Byte 1,024 would be half a character, so the cut falls
    // one byte short of the limit.
    for (int i = 0; i < 1500; ++i)
        long_name += "\xC3\xA9";
    const auto named = body(fmt::format("<A HREF=\"u\">{}</A>", long_name)).entries;
    ASSERT_EQ(named.size(), 1u);
    const auto& name = std::get<entries::Bookmark>(named[0]).name;
    EXPECT_EQ(name.size(), 1023u);
    EXPECT_EQ(name, long_name.substr(0, 1023));

    // Seventeen nested folders give sixteen; the seventeenth end adds none.
    std::string nested;
    for (int i = 0; i < 17; ++i)
        nested += fmt::format("<DT><H3>F{}</H3><DL><p>", i);
    for (int i = 0; i < 17; ++i)
        nested += "</DL><p>";
    const netscape::Read deep = body(nested);
    EXPECT_EQ(deep.skipped, 1u);
    // F0 to F15 take entries 0 to 15 and their ends 16 to 31. F16 leaves neither a folder nor an
    // end, so the list stays balanced.
    ASSERT_EQ(deep.entries.size(), 32u);
    EXPECT_EQ(deep.entries[15], folder("F15"));
    EXPECT_EQ(deep.entries[16], end());

    // The 10,001st entry is left out and counted.
    std::string many = "<DL>";
    // Numbers 0 to 10,000 make 10,001 links, one over the limit.
    for (int i = 0; i < 10'001; ++i)
        many += fmt::format("<DT><A HREF=\"https://{}.example/\">{}</A>\n", i, i);
    const netscape::Read full = body(many + "</DL>");
    EXPECT_EQ(full.entries.size(), 10'000u);
    EXPECT_EQ(full.skipped, 1u);
}

// The reading mode fed through a pipe; what it wrote back, read.
struct Ran {
    std::expected<void, protocol::error::ProtocolError> result;
    std::vector<protocol::decoder::FromDecoder> messages;
};

// Runs the reader on this thread between two pipes. Its output is read only after it returns, so
// what it writes must fit in the pipe's buffer, or it would block.
Ran run_reader(const std::vector<protocol::decoder::ToDecoder>& sent)
{
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    // Writing from a second thread lets the reader drain the pipe as it fills. Closing the write
    // end gives the reader its end of file, which the case without an End message depends on.
    std::thread writer([&] {
        protocol::io::FdSink sink(in[1]);
        for (const auto& message : sent)
            (void)protocol::decoder::write_to_decoder(sink, message);
        (void)sink.flush();
        ::close(in[1]);
    });
    Ran ran { decoder::process::read_bookmarks_on(in[0], out[1]), {} };
    // The read end stays open until the writer is done, since writing to a pipe with no reader
    // raises SIGPIPE. Messages the reader leaves unread must fit in the pipe, or this join would
    // never return.
    writer.join();
    ::close(in[0]);
    ::close(out[1]);
    protocol::io::FdSource source(out[0]);
    // Works because the write end is closed by now; otherwise the last read would wait for more. A
    // read error ends the loop, as does the empty value at the end of the stream.
    while (auto message = protocol::decoder::read_from_decoder(source)) {
        if (!*message) break;
        ran.messages.push_back(std::move(**message));
    }
    ::close(out[0]);
    return ran;
}

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

TEST(Netscape, TheReadingModeAnswersOnceTheFileEnded)
{
    namespace to = protocol::decoder::to;
    namespace from = protocol::decoder::from;
    // Split inside a tag and inside a reference.
    Ran ran = run_reader({ to::Data { bytes("<!DOCTYPE NETSCAPE-Bookmark-file-1><A HR") },
        to::Data { bytes("EF=\"u\">a &am") }, to::Data { bytes("p; b</A><A>x</A>") }, to::End {},
        to::Data { bytes("never read") } });
    // The pieces are joined before parsing, so the split HREF and the split &amp; read as if
    // whole. The link without an address is the 1 in the end message, and the data after End
    // leaves no trace.
    ASSERT_TRUE(ran.result.has_value());
    EXPECT_EQ(ran.messages,
        (std::vector<protocol::decoder::FromDecoder> {
            from::Bookmark { link("a & b", "u") }, from::BookmarksEnd { 1 } }));

    // A file of another kind is not an error of the run: it succeeds and sends nothing, not even
    // the end message.
    ran = run_reader({ to::Data { bytes("<html>") }, to::End {} });
    EXPECT_TRUE(ran.result.has_value());
    EXPECT_TRUE(ran.messages.empty());

    // The input closes without an End message, so the file may be incomplete. Nothing is sent,
    // although the doctype is right.
    ran = run_reader({ to::Data { bytes(DOCTYPE) } });
    EXPECT_TRUE(ran.result.has_value());
    EXPECT_TRUE(ran.messages.empty());

    // A message that is neither data nor the end fails the run, and the data already taken gives
    // no output.
    ran = run_reader({ to::Data { bytes(DOCTYPE) }, to::Pages {} });
    ASSERT_FALSE(ran.result.has_value());
    EXPECT_EQ(ran.result.error().display(), "invalid value: a bookmark reader takes only data");
    EXPECT_TRUE(ran.messages.empty());
}

} // namespace

} // namespace netscape_test
