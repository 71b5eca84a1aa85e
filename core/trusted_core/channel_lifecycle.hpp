// The life of every channel's helpers: the decoder and the fetcher each
// channel runs, the channels given up until they are reloaded, and the
// counts of their helpers' ends that give a channel up. The core owns one;
// starting and stopping helpers are the core's (channels.hpp).
#pragma once

#include "core/trusted_core/children.hpp"
#include "core/trusted_core/end_counter.hpp"
#include "core/trusted_core/telling.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimtal::trusted_core {

// The 60 s channel sweep.
inline constexpr std::chrono::seconds SWEEP_PERIOD { 60 };
// A channel whose decoder stops reading this often within REPLACEMENT_WINDOW
// is replaced each time; once more, and it is given up.
inline constexpr std::size_t MAX_REPLACEMENTS = 5;
inline constexpr std::chrono::seconds REPLACEMENT_WINDOW { 60 };
// A channel whose decoder ends by a fault (a crash, a signal, a broken
// message) this often within DECODER_END_WINDOW is given up until reloaded.
inline constexpr std::size_t DECODER_END_LIMIT = 3;
inline constexpr std::chrono::seconds DECODER_END_WINDOW { 10 };
// A channel whose fetcher ends this often within FETCHER_END_WINDOW is given
// up until reloaded. A fetcher runs until it is told to stop, so each end
// of its own counts. One that ends is started again at the next sweep, at
// the latest at the next periodic one: the window holds three of them.
inline constexpr std::size_t FETCHER_END_LIMIT = 3;
inline constexpr std::chrono::seconds FETCHER_END_WINDOW { 3 * SWEEP_PERIOD };
// A channel without a store size starts its decoder with this many pages.
inline constexpr std::uint64_t DEFAULT_STORE_PAGES = 256;

// The tables of the channels' helpers. Only this object changes them; the
// rest of the core asks it through the functions below.
class ChannelLifecycle {
public:
    // The channel's running decoder (fetcher), or none.
    [[nodiscard]] bool has_decoder(std::uint32_t channel) const { return decoders.contains(channel); }
    [[nodiscard]] bool has_fetcher(std::uint32_t channel) const { return fetchers.contains(channel); }
    [[nodiscard]] DecoderHelper* decoder(std::uint32_t channel);
    [[nodiscard]] const DecoderHelper* decoder(std::uint32_t channel) const;
    [[nodiscard]] FetcherHelper* fetcher(std::uint32_t channel);
    [[nodiscard]] const FetcherHelper* fetcher(std::uint32_t channel) const;
    // How many channels have a decoder (a fetcher).
    [[nodiscard]] std::size_t decoder_count() const { return decoders.size(); }
    [[nodiscard]] std::size_t fetcher_count() const { return fetchers.size(); }
    // The channel's new helper, in place of the one it had.
    void add_decoder(std::uint32_t channel, DecoderHelper&& helper);
    void add_fetcher(std::uint32_t channel, FetcherHelper&& helper);
    // Every helper out of the tables, by channel, for the end of the run.
    [[nodiscard]] std::map<std::uint32_t, DecoderHelper> take_all_decoders()
    {
        return std::exchange(decoders, {});
    }
    [[nodiscard]] std::map<std::uint32_t, FetcherHelper> take_all_fetchers()
    {
        return std::exchange(fetchers, {});
    }
    // Calls `visit(channel, helper)` for every decoder (fetcher), by channel.
    template <typename Visit> void each_decoder(Visit visit)
    {
        for (auto& [channel, helper] : decoders)
            visit(channel, helper);
    }
    template <typename Visit> void each_fetcher(Visit visit)
    {
        for (auto& [channel, helper] : fetchers)
            visit(channel, helper);
    }

    // Whether the channel gets no decoder (no fetcher) until it is reloaded.
    [[nodiscard]] bool is_given_up(std::uint32_t channel) const { return given_up.contains(channel); }
    [[nodiscard]] bool is_fetcher_given_up(std::uint32_t channel) const
    {
        return given_up_fetchers.contains(channel);
    }
    [[nodiscard]] const std::set<std::uint32_t>& given_up_channels() const { return given_up; }
    [[nodiscard]] const std::set<std::uint32_t>& given_up_fetcher_channels() const
    {
        return given_up_fetchers;
    }
    // The channel gets no decoder until it is reloaded; its end counts stay.
    void give_up_decoder(std::uint32_t channel) { given_up.insert(channel); }

    // Counts, at `now`, a replacement of the channel's decoder, which
    // stopped reading (a decoder's end by a fault; a fetcher's end of its
    // own): true when the counts within the window reach their limit.
    [[nodiscard]] bool count_replacement(std::uint32_t channel, std::chrono::steady_clock::time_point now);
    [[nodiscard]] bool count_decoder_end(std::uint32_t channel, std::chrono::steady_clock::time_point now);
    [[nodiscard]] bool count_fetcher_end(std::uint32_t channel, std::chrono::steady_clock::time_point now);
    // How many replacements of the channel's decoder are counted now;
    // whether none of any channel is.
    [[nodiscard]] std::size_t replacement_count(std::uint32_t channel) const;
    [[nodiscard]] bool no_replacements() const { return replacements.ends.empty(); }

    // The channel's next decoder starts with this many pages.
    void set_store_pages(std::uint32_t channel, std::uint64_t pages)
    {
        store_sizes.insert_or_assign(channel, pages);
    }
    // No channel's page store grew.
    [[nodiscard]] bool no_grown_stores() const { return store_sizes.empty(); }
    // The id of the helper started last.
    [[nodiscard]] std::uint64_t last_helper_id() const { return helper_counter; }

    friend std::uint64_t next_helper_id(ChannelLifecycle& channels);
    friend std::uint64_t store_pages(const ChannelLifecycle& channels, std::uint32_t channel);
    friend bool lacks_decoder(const ChannelLifecycle& channels, std::uint32_t channel);
    friend bool lacks_fetcher(const ChannelLifecycle& channels, std::uint32_t channel);
    friend std::vector<std::uint32_t> decoders_not_reading(ChannelLifecycle& channels);
    friend void hand_over_fetchers(ChannelLifecycle& channels);
    friend std::optional<DecoderHelper> take_decoder(ChannelLifecycle& channels, std::uint32_t channel);
    friend std::optional<FetcherHelper> take_fetcher(ChannelLifecycle& channels, std::uint32_t channel);
    friend Done give_up(ChannelLifecycle& channels, Telling& telling, std::uint32_t channel,
        std::string_view line, std::string_view notice, std::optional<Refusal> limited);
    friend void give_up_fetcher(ChannelLifecycle& channels, std::uint32_t channel);
    friend std::size_t settled_channels(const ChannelLifecycle& channels);
    template <typename Wanted>
    friend std::vector<std::uint32_t> unwanted_helpers(const ChannelLifecycle& channels, Wanted wanted);
    template <typename Wanted> friend void forget_unwanted(ChannelLifecycle& channels, Wanted wanted);

private:
    std::map<std::uint32_t, DecoderHelper> decoders {};
    std::map<std::uint32_t, FetcherHelper> fetchers {};
    // Channels that get no decoder, and channels whose fetcher could not
    // start or kept ending, until no tab wants the channel (a reload gives
    // the tab a new number).
    std::set<std::uint32_t> given_up {};
    std::set<std::uint32_t> given_up_fetchers {};
    EndCounter replacements { MAX_REPLACEMENTS + 1, REPLACEMENT_WINDOW }; // decoders that stopped reading
    EndCounter decoder_ends { DECODER_END_LIMIT, DECODER_END_WINDOW };    // decoders that ended by a fault
    EndCounter fetcher_ends { FETCHER_END_LIMIT, FETCHER_END_WINDOW };    // fetchers that ended by themselves
    // The page-store sizes that grew past DEFAULT_STORE_PAGES.
    std::map<std::uint32_t, std::uint64_t> store_sizes {};
    std::uint64_t helper_counter = 0; // the id of the helper started last
};

// A new helper's id: every helper has its own, so that the messages and
// the end of one that was replaced are told apart.
[[nodiscard]] std::uint64_t next_helper_id(ChannelLifecycle& channels);
// The page-store size the channel's next decoder starts with.
[[nodiscard]] std::uint64_t store_pages(const ChannelLifecycle& channels, std::uint32_t channel);

// Whether the helper with this id is the channel's running one.
[[nodiscard]] bool is_current_decoder(
    const ChannelLifecycle& channels, std::uint32_t channel, std::uint64_t id);
[[nodiscard]] bool is_current_fetcher(
    const ChannelLifecycle& channels, std::uint32_t channel, std::uint64_t id);
// Whether the sweep starts the channel's decoder (or its fetcher): it has
// none and is not given up.
[[nodiscard]] bool lacks_decoder(const ChannelLifecycle& channels, std::uint32_t channel);
[[nodiscard]] bool lacks_fetcher(const ChannelLifecycle& channels, std::uint32_t channel);
// The outbox of the channel's helper; none when it has no helper or the
// helper's outbox is gone.
[[nodiscard]] outbox::Outbox* decoder_outbox(ChannelLifecycle& channels, std::uint32_t channel);
[[nodiscard]] outbox::Outbox* fetcher_outbox(ChannelLifecycle& channels, std::uint32_t channel);
// Hands every decoder's outbox to its writer: the channels whose decoder
// stopped reading.
[[nodiscard]] std::vector<std::uint32_t> decoders_not_reading(ChannelLifecycle& channels);
// Hands every fetcher's outbox to its writer; one that fails is left alone.
void hand_over_fetchers(ChannelLifecycle& channels);
// The channel's helper, out of the table; none when it has none.
[[nodiscard]] std::optional<DecoderHelper> take_decoder(ChannelLifecycle& channels, std::uint32_t channel);
[[nodiscard]] std::optional<FetcherHelper> take_fetcher(ChannelLifecycle& channels, std::uint32_t channel);

// The channel gets no decoder until a reload gives its tab a new channel,
// and its end counts are dropped: the line goes to standard error and the
// console (limited as its kind is, when it is one a request can bring
// about again and again), and every tab that shows the channel shows the
// notice.
[[nodiscard]] Done give_up(ChannelLifecycle& channels, Telling& telling, std::uint32_t channel,
    std::string_view line, std::string_view notice, std::optional<Refusal> limited = std::nullopt);
// The channel gets no fetcher until it is reloaded.
void give_up_fetcher(ChannelLifecycle& channels, std::uint32_t channel);
// How many channels have a decoder or are given up, which counts as having one.
[[nodiscard]] std::size_t settled_channels(const ChannelLifecycle& channels);

// The channels of the decoders, then of the fetchers (tables by channel,
// so each ascending), that `wanted` refuses; a channel with both helpers is
// listed twice.
template <typename Decoders, typename Fetchers, typename Wanted>
[[nodiscard]] std::vector<std::uint32_t> unwanted_helpers(
    const Decoders& decoders, const Fetchers& fetchers, Wanted wanted)
{
    std::vector<std::uint32_t> out;
    for (const auto& [channel, helper] : decoders)
        if (!wanted(channel)) out.push_back(channel);
    for (const auto& [channel, helper] : fetchers)
        if (!wanted(channel)) out.push_back(channel);
    return out;
}
// The same, of the lifecycle's helpers.
template <typename Wanted>
[[nodiscard]] std::vector<std::uint32_t> unwanted_helpers(const ChannelLifecycle& channels, Wanted wanted)
{
    return unwanted_helpers(channels.decoders, channels.fetchers, wanted);
}

// Drops what is kept of the channels `wanted` refuses: given up, end counts.
template <typename Wanted> void forget_unwanted(ChannelLifecycle& channels, Wanted wanted)
{
    const auto unwanted = [&](std::uint32_t channel) { return !wanted(channel); };
    const auto unwanted_entry = [&](const auto& entry) { return !wanted(entry.first); };
    std::erase_if(channels.given_up, unwanted);
    std::erase_if(channels.given_up_fetchers, unwanted);
    std::erase_if(channels.replacements.ends, unwanted_entry);
    std::erase_if(channels.decoder_ends.ends, unwanted_entry);
    std::erase_if(channels.fetcher_ends.ends, unwanted_entry);
}

} // namespace brimtal::trusted_core
