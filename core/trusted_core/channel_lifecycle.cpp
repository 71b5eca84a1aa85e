#include "core/trusted_core/channel_lifecycle.hpp"

namespace brimtal::trusted_core {

std::uint64_t next_helper_id(ChannelLifecycle& channels)
{
    return ++channels.helper_counter;
}

std::uint64_t store_pages(const ChannelLifecycle& channels, std::uint32_t channel)
{
    const auto found = channels.store_sizes.find(channel);
    return found == channels.store_sizes.end() ? DEFAULT_STORE_PAGES : found->second;
}

bool is_current_decoder(const ChannelLifecycle& channels, std::uint32_t channel, std::uint64_t id)
{
    const auto found = channels.decoders.find(channel);
    return found != channels.decoders.end() && found->second.id == id;
}

bool is_current_fetcher(const ChannelLifecycle& channels, std::uint32_t channel, std::uint64_t id)
{
    const auto found = channels.fetchers.find(channel);
    return found != channels.fetchers.end() && found->second.id == id;
}

bool lacks_decoder(const ChannelLifecycle& channels, std::uint32_t channel)
{
    return !channels.decoders.contains(channel) && !channels.given_up.contains(channel);
}

bool lacks_fetcher(const ChannelLifecycle& channels, std::uint32_t channel)
{
    return !channels.fetchers.contains(channel) && !channels.given_up_fetchers.contains(channel);
}

outbox::Outbox* decoder_outbox(ChannelLifecycle& channels, std::uint32_t channel)
{
    const auto found = channels.decoders.find(channel);
    return found == channels.decoders.end() ? nullptr : found->second.outbox.get();
}

outbox::Outbox* fetcher_outbox(ChannelLifecycle& channels, std::uint32_t channel)
{
    const auto found = channels.fetchers.find(channel);
    return found == channels.fetchers.end() ? nullptr : found->second.outbox.get();
}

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

void give_up(ChannelLifecycle& channels, std::uint32_t channel)
{
    channels.given_up.insert(channel);
    channels.decoder_ends.ends.erase(channel);
    channels.fetcher_ends.ends.erase(channel);
}

void give_up_fetcher(ChannelLifecycle& channels, std::uint32_t channel)
{
    channels.given_up_fetchers.insert(channel);
}

std::size_t settled_channels(const ChannelLifecycle& channels)
{
    return channels.decoders.size() + channels.given_up.size();
}

} // namespace brimtal::trusted_core
