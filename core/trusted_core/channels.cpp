#include "core/trusted_core/channels.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_web/ip.hpp"
#include "core/session/every_tab.hpp"
#include "core/trusted_core/channel_starts.hpp"
#include "core/trusted_core/updates.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

namespace brimtal::trusted_core {

namespace {

// Every window's active tab counts as seen now.
void mark_seen(sleep::Sleep& sleep, const session::Session& session, Instant now)
{
    for (const session::tab::Tab& tab : session::every_active_tab(session))
        sleep.seen(tab.record.number, now);
}

// The first tab of any window that shows the channel, the active window first.
session::tab::Tab* first_tab_of(session::Session& session, std::uint32_t channel)
{
    for (session::tab::Tab& tab : session::every_tab(session))
        if (tab.record.number == channel) return &tab;
    return nullptr;
}

// A channel about to get its decoder tells what it met opening it: its
// tab's problem, or the refusal of the local source it left for now, which
// the tab then shows as its notice. True when that notice is the active
// tab's: the caller sends the strip again.
bool report_channel_problem(
    session::Session& session, Telling& telling, std::uint32_t channel, std::optional<std::string> problem)
{
    bool refused_now = false;
    if (!problem) {
        session::tab::Tab* tab = first_tab_of(session, channel);
        if (tab) problem = tab->record.read_pending_source(session.source_reader);
        refused_now = problem.has_value();
    }
    if (!problem) return false;
    telling.report(std::nullopt, ConsoleLevel::Warning, *problem);
    return refused_now && active_channel(session) == channel;
}

// Whether any tab of any window shows the channel.
bool is_wanted(const session::Session& session, std::uint32_t channel)
{
    return std::ranges::any_of(
        session::every_tab(session), [&](const session::tab::Tab& tab) { return tab.record.number == channel; });
}

// The tab at `index` of the wanted order (the active window's tabs, then
// each other window's); none past the last. Looked up afresh each time, so
// that opening a helper may change the session in between.
const session::tab::Tab* tab_at(const session::Session& session, std::size_t index)
{
    for (const session::tab::Tab& tab : session::every_tab(session))
        if (index-- == 0) return &tab;
    return nullptr;
}

// One wanted tab: its decoder opened or put to sleep, its fetcher opened.
Done sweep_tab(Core& core, std::size_t index, std::optional<std::uint32_t> active, Instant now)
{
    const session::tab::Tab* tab = tab_at(core.session, index);
    const std::uint32_t channel = tab->record.number;
    const bool awake = core.sleep.awake(channel, active, now);
    const bool has_decoder = core.channels.has_decoder(channel);
    if (awake && lacks_decoder(core.channels, channel)) {
        if (report_channel_problem(core.session, core, channel, tab->record.problem))
            TRY(core.send_to_window(ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) }));
        TRY(open_decoder(core, channel));
    } else if (!awake && has_decoder) {
        // The decoder sleeps; the fetcher keeps running and its stream is kept.
        close_channel(core, channel);
    }
    tab = tab_at(core.session, index);
    if (tab && tab->record.fetch_address && lacks_fetcher(core.channels, channel)) {
        const std::string address = *tab->record.fetch_address;
        TRY(open_fetcher(core, channel, address));
    }
    return {};
}

} // namespace

std::optional<std::uint32_t> active_channel(const session::Session& session)
{
    const session::tab::Tab* tab = session.active_tab();
    return tab ? std::optional(tab->record.number) : std::nullopt;
}

// Walks the tabs in place, the active window's first: nothing is copied, so
// a sweep with nothing to change allocates nothing.
Done start_channel(Core& core)
{
    const Instant now = core.now();
    mark_seen(core.sleep, core.session, now);
    const std::optional<std::uint32_t> active = active_channel(core.session);
    for (std::size_t index = 0; tab_at(core.session, index) != nullptr; ++index)
        TRY(sweep_tab(core, index, active, now));

    // The helpers of the channels no tab shows stop.
    const auto wanted = [&](std::uint32_t channel) { return is_wanted(core.session, channel); };
    for (const std::uint32_t channel : unwanted_helpers(core.channels, wanted)) {
        close_channel(core, channel);
        if (auto fetcher = take_fetcher(core.channels, channel)) stop_fetcher(std::move(*fetcher));
        core.sleep.forget(channel);
        core.console.forget(channel);
        core.read_packets.erase(channel);
    }
    forget_unwanted(core.channels, wanted);
    return {};
}

void close_channel(Core& core, std::uint32_t channel)
{
    core.links.channel_gone(channel);
    core.typing.channel_gone(channel);
    silence_channel(core, channel);
    if (auto decoder = take_decoder(core.channels, channel)) stop_decoder(std::move(*decoder));
}

void feed_decoder(ChannelLifecycle& channels, sleep::Sleep& sleep, std::uint32_t channel,
    protocol::decoder::ToDecoder&& message)
{
    // A decoder that stopped reading is replaced by the flush.
    if (outbox::Outbox* outbox = decoder_outbox(channels, channel))
        (void)protocol::decoder::write_to_decoder(*outbox, message);
    sleep.keep(channel, std::move(message));
}

} // namespace brimtal::trusted_core
