/*
 * Handles what a channel's fetcher sends: page data goes on to the channel's decoder, cookie
 * questions are answered from the jar of the tab, and problems reach the console and the tab's
 * record. on_fetcher first has the console record the message and then visits it with
 * FetcherHandling, whose handlers consume it. Records are changed whether or not the channel is
 * shown, while the tab strip and page list are told through tell_paced, at a limited pace. Cookie
 * handlers go through cookie_channel first, which settles both the cookie channel and the jar.
 */
#include "core/trusted_core/fetcher_link.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/try.hpp"
#include "core/calendar.hpp"
#include "core/cookies/channel.hpp"
#include "core/trusted_core/channel_window.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/cookie_keeping.hpp"
#include "core/trusted_core/updates.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/frame.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <span>
#include <utility>

namespace brimtal::trusted_core {

namespace {

namespace fetcher_from = protocol::fetcher::from;
using protocol::fetcher::Origin;

// A fetcher's log line is cut to this before its prefix is added.
inline constexpr std::size_t MESSAGE_LINE_BYTES = 512;

// certificate_text finds a line by the problem's code less one, so the order here is bound to the
// numbering of CertificateProblem. It also falls back to index 5 by number: moving that line means
// changing the function.
inline constexpr std::array<std::string_view, 7> CERTIFICATE_TEXTS {
    "Its certificate has expired.",
    "Its certificate is not valid yet.",
    "Its certificate was not issued by an authority this browser trusts; a certificate the server made for "
    "itself is refused so.",
    "Its certificate is for another site.",
    "Its certificate has been withdrawn by the authority that issued it.",
    "Its certificate is not valid.",
    "The secure connection to it could not be made.",
};

// Together with is_packets this splits an origin into two separate answers: Origin3 is pushed but
// not packets, Origin2 is packets but not pushed, and Origin4 is both.
bool is_pushed(Origin origin)
{
    return origin == Origin::Origin3 || origin == Origin::Origin4;
}

bool is_packets(Origin origin)
{
    return origin == Origin::Origin2 || origin == Origin::Origin4;
}

// The cookie channel a message of the channel is judged by, with the jar
// of its tab.
struct CookieChannel {
    cookies::Channel channel;
    cookies::Jars jar = cookies::Jars::Kept;
};

// The cookie channel of the tab's current entry (the tab that shows the
// message's channel, as find_channel_tab gives it); none without either.
std::optional<CookieChannel> cookie_channel(const session::tab::Tab* tab)
{
    if (!tab) return std::nullopt;
    // An address whose channel text yields no cookie channel gives none here, and the callers then
    // treat the message as having no cookies.
    auto found = cookies::Channel::of(tab->current_entry()->address.channel_text());
    if (!found) return std::nullopt;
    // The jar follows the tab, not the message, so cookies of a private tab stay out of the kept
    // jar.
    return CookieChannel { std::move(*found),
        tab->is_private ? cookies::Jars::Private : cookies::Jars::Kept };
}

// An answer to the fetcher; a fetcher without an input gets none, and a
// failed write is dropped.
void answer(ChannelLifecycle& channels, std::uint32_t channel, const protocol::fetcher::ToFetcher& message)
{
    outbox::Outbox* outbox = fetcher_outbox(channels, channel);
    if (!outbox) return;
    if (protocol::fetcher::write_to_fetcher(*outbox, message)) (void)outbox->flush();
}

// The stream of a channel whose data the sleep model keeps no more goes
// straight from the fetcher's buffer into the decoder's outbox, each byte
// copied once. What feed_decoder would do: the sleep model keeps nothing.
void write_stream(ChannelLifecycle& channels, std::uint32_t channel, std::span<const std::uint8_t> bytes)
{
    outbox::Outbox* found = decoder_outbox(channels, channel);
    if (!found) return;
    outbox::Outbox& outbox = *found;
    constexpr auto kind = static_cast<std::uint8_t>(protocol::decoder::ToKind::Data);
    // With a chunk size of C, a message of 2C + 10 bytes goes out as frames of C, C and 10 bytes.
    // An empty message skips the loop and sends the line feed alone.
    for (std::size_t at = 0; at < bytes.size(); at += STREAM_CHUNK_BYTES)
        (void)protocol::frame::write_frame(
            outbox, kind, bytes.subspan(at, std::min(STREAM_CHUNK_BYTES, bytes.size() - at)));
    const std::array<std::uint8_t, 1> line_feed { STREAM_LINE_FEED };
    (void)protocol::frame::write_frame(outbox, kind, line_feed);
}

// Stream bytes in chunks, then a line feed. While the sleep model keeps
// the stream each chunk is a buffer of its own; the first is the
// fetcher's, cut down, so that a chunk-sized message is never copied
// before it reaches the outbox.
void feed_stream(
    ChannelLifecycle& channels, sleep::Sleep& sleep, std::uint32_t channel, std::vector<std::uint8_t>&& bytes)
{
    // Once the sleep model no longer keeps the whole stream there is nothing to store, so the
    // bytes skip the separate buffers made below.
    if (!sleep.has_everything(channel)) {
        write_stream(channels, channel, bytes);
        return;
    }
    using protocol::decoder::to::Data;
    std::vector<std::vector<std::uint8_t>> rest;
    // Copies the second chunk and those after it, and has to run before the resize below, which
    // cuts them off the fetcher's buffer. A message of one chunk or less makes no copies.
    for (std::size_t at = STREAM_CHUNK_BYTES; at < bytes.size(); at += STREAM_CHUNK_BYTES) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        rest.emplace_back(
            from, from + static_cast<std::ptrdiff_t>(std::min(STREAM_CHUNK_BYTES, bytes.size() - at)));
    }
    if (!bytes.empty()) {
        // Shrinking keeps the buffer's own storage, so the first chunk is handed over without
        // being copied.
        bytes.resize(std::min(bytes.size(), STREAM_CHUNK_BYTES));
        feed_decoder(channels, sleep, channel, Data { std::move(bytes) });
    }
    for (std::vector<std::uint8_t>& chunk : rest)
        feed_decoder(channels, sleep, channel, Data { std::move(chunk) });
    // Sent after each message, even an empty one, and in the same order as write_stream does, so
    // the decoder gets the same stream by either path.
    feed_decoder(channels, sleep, channel, Data { { STREAM_LINE_FEED } });
}

// Made anew for each message by on_fetcher, so `shown` holds for this one message only. The
// handlers are const and change the core through its reference.
struct FetcherHandling {
    using Kind = page_updates::Kind;

    Core& core;
    std::uint32_t channel;
    bool shown;

    [[nodiscard]] std::uint64_t ms() const { return core.elapsed_ms(); }

    // The console's record of the message, before its handling.
    void record(const protocol::fetcher::FromFetcher& message) const
    {
        // Runs before the visit because the handlers move the bytes out of the message. A 300-byte
        // Origin4 message is counted as pushed, listed as packets and noted as "push: packets, 300
        // bytes"; with Origin2 it is counted as fetched and listed as packets, without that line.
        if (const auto* data = std::get_if<fetcher_from::Data>(&message)) {
            const console::Delivery delivery
                = is_pushed(data->origin) ? console::Delivery::Pushed : console::Delivery::Fetched;
            core.console.received(channel, delivery, is_packets(data->origin), data->bytes);
            if (is_packets(data->origin)) core.console.packets(channel, ms(), delivery, data->bytes);
            if (is_pushed(data->origin))
                core.console.add(channel, interface_types::console::TAB_EXCHANGES, ms(),
                    fmt::format("push: {}, {} bytes", data->origin == Origin::Origin3 ? "a page" : "packets",
                        data->bytes.size()));
        } else if (const auto* line = std::get_if<fetcher_from::Message>(&message)) {
            core.console.log(channel, ConsoleLevel::Warning, ms(), fmt::format("fetcher: {}", line->text));
        } else if (const auto* pushing = std::get_if<fetcher_from::Pushing>(&message)) {
            // The connection is marked only when it is made, while the line below is written for
            // its loss too.
            if (pushing->connected) core.console.connected(channel);
            core.console.add(channel, interface_types::console::TAB_EXCHANGES, ms(),
                pushing->connected ? "push: connected" : "push: lost");
        } else if (const auto* exchange = std::get_if<fetcher_from::Exchange>(&message)) {
            // This is the whole handling of an Exchange; its handler below does nothing.
            core.console.fetched(channel, exchange->received_bytes);
            core.console.add(channel, interface_types::console::TAB_EXCHANGES, ms(),
                console::exchange_text(exchange->method, exchange->address, exchange->status,
                    exchange->received_bytes, exchange->duration_us));
        }
    }

    // The fetcher runs confined.
    [[nodiscard]] Done operator()(fetcher_from::Notice93&&) const
    {
        // The helper may be gone by the time its message is handled, so a missing one is passed
        // over.
        if (FetcherHelper* fetcher = core.channels.fetcher(channel)) fetcher->started = true;
        return {};
    }

    // A page list for the tab; it ends a certificate problem.
    [[nodiscard]] Done operator()(fetcher_from::Entries&& entries) const
    {
        // The tab may have been closed while the message waited; the list is then dropped.
        session::tab::Tab* tab = channel_tab(core.session, channel);
        if (!tab) return {};
        tab->record.apply_entries(entries.entries);
        // Takes the old problem and clears it in one step, so that the strip is told only if there
        // was one to remove. Clearing it also lets CertificateProblemMessage report the same
        // problem again later.
        const interface_types::states::CertificateProblem problem
            = std::exchange(tab->record.certificate_problem, session::tab::NO_CERTIFICATE_PROBLEM);
        // The record is already up to date here, so a hidden tab has the new list when it comes to
        // be shown; only the telling is skipped.
        if (!shown) return {};
        if (problem != session::tab::NO_CERTIFICATE_PROBLEM)
            TRY(tell_paced(core, { Kind::ChannelStrip, channel }, shown));
        // The list the record now holds, told at the pace of the images.
        return tell_paced(core, { Kind::ChannelList, channel }, shown);
    }

    [[nodiscard]] Done operator()(fetcher_from::Data&& data) const
    {
        // Origin0 is the stream, cut into chunks of any number. The other origins carry a whole
        // file that goes on as one message, hence the size test below.
        if (data.origin == Origin::Origin0) {
            feed_stream(core.channels, core.sleep, channel, std::move(data.bytes));
            return {};
        }
        // A file of exactly MAX_WHOLE_BYTES is already too large; it is dropped here without a
        // line of its own, and one byte less passes.
        if (data.bytes.size() >= MAX_WHOLE_BYTES) return {};
        feed_decoder(core.channels, core.sleep, channel,
            protocol::decoder::to::Whole { .packets = is_packets(data.origin),
                .page_source = is_pushed(data.origin),
                .file = std::move(data.bytes) });
        return {};
    }

    [[nodiscard]] Done operator()(fetcher_from::Message&& line) const
    {
        const std::string text = protocol::text::clean(line.text, MESSAGE_LINE_BYTES);
        core.report_limited(
            Refusal::FetcherLine, channel, ConsoleLevel::Warning, fmt::format("channel {}: {}", channel, text));
        return {};
    }

    [[nodiscard]] Done operator()(fetcher_from::Aliases&& aliases) const
    {
        // The links learn the aliases even for a hidden channel; `shown` matters only for the
        // telling that follows.
        core.links.descriptor(channel, aliases.aliases, aliases.services);
        return tell_paced(core, { Kind::Aliases, channel }, shown);
    }

    [[nodiscard]] Done operator()(fetcher_from::InputFlags&& flags) const
    {
        // The typing state takes the flags and gives back what there is to report, which is
        // delivered at once. The time is narrowed to 32 bits of milliseconds, about 49.7 days.
        return deliver_reported_typing(core, channel, shown,
            core.typing.input(channel, flags.takes_input, flags.second, static_cast<std::uint32_t>(ms())));
    }

    [[nodiscard]] Done operator()(fetcher_from::Pushing&& pushing) const
    {
        // The sleep model hears of a made and of a lost connection alike, and before
        // start_channel, which therefore already finds the channel marked as pushing.
        core.sleep.set_pushing(channel, pushing.connected);
        if (pushing.connected) return start_channel(core);
        return {};
    }

    // record() has already told the console; the overload is here because the assertion below
    // demands a handler for each kind.
    [[nodiscard]] Done operator()(fetcher_from::Exchange&&) const { return {}; }

    [[nodiscard]] Done operator()(fetcher_from::ProxyRefused&&) const
    {
        const session::tab::Tab* tab = channel_tab(core.session, channel);
        const session::tab::Entry* entry = tab ? tab->current_entry() : nullptr;
        // The text names the address of the current entry, so without a tab or an entry there is
        // nothing to report.
        if (!entry) return {};
        const std::string text = fmt::format("The proxy refused the connection to {}", entry->address.text);
        core.console.log(channel, ConsoleLevel::Warning, ms(), text);
        // A hidden channel's refusal is reported under its channel number and shows no notice; a
        // shown one is reported without a number and becomes the strip's notice.
        if (!shown) {
            core.report_limited(Refusal::ProxyRefused, channel, ConsoleLevel::Warning, text);
            return {};
        }
        // The notice routine, its warning limited and its strip told at the
        // pace of the images.
        core.report_limited(Refusal::ProxyRefused, std::nullopt, ConsoleLevel::Warning, text);
        core.note_notice(text);
        return tell_paced(core, { Kind::ChannelStrip, channel }, shown);
    }

    [[nodiscard]] Done operator()(fetcher_from::CookieRequest&& request) const
    {
        // Stays empty when the channel has no tab or no cookie channel. The answer goes out all
        // the same, under the request's own number, so the fetcher is not left without one.
        std::string header;
        if (auto found = cookie_channel(find_channel_tab(core.session, channel)))
            header = core.cookies.header_for(found->jar, found->channel,
                cookies::Request { request.host, request.path, request.secure },
                request.site ? cookies::Site::Cross : cookies::Site::Same, calendar::utc_now());
        answer(core.channels, channel,
            protocol::fetcher::to::CookieHeader { .request = request.request, .header = std::move(header) });
        return {};
    }

    [[nodiscard]] Done operator()(fetcher_from::ReachedSecurely&& reached) const
    {
        // 0 is the answer for a channel without a tab or cookie channel, as well as when the jar
        // says no. Either way an answer carrying the request's number is sent.
        std::uint8_t byte = 0;
        if (auto found = cookie_channel(find_channel_tab(core.session, channel)))
            byte
                = core.cookies.reached_securely(found->jar, found->channel, reached.text, calendar::utc_now())
                ? 1
                : 0;
        answer(core.channels, channel,
            protocol::fetcher::to::CookieAnswer { .request = reached.request, .answer = byte });
        return {};
    }

    // The fetcher gets no answer to this. There are three endings: a stored cookie schedules the
    // keeping of the jar, a refused one is logged in the console, and a blocked one may show a
    // notice.
    [[nodiscard]] Done operator()(fetcher_from::SetCookie&& set) const
    {
        auto found = cookie_channel(find_channel_tab(core.session, channel));
        if (!found) return {};
        const bool secure = (set.flags & fetcher_from::SET_COOKIE_SECURE) != 0;
        // A deletion of a kept cookie waits for a cookie file still closed.
        auto stored = channel_sets_cookie(core.cookies, core.cookie_keeping, core.settings_folder, found->jar,
            found->channel, cookies::Request { set.host, set.path, secure }, set.header,
            static_cast<cookies::Time>(calendar::utc_now()));
        if (stored) {
            schedule_cookie_keeping(core.cookies, core.cookie_keeping, core, core.settings_folder, core.now());
            return {};
        }
        // Any refusal but Blocked concerns this one cookie, so it goes to the console and not into
        // a notice.
        if (stored.error().kind != cookies::Refused::Kind::Blocked) {
            core.console.log(channel, ConsoleLevel::Warning, ms(),
                fmt::format("a cookie was refused: {}", stored.error().display()));
            return {};
        }
        // A channel is told once a run, and only when it is shown the first time.
        if (!core.cookie_notices.insert(found->channel.key).second || !shown) return {};
        return notice(core, COOKIES_BLOCKED);
    }

    [[nodiscard]] Done operator()(fetcher_from::ClearSite&& clear) const
    {
        auto found = cookie_channel(find_channel_tab(core.session, channel));
        // The deletion is passed on to the cookie file only when the jar reports it and the jar is
        // the kept one; a private tab's clearing stops at its jar.
        if (!found) return {};
        // A cookie file still closed loses the channel's cookies when its key comes.
        if (core.cookies.clear_site(found->jar, found->channel, clear.host) && found->jar == cookies::Jars::Kept)
            (void)kept_cookies_deleted(core.cookie_keeping, core.settings_folder,
                { .kind = cookies::Deletion::Kind::Channel, .text = found->channel.key });
        schedule_cookie_keeping(core.cookies, core.cookie_keeping, core, core.settings_folder, core.now());
        core.console.log(
            channel, ConsoleLevel::Information, ms(), "the channel cleared its cookies (Clear-Site-Data)");
        return {};
    }

    [[nodiscard]] Done operator()(fetcher_from::CertificateProblemMessage&& problem) const
    {
        session::tab::Tab* tab = channel_tab(core.session, channel);
        // A problem already on the record is not reported again, so repeated refusals of one
        // certificate make one report. A new page list clears the record, after which the same
        // problem counts as new.
        if (!tab || tab->record.certificate_problem == problem.problem) return {};
        tab->record.certificate_problem = problem.problem;
        const session::tab::Entry* entry = tab->current_entry();
        const std::string address = entry ? entry->address.text : std::string();
        core.report_limited(Refusal::CertificateRefused, channel, ConsoleLevel::Warning,
            fmt::format("The certificate of {} was refused: {}", address, certificate_text(problem.problem)));
        // The record and the report are done for a hidden tab too; only the strip is left untold.
        if (!shown) return {};
        return tell_paced(core, { Kind::ChannelStrip, channel }, shown);
    }
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<FetcherHandling, protocol::fetcher::FromFetcher>);

} // namespace

std::string_view certificate_text(protocol::fetcher::CertificateProblem problem)
{
    const std::size_t code = std::to_underlying(problem);
    // Tested before the subtraction, since a code of 0 would wrap around to a huge index. Code 1
    // gives the first text and 7 the last; 0 and 8 give the general "Its certificate is not
    // valid."
    if (code < 1 || code > CERTIFICATE_TEXTS.size()) return CERTIFICATE_TEXTS[5];
    return CERTIFICATE_TEXTS[code - 1];
}

Handled on_fetcher(Core& core, std::uint32_t channel, protocol::fetcher::FromFetcher&& message)
{
    // Made first and kept until the function returns, so both the recording and the handling run
    // while it exists.
    const ChannelWindow window(core, channel);
    const FetcherHandling handling { core, channel, window.shown() };
    // Has to come before the visit, which moves the message's contents away.
    handling.record(message);
    TRY(std::visit(handling, std::move(message)));
    return true;
}

} // namespace brimtal::trusted_core
