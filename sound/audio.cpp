/*
 * Keeps one Mixer per source id, applies decoded commands to it and sums the active Mixers into
 * one output. Define and Stream go through install, which creates a Mixer on first use; Reset and
 * Mute work with or without one, and the remaining commands need one to exist. The Bank's mutex
 * guards all of this: functions taking Mixers expect the caller to hold it, while those taking a
 * Bank lock it themselves and must not be called with it held. notify_activity turns changes in
 * activity into wake-ups for the other threads.
 */
#include "sound/audio.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace sound::audio {

namespace {

using brimtal_audio_mix::mixer::StartRequest;
using brimtal_audio_mix::sound::SoundId;
namespace wire = protocol::audio;

// The samples a source would hold after installing `incoming` samples under
// sound_id: what its sounds in use hold, less any sound the id replaces.
std::uint64_t held_after(const Mixer& mixer, SoundId sound_id)
{
    std::uint64_t held = 0;
    // Sounds no longer in use count for nothing, and the incoming length is left for fits to add.
    for (const auto& sound : mixer.sounds) {
        if (sound.id != sound_id && mixer.in_use(sound)) held += sound.samples.size();
    }
    return held;
}

// Whether installing `incoming` samples for source id under sound_id keeps
// the source and the whole bank within their limits.
bool fits(const Mixers& bank, std::uint32_t id, SoundId sound_id, std::uint64_t incoming)
{
    std::uint64_t source = 0;
    std::uint64_t total = 0;
    for (const auto& [other_id, other] : bank.mixers) {
        // Leaving out the replaced sound keeps a redefinition from being counted twice: 20,000,000
        // samples replacing a sound of 30,000,000 count as 20,000,000, not 50,000,000. A source
        // without a Mixer is not found here and starts from 0.
        if (other_id == id) {
            source = held_after(other.mixer, sound_id);
            total += source;
        } else {
            total += other.mixer.held_samples();
        }
    }
    return source + incoming <= MAX_SOURCE_SAMPLES && total + incoming <= MAX_TOTAL_SAMPLES;
}

Mixer& mixer_for(Mixers& bank, std::uint32_t id)
{
    auto found = bank.mixers.find(id);
    if (found != bank.mixers.end()) return found->second.mixer;
    auto& mixer = bank.mixers.emplace(id, Source { Mixer(bank.device_rate_hz), false }).first->second.mixer;
    mixer.set_master(bank.volume, bank.is_muted(id));
    // A new source starts at its master gain: a ramp down from full would
    // be heard while sound is off or the source muted.
    mixer.master.current = mixer.master.target;
    mixer.master.step = 0;
    return mixer;
}

Mixer* existing(Mixers& bank, std::uint32_t id)
{
    auto found = bank.mixers.find(id);
    // Unlike mixer_for, this never creates a Mixer, so a stray command for an unknown id leaves no
    // entry behind.
    return found == bank.mixers.end() ? nullptr : &found->second.mixer;
}

// Define and Stream: checked against the limits and allocated outside the
// lock, installed under it.
Applied install(
    Bank& bank, std::uint32_t id, SoundId sound_id, std::uint32_t rate_hz, std::uint32_t length, bool stream)
{
    {
        std::lock_guard lock(bank.mutex);
        if (!fits(bank.mixers, id, sound_id, length)) return Applied::TooManySamples;
    }
    std::vector<std::int16_t> samples(length);
    // Declared outside the locked block so that a buffer returned by stream_with is freed only
    // after the mutex is released.
    std::optional<std::vector<std::int16_t>> handed_back;
    {
        std::lock_guard lock(bank.mutex);
        Mixer& mixer = mixer_for(bank.mixers, id);
        if (stream) {
            handed_back = mixer.stream_with(sound_id, rate_hz, std::move(samples));
        } else {
            mixer.define_with(sound_id, rate_hz, std::move(samples));
        }
        bank.mixers.notify_activity();
    }
    return Applied::Done;
}

} // namespace

std::shared_ptr<Bank> make_bank(std::uint32_t device_rate_hz, wake::Sender notify)
{
    auto bank = std::make_shared<Bank>();
    bank->mixers.notify.emplace(std::move(notify));
    // Points into the same Bank, which stays put: it lives behind a shared_ptr, and its mutex
    // makes it impossible to copy or move.
    bank->mixers.sounding = &bank->sounding;
    bank->mixers.device_rate_hz = device_rate_hz;
    return bank;
}

void Mixers::render(std::span<std::int16_t> out, std::span<std::int16_t> scratch)
{
    // Silence is written before the size check, so the early return still leaves out fully
    // defined.
    std::ranges::fill(out, 0);
    if (out.size() > scratch.size()) return;
    auto piece = scratch.first(out.size());
    for (auto& [id, source] : mixers) {
        if (!source.mixer.active()) continue;
        source.mixer.render(piece);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The sum is computed as int and clamped after each source, not once at the end.
            // 30,000 plus 10,000 becomes 32,767, and a third source at -10,000 then gives 22,767
            // rather than 30,000.
            out[i] = static_cast<std::int16_t>(std::clamp(out[i] + piece[i], -32'768, 32'767));
        }
    }
    // Rendering can play a voice to its end, so activity is checked again afterwards.
    notify_activity();
}

void Mixers::notify_activity()
{
    bool changed = false;
    std::size_t count = 0;
    for (auto& [id, source] : mixers) {
        const bool active = source.mixer.active();
        // Comparing source by source catches a swap that the count misses: if source 1 stops as
        // source 2 starts, the count stays at 1.
        changed = changed || active != source.was_active;
        source.was_active = active;
        count += active ? 1 : 0;
    }
    // A source removed while active changes the count alone.
    changed = changed || count != active_count;
    active_count = count;
    const bool was_active = any_active;
    any_active = count > 0;
    // Signalled only on the step from none active to some, because the sender of frames sleeps
    // only while any_active is false.
    if (any_active && !was_active && sounding != nullptr) sounding->notify_all();
    if (!changed || !notify) return;
    if (notify->offer() == wake::Offer::ReceiverGone) notify.reset();
}

Applied apply(Bank& bank, std::uint32_t id, protocol::audio::Audio command)
{
    // Define and Stream return before the lock below is taken, since install locks the same mutex
    // and std::mutex cannot be locked twice by one thread.
    if (const auto* define = std::get_if<wire::Define>(&command)) {
        return install(bank, id, define->sound, define->rate_hz, define->samples, false);
    }
    if (const auto* stream = std::get_if<wire::Stream>(&command)) {
        // A stream's length comes from its rate through stream_ring, and install holds it to the
        // same limits as a Define.
        return install(
            bank, id, stream->sound, stream->rate_hz, Mixer::stream_ring(stream->rate_hz), true);
    }

    // A removed Mixer is freed after the lock is released.
    std::optional<decltype(bank.mixers.mixers)::node_type> removed;
    // Must stay below removed: locals are destroyed in reverse order, so the mutex is released
    // first.
    std::lock_guard lock(bank.mutex);
    auto& mixers = bank.mixers;
    switch (wire::op_of(command)) {
    case wire::Op::Define:
    case wire::Op::Stream:
        // Reaching this is undefined behaviour, so the early returns for both commands have to
        // stay.
        std::unreachable(); // installed above
    case wire::Op::Reset:
        // Extracting an unknown id gives an empty node, so a Reset without a Mixer still ends in
        // Done. The mute is forgotten along with the Mixer.
        removed.emplace(mixers.mixers.extract(id));
        mixers.muted.erase(id);
        mixers.notify_activity();
        return Applied::Done;
    case wire::Op::Mute: {
        const bool mute = std::get<wire::Mute>(command).mute;
        if (mute) {
            mixers.muted.insert(id);
        } else {
            mixers.muted.erase(id);
        }
        // Without a Mixer the mute still stands in the set, and mixer_for applies it when one is
        // created.
        if (Mixer* mixer = existing(mixers, id)) mixer->set_master(mixers.volume, mixers.is_muted(id));
        return Applied::Done;
    }
    case wire::Op::Samples:
    case wire::Op::Forget:
    case wire::Op::Start:
    case wire::Op::Stop:
    case wire::Op::Gain:
    case wire::Op::StreamSamples:
        break;
    }

    Mixer* mixer = existing(mixers, id);
    if (mixer == nullptr) return Applied::NoMixer;
    // Define, Stream, Reset and Mute have already returned and match no branch here. A new command
    // type needs a branch of its own, or it would do nothing and still report Done.
    std::visit(
        [mixer](auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, wire::Samples>) {
                mixer->samples(c.sound, c.first, c.pcm);
            } else if constexpr (std::is_same_v<C, wire::Forget>) {
                mixer->forget(c.sound);
            } else if constexpr (std::is_same_v<C, wire::Start>) {
                mixer->start(c.channel,
                    StartRequest {
                        .sound = c.sound,
                        .fade_ms = c.fade_ms,
                        .gain_percent = c.gain,
                        .duck_percent = c.duck_percent,
                        .looped = c.looped(),
                        .after_current = c.after_current(),
                    });
            } else if constexpr (std::is_same_v<C, wire::Stop>) {
                mixer->stop(c.channel, c.fade_ms);
            } else if constexpr (std::is_same_v<C, wire::Gain>) {
                mixer->gain(c.channel, c.gain, c.fade_ms);
            } else if constexpr (std::is_same_v<C, wire::StreamSamples>) {
                mixer->stream_samples(c.sound, c.pcm);
            }
        },
        command);
    mixers.notify_activity();
    return Applied::Done;
}

void set_sound(Bank& bank, bool enabled, std::uint8_t volume)
{
    std::lock_guard lock(bank.mutex);
    auto& mixers = bank.mixers;
    mixers.enabled = enabled;
    // Capped before it is stored, so a volume of 255 is kept as 100. Sources that have no Mixer
    // yet pick up both settings in mixer_for.
    mixers.volume = std::min<std::uint8_t>(volume, 100);
    for (auto& [id, source] : mixers.mixers)
        source.mixer.set_master(mixers.volume, mixers.is_muted(id));
}

std::vector<std::uint32_t> active_sources(Bank& bank)
{
    std::vector<std::uint32_t> ids;
    std::lock_guard lock(bank.mutex);
    for (const auto& [id, source] : bank.mixers.mixers) {
        if (source.mixer.active()) ids.push_back(id);
    }
    return ids;
}

} // namespace sound::audio
