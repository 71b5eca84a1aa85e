// Sound carried in the stream: the data-line packets a decoder's receiver
// takes (fragments, record frames, sound records, the store, PCM, IMA ADPCM
// and Opus blocks), and the record and block readers on their own. The
// first byte picks:
//     0  the receiver: items of a control byte and what follows it
//        (control % 4: 0 a raw packet of 42 bytes; 1 a record of kind
//        1 + (bits 2-3) % 3 whose body follows its length byte (plus bits
//        4-5 times 256), sent as the fragments an inserter makes, in order
//        or (bit 7) last fragment first; 2 the clock
//        moves on by the next byte times 20 ms; 3 the page in view changes);
//     1  a record body of the kind in the next byte;
//     2  an IMA ADPCM block, the next byte its output room;
//     3  Opus packets, each after its length byte (the first 16: a
//        decoder's state carries from one packet to the next, and sixteen
//        go through every change of mode and bandwidth the seeds hold; more
//        would only make an input slower).
// Promises checked: nothing crashes; the receiver says to its sink only
// what a sink may be told (samples inside the sound defined, channels the
// sink has, gains and fades within their ranges); a record body read is
// written again to a body that reads back to the same record; a block
// decodes to as many samples as it holds; an Opus packet stream decodes the
// same twice, and a refused packet leaves a decoder that still conceals.
#include "brimtal_audio/ima.hpp"
#include "brimtal_audio/receiver/receiver.hpp"
#include "brimtal_audio/record/frame.hpp"
#include "brimtal_audio/record/record.hpp"
#include "brimtal_audio/tests/record_writer.hpp"
#include "brimtal_opus/decoder.hpp"
#include "fuzz/support/check.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace {

namespace audio = brimtal_audio;
using audio::port::Sound;
using Packet = std::array<std::uint8_t, audio::idl::PACKET_BYTES>;

// Calls the sink took, printed at the end of a run when BRIMTAL_FUZZ_VERBOSE
// is set (to see that the seeds reach the receiver): define, samples,
// stream, stream samples, start, stop, gain.
std::array<std::uint64_t, 7> g_calls {};

std::uint64_t key(Sound sound)
{
    return std::uint64_t(sound.handle) << 16 | sound.generation;
}

// A sink that checks every call against what it was told before.
class CheckingSink final : public audio::port::VoiceSink {
public:
    std::uint8_t channels() override { return 4; }
    void define(Sound sound, std::uint32_t rate_hz, std::uint32_t samples) override
    {
        ++g_calls[0];
        FUZZ_CHECK(rate_hz >= 8000 && rate_hz <= 48000, "a sound defined at a rate no record names");
        m_defined[key(sound)] = samples;
    }
    void samples(Sound sound, std::uint32_t first, std::span<const std::int16_t> pcm) override
    {
        ++g_calls[1];
        const auto found = m_defined.find(key(sound));
        FUZZ_CHECK(found != m_defined.end(), "samples of a sound not defined");
        FUZZ_CHECK(std::uint64_t(first) + pcm.size() <= found->second, "samples past the end of their sound");
    }
    void forget(Sound sound) override
    {
        m_defined.erase(key(sound));
        m_streams.erase(key(sound));
    }
    void stream(Sound sound, std::uint32_t rate_hz) override
    {
        ++g_calls[2];
        FUZZ_CHECK(rate_hz >= 8000 && rate_hz <= 48000, "a stream at a rate no record names");
        m_streams.insert(key(sound));
    }
    void stream_samples(Sound sound, std::span<const std::int16_t> pcm) override
    {
        ++g_calls[3];
        FUZZ_CHECK(m_streams.contains(key(sound)), "samples of a stream not started");
        FUZZ_CHECK(!pcm.empty(), "an empty run of stream samples");
    }
    void start(std::uint8_t channel, const audio::port::StartArgs& args) override
    {
        ++g_calls[4];
        FUZZ_CHECK(channel < 4, "a start on a channel the sink lacks");
        FUZZ_CHECK(args.gain <= 100 && args.fade_ms <= 10'000, "a start out of range");
        FUZZ_CHECK(m_defined.contains(key(args.sound)) || m_streams.contains(key(args.sound)),
            "a start of a sound the sink was not given");
    }
    void stop(std::uint8_t channel, std::uint16_t fade_ms) override
    {
        ++g_calls[5];
        FUZZ_CHECK(channel < 4 && fade_ms <= 10'000, "a stop out of range");
    }
    void gain(std::uint8_t channel, std::uint8_t gain, std::uint16_t fade_ms) override
    {
        ++g_calls[6];
        FUZZ_CHECK(channel < 4 && gain <= 100 && fade_ms <= 10'000, "a gain out of range");
    }

private:
    std::map<std::uint64_t, std::uint32_t> m_defined;
    std::set<std::uint64_t> m_streams;
};

void receiver(std::span<const std::uint8_t> bytes)
{
    // The receiver holds its store's 4 MB pool: one is made for the run and
    // reset to a new receiver's state for each input.
    static const auto made = std::make_unique<audio::receiver::Receiver>();
    audio::receiver::Receiver* const taker = made.get();
    taker->reset();
    CheckingSink sink;
    std::uint64_t now_ms = 1000;
    std::uint8_t record_number = 0;
    const auto feed = [&](const Packet& packet) { (void)taker->packet(packet, sink); };
    while (!bytes.empty()) {
        const std::uint8_t control = bytes[0];
        bytes = bytes.subspan(1);
        switch (control % 4) {
        case 0: {
            Packet packet {};
            const std::size_t n = std::min(bytes.size(), packet.size());
            std::copy_n(bytes.begin(), n, packet.begin());
            bytes = bytes.subspan(n);
            feed(packet);
            break;
        }
        case 1: {
            if (bytes.empty()) return;
            const std::size_t wanted = bytes[0] + ((control >> 4) & 3U) * 256U;
            const std::size_t length = std::min(wanted, bytes.size() - 1);
            const std::vector<std::uint8_t> body(bytes.begin() + 1, bytes.begin() + 1 + long(length));
            bytes = bytes.subspan(1 + length);
            const std::uint8_t kind = static_cast<std::uint8_t>(1 + ((control >> 2) & 3U) % 3);
            auto packets = fragment_builder::fragments(fragment_builder::frame(kind, body), record_number++);
            if ((control & 0x80) != 0) std::ranges::reverse(packets);
            for (const Packet& packet : packets)
                feed(packet);
            break;
        }
        case 2:
            if (bytes.empty()) return;
            now_ms += bytes[0] * 20U;
            bytes = bytes.subspan(1);
            taker->tick(now_ms, sink);
            break;
        default:
            if (bytes.size() < 2) return;
            taker->set_page((control & 0x04) != 0
                    ? std::nullopt
                    : std::optional<std::uint16_t>((bytes[0] << 8 | bytes[1]) & 0x7FF),
                sink);
            bytes = bytes.subspan(2);
            break;
        }
    }
}

void record_body(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    const auto read = audio::record::parse_body(bytes[0], bytes.subspan(1));
    if (!read) return;
    const std::vector<std::uint8_t> written = record_writer::body(*read);
    const auto again = audio::record::parse_body(bytes[0], written);
    FUZZ_CHECK(again.has_value(), "a written record body is refused");
    FUZZ_CHECK(*again == *read, "a written record body reads back to another record");
    // The whole frame, checked and parsed, gives the same record; a body
    // longer than a frame holds (the body reader alone takes it) is refused.
    const std::vector<std::uint8_t> frame = record_writer::frame(*read);
    const auto framed = audio::record::parse(frame);
    if (written.size() > audio::record::frame::MAX_BODY_BYTES) {
        FUZZ_CHECK(!framed, "a frame longer than frames may be was read");
        return;
    }
    FUZZ_CHECK(framed && *framed == *read, "a record's frame reads back to another record");
}

void ima(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    static std::array<std::int16_t, 2048> out {};
    const std::size_t capacity = std::min<std::size_t>(bytes[0] * 8U, out.size());
    const auto block = bytes.subspan(1);
    const auto decoded = audio::ima::decode_block(block, out, capacity);
    if (!decoded) return;
    FUZZ_CHECK(block.size() >= audio::ima::HEADER_BYTES, "a short block decoded");
    FUZZ_CHECK(*decoded == audio::ima::block_samples(block.size()) && *decoded <= capacity,
        "a block decoded to another count of samples");
}

constexpr std::size_t MAX_OPUS_PACKETS = 16;

void opus(std::span<const std::uint8_t> bytes)
{
    namespace op = brimtal_opus::decoder;
    static op::Decoder first = op::Decoder::make();
    static op::Decoder second = op::Decoder::make();
    static std::array<std::int16_t, op::frame_samples> a {};
    static std::array<std::int16_t, op::frame_samples> b {};
    first.reset();
    second.reset();
    for (std::size_t n = 0; n < MAX_OPUS_PACKETS && !bytes.empty(); ++n) {
        const std::size_t length = std::min<std::size_t>(bytes[0], bytes.size() - 1);
        const auto packet = bytes.subspan(1, length);
        bytes = bytes.subspan(1 + length);
        const auto one = first.decode(packet, a);
        const auto two = second.decode(packet, b);
        FUZZ_CHECK(one.has_value() == two.has_value(), "a packet decoded once and refused once");
        if (!one) {
            first.conceal(a);
            second.conceal(b);
        }
        FUZZ_CHECK(a == b, "a packet stream decoded to other samples the second time");
        FUZZ_CHECK(first.final_range == second.final_range, "a packet stream ended in another range");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool verbose = [] {
        if (std::getenv("BRIMTAL_FUZZ_VERBOSE") == nullptr) return false;
        std::atexit([] {
            std::fprintf(stderr,
                "sink calls: define %llu, samples %llu, stream %llu, stream samples %llu, "
                "start %llu, stop %llu, gain %llu\n",
                (unsigned long long)g_calls[0], (unsigned long long)g_calls[1],
                (unsigned long long)g_calls[2], (unsigned long long)g_calls[3],
                (unsigned long long)g_calls[4], (unsigned long long)g_calls[5],
                (unsigned long long)g_calls[6]);
        });
        return true;
    }();
    (void)verbose;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        receiver(bytes);
        break;
    case 1:
        record_body(bytes);
        break;
    case 2:
        ima(bytes);
        break;
    default:
        opus(bytes);
        break;
    }
    return 0;
}
