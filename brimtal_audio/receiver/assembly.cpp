/*
 * Rebuilds record frames from fragments that arrive in any order. packet parses a fragment, finds
 * or opens a slot by stream and record number, stores the data at the place its index gives and
 * marks its bit. Fragment 0 holds the body length and so sets how many fragments are wanted; once
 * those bits are set, the frame is parsed and the slot is free again. Stamps from a running
 * counter let the least recently fed slot be replaced when none is free.
 */
#include "brimtal_audio/receiver/assembly.hpp"

#include "brimtal_core/saturating.hpp"

#include <algorithm>
#include <limits>

namespace brimtal_audio::receiver {

namespace {

using brimtal_core::saturating::count_up;

// A single-fragment frame of the input service: the frame's second byte
// is its kind.
bool is_input_record(const idl::Fragment& f)
{
    const std::uint8_t kind = f.data[1];
    return f.first && f.last
        && (kind == static_cast<std::uint8_t>(record::frame::Kind::InputCursor)
            || kind == static_cast<std::uint8_t>(record::frame::Kind::InputControl));
}

std::uint8_t fragments_for(std::size_t body_bytes)
{
    const std::size_t frame_bytes = body_bytes + record::frame::HEADER_BYTES + record::frame::CRC_BYTES;
    // Rounds up: a frame of 1,024 bytes gives (1024 + 33) / 34 = 31.
    return static_cast<std::uint8_t>((frame_bytes + idl::FRAGMENT_DATA_BYTES - 1) / idl::FRAGMENT_DATA_BYTES);
}

bool all_received(const Assembly& slot)
{
    // A count of 3 wants bits 0 to 2, mask 7. Shifting a 32-bit value by 32 is undefined, hence
    // the separate case. A count of 0 would pass as complete, so the slot must be Sized.
    const std::uint32_t wanted = slot.count >= 32 ? ~0u : (1u << slot.count) - 1;
    return (slot.received & wanted) == wanted;
}

} // namespace

std::size_t Reassembly::oldest_assembly() const
{
    std::size_t oldest = 0;
    std::uint32_t oldest_key = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 0; i < m_assemblies.size(); ++i) {
        const Assembly& slot = m_assemblies[i];
        const std::uint32_t key = slot.state == AssemblyState::Idle ? 0 : slot.stamp;
        if (i == 0 || key < oldest_key) {
            oldest = i;
            oldest_key = key;
        }
    }
    return oldest;
}

void Reassembly::restart(Assembly& slot, const idl::Fragment& fragment)
{
    slot.received = 0;
    slot.stamp = m_fragment_counter;
    slot.bytes.fill(0);
    slot.stream = fragment.stream;
    slot.record = fragment.record;
    slot.state = AssemblyState::Collecting;
    slot.count = 0;
}

std::size_t Reassembly::choose_slot(const idl::Fragment& fragment)
{
    const auto collecting = [&](const Assembly& slot) {
        // A finished slot keeps its stream and record but has received 0, so a late repeat of its
        // frame does not match it and starts a new collection.
        return slot.state != AssemblyState::Idle && slot.received != 0 && slot.stream == fragment.stream
            && slot.record == fragment.record;
    };
    if (const auto it = std::ranges::find_if(m_assemblies, collecting); it != m_assemblies.end())
        return static_cast<std::size_t>(it - m_assemblies.begin());

    // A free slot, else the oldest. (Only fragments of the one collected
    // stream get here, so "a slot of the same stream" would always be slot
    // 0, and two interleaved frames would destroy each other.)
    const auto free = [](const Assembly& slot) { return slot.state == AssemblyState::Idle || slot.received == 0; };
    std::size_t chosen = oldest_assembly();
    if (const auto it = std::ranges::find_if(m_assemblies, free); it != m_assemblies.end())
        chosen = static_cast<std::size_t>(it - m_assemblies.begin());
    restart(m_assemblies[chosen], fragment);
    return chosen;
}

Taken Reassembly::packet(std::span<const std::uint8_t, idl::PACKET_BYTES> packet)
{
    const auto parsed = idl::fragment(packet);
    if (!parsed) {
        count_up(m_counts.bad_fragments);
        return { .data_line = true, .record = std::nullopt };
    }
    if (!*parsed) return {};
    const idl::Fragment& fragment = **parsed;
    // These leave before the counter and the slots are touched, so they cannot push out a frame
    // being collected.
    if (is_input_record(fragment) || fragment.stream != STREAM) return { .data_line = true, .record = std::nullopt };

    ++m_fragment_counter; // wraps
    Assembly& slot = m_assemblies[choose_slot(fragment)];
    slot.stamp = m_fragment_counter;
    // The parser limits index to 30, so the last write ends at 30 * 34 + 34 = 1,054, the size of
    // bytes.
    std::ranges::copy(fragment.data, slot.bytes.begin() + fragment.index * idl::FRAGMENT_DATA_BYTES);
    slot.received |= 1u << fragment.index;

    if (fragment.index != 0) {
        if (slot.state == AssemblyState::Collecting) return { .data_line = true, .record = std::nullopt };
    } else {
        const std::size_t body_bytes = static_cast<std::size_t>(fragment.data[2]) << 8 | fragment.data[3];
        if (body_bytes > record::frame::MAX_BODY_BYTES) return { .data_line = true, .record = std::nullopt };
        slot.state = AssemblyState::Sized;
        slot.count = fragments_for(body_bytes);
    }
    // With a count of 3 the last flag belongs on index 2.
    if (fragment.last && fragment.index + 1u != slot.count) {
        slot.state = AssemblyState::Idle; // a last fragment at the wrong place: the frame is abandoned
        return { .data_line = true, .record = std::nullopt };
    }
    if (!all_received(slot)) return { .data_line = true, .record = std::nullopt };

    // The completing fragment need not be fragment 0, so the length is read from the slot, where
    // fragment 0 lies at the start.
    const std::size_t body_bytes = static_cast<std::size_t>(slot.bytes[2]) << 8 | slot.bytes[3];
    const std::size_t frame_bytes = body_bytes + record::frame::HEADER_BYTES + record::frame::CRC_BYTES;
    // Clearing the bits frees the slot but leaves its bytes, which the parsed record may view;
    // restart is what wipes them.
    slot.received = 0;
    slot.state = AssemblyState::Collecting;
    auto result = record::parse(std::span(slot.bytes).first(frame_bytes));
    count_up(result ? m_counts.records : m_counts.bad_records);
    return { .data_line = true, .record = std::move(result) };
}

} // namespace brimtal_audio::receiver
