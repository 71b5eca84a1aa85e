// The core's answer to each message of a network channel's fetcher: console
// lines, stream data for the channel's decoder, the tab's page list,
// aliases, typing flags, cookie decisions answered to the fetcher, and
// notices for certificate problems, a refusing proxy and blocked cookies.
#pragma once

#include "core/trusted_core/core.hpp"
#include "protocol/fetcher.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brimtal::trusted_core {

// Stream data reaches a decoder in chunks of at most this many bytes.
inline constexpr std::size_t STREAM_CHUNK_BYTES = 65'535;
// A whole file of this many bytes or more is dropped.
inline constexpr std::size_t MAX_WHOLE_BYTES = 262'144;
// Every piece of stream data is followed by this byte.
inline constexpr std::uint8_t STREAM_LINE_FEED = 0x0A;
// The notice a channel whose cookies are blocked gets, once a run.
inline constexpr std::string_view COOKIES_BLOCKED = "This channel's cookies are blocked";

// One message of the channel's fetcher; the caller checked that the
// fetcher is the channel's current one. Only a failed write to the
// interface, typing or the channel sweep give an error.
[[nodiscard]] Handled on_fetcher(Core& core, std::uint32_t channel, protocol::fetcher::FromFetcher&& message);

// The sentence that tells the user what is wrong with a certificate.
[[nodiscard]] std::string_view certificate_text(protocol::fetcher::CertificateProblem problem);

} // namespace brimtal::trusted_core
