// Writes the seeds of the wire target: one message of every kind of every
// channel, default-made, as its own writer writes it (kinds whose writer
// refuses a default-made message are left out), behind the target's two
// option bytes. Run: fuzz_wire_seeds fuzz/corpus/wire
#include "brimtal_input/event/encode.hpp"
#include "confine/broker/wire.hpp"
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
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

std::filesystem::path g_folder;
std::size_t g_written = 0;

void keep(
    const std::string& name, std::uint8_t channel, std::uint8_t step, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(g_folder / name, std::ios::binary | std::ios::trunc);
    const char options[2] = { static_cast<char>(channel), static_cast<char>(step) };
    out.write(options, 2);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++g_written;
}

// Every alternative of the variant V, default-made, wrapped by Wrap and
// written by Write.
template <typename V, typename Wrap, typename Write>
void every_kind(const char* channel_name, std::uint8_t channel, Wrap wrap, Write write)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (
            [&] {
                if constexpr (std::is_default_constructible_v<std::variant_alternative_t<I, V>>) {
                    protocol::io::MemorySink sink;
                    if (!write(sink, wrap(V { std::in_place_index<I> }))) return;
                    keep(std::string(channel_name) + "_" + std::to_string(I), channel,
                        I % 3 == 0 ? 0 : std::uint8_t(I % 7 + 1), sink.bytes);
                }
            }(),
            ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>> {});
}

template <typename V, typename Encode>
void every_broker_kind(const char* name, std::uint8_t channel, Encode encode)
{
    [&]<std::size_t... I>(std::index_sequence<I...>)
    {
        (
            [&] {
                if constexpr (std::is_default_constructible_v<std::variant_alternative_t<I, V>>) {
                    auto bytes = encode(V { std::in_place_index<I> });
                    if (!bytes) return;
                    // The target takes a kind byte and the payload: the frame without its length.
                    std::vector<std::uint8_t> body { (*bytes)[0] };
                    body.insert(
                        body.end(), bytes->begin() + confine::broker::wire::HEADER_BYTES, bytes->end());
                    keep(std::string(name) + "_" + std::to_string(I), channel, 0, body);
                }
            }(),
            ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>> {});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_wire_seeds FOLDER\n");
        return 1;
    }
    g_folder = argv[1];
    std::filesystem::create_directories(g_folder);
    namespace p = protocol;
    const auto same = [](auto&& v) { return std::move(v); };

    every_kind<decltype(p::interface::to_interface::ToInterface::value)>(
        "to_interface", 0,
        [](auto&& v) {
            return p::interface::to_interface::ToInterface {
                std::move(v)
            };
        },
        [](auto& sink, const auto& m) {
            return p::interface::to_interface::write_to_interface(sink, m).has_value();
        });
    every_kind<decltype(p::interface::to_core::ToCore::value)>(
        "to_core", 1,
        [](auto&& v) {
            return p::interface::to_core::ToCore {
                std::move(v)
            };
        },
        [](auto& sink, const auto& m) { return p::interface::to_core::write_to_core(sink, m).has_value(); });
    every_kind<p::decoder::ToDecoder>("to_decoder", 2, same,
        [](auto& sink, const auto& m) { return p::decoder::write_to_decoder(sink, m).has_value(); });
    every_kind<p::decoder::FromDecoder>("from_decoder", 3, same,
        [](auto& sink, const auto& m) { return p::decoder::write_to_core(sink, m).has_value(); });
    every_kind<p::fetcher::FromFetcher>("from_fetcher", 4, same,
        [](auto& sink, const auto& m) { return p::fetcher::write_from_fetcher(sink, m).has_value(); });
    every_kind<p::keyboard::FromKeyboard>("from_keyboard", 5, same,
        [](auto& sink, const auto& m) { return p::keyboard::write_from_keyboard(sink, m).has_value(); });
    every_kind<p::sound::ToSound>("to_sound", 6, same,
        [](auto& sink, const auto& m) { return p::sound::write_to_sound(sink, m).has_value(); });

    namespace wire = confine::broker::wire;
    every_broker_kind<wire::Request::Variant>(
        "broker_request", 8, [](auto&& v) { return wire::encode_request(wire::Request { std::move(v) }); });
    every_broker_kind<decltype(wire::Reply::value)>(
        "broker_reply", 9, [](auto&& v) { return wire::encode_reply(wire::Reply { std::move(v) }); });

    // The sound helper's answer.
    {
        protocol::io::MemorySink sink;
        const std::uint32_t sources[] = { 1, 7 };
        if (p::sound::write_from_sound(sink, sources)) keep("from_sound", 7, 0, sink.bytes);
    }
    {
        protocol::io::MemorySink sink;
        if (p::sound::write_no_output(sink)) keep("from_sound_no_output", 7, 0, sink.bytes);
    }
    // Input events, one of each kind, in one message.
    {
        using brimtal_input::event::InputEvent;
        std::vector<std::uint8_t> message;
        std::array<std::uint8_t, 4096> area {};
        const InputEvent events[] = {
            { InputEvent::Text { "typed \xc3\xa9" } },
            { InputEvent::Key {
                .action = {}, .named = true, .value = 13, .modifiers = 1, .text = {}, .base = {} } },
            { InputEvent::Key {
                .action = {}, .named = false, .value = 'a', .modifiers = 0, .text = "a", .base = 'a' } },
            { InputEvent::Mouse { .action = {}, .button = 1, .cell = {} } },
            { InputEvent::Wheel { .dx = 0, .dy = -3, .cell = {} } },
            { InputEvent::Paste { "pasted text" } },
            { InputEvent::FocusIn {} },
            { InputEvent::FocusOut {} },
            { InputEvent::Resize { .columns = 40, .rows = 25, .third = 0, .fourth = 0 } },
            { InputEvent::Compose { .cursor = 1, .text = "ab" } },
        };
        for (const InputEvent& event : events) {
            const auto written = brimtal_input::event::encode::write(event, area);
            if (written) message.insert(message.end(), area.begin(), area.begin() + long(*written));
        }
        keep("input_events", 10, 0, message);
    }
    // Page images: a raw frame, and one of changes against it.
    {
        namespace frame = p::frame;
        static std::array<std::uint8_t, frame::DOTS> dots {};
        static std::array<std::uint8_t, frame::DOTS> changed {};
        static std::array<std::uint8_t, frame::MAX_FRAME_BYTES> out {};
        const frame::Rgb palette[] = { { 0, 0, 0 }, { 255, 255, 255 }, { 255, 0, 0 } };
        for (std::size_t i = 0; i < 480 * 4; ++i)
            changed[i] = std::uint8_t(i / 7 % 3);
        if (const auto encoded = frame::encode(palette, 0, changed, std::nullopt, out))
            keep("page_image_first", 11, 0,
                std::vector<std::uint8_t>(encoded->bytes.begin(), encoded->bytes.end()));
        if (const auto encoded = frame::encode(palette, 1, changed, frame::Held { 1, dots }, out))
            keep("page_image_changes", 11, 0,
                std::vector<std::uint8_t>(encoded->bytes.begin(), encoded->bytes.end()));
    }
    std::printf("%zu seeds written\n", g_written);
    return 0;
}
