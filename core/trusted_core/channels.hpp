// A channel's helpers over its lifetime: starting the decoders and fetchers
// the open tabs want, closing a channel, feeding its decoder, and the
// decoder's messages and the ends of its helpers.
#pragma once

#include "core/trusted_core/core.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal::trusted_core {

// The channel of the active window's active tab, if it has one.
[[nodiscard]] std::optional<std::uint32_t> active_channel(const session::Session& session);

// The channel sweep: starts what the wanted channels lack, lets channels
// nobody looked at for a while sleep, and stops the helpers of channels no
// tab wants. A helper that cannot start is its channel's problem, not the
// run's; only a core without a broker fails.
[[nodiscard]] Done start_channel(Core& core);
// The channel loses its decoder (its fetcher keeps running); its links,
// typing and sound state are dropped.
void close_channel(Core& core, std::uint32_t channel);
// One message toward the channel's decoder, written when it runs and kept
// for a later decoder.
void feed_decoder(ChannelLifecycle& channels, sleep::Sleep& sleep, std::uint32_t channel,
    protocol::decoder::ToDecoder&& message);
[[nodiscard]] Handled on_decoder(Core& core, std::uint32_t channel, protocol::decoder::FromDecoder&& message);
[[nodiscard]] Handled on_decoder_ended(
    Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id);
[[nodiscard]] Handled on_fetcher_ended(
    Core& core, const EndReason& reason, std::uint32_t channel, std::uint64_t id);

enum class HelperKind : std::uint8_t { Decoder, Fetcher };
// A decoder that ended by a fault, or a fetcher that ended by itself,
// counted at `now`: once that happened its counter's limit of times within
// its window, the channel is given up (a fetcher's with its decoder, which
// the caller then closes) and its tabs say so until it is reloaded; true
// then.
[[nodiscard]] std::expected<bool, std::string> count_helper_end(
    ChannelLifecycle& channels, Telling& telling, HelperKind helper, std::uint32_t channel, Instant now);
// A decoder that stopped reading, which the caller closed: it is replaced
// (the sweep starts another), or its channel is given up when that happens
// too often.
[[nodiscard]] Done watch_decoder(
    ChannelLifecycle& channels, Telling& telling, std::uint32_t channel, Instant now);

} // namespace brimtal::trusted_core
