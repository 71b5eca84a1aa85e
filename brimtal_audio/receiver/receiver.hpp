// The sound path of one decoder: data-line packets become sound records;
// Definitions and Blocks fill the store, Controls start, stop and fade four
// playback channels, plays are bound to the page whose sound may play, and
// everything to be heard is said to a voice sink.
#pragma once

#include "brimtal_audio/control.hpp"
#include "brimtal_audio/port/voice_sink.hpp"
#include "brimtal_audio/receiver/assembly.hpp"
#include "brimtal_audio/receiver/opus.hpp"
#include "brimtal_audio/receiver/send.hpp"
#include "brimtal_audio/store.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace brimtal_audio::receiver {

using control::Play;
using port::Sound;
using port::VoiceSink;

inline constexpr std::size_t CHANNELS = 4;
// A live sound that got no new blocks for this long times out.
inline constexpr std::uint64_t SILENT_LIVE_MS = store::LIVE_TIMEOUT_MS;
// How much of a stored sound an early play needs held from its start.
inline constexpr std::uint32_t EARLY_START_MS = 40;
// Fades of the receiver's own stops.
inline constexpr std::uint16_t PAGE_LEFT_FADE_MS = 5;
inline constexpr std::uint16_t TIMED_OUT_FADE_MS = 100;
// A live stream sends at most this many blocks per call, and waits this
// many blocks behind its head before a missing block is given up.
inline constexpr std::uint16_t STREAM_BLOCKS_PER_CALL = 32;
inline constexpr std::uint16_t STREAM_WAIT_BLOCKS = 3;

struct ChannelState {
    std::optional<std::uint16_t> sequence {};     // the last Control sequence taken
    std::optional<std::uint16_t> playing_page {}; // binding of the play started last
    std::optional<Play> bound {};   // a page-bound Start, started each time its page comes
    std::optional<Play> waiting {}; // a play whose sound is not ready yet
    std::optional<Play> current {}; // the play started last
};

// Whether the channel's bound, waiting or current play names the sound.
[[nodiscard]] bool needs(const ChannelState& channel, Sound sound);

// Saturating counts for diagnosis; nothing reads them.
struct ReceiverCounters {
    std::uint32_t bad_fragments = 0;
    std::uint32_t records = 0;
    std::uint32_t bad_records = 0;
    std::uint32_t conflicts = 0;
    std::uint32_t no_room = 0;
    std::uint32_t missing_blocks = 0;
    std::uint32_t stale_controls = 0;
    std::uint32_t decode_errors = 0;

    friend bool operator==(const ReceiverCounters&, const ReceiverCounters&) = default;
};

struct Receiver {
    Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Back to a new receiver's state without allocating: the store keeps its
    // pool.
    void reset();

    // Takes one packet of the stream. True when it was a data-line fragment:
    // it must not reach page acquisition.
    [[nodiscard]] bool packet(std::span<const std::uint8_t, idl::PACKET_BYTES> packet, VoiceSink& sink);
    // The time (the decoder's monotonic clock, ms): live sounds silent too
    // long are stopped and forgotten.
    void tick(std::uint64_t now_ms, VoiceSink& sink);
    // The page whose sound may play (none: no page).
    void set_page(std::optional<std::uint16_t> page, VoiceSink& sink);

    // Whether any channel names the sound; such a sound is never evicted.
    [[nodiscard]] bool in_use(Sound sound) const;
    [[nodiscard]] ReceiverCounters counters() const;

    // Acting on one parsed record.
    void take(const record::Record& record, VoiceSink& sink);
    // Starts the play on channel c when its sound is ready, else keeps it
    // waiting.
    void play(std::size_t c, const Play& play, VoiceSink& sink);
    // Plays every waiting play that became ready.
    void service(VoiceSink& sink);
    // Samples of a stored sound's blocks first .. first + count - 1 (Opus:
    // every block in order from its lane's next one).
    void send_sound(store::Entry& entry, std::uint32_t first, std::uint32_t count, VoiceSink& sink);
    // The next blocks of a live sound, with gaps filled once given up.
    void send_stream(Sound sound, VoiceSink& sink);

    Reassembly reassembly; // the 8 slots and the fragment counter
    opus::Lanes lanes;
    std::array<ChannelState, CHANNELS> channels {};
    store::Store store;
    std::uint64_t now_ms = 0;
    std::optional<std::uint16_t> sound_page {};

private:
    void take_definition(const record::Definition& d, VoiceSink& sink);
    void take_blocks(const record::Blocks& b, VoiceSink& sink);
    void take_control(const record::Control& c, VoiceSink& sink);
    [[nodiscard]] bool ready(const store::Entry& entry, const Play& play) const;
    // A sent sound leaves the store or the sink: forgotten, its lane freed.
    void forget(const store::Entry& entry, VoiceSink& sink);
    // Stored Opus sounds on the sink that still have blocks to decode and
    // no lane get one when a lane is free.
    void resume_opus(VoiceSink& sink);

    ReceiverCounters m_counters; // those the reassembly does not keep
    std::array<std::int16_t, brimtal_opus::decoder::frame_samples> m_opus_out {};
    std::array<std::int16_t, send::MAX_BLOCK_SAMPLES> m_block_out {};
};

} // namespace brimtal_audio::receiver
