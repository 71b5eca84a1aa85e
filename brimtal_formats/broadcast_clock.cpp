#include "brimtal_formats/broadcast_clock.hpp"

#include <algorithm>

namespace brimtal_formats::broadcast_clock {

namespace {

constexpr std::uint64_t TIME_MASK = (std::uint64_t { 1 } << 33) - 1;
constexpr std::uint8_t SYNC_BYTE = 0x47;
constexpr std::size_t TS_PACKET_BYTES = 188;
constexpr std::uint8_t PRIVATE_STREAM_1 = 0xBD;
// Start code, stream id, length, two flag bytes, header data length, time.
constexpr std::size_t PES_HEADER_WITH_TIME = 14;

// The presentation time of a private-stream PES packet that starts here,
// when it has one.
std::optional<std::uint64_t> pes_time(std::span<const std::uint8_t> pes)
{
    if (pes.size() < PES_HEADER_WITH_TIME) return std::nullopt;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != PRIVATE_STREAM_1) return std::nullopt;
    if ((pes[7] & 0x80) == 0 || pes[8] < 5) return std::nullopt;
    const std::span<const std::uint8_t> t = pes.subspan(9, 5);
    return (std::uint64_t { static_cast<std::uint8_t>(t[0] >> 1) & 0x07u } << 30) | (std::uint64_t { t[1] } << 22)
        | (std::uint64_t { static_cast<std::uint8_t>(t[2] >> 1) } << 15) | (std::uint64_t { t[3] } << 7)
        | (std::uint64_t { t[4] } >> 1);
}

// The payload of a transport packet that begins a PES packet; empty for
// any other.
std::span<const std::uint8_t> pes_start(std::span<const std::uint8_t> packet)
{
    if ((packet[1] & 0x40) == 0) return {};
    const unsigned control = (packet[3] >> 4) & 0x3u;
    if ((control & 0x1u) == 0) return {};
    std::size_t payload = 4;
    if ((control & 0x2u) != 0) payload += 1 + std::size_t { packet[4] };
    if (payload >= packet.size()) return {};
    return packet.subspan(payload);
}

struct Step {
    std::size_t length = 1;               // bytes to step over
    std::optional<std::uint64_t> time {}; // the time of a PES packet starting here
    std::uint16_t pid = 0;                // the transport packet's PID
};

// One transport packet, or one byte that is none.
Step transport_step(std::span<const std::uint8_t> rest, std::size_t packet_bytes)
{
    if (rest.size() < TS_PACKET_BYTES || rest[0] != SYNC_BYTE) return {};
    if (rest.size() > packet_bytes && rest[packet_bytes] != SYNC_BYTE) return {};
    const std::span<const std::uint8_t> pes = pes_start(rest.first(TS_PACKET_BYTES));
    return { .length = std::min(packet_bytes, rest.size()),
        .time = pes.empty() ? std::nullopt : pes_time(pes),
        .pid = static_cast<std::uint16_t>((rest[1] & 0x1Fu) << 8 | rest[2]) };
}

// One PES packet of known length, the start of one of unknown length, or
// one byte that starts none.
Step pes_step(std::span<const std::uint8_t> rest)
{
    if (rest.size() < 6 || rest[0] != 0 || rest[1] != 0 || rest[2] != 1) return {};
    const std::size_t length = std::size_t { rest[4] } << 8 | rest[5];
    return { .length = length == 0 ? 4 : std::min(6 + length, rest.size()), .time = pes_time(rest) };
}

} // namespace

std::optional<Clock> of_format(const detect::scoring::Found& found)
{
    switch (found.format) {
    case detect::Format::Ts:
        if (found.variant >= detect::TS_PACKET_SIZES.size()) return std::nullopt;
        return Clock { .format = found.format, .variant = found.variant };
    case detect::Format::Pes:
        return Clock { .format = found.format, .variant = 0 };
    case detect::Format::T42:
    case detect::Format::Sliced:
    case detect::Format::Tti:
        return std::nullopt;
    }
    return std::nullopt;
}

std::size_t reach(Clock& clock, std::span<const std::uint8_t> bytes, std::uint64_t until)
{
    const bool transport = clock.format == detect::Format::Ts;
    const std::size_t packet_bytes = transport ? detect::TS_PACKET_SIZES[clock.variant] : 0;
    while (clock.scanned < bytes.size()) {
        const std::span<const std::uint8_t> rest = bytes.subspan(clock.scanned);
        const Step step = transport ? transport_step(rest, packet_bytes) : pes_step(rest);
        if (step.time && transport && !clock.pid) clock.pid = step.pid;
        if (step.time && (!transport || clock.pid == step.pid)) {
            const std::uint64_t passed = clock.last ? (*step.time - *clock.last) & TIME_MASK : 0;
            const std::uint64_t elapsed = clock.elapsed + (passed > MAX_STEP ? 0 : passed);
            if (elapsed > until) return clock.scanned;
            clock.elapsed = elapsed;
            clock.last = step.time;
        }
        clock.scanned += step.length;
    }
    return clock.last ? bytes.size() : 0;
}

} // namespace brimtal_formats::broadcast_clock
