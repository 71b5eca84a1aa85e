// Which channels may sleep: a sleeping channel's decoder is stopped while
// the stream its fetcher keeps delivering is kept in memory, to be written
// to a new decoder first when the channel is needed again. This model keeps
// the facts the main loop decides by (when each channel was last seen, which
// servers push, which sources sound) and the kept streams, at most 8 MiB of
// stream data a channel. Used on the core's main thread only.
#pragma once

#include "protocol/decoder/to_decoder.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace brimtal::sleep {

using Clock = std::chrono::steady_clock;

// Stream data kept for one sleeping channel; a channel that needs more
// stays awake instead.
inline constexpr std::uint64_t MAX_KEPT_BYTES = 8'388'608;
// A channel seen this recently stays awake.
inline constexpr std::chrono::seconds SEEN_RECENTLY { 900 };

struct KeptStream {
    std::vector<protocol::decoder::ToDecoder> messages; // in arrival order
    std::uint64_t kept_bytes = 0;
    bool overflowed = false; // nothing is kept any more until forgotten
};

class Sleep {
public:
    void seen(std::uint32_t channel, Clock::time_point now);
    void set_pushing(std::uint32_t channel, bool pushing);
    // The sources the sound helper reports as active, all of them.
    void set_sounding(std::span<const std::uint32_t> channels);
    // True when the channel must keep its decoder running.
    [[nodiscard]] bool awake(
        std::uint32_t channel, std::optional<std::uint32_t> active, Clock::time_point now) const;
    // One message of a sleeping channel's stream: data, whole files and the
    // end are kept (moved in); anything else is dropped.
    void keep(std::uint32_t channel, protocol::decoder::ToDecoder&& message);
    // Hands out the kept messages in order (moved out), for the channel's
    // new decoder; the kept stream is empty afterwards.
    [[nodiscard]] std::vector<protocol::decoder::ToDecoder> kept(std::uint32_t channel);
    // False when the kept stream lost data and must be fetched again.
    [[nodiscard]] bool has_everything(std::uint32_t channel) const;
    void forget(std::uint32_t channel);

    [[nodiscard]] const KeptStream* stream(std::uint32_t channel) const;
    [[nodiscard]] const std::set<std::uint32_t>& sounding() const { return m_sounding; }
    [[nodiscard]] const std::set<std::uint32_t>& pushing() const { return m_pushing; }

private:
    std::map<std::uint32_t, KeptStream> m_streams;
    std::map<std::uint32_t, Clock::time_point> m_seen_at;
    std::set<std::uint32_t> m_sounding;
    std::set<std::uint32_t> m_pushing;
};

} // namespace brimtal::sleep
