#include "core/hearing.hpp"

#include <limits>
#include <utility>

namespace brimtal::hearing {

namespace {

namespace audio = protocol::audio;

std::uint64_t add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

std::uint64_t subtract(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : 0;
}

SoundKey key_of(audio::Sound sound)
{
    return { sound.handle, sound.generation };
}

const SoundEntry* find(const ChannelSound& state, audio::Sound sound)
{
    const auto found = state.sounds.find(key_of(sound));
    return found == state.sounds.end() ? nullptr : &found->second;
}

} // namespace

const ChannelSound* Hearing::channel(std::uint32_t channel) const
{
    const auto found = m_channels.find(channel);
    return found == m_channels.end() ? nullptr : &found->second;
}

bool Hearing::hold(ChannelSound& state, SoundKey key, SoundEntry entry)
{
    const auto known = state.sounds.find(key);
    const std::uint64_t old = known == state.sounds.end() ? 0 : known->second.length;
    const std::uint64_t channel_total = add(subtract(state.samples, old), entry.length);
    const std::uint64_t total = add(subtract(m_total_samples, old), entry.length);
    if (channel_total > MAX_CHANNEL_SAMPLES || total > MAX_TOTAL_SAMPLES) return false;
    state.samples = channel_total;
    m_total_samples = total;
    state.sounds.insert_or_assign(key, entry);
    return true;
}

std::optional<protocol::sound::Audio> Hearing::decoded(std::uint32_t channel, audio::Audio&& command)
{
    auto& state = m_channels[channel];
    const bool forward = std::visit(
        [&](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, audio::Define>) {
                return hold(state, key_of(c.sound), { c.samples, false });
            } else if constexpr (std::is_same_v<C, audio::Samples>) {
                const auto* sound = find(state, c.sound);
                // In 64 bits, so that a first sample near 2^32 cannot wrap past the check.
                const std::uint64_t end = std::uint64_t { c.first } + c.pcm.size();
                return sound && !sound->stream && end <= sound->length;
            } else if constexpr (std::is_same_v<C, audio::Forget>) {
                const auto known = state.sounds.find(key_of(c.sound));
                if (known == state.sounds.end()) return false;
                state.samples = subtract(state.samples, known->second.length);
                m_total_samples = subtract(m_total_samples, known->second.length);
                state.sounds.erase(known);
                return true;
            } else if constexpr (std::is_same_v<C, audio::Start>) {
                return find(state, c.sound) != nullptr;
            } else if constexpr (std::is_same_v<C, audio::Stop> || std::is_same_v<C, audio::Gain>) {
                return true;
            } else if constexpr (std::is_same_v<C, audio::Stream>) {
                return hold(state, key_of(c.sound), { STREAM_SAMPLES, true });
            } else if constexpr (std::is_same_v<C, audio::StreamSamples>) {
                const auto* sound = find(state, c.sound);
                return sound && sound->stream;
            } else {
                // Reset and Mute are the core's own commands, never a decoder's.
                static_assert(std::is_same_v<C, audio::Reset> || std::is_same_v<C, audio::Mute>);
                return false;
            }
        },
        command);
    if (!forward) {
        // A dropped command's samples are released here.
        audio::Audio released = std::move(command);
        (void)released;
        return std::nullopt;
    }
    return protocol::sound::Audio { channel, std::move(command) };
}

std::optional<ForDecoder> Hearing::open(std::optional<std::uint32_t> shown_channel,
    std::optional<std::pair<std::uint32_t, std::uint16_t>> shown_page)
{
    if (!shown_channel) return std::nullopt;
    const std::uint32_t channel = *shown_channel;
    if (shown_page && shown_page->first == channel) {
        auto& state = m_channels[channel];
        if (state.sound_page == shown_page->second) return std::nullopt;
        state.sound_page = shown_page->second;
        return ForDecoder { channel, protocol::decoder::to::SoundPage { shown_page->second } };
    }
    const auto found = m_channels.find(channel);
    if (found == m_channels.end() || !found->second.sound_page) return std::nullopt;
    found->second.sound_page.reset();
    return ForDecoder { channel, protocol::decoder::to::SoundPage { std::nullopt } };
}

std::optional<protocol::sound::Audio> Hearing::mute(std::uint32_t channel, bool mute)
{
    auto& state = m_channels[channel];
    if (state.muted == mute) return std::nullopt;
    state.muted = mute;
    return protocol::sound::Audio { channel, audio::Mute { mute } };
}

std::optional<protocol::sound::Audio> Hearing::channel_gone(std::uint32_t channel)
{
    const auto found = m_channels.find(channel);
    if (found == m_channels.end()) return std::nullopt;
    m_total_samples = subtract(m_total_samples, found->second.samples);
    m_channels.erase(found);
    return protocol::sound::Audio { channel, audio::Reset {} };
}

} // namespace brimtal::hearing
