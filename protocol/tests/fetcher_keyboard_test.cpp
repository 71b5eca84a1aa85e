/*
 * Checks at byte level the messages that the core exchanges with the fetcher and with the keyboard
 * relay. The round-trip tests write typed messages into one end of a pipe and read them at the
 * other in the same order. The refusal tests build payloads by hand with text_field and cat, wrap
 * them with framed and compare the error text, so their tables also record field layouts and the
 * order of the reader's checks. Writers are held to one more rule: a refused message must not have
 * reached the sink.
 */
#include "protocol/fetcher.hpp"
#include "protocol/frame.hpp"
#include "protocol/keyboard.hpp"

#include "brimtal_input/event/encode.hpp"
#include "channel_test_util.hpp"

#include <gtest/gtest.h>
#include <utility>

namespace protocol {
namespace fetcher_keyboard_test {
namespace {

using channel_test::framed;
using error::ProtocolError;

// A text field is a 16-bit byte count followed by the bytes, with no terminator. The count is cast
// to 16 bits, so a text of 65,536 bytes would announce 0; the longest one passed here has 513.
std::vector<std::uint8_t> text_field(std::string_view t)
{
    std::vector<std::uint8_t> out;
    out.reserve(2 + t.size());
    channel_test::put16(out, static_cast<std::uint16_t>(t.size()));
    for (const char c : t) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// Joins payload pieces in the order given. A braced list such as { 0, 1, 3 } becomes one piece of
// three bytes, which lets a table row mix raw fields with the results of text_field.
std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        for (const std::uint8_t b : p) out.push_back(b);
    return out;
}

// Repeats one encoded key press until the result holds at least the given number of bytes: the
// argument is compared with the size, not with a count of presses. The last event is kept whole,
// so the result may run a little past the argument.
std::vector<std::uint8_t> input_bytes(std::size_t keys)
{
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 64> area {};
    const brimtal_input::event::InputEvent key { brimtal_input::event::InputEvent::Key { .value = 'a' } };
    while (out.size() < keys) {
        const auto n = brimtal_input::event::encode::write(key, area);
        EXPECT_TRUE(n);
        // Only the part of area that write reports as filled is appended; the rest of the 64 bytes
        // would put stray data into the stream.
        out.insert(out.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return out;
}

TEST(Fetcher, EveryMessageRoundTripsWithAFakeFetcher)
{
    // A header of exactly MAX_COOKIE_HEADER_BYTES and an empty one are the two ends of the
    // accepted length.
    const std::vector<fetcher::ToFetcher> to {
        fetcher::to::Input { input_bytes(100) },
        fetcher::to::CookieHeader { 7, std::string(fetcher::MAX_COOKIE_HEADER_BYTES, 'c') },
        fetcher::to::CookieHeader { 8, "" },
        fetcher::to::CookieAnswer { 9, 1 },
    };
    using namespace fetcher::from;
    // A list filled up to MAX_ENTRIES must still pass. Entry 1 then loses its number, so entries
    // with and without one stand side by side and the reader has to find where the next one
    // begins.
    std::vector<fetcher::Entry> entries(fetcher::MAX_ENTRIES, fetcher::Entry { 0x100, "News" });
    entries[1] = { std::nullopt, "Weather" };
    // Empty lists, empty data and absent optionals stand beside filled ones, because there a count
    // or a flag decides what follows. The 1 << 40 in Exchange does not fit in 32 bits: a field
    // narrowed on either side would come back as 0.
    const std::vector<fetcher::FromFetcher> from {
        Entries { entries },
        Entries {},
        Data { fetcher::Origin::Origin4, std::vector<std::uint8_t>(65'536, 0x27) },
        Data { fetcher::Origin::Origin0, {} },
        Message { "server says hello" },
        Aliases { { { 0x100, "https://example.org/a" } }, { { "news", "https://example.org/n" } } },
        InputFlags { true, false },
        Pushing { true },
        Exchange { "GET", "h", 200, std::uint64_t { 1 } << 40, 1234 },
        ProxyRefused {},
        CookieRequest { 5, "example.org", "/", true, false },
        ReachedSecurely { 6, "example.org" },
        SetCookie { "example.org", "/", 3, "third", "a=b; Secure" },
        SetCookie { "example.org", "/", 2, std::nullopt, "" },
        ClearSite { "example.org" },
        CertificateProblemMessage { fetcher::CertificateProblem::Withdrawn },
        Notice93 {},
    };
    // Both lists share one pipe, first to and then from, so the reading side has to take them in
    // that order. A failed ASSERT leaves only the lambda it stands in, not the whole test.
    channel_test::through_pipe(
        [&](io::ByteSink& sink) {
            for (const auto& m : to) ASSERT_TRUE(fetcher::write_to_fetcher(sink, m));
            for (const auto& m : from) ASSERT_TRUE(fetcher::write_from_fetcher(sink, m)) << m.index();
        },
        [&](io::ByteSource& source) {
            // The fake fetcher's end: read what the core wrote as raw frames.
            for (const auto& m : to) {
                // The variable may share its name with the namespace, because a name before :: is
                // looked up among namespaces and types only.
                auto frame = frame::read_frame(source);
                ASSERT_TRUE(frame && *frame);
                // The kind is found by variant index, so TO_FETCHER_KINDS has to keep the order of
                // the alternatives in ToFetcher. The payload is not compared in this direction.
                EXPECT_EQ((*frame)->kind, std::to_underlying(fetcher::TO_FETCHER_KINDS[m.index()].kind));
            }
            for (const auto& m : from) {
                auto read = fetcher::read_from_fetcher(source);
                // An error fails here. An early end of the stream is no error but an empty
                // optional, which equals no message and so fails the comparison below.
                ASSERT_TRUE(read) << m.index() << ": " << read.error().display();
                EXPECT_EQ(read->value(), m) << m.index();
            }
            // An end of the stream between two frames reads as an empty optional, not as an error.
            // This also shows that no further frame was left in the pipe.
            EXPECT_EQ(fetcher::read_from_fetcher(source).value(), std::nullopt);
        });
}

TEST(Fetcher, WriterRefusalsLeaveNothing)
{
    std::vector<std::uint8_t> bad_action { 0xFF, 0x01, 0x03, 0x61 }; // KEY, action 3
    struct Case {
        fetcher::ToFetcher message;
        std::string error;
    };
    // The rows are refused for different reasons: too much input, a short input with an action
    // that is not valid, and a header that is too long.
    const Case cases[] = {
        { fetcher::to::Input { std::vector<std::uint8_t>(4097, 'a') }, "payload of 4097 bytes exceeds 262144" },
        { fetcher::to::Input { bad_action }, "invalid value: input message" },
        { fetcher::to::CookieHeader { 1, std::string(16'385, 'c') }, "invalid value: cookie header too long" },
    };
    for (const auto& c : cases) {
        io::MemorySink sink;
        const auto w = fetcher::write_to_fetcher(sink, c.message);
        ASSERT_FALSE(w) << c.error;
        EXPECT_EQ(w.error().display(), c.error);
        // The check has to come before the first write. Part of a frame left in the stream would
        // make the other end take the next message for the rest of it.
        EXPECT_EQ(sink.write_calls, 0u);
    }
    io::MemorySink sink;
    // Whole key events of at least 4,090 bytes pass, so long input is not refused as such.
    EXPECT_TRUE(fetcher::write_to_fetcher(sink, fetcher::to::Input { input_bytes(4090) }));
}

// A fetcher's text of bytes that are not UTF-8 reads with U+FFFD in their
// place, three bytes each, so it may pass its limit; written again it is
// cut to the limit on a character boundary, and that reads back as it was
// written.
// A certificate problem is sent as 1 to 7: none, or a value no problem has,
// is refused by the writer rather than sent for the reader to refuse.
TEST(Fetcher, TheWriterSendsOnlyCertificateProblems)
{
    using fetcher::CertificateProblem;
    // The casts make values that no enumerator names: 8 is the first one past the accepted range,
    // 255 the largest a byte can hold.
    for (const auto problem : { CertificateProblem::None, static_cast<CertificateProblem>(8),
                                static_cast<CertificateProblem>(255) }) {
        io::MemorySink sink;
        const auto w = fetcher::write_from_fetcher(sink, fetcher::from::CertificateProblemMessage { problem });
        // Converted to int so that the failure message shows a number; a byte-sized value would be
        // printed as a character.
        ASSERT_FALSE(w) << int { std::to_underlying(problem) };
        EXPECT_EQ(w.error().display(), "invalid value: certificate problem");
        EXPECT_EQ(sink.write_calls, 0u);
    }
    // The reader has to accept what the writer lets through, so each of the seven codes goes
    // through both, with a fresh sink per code to keep exactly one frame in it.
    for (std::uint8_t code = 1; code <= 7; ++code) {
        io::MemorySink sink;
        const auto problem = static_cast<CertificateProblem>(code);
        ASSERT_TRUE(fetcher::write_from_fetcher(sink, fetcher::from::CertificateProblemMessage { problem }));
        io::MemorySource source(sink.bytes);
        const auto read = fetcher::read_from_fetcher(source);
        ASSERT_TRUE(read && *read) << int { code };
        EXPECT_EQ(std::get<fetcher::from::CertificateProblemMessage>(**read).problem, problem);
    }
}

TEST(Fetcher, ATextGrownByReplacementsIsWrittenBackCut)
{
    // 510 letters and two bytes that cannot occur in UTF-8 make 512 bytes, the longest text
    // accepted for this kind, as ReaderRefusals shows 513 refused. The limit applies to the bytes
    // received: after replacement the text has 510 + 2 x 3 = 516.
    std::string raw(510, 'm');
    raw += "\xFF\xFE";
    const std::vector<std::uint8_t> bytes = framed('R', text_field(raw));
    io::MemorySource source(bytes);
    const auto read = fetcher::read_from_fetcher(source);
    // error() may be called only when there is no value, so the failure message asks first.
    ASSERT_TRUE(read && *read) << (read ? "" : read.error().display());
    EXPECT_EQ(std::get<fetcher::from::Message>(**read).text, std::string(510, 'm') + "\uFFFD\uFFFD");

    io::MemorySink sink;
    ASSERT_TRUE(fetcher::write_from_fetcher(sink, **read));
    io::MemorySource again(sink.bytes);
    const auto reread = fetcher::read_from_fetcher(again);
    ASSERT_TRUE(reread && *reread);
    // At most 512 of the 516 bytes may go out. The first U+FFFD would end at byte 513, so the cut
    // falls before it and both replacements are lost.
    EXPECT_EQ(std::get<fetcher::from::Message>(**reread).text, std::string(510, 'm'));
    io::MemorySink second;
    ASSERT_TRUE(fetcher::write_from_fetcher(second, **reread));
    // A text within the limit is written unchanged, so the cut happens once and the bytes stay the
    // same from then on.
    EXPECT_EQ(second.bytes, sink.bytes);
}

TEST(Fetcher, ReaderRefusals)
{
    // The count stands alone with no entries behind it. A reader that checked it only after
    // reading entries would report a payload that ends early instead.
    std::vector<std::uint8_t> count_1001;
    channel_test::put16(count_1001, 1001);
    // The two 64-bit fields that end an Exchange. The row with 15 bytes in their place is one byte
    // short.
    std::vector<std::uint8_t> u64s(16, 0);
    struct Case {
        std::uint8_t kind;
        std::vector<std::uint8_t> payload;
        std::string error;
    };
    // Many rows lie one step past a limit. A status is 16 bits, high byte first: 0x02, 0x58 is
    // 600, which with 99 encloses the accepted range 100 to 599. In P a flag byte of 2 is followed
    // by a page number, and 0x1A0 is refused where 0x100 passes the round trip. In S the row 0, 17
    // has no aliases, which brings the reader to the count of services. In Z flag 1 calls for a
    // third text, so a payload that stops there ends early.
    const Case cases[] = {
        { 'P', count_1001, "invalid value: too many entries" },
        { 'P', { 0 }, "invalid value: payload ends early" },
        { 'P', cat({ { 0, 1, 3 }, text_field("x") }), "invalid value: contents entry" },
        { 'P', cat({ { 0, 1, 2, 0x01, 0xA0 }, text_field("x") }), "invalid value: page number" },
        { 'P', cat({ { 0, 1, 1 }, text_field(std::string(161, 'x')) }), "invalid value: text too long" },
        { 'Q', { 5 }, "invalid value: page origin" },
        { 'Q', {}, "invalid value: payload ends early" },
        { 'R', text_field(std::string(513, 'm')), "invalid value: text too long" },
        { 'S', { 17 }, "invalid value: too many aliases" },
        { 'S', { 0, 17 }, "invalid value: too many services" },
        { 'T', { 4 }, "invalid value: input flags" },
        { 'T', {}, "invalid value: payload ends early" },
        { 'U', { 2 }, "invalid value: pushing" },
        { 'V', cat({ text_field("get"), text_field("a"), { 0, 200 }, u64s }), "invalid value: method" },
        { 'V', cat({ text_field(""), text_field("a"), { 0, 200 }, u64s }), "invalid value: method" },
        { 'V', cat({ text_field("GET"), text_field("a"), { 0, 99 }, u64s }), "invalid value: status" },
        { 'V', cat({ text_field("GET"), text_field("a"), { 0x02, 0x58 }, u64s }), "invalid value: status" },
        { 'V', cat({ text_field("GET"), text_field("a"), { 0, 200 }, std::vector<std::uint8_t>(15) }),
            "invalid value: payload ends early" },
        { 'W', { 0 }, "invalid value: payload longer than its fields" },
        { ']', { 0 }, "invalid value: payload longer than its fields" },
        { 'X', { 0, 0, 0 }, "invalid value: payload ends early" },
        { 'X', cat({ { 0, 0, 0, 1 }, text_field("h"), text_field("/"), { 2, 0 } }), "invalid value: secure" },
        { 'X', cat({ { 0, 0, 0, 1 }, text_field("h"), text_field("/"), { 0, 2 } }), "invalid value: site" },
        { 'Z', cat({ text_field("h"), text_field("/"), { 4 } }), "invalid value: cookie flags" },
        { 'Z', cat({ text_field("h"), text_field("/"), { 1 } }), "invalid value: payload ends early" },
        { 'Z', cat({ text_field("h"), text_field("/"), { 0 }, std::vector<std::uint8_t>(16'385, 'a') }),
            "invalid value: Set-Cookie too long" },
        { 92, { 0 }, "invalid value: certificate problem" },
        { 92, { 8 }, "invalid value: certificate problem" },
        { 'O', {}, "message kind 79 is not accepted here" },
    };
    for (const auto& c : cases) {
        const auto bytes = framed(c.kind, c.payload);
        io::MemorySource source(bytes);
        const auto read = fetcher::read_from_fetcher(source);
        ASSERT_FALSE(read) << c.error;
        // The error text is compared whole, so a payload refused by another check than the
        // intended one fails too. An unaccepted kind is reported by its number: 'O' is 79 in
        // ASCII.
        EXPECT_EQ(read.error().display(), c.error) << char(c.kind);
    }
    // Flags 2: the bit is read, no third text.
    const auto flags2 = framed('Z', cat({ text_field("h"), text_field("/"), { 2 }, { 'x' } }));
    io::MemorySource source(flags2);
    // The result of the read is a temporary that ends with this statement, so cookie is a copy.
    // std::get throws if another message came back, which also fails the test.
    const auto cookie = std::get<fetcher::from::SetCookie>(*fetcher::read_from_fetcher(source).value());
    EXPECT_EQ(cookie.flags, 2);
    EXPECT_EQ(cookie.third, std::nullopt);
    // The header has no count of its own: it is whatever the payload holds after the flags.
    EXPECT_EQ(cookie.header, "x");
}

TEST(Keyboard, RoundTripsWithAFakeRelay)
{
    // 21 and 177 are the smallest and largest sides of a QR code. A text of 995 bytes and an empty
    // one are both accepted, while ReaderRefusals below has 996 refused.
    const std::vector<keyboard::FromKeyboard> from {
        keyboard::from::Qr { 21, std::vector<std::uint8_t>(56, 0xAA), "1234" },
        keyboard::from::Qr { 177, std::vector<std::uint8_t>(3917, 0x55), std::nullopt },
        keyboard::from::State { 6, 9 },
        keyboard::from::Key { false, "Enter" },
        keyboard::from::Text { std::string(995, 't') },
        keyboard::from::Text { "" },
    };
    channel_test::through_pipe(
        [&](io::ByteSink& sink) {
            // Takes no message, because this direction has a single one: the frame of kind x with
            // an empty payload that is checked below as stop.
            ASSERT_TRUE(keyboard::write_to_keyboard(sink));
            for (const auto& m : from) ASSERT_TRUE(keyboard::write_from_keyboard(sink, m)) << m.index();
        },
        [&](io::ByteSource& source) {
            const auto stop = frame::read_frame(source);
            ASSERT_TRUE(stop && *stop);
            EXPECT_EQ((*stop)->kind, 'x');
            EXPECT_TRUE((*stop)->payload.empty());
            for (const auto& m : from) {
                auto read = keyboard::read_from_keyboard(source);
                ASSERT_TRUE(read) << m.index() << ": " << read.error().display();
                EXPECT_EQ(read->value(), m);
            }
        });
    // One bit per module, rounded up to whole bytes: 21 x 21 = 441 bits need 56 bytes, 177 x 177 =
    // 31,329 bits need 3,917.
    EXPECT_EQ(keyboard::qr_module_bytes(21), 56u);
    EXPECT_EQ(keyboard::qr_module_bytes(177), 3917u);
}

TEST(Keyboard, ReaderRefusals)
{
    struct Case {
        std::uint8_t kind;
        std::vector<std::uint8_t> payload;
        std::string error;
    };
    // In p the side decides how many module bytes must follow, so 55 of them for side 21 end
    // early, and the PIN after them takes digits only. In r a byte of 0 or 1 comes before a name
    // that runs to the end of the payload. Bytes that are not UTF-8, such as 0xFF or a lone 0xC3,
    // are refused here and not replaced as in a fetcher's text. Kind x belongs to the other
    // direction, so this reader turns it away.
    const Case cases[] = {
        { 'p', {}, "invalid value: payload ends early" },
        { 'p', { 0 }, "invalid value: QR" },
        { 'p', { 178 }, "invalid value: QR" },
        { 'p', cat({ { 21 }, std::vector<std::uint8_t>(55) }), "invalid value: payload ends early" },
        { 'p', cat({ { 21 }, std::vector<std::uint8_t>(56), text_field("12a4") }), "invalid value: PIN" },
        { 'p', cat({ { 21 }, std::vector<std::uint8_t>(56), text_field("123456789") }), "invalid value: text too long" },
        { 'p', cat({ { 21 }, std::vector<std::uint8_t>(56), text_field("1234"), { 0 } }),
            "invalid value: payload longer than its fields" },
        { 'q', { 7, 0 }, "invalid value: phone state" },
        { 'q', { 1 }, "invalid value: payload ends early" },
        { 'q', { 1, 0, 0 }, "invalid value: payload longer than its fields" },
        { 'r', {}, "invalid value: payload ends early" },
        { 'r', { 2, 'E', 'n', 't', 'e', 'r' }, "invalid value: phone key" },
        { 'r', { 0 }, "invalid value: phone key" },
        { 'r', cat({ { 0 }, std::vector<std::uint8_t>(33, 'k') }), "invalid value: phone key" },
        { 'r', { 0, 0xFF }, "invalid value: phone key" },
        { 's', { 'a', '\t', 'b' }, "invalid value: phone text" },
        { 's', std::vector<std::uint8_t>(996, 't'), "invalid value: phone text" },
        { 's', { 0xC3 }, "invalid value: phone text" },
        { 'x', {}, "message kind 120 is not accepted here" },
    };
    for (const auto& c : cases) {
        const auto bytes = framed(c.kind, c.payload);
        io::MemorySource source(bytes);
        const auto read = keyboard::read_from_keyboard(source);
        ASSERT_FALSE(read) << c.error;
        EXPECT_EQ(read.error().display(), c.error) << char(c.kind);
    }
}

TEST(Keyboard, NavigatesPages)
{
    for (const char* name : { "0", "5", "9", "ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "ColorF0Red",
             "ColorF1Green", "ColorF2Yellow", "ColorF3Blue" })
        EXPECT_TRUE(keyboard::navigates_pages(name)) << name;
    // Names are matched whole: "10" and "ArrowLeftX" begin with accepted names and are still
    // refused, as is the empty name.
    for (const char* name : { "10", "ArrowLeftX", "Enter", "ColorF4Grey", "", "a" })
        EXPECT_FALSE(keyboard::navigates_pages(name)) << name;
}

} // namespace

} // namespace fetcher_keyboard_test
} // namespace protocol
