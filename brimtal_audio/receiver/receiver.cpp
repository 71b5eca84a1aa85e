#include "brimtal_audio/receiver/receiver.hpp"

#include "brimtal_core/saturating.hpp"

#include <algorithm>
#include <limits>
#include <variant>

namespace brimtal_audio::receiver {

namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

using brimtal_core::saturating::count_up;

// A wrapping 16-bit difference read as signed.
std::int16_t difference(std::uint16_t a, std::uint16_t b) { return static_cast<std::int16_t>(a - b); }

bool names(const std::optional<Play>& play, Sound sound) { return play && play->sound == sound; }

// Milliseconds of `samples` at the rate, rounded down; a product past 32
// bits counts as the largest.
std::uint32_t duration_ms(std::uint64_t samples, std::uint32_t rate_hz)
{
    if (rate_hz == 0) return 0;
    const std::uint64_t product = std::min<std::uint64_t>(samples * 1000, U32_MAX);
    return static_cast<std::uint32_t>(product / rate_hz);
}

// The store's questions while it makes room: which sounds the channels
// still name, and which sounds it evicted.
struct StoreOwner final : store::Owner {
    StoreOwner(Receiver& r, VoiceSink& s)
        : receiver(r)
        , sink(s)
    {
    }

    [[nodiscard]] bool in_use(Sound sound) const override { return receiver.in_use(sound); }
    void evicted(const store::Entry& entry) override
    {
        if (!entry.sent) return;
        sink.forget(entry.sound);
        receiver.lanes.release(entry.sound);
    }

    Receiver& receiver;
    VoiceSink& sink;
};

} // namespace

bool needs(const ChannelState& channel, Sound sound)
{
    return names(channel.bound, sound) || names(channel.waiting, sound) || names(channel.current, sound);
}

Receiver::Receiver()
    : lanes(opus::Lanes::make())
{
}

void Receiver::reset()
{
    reassembly = {};
    lanes = opus::Lanes::make();
    channels = {};
    store.clear();
    now_ms = 0;
    sound_page.reset();
    m_counters = {};
    m_opus_out.fill(0);
    m_block_out.fill(0);
}

bool Receiver::in_use(Sound sound) const
{
    return std::ranges::any_of(channels, [&](const ChannelState& c) { return needs(c, sound); });
}

ReceiverCounters Receiver::counters() const
{
    ReceiverCounters all = m_counters;
    all.bad_fragments = reassembly.counts().bad_fragments;
    all.records = reassembly.counts().records;
    all.bad_records = reassembly.counts().bad_records;
    return all;
}

bool Receiver::packet(std::span<const std::uint8_t, idl::PACKET_BYTES> packet, VoiceSink& sink)
{
    const Taken taken = reassembly.packet(packet);
    if (taken.record && *taken.record) take(**taken.record, sink);
    return taken.data_line;
}

void Receiver::take(const record::Record& record, VoiceSink& sink)
{
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, record::Definition>) take_definition(r, sink);
            else if constexpr (std::is_same_v<T, record::Blocks>) take_blocks(r, sink);
            else take_control(r, sink);
        },
        record);
}

void Receiver::forget(const store::Entry& entry, VoiceSink& sink)
{
    sink.forget(entry.sound);
    lanes.release(entry.sound);
}

void Receiver::take_definition(const record::Definition& d, VoiceSink& sink)
{
    StoreOwner owner(*this, sink);
    const store::DefineOutcome outcome = store.define(d, owner);
    // A sound on the sink that left the store is forgotten there, also when
    // its newer generation then found no room.
    if (outcome.removed && outcome.removed->sent) forget(*outcome.removed, sink);
    switch (outcome.kind) {
    case store::DefineKind::Refused: count_up(m_counters.conflicts); break;
    case store::DefineKind::NoRoom: count_up(m_counters.no_room); break;
    case store::DefineKind::New:
    case store::DefineKind::Replaced:
    case store::DefineKind::Same:
    case store::DefineKind::UnknownCodec: break;
    }
    service(sink);
}

void Receiver::take_blocks(const record::Blocks& b, VoiceSink& sink)
{
    const store::BlocksOutcome outcome = store.blocks(b);
    switch (outcome.kind) {
    case store::BlocksKind::Added: {
        store::Entry* entry = store.entry_of_handle(b.handle);
        if (entry && entry->live) {
            entry->last_data_ms = now_ms;
            if (entry->sent) send_stream(entry->sound, sink);
        } else if (entry && entry->sent) {
            send_sound(*entry, outcome.first, outcome.count, sink);
        }
        service(sink);
        break;
    }
    case store::BlocksKind::Conflict: count_up(m_counters.conflicts); break;
    case store::BlocksKind::NothingNew:
    case store::BlocksKind::UnknownSound:
    case store::BlocksKind::Malformed: break;
    }
}

void Receiver::take_control(const record::Control& c, VoiceSink& sink)
{
    ChannelState& channel = channels[c.channel];
    if (channel.sequence && difference(c.sequence, *channel.sequence) <= 0) {
        count_up(m_counters.stale_controls);
        return;
    }
    channel.sequence = c.sequence;
    if (c.channel >= sink.channels()) return;

    switch (c.operation) {
    case record::Operation::Gain: sink.gain(c.channel, c.gain, control::fade(c.fade_ms)); return;
    case record::Operation::Stop:
        channel.bound.reset();
        channel.waiting.reset();
        channel.current.reset();
        channel.playing_page.reset();
        sink.stop(c.channel, control::fade(c.fade_ms));
        return;
    case record::Operation::Start: {
        const Play p = Play::from_control(c);
        channel.waiting.reset();
        if (p.page) {
            channel.bound = p;
            if (sound_page == p.page) play(c.channel, p, sink);
        } else {
            channel.bound.reset();
            play(c.channel, p, sink);
        }
        resume_opus(sink); // the play may have finished a sound and freed its lane
        return;
    }
    }
}

bool Receiver::ready(const store::Entry& entry, const Play& p) const
{
    if (entry.sound.generation != p.sound.generation || entry.damaged) return false;
    if (entry.live) {
        const std::uint64_t silent_ms = now_ms >= entry.last_data_ms ? now_ms - entry.last_data_ms : 0;
        return entry.head.has_value() && silent_ms < SILENT_LIVE_MS;
    }
    if (entry.received == entry.block_count) return true;
    if (!p.early) return false;
    const std::uint16_t held = store.ready_blocks(entry.sound);
    std::uint64_t samples = 0;
    for (std::uint32_t i = 0; i < held; ++i) samples += entry.block_samples(i);
    const std::uint32_t whole_ms = duration_ms(entry.total_samples, entry.rate_hz);
    return duration_ms(samples, entry.rate_hz) >= std::min(EARLY_START_MS, whole_ms);
}

void Receiver::play(std::size_t c, const Play& p, VoiceSink& sink)
{
    ChannelState& channel = channels[c];
    store::Entry* entry = store.entry_of_handle(p.sound.handle);
    if (!entry || !ready(*entry, p)) {
        channel.waiting = p;
        return;
    }
    channel.waiting.reset();
    channel.playing_page = p.page;
    channel.current = p;
    if (entry->live && !entry->sent) {
        sink.stream(entry->sound, entry->rate_hz);
        entry->sent = true;
        entry->cursor = *entry->head;
        send_stream(entry->sound, sink);
    } else if (!entry->live && !entry->sent) {
        sink.define(entry->sound, entry->rate_hz, entry->total_samples);
        entry->sent = true;
        entry->decoded = 0;
        lanes.release(entry->sound);
        send_sound(*entry, 0, entry->block_count, sink);
    }
    sink.start(static_cast<std::uint8_t>(c),
        { .sound = p.sound,
            .gain = p.gain,
            .fade_ms = p.fade_ms,
            .looped = p.looped,
            .duck_percent = p.duck_percent,
            .after_current = p.after_current });
}

void Receiver::service(VoiceSink& sink)
{
    for (std::size_t c = 0; c < CHANNELS; ++c)
        if (channels[c].waiting) {
            const Play p = *channels[c].waiting;
            play(c, p, sink);
        }
    resume_opus(sink);
}

void Receiver::resume_opus(VoiceSink& sink)
{
    // Each pass that finishes a sound frees its lane for the others; a
    // finished sound never needs a lane again, so the passes end.
    bool again = true;
    while (again) {
        again = false;
        for (const auto& slot : store.entries()) {
            if (!slot || slot->codec != record::Codec::Opus || slot->live || !slot->sent
                || slot->decoded >= slot->block_count || lanes.owns(slot->sound))
                continue;
            store::Entry& entry = *store.entry_of(slot->sound);
            send_sound(entry, 0, 0, sink);
            if (entry.decoded >= entry.block_count) again = true;
        }
    }
}

void Receiver::send_sound(store::Entry& entry, std::uint32_t first, std::uint32_t count, VoiceSink& sink)
{
    if (entry.codec == record::Codec::Opus) {
        opus::Lane* lane = lanes.claim(store, entry.sound, 0);
        if (!lane) return; // both lanes busy: sent when one is released
        while (lane->next < entry.block_count) {
            const auto block = store.stored_block(entry, lane->next);
            if (!block) break;
            if (!lane->decoder.decode(*block, m_opus_out)) {
                count_up(m_counters.decode_errors);
                lane->decoder.conceal(m_opus_out);
            }
            const std::uint32_t samples = std::min<std::uint32_t>(entry.block_samples(lane->next), m_opus_out.size());
            sink.samples(entry.sound, std::uint32_t { lane->next } * record::OPUS_BLOCK_SAMPLES,
                std::span(m_opus_out).first(samples));
            ++lane->next;
            entry.decoded = lane->next;
        }
        if (lane->next >= entry.block_count) lanes.release(entry.sound);
        return;
    }
    if (count == 0) return;
    const std::uint32_t per_block = entry.samples_per_block();
    const std::uint32_t last = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t { first } + count - 1, 65535));
    for (std::uint32_t i = first; i <= last; ++i) {
        const auto block = store.stored_block(entry, i);
        if (!block) continue;
        const send::Decoded decoded = send::decode(entry.codec, *block, m_block_out);
        if (!decoded.ok) {
            count_up(m_counters.decode_errors);
            continue;
        }
        const auto first_sample = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t { i } * per_block, U32_MAX));
        const std::size_t samples = std::min<std::size_t>(decoded.count, entry.block_samples(i));
        sink.samples(entry.sound, first_sample, std::span(m_block_out).first(samples));
    }
}

void Receiver::send_stream(Sound sound, VoiceSink& sink)
{
    store::Entry* entry = store.entry_of(sound);
    if (!entry || !entry->head) return;
    const bool is_opus = entry->codec == record::Codec::Opus;
    opus::Lane* lane = nullptr;
    if (is_opus) {
        lane = lanes.claim(store, sound, entry->cursor);
        if (!lane) return;
    }
    const std::uint16_t head = *entry->head;
    const std::size_t per_block = std::min<std::size_t>(entry->samples_per_block(), m_block_out.size());
    std::uint16_t i = entry->cursor;
    for (std::uint16_t taken = 0; taken < STREAM_BLOCKS_PER_CALL && difference(i, head) <= 0; ++taken) {
        const auto block = store.live_block(*entry, i);
        std::span<const std::int16_t> pcm;
        if (block && is_opus) {
            if (!lane->decoder.decode(*block, m_opus_out)) {
                count_up(m_counters.decode_errors);
                lane->decoder.conceal(m_opus_out);
            }
            pcm = m_opus_out;
        } else if (block) {
            const send::Decoded decoded = send::decode(entry->codec, *block, m_block_out);
            if (decoded.ok) pcm = std::span(m_block_out).first(decoded.count);
        }
        if (pcm.empty()) {
            if (static_cast<std::uint16_t>(head - i) < STREAM_WAIT_BLOCKS) break; // it may still come
            count_up(m_counters.missing_blocks);
            if (is_opus) {
                lane->decoder.conceal(m_opus_out);
                pcm = m_opus_out;
            } else {
                std::fill_n(m_block_out.begin(), per_block, 0);
                pcm = std::span(m_block_out).first(per_block);
            }
        }
        sink.stream_samples(sound, pcm);
        ++i;
    }
    entry->cursor = i;
    if (lane) lane->next = i;
}

void Receiver::set_page(std::optional<std::uint16_t> page, VoiceSink& sink)
{
    if (page == sound_page) return;
    const std::optional<std::uint16_t> old = sound_page;
    sound_page = page;
    if (old)
        for (std::size_t c = 0; c < CHANNELS; ++c)
            if (channels[c].playing_page == old) {
                channels[c].playing_page.reset();
                sink.stop(static_cast<std::uint8_t>(c), PAGE_LEFT_FADE_MS);
            }
    for (ChannelState& channel : channels)
        if (channel.waiting && channel.waiting->page) channel.waiting.reset();
    if (!page) return;
    const std::size_t offered = std::min<std::size_t>(sink.channels(), CHANNELS);
    for (std::size_t c = 0; c < offered; ++c)
        if (channels[c].bound && channels[c].bound->page == page) {
            const Play p = *channels[c].bound;
            play(c, p, sink);
        }
    resume_opus(sink);
}

void Receiver::tick(std::uint64_t now, VoiceSink& sink)
{
    now_ms = now;
    for (const auto& slot : store.entries()) {
        if (!slot || !slot->live || !slot->sent) continue;
        const std::uint64_t silent_ms = now_ms >= slot->last_data_ms ? now_ms - slot->last_data_ms : 0;
        if (silent_ms < SILENT_LIVE_MS) continue;
        store::Entry& entry = *store.entry_of(slot->sound);
        for (std::size_t c = 0; c < CHANNELS; ++c)
            if (names(channels[c].current, entry.sound)) {
                sink.stop(static_cast<std::uint8_t>(c), TIMED_OUT_FADE_MS);
                channels[c].waiting = channels[c].current;
                channels[c].current.reset();
            }
        forget(entry, sink);
        entry.sent = false;
    }
    resume_opus(sink);
}

} // namespace brimtal_audio::receiver
