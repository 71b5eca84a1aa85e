// The wire channels between brimtal's processes. The first byte picks the
// channel, the second how many bytes the pipe hands over at a time (0: all
// at once); the rest is what arrives. Promises checked: reading in one piece
// gives the same messages and the same error as reading in small steps;
// every message a reader accepts its writer writes again, and those bytes
// read back to a message that writes the very same bytes.
#include "confine/broker/wire.hpp"

#include "brimtal_input/event/decode.hpp"
#include "brimtal_input/event/encode.hpp"
#include "fuzz/support/check.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/frame_image.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/interface/to_interface.hpp"
#include "protocol/io.hpp"
#include "protocol/keyboard.hpp"
#include "protocol/sound.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using protocol::error::ProtocolError;

// Messages a stream may hold before the rest is left unread.
constexpr std::size_t MAX_MESSAGES = 64;

struct Outcome {
    std::vector<Bytes> rewritten;       // each message as its writer writes it
    std::optional<ProtocolError> error; // what stopped the reading, if not a clean end
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Messages accepted by each channel, printed at the end of a run when
// BRIMTAL_FUZZ_VERBOSE is set (to see that the seeds reach the readers).
std::array<std::uint64_t, 12> g_accepted {};
std::size_t g_channel = 0;

template <typename Read, typename Write>
Outcome read_all(std::span<const std::uint8_t> bytes, std::size_t step, Read read, Write write)
{
    Outcome outcome;
    protocol::io::MemorySource source(bytes, step);
    for (std::size_t i = 0; i < MAX_MESSAGES; ++i) {
        auto message = read(source);
        if (!message) {
            outcome.error = message.error();
            break;
        }
        if (!*message) break;
        protocol::io::MemorySink sink;
        const auto written = write(sink, **message);
        FUZZ_CHECK(written.has_value(), "a message its reader accepted is refused by its writer");
        protocol::io::MemorySource again(sink.bytes);
        auto reread = read(again);
        FUZZ_CHECK(reread && *reread, "a written message does not read back");
        protocol::io::MemorySink second;
        FUZZ_CHECK(write(second, **reread).has_value(), "a message read back is refused by its writer");
        FUZZ_CHECK(second.bytes == sink.bytes, "a message read back writes other bytes");
        outcome.rewritten.push_back(std::move(sink.bytes));
        ++g_accepted[g_channel];
    }
    return outcome;
}

template <typename Read, typename Write>
void check_channel(std::span<const std::uint8_t> bytes, std::size_t step, Read read, Write write)
{
    const Outcome whole = read_all(bytes, SIZE_MAX, read, write);
    const Outcome stepped = read_all(bytes, step, read, write);
    FUZZ_CHECK(whole == stepped, "reading in steps gave other messages than reading at once");
}

// The sound helper's answer has no writer of its own kind: reading is all.
void sound_answers(std::span<const std::uint8_t> bytes)
{
    protocol::io::MemorySource source(bytes);
    for (std::size_t i = 0; i < MAX_MESSAGES; ++i) {
        const auto message = protocol::sound::read_from_sound(source);
        if (!message || !*message) break;
    }
}

// The broker's requests and replies: a kind byte and a payload.
void broker(std::span<const std::uint8_t> bytes, bool replies)
{
    namespace wire = confine::broker::wire;
    if (bytes.empty()) return;
    const std::uint8_t kind = bytes[0];
    const auto payload = bytes.subspan(1);
    const auto encode_again = [&](std::span<const std::uint8_t> body) -> std::optional<Bytes> {
        if (replies) {
            auto reply = wire::decode_reply(kind, Bytes(body.begin(), body.end()));
            if (!reply) return std::nullopt;
            auto encoded = wire::encode_reply(*reply);
            FUZZ_CHECK(encoded.has_value(), "a reply the broker's reader accepted is refused by its writer");
            return *encoded;
        }
        auto request = wire::decode_request(kind, body);
        if (!request) return std::nullopt;
        auto encoded = wire::encode_request(*request);
        FUZZ_CHECK(encoded.has_value(), "a request the broker's reader accepted is refused by its writer");
        return *encoded;
    };
    const auto first = encode_again(payload);
    if (!first) return;
    FUZZ_CHECK(first->size() >= wire::HEADER_BYTES && (*first)[0] == kind,
        "a written broker frame has another kind");
    const auto second = encode_again(std::span(*first).subspan(wire::HEADER_BYTES));
    FUZZ_CHECK(second && *second == *first, "a broker message read back writes other bytes");
}

// Input events: each item decoded is encoded again to the same item.
void input_events(std::span<const std::uint8_t> bytes)
{
    namespace decode = brimtal_input::event::decode;
    std::array<std::uint8_t, 4096> area {};
    while (!bytes.empty()) {
        const auto item = decode::read(bytes);
        if (!item || !*item) return;
        FUZZ_CHECK(
            (*item)->length_bytes > 0 && (*item)->length_bytes <= bytes.size(), "an item's length is wrong");
        const auto written = brimtal_input::event::encode::write((*item)->event, area);
        FUZZ_CHECK(written.has_value(), "a decoded input event is refused by its encoder");
        const auto again = decode::read(std::span(area).first(*written));
        FUZZ_CHECK(
            again && *again && (*again)->event == (*item)->event, "an input event reads back to another");
        bytes = bytes.subspan((*item)->length_bytes);
    }
}

// Page images: a frame decoded (against no frame, then against a held one)
// is encoded again, and that decodes to the same dots.
void page_image(std::span<const std::uint8_t> bytes)
{
    namespace frame = protocol::frame;
    static std::array<std::uint8_t, frame::DOTS> held_dots {};
    static std::array<std::uint8_t, frame::DOTS> dots {};
    static std::array<std::uint8_t, frame::DOTS> again_dots {};
    static std::array<std::uint8_t, frame::MAX_FRAME_BYTES> out {};
    for (const bool against_held : { false, true }) {
        const std::optional<frame::Held> held
            = against_held ? std::optional(frame::Held { 1, held_dots }) : std::nullopt;
        const auto decoded = frame::decode(bytes, held, dots);
        if (!decoded) continue;
        const auto encoded = frame::encode(decoded->palette.view(), decoded->screen, dots, held, out);
        FUZZ_CHECK(encoded.has_value(), "a decoded frame is refused by the encoder");
        const auto again = frame::decode(encoded->bytes, held, again_dots);
        FUZZ_CHECK(again.has_value(), "an encoded frame does not decode");
        FUZZ_CHECK(
            again->palette == decoded->palette && again->screen == decoded->screen && again_dots == dots,
            "a frame decodes back to other dots");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t step = data[1] == 0 ? SIZE_MAX : data[1];
    const std::span<const std::uint8_t> bytes(data + 2, size - 2);
    namespace p = protocol;
    static const bool verbose = [] {
        if (std::getenv("BRIMTAL_FUZZ_VERBOSE") == nullptr) return false;
        std::atexit([] {
            for (std::size_t i = 0; i < g_accepted.size(); ++i)
                std::fprintf(stderr, "channel %zu: %llu messages accepted\n", i,
                    static_cast<unsigned long long>(g_accepted[i]));
        });
        return true;
    }();
    (void)verbose;
    g_channel = data[0] % 12;
    switch (data[0] % 12) {
    case 0:
        check_channel(bytes, step, p::interface::to_interface::read_from_core, [](auto& sink, const auto& m) {
            return p::interface::to_interface::write_to_interface(sink, m);
        });
        break;
    case 1:
        check_channel(bytes, step, p::interface::to_core::read_from_interface,
            [](auto& sink, const auto& m) { return p::interface::to_core::write_to_core(sink, m); });
        break;
    case 2:
        check_channel(bytes, step, p::decoder::read_from_core,
            [](auto& sink, const auto& m) { return p::decoder::write_to_decoder(sink, m); });
        break;
    case 3:
        check_channel(bytes, step, p::decoder::read_from_decoder,
            [](auto& sink, const auto& m) { return p::decoder::write_to_core(sink, m); });
        break;
    case 4:
        check_channel(bytes, step, p::fetcher::read_from_fetcher,
            [](auto& sink, const auto& m) { return p::fetcher::write_from_fetcher(sink, m); });
        break;
    case 5:
        check_channel(bytes, step, p::keyboard::read_from_keyboard,
            [](auto& sink, const auto& m) { return p::keyboard::write_from_keyboard(sink, m); });
        break;
    case 6:
        check_channel(bytes, step, p::sound::read_to_sound,
            [](auto& sink, const auto& m) { return p::sound::write_to_sound(sink, m); });
        break;
    case 7:
        sound_answers(bytes);
        break;
    case 8:
        broker(bytes, false);
        break;
    case 9:
        broker(bytes, true);
        break;
    case 10:
        input_events(bytes);
        break;
    case 11:
        page_image(bytes);
        break;
    }
    return 0;
}
