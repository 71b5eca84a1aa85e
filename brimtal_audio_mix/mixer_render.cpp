// Rendering: per output sample the duck ramps, then every channel's playing
// and fading voice, queued starts, and the master gain.
#include "brimtal_audio_mix/mixer.hpp"
#include "brimtal_audio_mix/mixer/stream.hpp"
#include "brimtal_audio_mix/mixer_filter.hpp"
#include "brimtal_audio_mix/mixer_voice.hpp"

#include <algorithm>

namespace brimtal_audio_mix::mixer {
namespace {

constexpr std::int64_t TAPS_BEFORE = FILTER_CENTRE_TAP;
constexpr std::int64_t TAPS_AFTER = FILTER_TAPS - FILTER_CENTRE_TAP - 1;

// Sum of 16 taps over 16 consecutive samples. The filter's largest row sum
// of |tap| times full scale fits i32, so no step of it can overflow.
std::int32_t convolve(const std::int16_t* samples, const FilterRow& row)
{
    std::int32_t acc = 0;
    for (std::size_t k = 0; k < FILTER_TAPS; ++k)
        acc += std::int32_t { samples[k] } * row[k];
    return acc;
}

// The 16 samples around `whole` of a plain sound: 0 outside it (there is no
// wrap-around at a loop point).
std::int32_t interpolate_plain(const std::vector<std::int16_t>& samples, Position position)
{
    const FilterRow& row = FILTER[position.fraction >> ROW_SHIFT];
    const auto length = static_cast<std::int64_t>(samples.size());
    const std::int64_t whole = position.whole;
    if (whole >= TAPS_BEFORE && whole < length - TAPS_AFTER) {
        return convolve(samples.data() + (whole - TAPS_BEFORE), row);
    }
    std::int32_t acc = 0;
    for (std::size_t k = 0; k < FILTER_TAPS; ++k) {
        const std::int64_t i = saturate::add<std::int64_t>(whole - TAPS_BEFORE, static_cast<std::int64_t>(k));
        if (i >= 0 && i < length) acc += std::int32_t { samples[static_cast<std::size_t>(i)] } * row[k];
    }
    return acc;
}

// The 16 samples around `whole` of a stream: ring[i mod length] for the
// samples the ring still holds (the last `length` written), 0 for others.
std::int32_t interpolate_stream(const Sound& stream, Position position)
{
    const FilterRow& row = FILTER[position.fraction >> ROW_SHIFT];
    const auto& ring = stream.samples;
    const auto length = static_cast<std::int64_t>(ring.size());
    const std::int64_t oldest = std::max<std::int64_t>(0, stream.write_pos - length);
    const std::int64_t first = saturate::sub<std::int64_t>(position.whole, TAPS_BEFORE);
    if (first >= oldest && position.whole < stream.write_pos - TAPS_AFTER) {
        const std::int64_t slot = first % length;
        if (slot + static_cast<std::int64_t>(FILTER_TAPS) <= length) return convolve(ring.data() + slot, row);
    }
    std::int32_t acc = 0;
    for (std::size_t k = 0; k < FILTER_TAPS; ++k) {
        const std::int64_t i = saturate::add<std::int64_t>(first, static_cast<std::int64_t>(k));
        if (i >= oldest && i < stream.write_pos)
            acc += std::int32_t { ring[static_cast<std::size_t>(i % length)] } * row[k];
    }
    return acc;
}

// The filtered sample scaled by the voice's gain and the channel's duck.
std::int32_t scale(std::int32_t acc, std::int32_t gain_q16, std::int32_t duck_q16)
{
    std::int64_t v = acc / FILTER_UNITY;
    v = (v * gain_q16) >> 16; // floor
    v = (v * duck_q16) >> 16;
    return saturate::narrow<std::int32_t>(v);
}

void step_position(Position& position, std::uint64_t step)
{
    const std::uint64_t fraction = std::uint64_t { position.fraction } + (step & 0xFFFF'FFFFU);
    position.fraction = static_cast<std::uint32_t>(fraction);
    const std::uint64_t whole_step = (step >> FRACTION_BITS) + (fraction >> FRACTION_BITS);
    position.whole = saturate::add<std::int64_t>(position.whole, static_cast<std::int64_t>(whole_step));
}

// A stream voice that has not yet got its lead ahead of it neither sounds nor
// moves; a forgotten stream never waits.
bool is_waiting(const Voice& voice, const Sound& stream)
{
    return !voice.primed && !stream.forgotten
        && saturate::sub(stream.write_pos, voice.position.whole) < stream_lead_samples(stream.rate_hz);
}

// One sample of one voice added to the channel sum. Returns false when the
// voice is to be removed.
bool render_voice(Voice& voice, const std::vector<Sound>& sounds, std::int32_t duck_q16, std::int32_t& sum)
{
    advance(voice.gain);
    auto sound = std::ranges::find(sounds, voice.sound, &Sound::id);
    if (sound == sounds.end()) return false;

    if (!sound->stream) {
        const std::int32_t acc = interpolate_plain(sound->samples, voice.position);
        sum = saturate::add(sum, scale(acc, voice.gain.current, duck_q16));
        step_position(voice.position, voice.step);
        const auto length = static_cast<std::int64_t>(sound->samples.size());
        if (voice.position.whole >= length) {
            if (voice.looped && length > 0) {
                voice.position.whole %= length;
            } else {
                end_voice(voice);
            }
        }
    } else if (!is_waiting(voice, *sound)) {
        const std::int32_t acc = interpolate_stream(*sound, voice.position);
        sum = saturate::add(sum, scale(acc, voice.gain.current, duck_q16));
        step_position(voice.position, voice.step);
        voice.primed = true;
        if (voice.position.whole >= sound->write_pos) {
            voice.primed = false;
            if (sound->forgotten) end_voice(voice);
        }
    }
    return !is_spent(voice);
}

} // namespace

void Mixer::correct_stream_rates()
{
    for (auto& channel : channels) {
        for (auto* voice : { &channel.playing, &channel.fading }) {
            if (!*voice) continue;
            const Sound* sound = find((*voice)->sound);
            if (sound == nullptr || !sound->stream) continue;
            const std::int64_t buffered = saturate::sub(sound->write_pos, (*voice)->position.whole);
            const std::int64_t ppm = stream::correction_ppm(buffered, stream_lead_samples(sound->rate_hz));
            (*voice)->step = stream::corrected_step((*voice)->base_step, ppm);
        }
    }
}

void Mixer::update_duck_ramps()
{
    // A channel is pulled by the lowest duck level among the other channels'
    // Playing voices, the lowest channel winning a tie: that is the best
    // ducking voice overall, or the second best for the best one's own channel.
    std::size_t best = CHANNELS;
    std::size_t second = CHANNELS;
    auto level = [this](std::size_t c) { return channels[c].playing->duck_percent; };
    for (std::size_t c = 0; c < CHANNELS; ++c) {
        const auto& voice = channels[c].playing;
        if (!voice || voice->state != VoiceState::Playing || voice->duck_percent >= FULL_PERCENT) continue;
        if (best == CHANNELS || level(c) < level(best)) {
            second = best;
            best = c;
        } else if (second == CHANNELS || level(c) < level(second)) {
            second = c;
        }
    }
    for (std::size_t c = 0; c < CHANNELS; ++c) {
        const std::size_t chosen = best != c ? best : second;
        const Voice* pulling = chosen == CHANNELS ? nullptr : &*channels[chosen].playing;
        const std::int32_t target = pulling ? q16(pulling->duck_percent) : UNITY_Q16;
        const std::uint16_t fade_ms = pulling ? pulling->fade_ms : SHORTEST_FADE_MS;
        Ramp& duck = channels[c].duck ? *channels[c].duck : channels[c].duck.emplace();
        if (target != duck.target) aim(duck, target, ramp_samples(fade_ms, device_rate_hz));
        advance(duck);
    }
}

std::int32_t Mixer::render_channel(ChannelState& channel)
{
    std::int32_t sum = 0;
    const std::int32_t duck_q16 = channel.duck ? channel.duck->current : UNITY_Q16;
    if (channel.playing && !render_voice(*channel.playing, sounds, duck_q16, sum)) channel.playing.reset();
    if (channel.fading && !render_voice(*channel.fading, sounds, duck_q16, sum)) channel.fading.reset();
    if (!channel.playing && channel.queued) {
        const StartRequest request = *channel.queued;
        channel.queued.reset();
        if (const Sound* sound = find(request.sound))
            channel.playing = start_voice(*sound, request, device_rate_hz);
    }
    return sum;
}

void Mixer::render(std::span<std::int16_t> out)
{
    correct_stream_rates();
    for (auto& sample : out) {
        update_duck_ramps();
        std::int32_t total = 0;
        for (auto& channel : channels)
            total = saturate::add(total, render_channel(channel));
        advance(master);
        sample = saturate::narrow<std::int16_t>((std::int64_t { total } * master.current) >> 16);
    }
}

} // namespace brimtal_audio_mix::mixer
