/*
 * Forwards packets, ticks and page changes to the receiver, lending it the sound path's own
 * command list through a short-lived wrapper on each call, so all three feed one queue that
 * outlasts the call.
 */
#include "decoder/sound_path.hpp"

#include "decoder/voice_sink.hpp"

namespace decoder::sound_path {

SoundPath SoundPath::make()
{
    SoundPath sound { std::make_unique<brimtal_audio::receiver::Receiver>(), {} };
    sound.outbox.reserve(OUTBOX_CAPACITY);
    return sound;
}

bool take_packet(SoundPath& sound, std::span<const std::uint8_t, 42> packet)
{
    voice_sink::Outbox outbox(sound.outbox);
    return sound.receiver->packet(packet, outbox);
}

void tick(SoundPath& sound, std::uint64_t now_ms)
{
    voice_sink::Outbox outbox(sound.outbox);
    sound.receiver->tick(now_ms, outbox);
}

void set_page(SoundPath& sound, std::optional<std::uint16_t> page)
{
    voice_sink::Outbox outbox(sound.outbox);
    sound.receiver->set_page(page, outbox);
}

std::uint64_t deadline(const SoundPath& sound, std::uint64_t deadline_ms)
{
    // Passes no outbox, so asking for the deadline queues no command.
    return sound.receiver->store.deadline(deadline_ms);
}

} // namespace decoder::sound_path
