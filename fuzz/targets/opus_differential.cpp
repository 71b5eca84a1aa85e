// The Opus decoder beside libopus on the same packet stream: each packet
// after its length byte (a length past the end takes what is left), decoded
// in order by a fresh decoder of each, as the sound path decodes a sound.
// A packet either decoder refuses is concealed by both, as the sound path
// does with a lost block.
//
// Promises checked, packet by packet:
// - a packet outside what the sound records carry is refused for the reason
//   libopus's own reading of it gives: empty, longer than 160 bytes, stereo,
//   other than one frame, a duration other than 20 ms;
// - a mono packet of one frame is refused as malformed exactly when libopus
//   finds it malformed, and otherwise read as the same frame bytes;
// - a packet of one 20 ms frame fails to decode exactly when libopus fails,
//   and when both decode it their final ranges are equal.
#include "brimtal_opus/decoder.hpp"
#include "fuzz/support/check.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <opus.h>
#include <span>

namespace {

namespace op = brimtal_opus::decoder;

struct Decoders {
    std::unique_ptr<op::Decoder> ours = std::make_unique<op::Decoder>(op::Decoder::make());
    OpusDecoder* libopus = nullptr;
    std::array<std::int16_t, op::frame_samples> out {};
    std::array<opus_int16, op::frame_samples> libopus_out {};

    Decoders()
    {
        int error = 0;
        libopus = opus_decoder_create(48000, 1, &error);
        FUZZ_CHECK(libopus != nullptr, "libopus made no decoder");
    }
    void fresh()
    {
        *ours = op::Decoder::make();
        opus_decoder_ctl(libopus, OPUS_RESET_STATE);
    }
    void conceal()
    {
        ours->conceal(out);
        const int n = opus_decode(libopus, nullptr, 0, libopus_out.data(), op::frame_samples, 0);
        FUZZ_CHECK(n == op::frame_samples, "libopus concealed another length than 20 ms");
    }
};

// The number of frames libopus reads in a packet, or its error (below 0).
int libopus_frames(
    std::span<const std::uint8_t> p, const unsigned char** first = nullptr, opus_int16* first_size = nullptr)
{
    unsigned char toc = 0;
    const unsigned char* frames[48] {};
    opus_int16 sizes[48] {};
    int offset = 0;
    const int n
        = opus_packet_parse(p.data(), static_cast<opus_int32>(p.size()), &toc, frames, sizes, &offset);
    if (first) *first = frames[0];
    if (first_size) *first_size = sizes[0];
    return n;
}

void packet(Decoders& d, std::span<const std::uint8_t> p)
{
    const auto size = static_cast<opus_int32>(p.size());
    const auto result = d.ours->decode(p, d.out);
    if (!result && result.error() != op::DecodeError::Internal) {
        switch (result.error()) {
        case op::DecodeError::Empty:
            FUZZ_CHECK(p.empty(), "a packet with bytes refused as empty");
            break;
        case op::DecodeError::TooLong:
            FUZZ_CHECK(p.size() > op::max_packet_bytes, "a packet of at most 160 bytes refused as too long");
            break;
        case op::DecodeError::Stereo:
            FUZZ_CHECK(opus_packet_get_nb_channels(p.data()) == 2, "a mono packet refused as stereo");
            break;
        case op::DecodeError::FrameCount:
            FUZZ_CHECK(opus_packet_get_nb_frames(p.data(), size) != 1,
                "a packet of one frame refused for its count");
            break;
        case op::DecodeError::Malformed:
            FUZZ_CHECK(libopus_frames(p) < 0, "a packet libopus reads refused as malformed");
            break;
        case op::DecodeError::Unsupported:
            FUZZ_CHECK(opus_packet_get_samples_per_frame(p.data(), 48000) != op::frame_samples,
                "a 20 ms packet refused as unsupported");
            break;
        case op::DecodeError::Internal:
            break;
        }
        d.conceal();
        return;
    }

    // Accepted by the packet rules: the same frame as libopus reads.
    const unsigned char* first = nullptr;
    opus_int16 first_size = 0;
    FUZZ_CHECK(libopus_frames(p, &first, &first_size) == 1,
        "a packet taken as one frame that libopus reads otherwise");
    const auto frame = op::parse_toc(p);
    FUZZ_CHECK(frame && frame->bytes.data() == first && frame->bytes.size() == std::size_t(first_size),
        "a packet whose frame bytes differ from libopus's");
    FUZZ_CHECK(opus_packet_get_samples_per_frame(p.data(), 48000) == op::frame_samples,
        "a packet of another duration than 20 ms accepted");

    const int n = opus_decode(d.libopus, p.data(), size, d.libopus_out.data(), op::frame_samples, 0);
    FUZZ_CHECK((n < 0) == !result, "one decoder refused a frame the other decoded");
    if (!result) {
        d.conceal();
        return;
    }
    FUZZ_CHECK(n == op::frame_samples, "libopus decoded another length than 20 ms");
    opus_uint32 range = 0;
    opus_decoder_ctl(d.libopus, OPUS_GET_FINAL_RANGE(&range));
    FUZZ_CHECK(d.ours->final_range == range, "a final range that differs from libopus's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Decoders d;
    d.fresh();
    std::span<const std::uint8_t> bytes(data, size);
    while (!bytes.empty()) {
        const std::size_t length = std::min<std::size_t>(bytes[0], bytes.size() - 1);
        packet(d, bytes.subspan(1, length));
        bytes = bytes.subspan(1 + length);
    }
    return 0;
}
