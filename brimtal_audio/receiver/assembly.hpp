// Gathering the data-line fragments of record frames: eight reassembly
// slots that collect one frame each, in any order and with repeats, and
// give the sound record each frame carries once it is whole and checked.
#pragma once

#include "brimtal_audio/idl/fragment.hpp"
#include "brimtal_audio/record/error.hpp"
#include "brimtal_audio/record/frame.hpp"
#include "brimtal_audio/record/record.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace brimtal_audio::receiver {

inline constexpr std::size_t ASSEMBLIES = 8;
inline constexpr std::size_t MAX_FRAGMENTS = 31; // a frame of 1,024 bytes
inline constexpr std::size_t ASSEMBLY_BYTES = MAX_FRAGMENTS * idl::FRAGMENT_DATA_BYTES; // 1,054

enum class AssemblyState : std::uint8_t {
    Idle,       // free, or abandoned
    Collecting, // fragment 0 not seen yet: the frame's length is not known
    Sized,      // the fragment count is known
};

struct Assembly {
    std::uint32_t received = 0; // bit i: fragment i is held
    std::uint32_t stamp = 0;    // the fragment counter at the slot's last fragment
    std::array<std::uint8_t, ASSEMBLY_BYTES> bytes {};
    std::uint8_t stream = 0;
    std::uint8_t record = 0;
    AssemblyState state = AssemblyState::Idle;
    std::uint8_t count = 0; // fragments of the frame, in state Sized
};

// What one packet gave.
struct Taken {
    // The packet was a data-line fragment: it is not a page packet, whatever
    // became of it.
    bool data_line = false;
    // The record of a frame this packet completed (a Blocks record views the
    // slot's bytes until the next packet), or why the frame or its body was
    // refused.
    std::optional<std::expected<::brimtal_audio::record::Record, ::brimtal_audio::record::RecordError>> record;
};

// Saturating counts of what the reassembly saw.
struct Counts {
    std::uint32_t bad_fragments = 0;
    std::uint32_t records = 0;
    std::uint32_t bad_records = 0; // a frame or a body refused
};

class Reassembly {
public:
    // Takes one packet of the stream. Input records (single fragments of
    // kind 4 or 5) and fragments of other streams are data-line packets
    // that are not collected here.
    [[nodiscard]] Taken packet(std::span<const std::uint8_t, idl::PACKET_BYTES> packet);

    // The slot with the smallest key: an idle slot's key is 0, any other
    // slot's its stamp; the first of equal keys wins.
    [[nodiscard]] std::size_t oldest_assembly() const;

    [[nodiscard]] const Assembly& assembly(std::size_t i) const { return m_assemblies[i]; }
    [[nodiscard]] std::uint32_t fragment_counter() const { return m_fragment_counter; }
    [[nodiscard]] const Counts& counts() const { return m_counts; }

    // The stream whose frames are collected: the sound service's, 0.
    static constexpr std::uint8_t STREAM = 0;

private:
    [[nodiscard]] std::size_t choose_slot(const idl::Fragment& fragment);
    void restart(Assembly& slot, const idl::Fragment& fragment);

    std::array<Assembly, ASSEMBLIES> m_assemblies {};
    std::uint32_t m_fragment_counter = 0;
    Counts m_counts;
};

} // namespace brimtal_audio::receiver
