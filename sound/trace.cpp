/*
 * Turns audio commands into one-line text for the trace and tells which commands belong there.
 * debug_form visits the command variant and formats each alternative by its type, leaving the
 * nested sound to sound_form; is_traced looks only at the command's op. The two work
 * independently: debug_form also has a form for sample blocks, so a caller that wants them left
 * out must ask is_traced first.
 */
#include "sound/trace.hpp"

#include <fmt/format.h>
#include <type_traits>
#include <utility>
#include <variant>

namespace sound::trace {

namespace {

namespace wire = protocol::audio;

// Doubled braces come out as single ones in fmt, so handle 3 and generation 7 give Sound { handle:
// 3, generation: 7 }.
std::string sound_form(const wire::Sound& sound)
{
    return fmt::format("Sound {{ handle: {}, generation: {} }}", sound.handle, sound.generation);
}

} // namespace

std::string debug_form(const protocol::audio::Audio& command)
{
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, wire::Define>) {
                return fmt::format("Define {{ sound: {}, rate_hz: {}, samples: {} }}", sound_form(c.sound),
                    c.rate_hz, c.samples);
            } else if constexpr (std::is_same_v<C, wire::Samples>) {
                // Gives the number of samples in place of the samples themselves, which keeps the
                // line short however large the block is.
                return fmt::format("Samples {{ sound: {}, first: {}, pcm: {} samples }}", sound_form(c.sound),
                    c.first, c.pcm.size());
            } else if constexpr (std::is_same_v<C, wire::Forget>) {
                return fmt::format("Forget({})", sound_form(c.sound));
            } else if constexpr (std::is_same_v<C, wire::Start>) {
                return fmt::format("Start {{ channel: {}, sound: {}, gain: {}, fade_ms: {}, looped: {}, "
                                   "duck_percent: {}, after_current: {} }}",
                    c.channel, sound_form(c.sound), c.gain, c.fade_ms, c.looped(), c.duck_percent,
                    c.after_current());
            } else if constexpr (std::is_same_v<C, wire::Stop>) {
                return fmt::format("Stop {{ channel: {}, fade_ms: {} }}", c.channel, c.fade_ms);
            } else if constexpr (std::is_same_v<C, wire::Gain>) {
                return fmt::format(
                    "Gain {{ channel: {}, gain: {}, fade_ms: {} }}", c.channel, c.gain, c.fade_ms);
            } else if constexpr (std::is_same_v<C, wire::Stream>) {
                return fmt::format("Stream {{ sound: {}, rate_hz: {} }}", sound_form(c.sound), c.rate_hz);
            } else if constexpr (std::is_same_v<C, wire::StreamSamples>) {
                return fmt::format(
                    "StreamSamples {{ sound: {}, pcm: {} samples }}", sound_form(c.sound), c.pcm.size());
            } else if constexpr (std::is_same_v<C, wire::Reset>) {
                return "Reset";
            } else {
                // Only Mute may be left here: a new command type without its own branch stops the
                // build instead of being printed as Mute.
                static_assert(std::is_same_v<C, wire::Mute>);
                return fmt::format("Mute({})", c.mute);
            }
        },
        command);
}

bool is_traced(const protocol::audio::Audio& command)
{
    switch (wire::op_of(command)) {
    case wire::Op::Samples:
    case wire::Op::StreamSamples:
        return false;
    case wire::Op::Define:
    case wire::Op::Forget:
    case wire::Op::Start:
    case wire::Op::Stop:
    case wire::Op::Gain:
    case wire::Op::Reset:
    case wire::Op::Stream:
    case wire::Op::Mute:
        return true;
    }
    // Each op listed above has returned by now; an op value outside the list would make this
    // undefined behaviour.
    std::unreachable();
}

} // namespace sound::trace
