/*
 * Creates a voice for a start request and later drives it towards removal by re-aiming its gain
 * ramp. A voice begins at gain 0; fade_out lets the ramp fall to 0, while end_voice zeroes it at
 * once. Both set Stopping, the state is_spent requires.
 */
#include "brimtal_audio_mix/mixer_voice.hpp"

namespace brimtal_audio_mix::mixer {

Voice start_voice(const Sound& sound, const StartRequest& request, std::uint32_t device_rate_hz)
{
    Voice voice;
    if (sound.stream) {
        // Where less than one lead has been written, this is negative and the position starts at
        // 0.
        const std::int64_t behind
            = saturate::sub<std::int64_t>(sound.write_pos, stream_lead_samples(sound.rate_hz));
        voice.position.whole = std::max<std::int64_t>(0, behind);
    }
    voice.base_step = base_step(sound.rate_hz, device_rate_hz);
    voice.step = voice.base_step;
    voice.sound = request.sound;
    voice.gain = { 0, 0, 0 };
    aim(voice.gain, q16(request.gain_percent), ramp_samples(request.fade_ms, device_rate_hz));
    voice.fade_ms = request.fade_ms;
    voice.duck_percent = request.duck_percent;
    voice.primed = !sound.stream;
    voice.looped = request.looped && !sound.stream;
    voice.state = VoiceState::Playing;
    return voice;
}

void fade_out(Voice& voice, std::uint16_t fade_ms, std::uint32_t device_rate_hz)
{
    aim(voice.gain, 0, ramp_samples(fade_ms, device_rate_hz));
    voice.state = VoiceState::Stopping;
}

void end_voice(Voice& voice)
{
    voice.gain = { 0, 0, 0 };
    voice.state = VoiceState::Stopping;
}

bool is_spent(const Voice& voice)
{
    // A Playing voice started with gain_percent 0 also rests at 0 and must stay.
    return voice.state == VoiceState::Stopping && voice.gain.current == 0 && voice.gain.target == 0;
}

} // namespace brimtal_audio_mix::mixer
