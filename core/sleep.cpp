/*
 * Decides whether a channel's decoder must keep running, and holds a sleeping channel's stream
 * messages up to a byte limit. awake weighs the facts given through seen, set_pushing and
 * set_sounding together with the overflow mark that keep sets. kept hands the messages over for a
 * new decoder, and forget clears a channel from all four containers, which is also what ends an
 * overflow.
 */
#include "core/sleep.hpp"

#include <limits>
#include <utility>

namespace brimtal::sleep {

namespace {

namespace to = protocol::decoder::to;

// The stream bytes a kept message carries; nothing for a message that is
// not kept.
std::optional<std::uint64_t> kept_length(const protocol::decoder::ToDecoder& message)
{
    if (const auto* data = std::get_if<to::Data>(&message)) return data->bytes.size();
    if (const auto* whole = std::get_if<to::Whole>(&message)) return whole->file.size();
    // Zero is not the same as nothing: the end carries no bytes but must be kept.
    if (std::holds_alternative<to::End>(message)) return 0;
    return std::nullopt;
}

// Stops at the largest value instead of wrapping, so a huge length still lands over the limit in
// keep.
std::uint64_t add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

} // namespace

void Sleep::seen(std::uint32_t channel, Clock::time_point now)
{
    m_seen_at.insert_or_assign(channel, now);
}

void Sleep::set_pushing(std::uint32_t channel, bool pushing)
{
    if (pushing)
        m_pushing.insert(channel);
    else
        m_pushing.erase(channel);
}

void Sleep::set_sounding(std::span<const std::uint32_t> channels)
{
    // Replaces the whole set, so a channel missing from the new list no longer sounds.
    m_sounding = { channels.begin(), channels.end() };
}

bool Sleep::awake(std::uint32_t channel, std::optional<std::uint32_t> active, Clock::time_point now) const
{
    if (active == channel) return true;
    if (m_pushing.contains(channel)) return true;
    if (m_sounding.contains(channel)) return true;
    if (const auto* kept = stream(channel); kept && kept->overflowed) return true;
    const auto seen = m_seen_at.find(channel);
    if (seen == m_seen_at.end()) return false;
    // Whole seconds since, 0 for a time in the future.
    const auto since = now > seen->second
        ? std::chrono::duration_cast<std::chrono::seconds>(now - seen->second)
        : std::chrono::seconds { 0 };
    // At 899.9 seconds the whole seconds are 899 and the channel stays awake; at 900 it may sleep.
    return since < SEEN_RECENTLY;
}

void Sleep::keep(std::uint32_t channel, protocol::decoder::ToDecoder&& message)
{
    const auto length = kept_length(message);
    if (!length) return;
    auto& kept = m_streams[channel];
    if (kept.overflowed) return;
    kept.kept_bytes = add(kept.kept_bytes, *length);
    // Exactly 8388608 bytes still fit. The message that goes over is lost together with those
    // before it, as a stream with a gap is no use to a decoder.
    if (kept.kept_bytes <= MAX_KEPT_BYTES) {
        kept.messages.push_back(std::move(message));
        return;
    }
    kept.overflowed = true;
    std::vector<protocol::decoder::ToDecoder> {}.swap(kept.messages); // gives the memory back
}

std::vector<protocol::decoder::ToDecoder> Sleep::kept(std::uint32_t channel)
{
    const auto found = m_streams.find(channel);
    // Empty also when nothing was kept; has_everything tells the two cases apart.
    if (found == m_streams.end() || found->second.overflowed) return {};
    found->second.kept_bytes = 0;
    return std::exchange(found->second.messages, {});
}

bool Sleep::has_everything(std::uint32_t channel) const
{
    const auto* kept = stream(channel);
    return !kept || !kept->overflowed;
}

void Sleep::forget(std::uint32_t channel)
{
    m_streams.erase(channel);
    m_seen_at.erase(channel);
    m_sounding.erase(channel);
    m_pushing.erase(channel);
}

const KeptStream* Sleep::stream(std::uint32_t channel) const
{
    const auto found = m_streams.find(channel);
    return found == m_streams.end() ? nullptr : &found->second;
}

} // namespace brimtal::sleep
