/*
 * These methods change the sound list and the channel slots, which rendering reads for each
 * sample. A voice refers to its sound by id, so list entries may be replaced while playing, but a
 * forgotten one has to stay until no slot names it. Starting and stopping only aim gains and fill
 * or clear slots; rendering then moves the gains, removes finished voices and promotes queued
 * starts.
 */
#include "brimtal_audio_mix/mixer.hpp"

#include "brimtal_audio_mix/mixer_voice.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_audio_mix::mixer {

Mixer::Mixer(std::uint32_t device_rate_hz)
    : device_rate_hz(std::max<std::uint32_t>(1, device_rate_hz))
{
}

void Mixer::set_master(std::uint8_t new_volume, bool new_muted)
{
    volume = static_cast<std::uint8_t>(std::min<std::uint32_t>(new_volume, FULL_PERCENT));
    muted = new_muted;
    // The ramp starts from the current gain, so a change in mid-ramp causes no jump. From unity to
    // volume 50 at 48,000 Hz, the step is 32,768 / 240 = 136 per sample.
    aim(master, muted ? 0 : q16(volume), ramp_samples(SHORTEST_FADE_MS, device_rate_hz));
}

const Sound* Mixer::find(SoundId id) const
{
    for (const auto& sound : sounds) {
        if (sound.id == id) return &sound;
    }
    return nullptr;
}

std::uint64_t Mixer::held_samples() const
{
    std::uint64_t total = 0;
    for (const auto& sound : sounds)
        total += sound.samples.size();
    return total;
}

bool Mixer::named_by_a_slot(SoundId id) const
{
    return std::ranges::any_of(channels, [id](const ChannelState& channel) {
        return (channel.playing && channel.playing->sound == id)
            || (channel.fading && channel.fading->sound == id)
            || (channel.queued && channel.queued->sound == id);
    });
}

bool Mixer::in_use(const Sound& sound) const
{
    return !sound.forgotten || named_by_a_slot(sound.id);
}

void Mixer::purge()
{
    std::erase_if(sounds, [this](const Sound& sound) { return !in_use(sound); });
}

void Mixer::define_with(SoundId id, std::uint32_t rate_hz, std::vector<std::int16_t> samples)
{
    purge();
    // Erases the old entry even if a slot names it: voices holding this id find the new samples at
    // their next lookup and keep their position.
    std::erase_if(sounds, [id](const Sound& sound) { return sound.id == id; });
    sounds.push_back(Sound {
        .samples = std::move(samples),
        .write_pos = 0,
        .id = id,
        .rate_hz = std::max<std::uint32_t>(1, rate_hz),
        .forgotten = false,
        .stream = false,
    });
}

void Mixer::samples(SoundId id, std::uint64_t first, std::span<const std::int16_t> pcm)
{
    auto sound = std::ranges::find(sounds, id, &Sound::id);
    if (sound == sounds.end()) return;
    const std::uint64_t length = sound->samples.size();
    if (first > length) return;
    // The check above keeps end at or past first, so the count below cannot wrap. With length 100,
    // first 90 and 20 samples, end is 100 and 10 are copied.
    const std::uint64_t end = std::min(saturate::add<std::uint64_t>(first, pcm.size()), length);
    std::copy_n(pcm.begin(), end - first, sound->samples.begin() + static_cast<std::ptrdiff_t>(first));
}

void Mixer::forget(SoundId id)
{
    for (auto& sound : sounds) {
        // Only marked here, because a voice or queued start may still need it; a later purge
        // removes it once no slot does.
        if (sound.id == id) sound.forgotten = true;
    }
    purge();
}

void Mixer::start(std::uint8_t channel_number, const StartRequest& request)
{
    const Sound* sound = find(request.sound);
    if (sound == nullptr) return;
    if (channel_number >= CHANNELS) return;
    // A silent mixer has nothing to ramp: its master gain is at once what it
    // was last set to, so a sound started while sound is off or its source
    // muted is not heard for the ramp's length (a ramp set while nothing
    // played, or cut short when the last sound ended, is not resumed).
    if (!active()) {
        master.current = master.target;
        master.step = 0;
    }
    auto& channel = channels[channel_number];
    // Only a Playing voice is waited for; a Stopping one is replaced at once. A second queued
    // request overwrites the first.
    if (request.after_current && channel.playing && channel.playing->state == VoiceState::Playing) {
        channel.queued = request;
        return;
    }
    channel.queued.reset();
    if (channel.playing) {
        fade_out(*channel.playing, request.fade_ms, device_rate_hz);
        // The move leaves playing engaged with a moved-from voice until the assignment below
        // replaces it. A voice still in the fading slot is dropped.
        channel.fading = std::move(channel.playing);
    }
    channel.playing = start_voice(*sound, request, device_rate_hz);
}

void Mixer::stop(std::uint8_t channel_number, std::uint16_t fade_ms)
{
    if (channel_number >= CHANNELS) return;
    auto& channel = channels[channel_number];
    // Otherwise the queued start would begin as soon as the stopped voice ended.
    channel.queued.reset();
    if (channel.playing) fade_out(*channel.playing, fade_ms, device_rate_hz);
}

void Mixer::gain(std::uint8_t channel_number, std::uint8_t gain_percent, std::uint16_t fade_ms)
{
    if (channel_number >= CHANNELS) return;
    auto& playing = channels[channel_number].playing;
    // A Stopping voice must keep its ramp to 0, which is what gets it removed.
    if (!playing || playing->state != VoiceState::Playing) return;
    aim(playing->gain, q16(gain_percent), ramp_samples(fade_ms, device_rate_hz));
}

bool Mixer::active() const
{
    return std::ranges::any_of(channels, [](const ChannelState& channel) {
        return channel.playing.has_value() || channel.fading.has_value() || channel.queued.has_value();
    });
}

} // namespace brimtal_audio_mix::mixer
