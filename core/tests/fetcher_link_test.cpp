// The core's handling of its fetchers' messages: stream data on its way to
// the decoder, page lists and certificate problems in the strip, the log
// line, pushes, a refusing proxy and the cookie questions answered.
#include "core/tests/channels_support.hpp"
#include "core/trusted_core/fetcher_link.hpp"

#include <fmt/format.h>

namespace fetcher_link_test {

namespace {

using namespace channels_testing;
using brimtal::console::Level;
using brimtal::trusted_core::DecoderHelper;
using brimtal::trusted_core::FetcherHelper;
using brimtal::trusted_core::on_fetcher;
namespace from = protocol::fetcher::from;
namespace to_decoder = protocol::decoder::to;
using protocol::fetcher::Origin;
using protocol::fetcher::ToFetcher;
using Line = std::pair<Level, std::string>;
using Lines = std::vector<Line>;

constexpr std::uint32_t CHANNEL = 1;
// Where a test opens a tab for this channel too, that tab is the background one until
// session.active is moved to 1.
constexpr std::uint32_t OTHER = 2;

// The parse result is dereferenced unchecked, so the address must be one that parses. The tab gets
// a single entry and current points at it, which makes this address the one the tab shows.
brimtal::session::tab::Tab tab_at(std::uint32_t channel, std::string_view address, bool is_private = false)
{
    brimtal::session::tab::Tab tab = tab_of(channel, std::string(address));
    tab.entries.push_back({ .address = *brimtal::address::parse(address) });
    tab.current = 0;
    tab.is_private = is_private;
    return tab;
}

using core_testing::drained;

// A test builds the core, hands fetcher messages to handle, and then reads what came out:
// to_decoder and to_fetcher empty the channel's two outboxes, log_of and exchanges_of read its
// console. The outbox readers dereference the channel's helpers, so attach has to run for that
// channel first.
class OnFetcher : public ChannelsTest {
protected:
    // The channel gets a decoder and a fetcher whose inputs the test reads;
    // their ids name no child of the broker, so stopping them ends nothing.
    void attach(std::uint32_t channel)
    {
        confine::broker::client::Spawned none {
            .helper = { {}, broker_link.broker, 999 }, .stdin_fd = {}, .stdout_fd = {}
        };
        core->channels.add_decoder(channel,
            DecoderHelper { std::move(none),
                std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>()), 7,
                true });
        confine::broker::client::Spawned also {
            .helper = { {}, broker_link.broker, 998 }, .stdin_fd = {}, .stdout_fd = {}
        };
        core->channels.add_fetcher(channel,
            FetcherHelper { std::move(also),
                std::make_unique<brimtal::outbox::Outbox>(std::make_shared<brimtal::outbox::Shared>()), 8,
                false });
    }

    // Every message a test sends must be handled without an error and yield true, so even the
    // cases where nothing visible happens check that much. The fatal assertion guards the
    // dereference after it, but it leaves only this helper; the calling test runs on.
    void handle(std::uint32_t channel, protocol::fetcher::FromFetcher message)
    {
        auto handled = on_fetcher(*core, channel, std::move(message));
        ASSERT_TRUE(handled) << handled.error();
        EXPECT_TRUE(*handled);
    }

    // Draining empties the outbox, so each call returns just the messages queued since the call
    // before.
    std::vector<protocol::decoder::ToDecoder> to_decoder(std::uint32_t channel)
    {
        const std::vector<std::uint8_t> bytes = drained(*core->channels.decoder(channel)->outbox);
        protocol::io::MemorySource source(bytes);
        std::vector<protocol::decoder::ToDecoder> out;
        // The loop ends either on a read error, when the result holds no value, or on an empty
        // message at the end of the bytes.
        while (auto message = protocol::decoder::read_from_core(source)) {
            if (!*message) break;
            out.push_back(std::move(**message));
        }
        return out;
    }

    // Takes the fetcher's queued bytes apart by hand, and like to_decoder it returns only what was
    // queued since the last call. A cookie header for request 7 with the text a=b is twelve bytes:
    // the kind, the length 0 0 0 7, the request 0 0 0 7 and three characters.
    std::vector<ToFetcher> to_fetcher(std::uint32_t channel)
    {
        const std::vector<std::uint8_t> bytes = drained(*core->channels.fetcher(channel)->outbox);
        std::vector<ToFetcher> out;
        std::size_t at = 0;
        // Each answer: kind, length, then the request number and its body.
        while (at + 5 <= bytes.size()) {
            const std::uint8_t kind = bytes[at];
            // The length is big-endian and counts the request number as well as the text. The
            // bytes are widened before the shifts, because a plain byte would be shifted as a
            // signed int and 24 places could overflow it.
            const std::size_t length = (std::size_t { bytes[at + 1] } << 24)
                | (std::size_t { bytes[at + 2] } << 16) | (std::size_t { bytes[at + 3] } << 8)
                | bytes[at + 4];
            const auto body = std::span(bytes).subspan(at + 5, length);
            const std::uint32_t request = (std::uint32_t { body[0] } << 24)
                | (std::uint32_t { body[1] } << 16) | (std::uint32_t { body[2] } << 8) | body[3];
            // Any kind other than 'a' is read as a cookie answer, whose one byte follows the four
            // of the request number.
            if (kind == 'a')
                out.push_back(protocol::fetcher::to::CookieHeader {
                    request, std::string(body.begin() + 4, body.end()) });
            else
                out.push_back(protocol::fetcher::to::CookieAnswer { request, body[4] });
            // Five bytes of kind and length plus the body lead to the next answer; fewer than five
            // left over end the loop.
            at += 5 + length;
        }
        return out;
    }

    Lines log_of(std::uint32_t channel) { return lines(channel, interface_types::console::TAB_LOG); }
    Lines exchanges_of(std::uint32_t channel)
    {
        return lines(channel, interface_types::console::TAB_EXCHANGES);
    }
};

// Messages that are not stream data are skipped here, so the sizes alone do not show that one
// slipped in. The chunk test finds that out through std::get, which throws on another kind.
std::vector<std::size_t> data_sizes(const std::vector<protocol::decoder::ToDecoder>& messages)
{
    std::vector<std::size_t> sizes;
    for (const auto& message : messages)
        if (const auto* data = std::get_if<to_decoder::Data>(&message)) sizes.push_back(data->bytes.size());
    return sizes;
}

// One stream message is cut into pieces of at most 65'535 bytes, followed by a line feed in a
// message of its own. The decoder must get the same pieces whether or not the sleep model still
// keeps the stream.
TEST_F(OnFetcher, StreamDataReachesTheDecoderInChunksThenALineFeed)
{
    struct Case {
        std::size_t bytes;
        bool kept; // the sleep model still keeps the channel's stream
        std::vector<std::size_t> sizes;
    };
    // 200'000 bytes are three full pieces, 196'605 bytes, and a rest of 3'395. Exactly 65'535
    // bytes leave no empty piece behind, one byte more makes a piece of one, and an empty message
    // still sends its line feed.
    const std::vector<Case> cases {
        { 200'000, true, { 65'535, 65'535, 65'535, 3'395, 1 } },
        { 200'000, false, { 65'535, 65'535, 65'535, 3'395, 1 } },
        { 65'535, true, { 65'535, 1 } },
        { 65'536, false, { 65'535, 1, 1 } },
        { 0, true, { 1 } },
        { 0, false, { 1 } },
    };
    for (const Case& c : cases) {
        make_core({ tab_at(CHANNEL, "https://tv.example/a/") });
        attach(CHANNEL);
        // A single message of 8 MiB and one byte makes the sleep model give up the stream. It has
        // to come before the message under test, so that the count of kept messages below stays at
        // zero.
        if (!c.kept) core->sleep.keep(CHANNEL, to_decoder::Data { std::vector<std::uint8_t>(8'388'609) });
        std::vector<std::uint8_t> bytes(c.bytes);
        // The pattern repeats every 256 bytes, which does not divide 65'535, so the pieces begin
        // with different values: 0, then 249, then 242. Swapped or shifted pieces would therefore
        // show in the joined bytes.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        handle(CHANNEL, from::Data { Origin::Origin0, bytes });
        const auto messages = to_decoder(CHANNEL);
        EXPECT_EQ(data_sizes(messages), c.sizes) << c.bytes << (c.kept ? " kept" : " not kept");
        // The bytes arrive whole and in order, the line feed last.
        std::vector<std::uint8_t> joined;
        for (const auto& message : messages) {
            const auto& data = std::get<to_decoder::Data>(message).bytes;
            joined.insert(joined.end(), data.begin(), data.end());
        }
        bytes.push_back(0x0A);
        EXPECT_EQ(joined, bytes);
        const auto* stream = core->sleep.stream(CHANNEL);
        ASSERT_NE(stream, nullptr);
        // The channel's stream entry exists in both cases; only its messages differ. When kept, it
        // holds one per piece, the line feed included.
        EXPECT_EQ(stream->messages.size(), c.kept ? c.sizes.size() : 0u);
        EXPECT_EQ(core->console.channel(CHANNEL)->counts.packets, 0u);
    }
}

// The origin alone decides the two flags of a whole file: the first is set for origins 2 and 4,
// which carry packets, the second for origins 3 and 4, which were pushed.
TEST_F(OnFetcher, FetchedAndPushedFilesGoWholeWithTheirFlags)
{
    make_core({ tab_at(CHANNEL, "https://tv.example/a/") });
    attach(CHANNEL);
    const std::vector<std::uint8_t> packet(42, 0x15);
    handle(CHANNEL, from::Data { Origin::Origin1, packet });
    handle(CHANNEL, from::Data { Origin::Origin2, packet });
    handle(CHANNEL, from::Data { Origin::Origin3, packet });
    handle(CHANNEL, from::Data { Origin::Origin4, packet });
    // Too large to be one file: dropped without a word.
    handle(CHANNEL, from::Data { Origin::Origin1, std::vector<std::uint8_t>(262'144) });
    // Five messages went in and four come out, in the order they were handled, each in one piece
    // and without a line feed added.
    EXPECT_EQ(to_decoder(CHANNEL),
        (std::vector<protocol::decoder::ToDecoder> {
            to_decoder::Whole { false, false, packet },
            to_decoder::Whole { true, false, packet },
            to_decoder::Whole { false, true, packet },
            to_decoder::Whole { true, true, packet },
        }));
    // Only the two pushed files leave a line among the exchanges; the fetched ones and the dropped
    // one leave none.
    EXPECT_EQ(exchanges_of(CHANNEL),
        (Lines { { Level::Information, "push: a page, 42 bytes" },
            { Level::Information, "push: packets, 42 bytes" } }));
    const auto& counts = core->console.channel(CHANNEL)->counts;
    EXPECT_EQ(counts.packets, 2u); // origins 2 and 4 carry packets
    EXPECT_EQ(counts.push_messages, 2u);
    EXPECT_EQ(lines(CHANNEL, interface_types::console::TAB_PACKETS).size(), 2u);
}

// Follows one channel through a problem, its repeat, a different problem and the page list that
// ends it. The clock is moved on by PACING between the steps, since a strip that came too soon
// after the last would be held back.
TEST_F(OnFetcher, ACertificateProblemIsToldOnceAndEndedByThePageList)
{
    make_core({ tab_at(CHANNEL, "https://tv.example/a/") });
    // Reading the captured text also ends the capture, so each later check of stderr has to start
    // a new one first.
    testing::internal::CaptureStderr();
    handle(CHANNEL, from::CertificateProblemMessage { protocol::fetcher::CertificateProblem::Expired });
    const std::string line
        = "The certificate of https://tv.example/a/ was refused: Its certificate has expired.";
    // The terminal gets the program's name in front and a line end; the channel's log holds the
    // bare sentence.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: " + line + "\n");
    EXPECT_EQ(log_of(CHANNEL), (Lines { { Level::Warning, line } }));
    auto sent = interface_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<ToInterface::Strip>(sent[0].value).certificate_problem,
        protocol::fetcher::CertificateProblem::Expired);

    // The same problem again changes nothing; another one replaces it. The
    // window hears of each at the pace of the images.
    g_now += brimtal::trusted_core::page_updates::PACING;
    testing::internal::CaptureStderr();
    handle(CHANNEL, from::CertificateProblemMessage { protocol::fetcher::CertificateProblem::Expired });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(interface_messages().empty());
    // Still the one line from the first report: the repeat was neither logged nor printed.
    EXPECT_EQ(log_of(CHANNEL).size(), 1u);
    handle(CHANNEL, from::CertificateProblemMessage { protocol::fetcher::CertificateProblem::OtherSite });
    sent = interface_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<ToInterface::Strip>(sent[0].value).certificate_problem, protocol::fetcher::CertificateProblem::OtherSite);

    // The next page list clears it: the strip, the channel and its titles.
    g_now += brimtal::trusted_core::page_updates::PACING;
    handle(CHANNEL, from::Entries { { { 0x100, "Index" } } });
    // The mark on the tab's record is cleared as well, not only the one in the window.
    EXPECT_EQ(
        core->session.tabs[0].record.certificate_problem, brimtal::session::tab::NO_CERTIFICATE_PROBLEM);
    sent = interface_messages();
    // Two messages in a fixed order: the strip without its problem, then the channel, which must
    // match the record as it stands after the clearing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<ToInterface::Strip>(sent[0].value).certificate_problem, protocol::fetcher::CertificateProblem::None);
    EXPECT_EQ(
        std::get<ToInterface::Channel>(sent[1].value).channel, core->session.tabs[0].record.for_interface());
    // A page list without a problem sends no strip.
    g_now += brimtal::trusted_core::page_updates::PACING;
    // Even an empty page list sends the channel message. No strip comes along, because the problem
    // was already cleared by the list before.
    handle(CHANNEL, from::Entries { {} });
    sent = interface_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ToInterface::Channel>(sent[0].value));
}

// For a tab that is not shown, the problem still goes to stderr and the page list still ends it,
// but the window is sent nothing.
TEST_F(OnFetcher, ABackgroundTabIsMarkedWithoutAWordToTheInterface)
{
    make_core({ tab_at(CHANNEL, "https://tv.example/a/"), tab_at(OTHER, "https://tv.example/b/") });
    testing::internal::CaptureStderr();
    handle(
        OTHER, from::CertificateProblemMessage { protocol::fetcher::CertificateProblem::NoSecureConnection });
    handle(OTHER, from::Entries { { { 0x100, "Index" } } });
    EXPECT_NE(testing::internal::GetCapturedStderr().find("The secure connection to it could not be made."),
        std::string::npos);
    EXPECT_TRUE(interface_messages().empty());
    // Read after both messages, so the mark set by the first is already gone again.
    EXPECT_EQ(
        core->session.tabs[1].record.certificate_problem, brimtal::session::tab::NO_CERTIFICATE_PROBLEM);
    // A channel no tab shows changes nothing.
    handle(9, from::CertificateProblemMessage { protocol::fetcher::CertificateProblem::Expired });
    EXPECT_TRUE(log_of(9).empty());
}

// certificate_text returns only the closing sentence. The part naming the address, "The
// certificate of ... was refused:", is put in front of it when the message is handled, as the
// tests above show.
TEST_F(OnFetcher, EveryCertificateCodeHasItsSentence)
{
    using protocol::fetcher::CertificateProblem;
    EXPECT_EQ(brimtal::trusted_core::certificate_text(CertificateProblem::NotValidYet),
        "Its certificate is not valid yet.");
    EXPECT_EQ(brimtal::trusted_core::certificate_text(CertificateProblem::UntrustedIssuer),
        "Its certificate was not issued by an authority this browser trusts; a certificate the server made "
        "for "
        "itself is refused so.");
    EXPECT_EQ(brimtal::trusted_core::certificate_text(CertificateProblem::Withdrawn),
        "Its certificate has been withdrawn by the authority that issued it.");
    EXPECT_EQ(brimtal::trusted_core::certificate_text(CertificateProblem::NotValid),
        "Its certificate is not valid.");
}

// Each question carries a number that its answer repeats. A channel without a tab gets answers
// too, only empty ones.
TEST_F(OnFetcher, CookieQuestionsAreAlwaysAnswered)
{
    make_core({ tab_at(CHANNEL, "https://tv.example/a/") });
    attach(CHANNEL);
    attach(OTHER); // no tab shows it
    handle(OTHER, from::CookieRequest { 41, "tv.example", "/a/", true, false });
    handle(OTHER, from::ReachedSecurely { 42, "tv.example" });
    handle(
        OTHER, from::SetCookie { "tv.example", "/a/", from::SET_COOKIE_SECURE, std::nullopt, "x=1; Secure" });
    // Two questions, two answers: an empty header for 41 and a 0 for 42. Setting a cookie is not a
    // question and is answered by nothing.
    EXPECT_EQ(to_fetcher(OTHER),
        (std::vector<ToFetcher> {
            protocol::fetcher::to::CookieHeader { 41, "" }, protocol::fetcher::to::CookieAnswer { 42, 0 } }));

    // The shown channel stores a cookie and sends it back.
    handle(CHANNEL,
        from::SetCookie { "tv.example", "/a/", from::SET_COOKIE_SECURE, std::nullopt, "a=b; Secure" });
    // The cookie was set from /a/ and is asked for at /a/x, so it must also reach addresses below
    // that path. The header holds only a=b, without the Secure attribute.
    handle(CHANNEL, from::CookieRequest { 7, "tv.example", "/a/x", true, false });
    handle(CHANNEL, from::ReachedSecurely { 8, "tv.example" });
    EXPECT_EQ(to_fetcher(CHANNEL),
        (std::vector<ToFetcher> { protocol::fetcher::to::CookieHeader { 7, "a=b" },
            protocol::fetcher::to::CookieAnswer { 8, 1 } }));
    // The jar notes the change at once, while the write to the file is not yet marked as due.
    EXPECT_TRUE(core->cookies.changed);
    // Keeping the cookies in their file waits for the cookie key.
    EXPECT_FALSE(core->cookie_keeping.cookies_due);

    // Clear-Site-Data empties the channel's jar.
    handle(CHANNEL, from::ClearSite { "tv.example" });
    // The same path that would have matched before now yields an empty header. The earlier answers
    // were drained above, so number 9 stands alone in the list.
    handle(CHANNEL, from::CookieRequest { 9, "tv.example", "/a/", true, false });
    EXPECT_EQ(
        to_fetcher(CHANNEL), (std::vector<ToFetcher> { protocol::fetcher::to::CookieHeader { 9, "" } }));
    EXPECT_EQ(log_of(CHANNEL).back(),
        (Line { Level::Information, "the channel cleared its cookies (Clear-Site-Data)" }));
    // A fetcher without an input is answered nothing.
    core->channels.fetcher(OTHER)->outbox.reset();
    // With the outbox gone there is nothing left to read back; what counts is that handle still
    // sees success.
    handle(OTHER, from::CookieRequest { 43, "tv.example", "/a/", true, false });
}

// No helper is attached, since setting a cookie needs no answer. Refusals by the rules go to the
// channel's log only, while blocked cookies raise a notice in the strip, at most once for each
// channel.
TEST_F(OnFetcher, RefusedCookiesAreLoggedAndBlockedOnesToldOncePerRun)
{
    make_core({ tab_at(CHANNEL, "https://tv.example/a/"), tab_at(OTHER, "https://radio.example/") });
    // The __Secure- prefix demands the Secure attribute, which this cookie lacks, hence
    // Rules(Prefix). The next one names a host other than the channel's own, hence NotTheChannel.
    handle(CHANNEL,
        from::SetCookie { "tv.example", "/a/", from::SET_COOKIE_SECURE, std::nullopt, "__Secure-a=b" });
    handle(CHANNEL, from::SetCookie { "other.example", "/a/", from::SET_COOKIE_SECURE, std::nullopt, "a=b" });
    EXPECT_EQ(log_of(CHANNEL),
        (Lines { { Level::Warning, "a cookie was refused: Rules(Prefix)" },
            { Level::Warning, "a cookie was refused: NotTheChannel" } }));
    EXPECT_TRUE(interface_messages().empty());

    core->cookies.mode = brimtal::cookies::Mode::Block;
    // The background channel's first blocked cookie: it is never told.
    handle(OTHER, from::SetCookie { "radio.example", "/", 0, std::nullopt, "a=b" });
    handle(CHANNEL, from::SetCookie { "tv.example", "/a/", from::SET_COOKIE_SECURE, std::nullopt, "a=b" });
    handle(CHANNEL, from::SetCookie { "tv.example", "/a/", from::SET_COOKIE_SECURE, std::nullopt, "c=d" });
    const auto sent = interface_messages();
    // Two cookies were blocked on the shown channel, yet one strip went out: the second finds the
    // channel already noted.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<ToInterface::Strip>(sent[0].value).notice, "This channel's cookies are blocked");
    // Bringing the other tab to the front does not make up for the notice it missed. Its first
    // blocked cookie was noted while it lay in the background, so this one stays silent too.
    core->session.active = 1;
    handle(OTHER, from::SetCookie { "radio.example", "/", 0, std::nullopt, "a=b" });
    EXPECT_TRUE(interface_messages().empty());
    // One entry for each channel, including the one whose notice was never shown.
    EXPECT_EQ(core->cookie_notices.size(), 2u);
}

// The text names the address of the channel's own tab, as the message itself carries none.
TEST_F(OnFetcher, ARefusingProxyIsANoticeWhenShownAndALineOtherwise)
{
    make_core({ tab_at(CHANNEL, "https://tv.example/a/"), tab_at(OTHER, "https://radio.example/") });
    const std::string text = "The proxy refused the connection to https://radio.example/";
    testing::internal::CaptureStderr();
    handle(OTHER, from::ProxyRefused {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: " + text + "\n");
    // For the background channel the log holds the text twice, besides the line on stderr. The
    // shown channel below logs it once and puts it in the strip instead.
    EXPECT_EQ(log_of(OTHER), (Lines { { Level::Warning, text }, { Level::Warning, text } }));
    EXPECT_TRUE(interface_messages().empty());

    handle(CHANNEL, from::ProxyRefused {});
    EXPECT_EQ(log_of(CHANNEL),
        (Lines { { Level::Warning, "The proxy refused the connection to https://tv.example/a/" } }));
    const auto sent = interface_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<ToInterface::Strip>(sent[0].value).notice,
        "The proxy refused the connection to https://tv.example/a/");
}

TEST_F(OnFetcher, LogLinesPushesAndExchangesReachTheConsole)
{
    make_core({ tab_at(CHANNEL, "https://tv.example/a/") });
    attach(CHANNEL);
    testing::internal::CaptureStderr();
    // The bell character is removed before the text reaches the terminal or the log, and the space
    // after it stays. That space also ends the hex escape in the literal.
    handle(CHANNEL, from::Message { std::string("slow\x07 server") });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "brimtal: channel 1: slow server\n");
    EXPECT_EQ(log_of(CHANNEL),
        (Lines { { Level::Warning, "fetcher: slow server" }, { Level::Warning, "channel 1: slow server" } }));

    // Losing the push connection starts no process; it only leaves its line among the exchanges.
    handle(CHANNEL, from::Pushing { false });
    EXPECT_TRUE(test_broker->spawns().empty());
    handle(CHANNEL, from::Exchange { "GET", "https://tv.example/a/p100", 200, 1234, 2000 });
    // A push connection runs the channel sweep at once, which starts the missing decoder.
    (void)take_decoder(core->channels, CHANNEL);
    // The decoder was taken away just before, so the one spawn seen here must be the sweep
    // replacing it.
    handle(CHANNEL, from::Pushing { true });
    EXPECT_TRUE(core->sleep.pushing().contains(CHANNEL));
    ASSERT_EQ(test_broker->spawns().size(), 1u);
    EXPECT_EQ(test_broker->spawns()[0].program, Program::Decoder);
    const Lines exchanges = exchanges_of(CHANNEL);
    ASSERT_EQ(exchanges.size(), 3u);
    EXPECT_EQ(exchanges[0].second, "push: lost");
    // The expected text comes from exchange_text itself, so this checks that the five values
    // arrive unchanged and in order, not how the line is worded.
    EXPECT_EQ(exchanges[1].second,
        brimtal::console::exchange_text("GET", "https://tv.example/a/p100", 200, 1234, 2000));
    EXPECT_EQ(exchanges[2].second, "push: connected");
    // Only the GET counts as a fetch request; the two push lines do not.
    EXPECT_EQ(core->console.channel(CHANNEL)->counts.fetch_requests, 1u);

    // An attached fetcher begins as not started, and this message is what marks it so.
    EXPECT_FALSE(core->channels.fetcher(CHANNEL)->started);
    handle(CHANNEL, from::Notice93 {});
    EXPECT_TRUE(core->channels.fetcher(CHANNEL)->started);
}

TEST_F(OnFetcher, AliasesAreSentForTheShownChannel)
{
    make_core({ tab_at(CHANNEL, "https://tv.example/a/"), tab_at(OTHER, "https://radio.example/") });
    handle(CHANNEL, from::Aliases { { { 0x200, "https://tv.example/b/" } }, {} });
    handle(OTHER, from::Aliases { { { 0x300, "https://radio.example/x/" } }, {} });
    // The background channel's aliases are only recorded.
    const auto sent = interface_messages();
    ASSERT_EQ(sent.size(), 1u);
    const auto& hyperlinks = std::get<ToInterface::Hyperlinks>(sent[0].value);
    // The window is told which page numbers are aliases, not the addresses they lead to.
    EXPECT_EQ(hyperlinks.update,
        (protocol::interface::to_interface::HyperlinkUpdate {
            protocol::interface::to_interface::HyperlinkUpdate::Aliases { CHANNEL, { 0x200 } } }));
    // The background channel's alias was stored although nothing was sent for it.
    EXPECT_EQ(core->links.aliases(OTHER), (std::vector<std::uint16_t> { 0x300 }));
}

} // namespace

} // namespace fetcher_link_test
