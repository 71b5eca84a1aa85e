/*
 * Keeps, per channel number, the running helpers, the marks of channels given up and the recent
 * ends of helpers. A start draws an id and adds the helper to its table; later lookups compare
 * that id to tell a current helper from a replaced one. Ends are counted against a limit, and a
 * channel that is given up no longer counts as lacking a helper, so it is not started again.
 */
#include "core/trusted_core/channel_lifecycle.hpp"

namespace brimtal::trusted_core {

const DecoderHelper* ChannelLifecycle::decoder(std::uint32_t channel) const
{
    const auto found = decoders.find(channel);
    return found == decoders.end() ? nullptr : &found->second;
}

const FetcherHelper* ChannelLifecycle::fetcher(std::uint32_t channel) const
{
    const auto found = fetchers.find(channel);
    return found == fetchers.end() ? nullptr : &found->second;
}

// as_const picks the const overload, without which this would call itself forever; the cast back
// is sound because this object is not const here.
DecoderHelper* ChannelLifecycle::decoder(std::uint32_t channel)
{
    return const_cast<DecoderHelper*>(std::as_const(*this).decoder(channel));
}

FetcherHelper* ChannelLifecycle::fetcher(std::uint32_t channel)
{
    return const_cast<FetcherHelper*>(std::as_const(*this).fetcher(channel));
}

// A helper already in the table is overwritten and not handed back, so take it out first if it is
// still needed.
void ChannelLifecycle::add_decoder(std::uint32_t channel, DecoderHelper&& helper)
{
    decoders.insert_or_assign(channel, std::move(helper));
}

void ChannelLifecycle::add_fetcher(std::uint32_t channel, FetcherHelper&& helper)
{
    fetchers.insert_or_assign(channel, std::move(helper));
}

// The limit is MAX_REPLACEMENTS + 1: five replacements within 60 seconds return false, the sixth
// returns true.
bool ChannelLifecycle::count_replacement(std::uint32_t channel, std::chrono::steady_clock::time_point now)
{
    return count_end(replacements, channel, now);
}

bool ChannelLifecycle::count_decoder_end(std::uint32_t channel, std::chrono::steady_clock::time_point now)
{
    return count_end(decoder_ends, channel, now);
}

bool ChannelLifecycle::count_fetcher_end(std::uint32_t channel, std::chrono::steady_clock::time_point now)
{
    return count_end(fetcher_ends, channel, now);
}

// Takes no time, so it does not itself drop ends that have left the window.
std::size_t ChannelLifecycle::replacement_count(std::uint32_t channel) const
{
    const auto found = replacements.ends.find(channel);
    return found == replacements.ends.end() ? 0 : found->second.size();
}

// The counter starts at 0, so the first id is 1. An id is used up even when the start that asked
// for it fails.
std::uint64_t next_helper_id(ChannelLifecycle& channels)
{
    return ++channels.helper_counter;
}

std::uint64_t store_pages(const ChannelLifecycle& channels, std::uint32_t channel)
{
    const auto found = channels.store_sizes.find(channel);
    return found == channels.store_sizes.end() ? DEFAULT_STORE_PAGES : found->second;
}

// If decoder 7 was replaced by decoder 9, a late message carrying 7 gives false, as does a channel
// with no decoder.
bool is_current_decoder(const ChannelLifecycle& channels, std::uint32_t channel, std::uint64_t id)
{
    const DecoderHelper* decoder = channels.decoder(channel);
    return decoder && decoder->id == id;
}

bool is_current_fetcher(const ChannelLifecycle& channels, std::uint32_t channel, std::uint64_t id)
{
    const FetcherHelper* fetcher = channels.fetcher(channel);
    return fetcher && fetcher->id == id;
}

bool lacks_decoder(const ChannelLifecycle& channels, std::uint32_t channel)
{
    return !channels.decoders.contains(channel) && !channels.given_up.contains(channel);
}

// Only given_up_fetchers is looked at here: give_up alone does not keep a fetcher from being
// started, give_up_fetcher does.
bool lacks_fetcher(const ChannelLifecycle& channels, std::uint32_t channel)
{
    return !channels.fetchers.contains(channel) && !channels.given_up_fetchers.contains(channel);
}

// The pointer is borrowed from the table's helper; do not keep it after that helper is taken out
// or replaced.
outbox::Outbox* decoder_outbox(ChannelLifecycle& channels, std::uint32_t channel)
{
    DecoderHelper* decoder = channels.decoder(channel);
    return decoder ? decoder->outbox.get() : nullptr;
}

outbox::Outbox* fetcher_outbox(ChannelLifecycle& channels, std::uint32_t channel)
{
    FetcherHelper* fetcher = channels.fetcher(channel);
    return fetcher ? fetcher->outbox.get() : nullptr;
}

// Channels are gathered in a list, so the caller can change the table once the loop over it is
// done. A decoder without an outbox is not reported.
std::vector<std::uint32_t> decoders_not_reading(ChannelLifecycle& channels)
{
    std::vector<std::uint32_t> stopped;
    for (auto& [channel, decoder] : channels.decoders)
        if (decoder.outbox && !decoder.outbox->hand_over()) stopped.push_back(channel);
    return stopped;
}

void hand_over_fetchers(ChannelLifecycle& channels)
{
    for (auto& [channel, fetcher] : channels.fetchers)
        if (fetcher.outbox) (void)fetcher.outbox->hand_over();
}

std::optional<DecoderHelper> take_decoder(ChannelLifecycle& channels, std::uint32_t channel)
{
    auto node = channels.decoders.extract(channel);
    if (!node) return std::nullopt;
    return std::move(node.mapped());
}

std::optional<FetcherHelper> take_fetcher(ChannelLifecycle& channels, std::uint32_t channel)
{
    auto node = channels.fetchers.extract(channel);
    if (!node) return std::nullopt;
    return std::move(node.mapped());
}

// Leaves running helpers in their tables and keeps the replacement counts. The mark is set before
// the telling, so the channel stays given up even when showing the notice fails.
Done give_up(ChannelLifecycle& channels, Telling& telling, std::uint32_t channel, std::string_view line,
    std::string_view notice, std::optional<Refusal> limited)
{
    channels.given_up.insert(channel);
    channels.decoder_ends.ends.erase(channel);
    channels.fetcher_ends.ends.erase(channel);
    if (limited)
        telling.report_limited(*limited, channel, ConsoleLevel::Error, line);
    else
        telling.report(channel, ConsoleLevel::Error, line);
    return telling.show_tab_notice(channel, notice);
}

void give_up_fetcher(ChannelLifecycle& channels, std::uint32_t channel)
{
    channels.given_up_fetchers.insert(channel);
}

// The sum counts a channel once only while it is not in both tables.
std::size_t settled_channels(const ChannelLifecycle& channels)
{
    return channels.decoders.size() + channels.given_up.size();
}

} // namespace brimtal::trusted_core
