#include "core/trusted_core/channels.hpp"

namespace brimtal::trusted_core {

// The channel sweep comes with the channel lifecycle's own work; until then nothing starts.
Done start_channels(Core&) { return {}; }

// Closing a channel comes with the channel lifecycle's own work; until then it does nothing.
void close_channel(Core&, std::uint32_t) { }

// Feeding a decoder comes with the channel lifecycle's own work; until then the message is dropped.
void feed_decoder(Core&, std::uint32_t, protocol::decoder::ToDecoder&&) { }

// Decoder messages are handled with the channel lifecycle's own work; until then they are dropped.
Handled on_decoder(Core&, std::uint32_t, protocol::decoder::FromDecoder&&) { return true; }

// A decoder's end is handled with the channel lifecycle's own work; until then it is dropped.
Handled on_decoder_ended(Core&, const EndReason&, std::uint32_t, std::uint64_t) { return true; }

// A fetcher's end is handled with the channel lifecycle's own work; until then it is dropped.
Handled on_fetcher_ended(Core&, const EndReason&, std::uint32_t, std::uint64_t) { return true; }

} // namespace brimtal::trusted_core
