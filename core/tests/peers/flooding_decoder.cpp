// A stand-in `brimtal-decoder` run as code inside the decoder's role would
// run, that floods the core with messages it may rightly send: it takes its
// confinement as the decoder does, says it started and that page 100
// arrived ("Flood"), and sends page 100's image (three bands of colour)
// whenever the core asks for the page. Once the core opens page 100 in the
// page view (and binds its sound to it), it says "flooding decoder:
// flooding" and writes that page 100 changed (7 bytes on the pipe) as fast
// as the pipe takes them, for ever, still sending the page's image when
// asked. Built with FLOOD_CONTENTS 1, it writes page 100's sub-page titles
// instead: 64 sub-pages, 0 to 63, each with an empty title (a few hundred
// bytes on the pipe, which the core decodes into 64 texts); with
// FLOOD_CONTENTS 2 the same titles of each of the channel's 800 pages in
// turn. It reads its input on a thread of its own, so it never looks stuck
// to the core, and ends when its input ends.
#include "confine/spawn.hpp"
#include "core/tests/peers/write_all.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/frame_image.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

namespace decoder = protocol::decoder;

#ifndef FLOOD_CONTENTS
#define FLOOD_CONTENTS 0
#endif

constexpr std::uint16_t PAGE = 0x100;
// Messages written to the pipe in one call.
constexpr std::size_t MESSAGES_PER_WRITE = 4096;

// The flood's i-th message.
decoder::FromDecoder flood_message(std::size_t i)
{
    if (FLOOD_CONTENTS == 0) return decoder::from::PageUpdated { PAGE };
    // Pages 100 to 899 whose numbers have decimal digits only: 800 of them.
    const auto page
        = static_cast<std::uint16_t>(0x100 + i % 800 / 100 * 0x100 + i % 100 / 10 * 0x10 + i % 10);
    decoder::from::Contents contents { FLOOD_CONTENTS == 1 ? PAGE : page, {} };
    for (std::uint16_t subcode = 0; subcode < 64; ++subcode)
        contents.entries.push_back({ subcode, "" });
    return contents;
}

std::atomic<bool> image_wanted = false;
std::atomic<bool> flooding = false;

using peers::write_all;

// Page 100's image: bands of white, red and blue on black.
std::vector<std::uint8_t> image_bytes()
{
    const std::array<protocol::frame::Rgb, 4> palette { { { 0, 0, 0 }, { 255, 255, 255 }, { 255, 0, 0 },
        { 0, 0, 255 } } };
    std::vector<std::uint8_t> dots(protocol::frame::DOTS, 0);
    for (std::size_t row = 0; row < protocol::frame::PAGE_HEIGHT_DOTS; ++row)
        std::fill_n(dots.begin() + static_cast<std::ptrdiff_t>(row * protocol::frame::PAGE_WIDTH_DOTS),
            protocol::frame::PAGE_WIDTH_DOTS, static_cast<std::uint8_t>(row / 125 % 4));
    protocol::io::MemorySink sink;
    if (!decoder::frame::write_frame_to_core(sink, PAGE, palette, 0, dots)) std::abort();
    return std::move(sink.bytes);
}

// The core's messages: a request for page 100 wants its image; page 100
// opened in the page view (its sound bound to it) starts the flood. The end
// of the input ends the process.
void read_core()
{
    protocol::io::FdSource in(0);
    while (true) {
        auto message = decoder::read_from_core(in);
        if (!message || !*message) std::_Exit(0);
        if (const auto* pages = std::get_if<decoder::to::Pages>(&**message)) {
            if (std::ranges::find(pages->pages, PAGE) != pages->pages.end()) image_wanted = true;
        } else if (const auto* sound = std::get_if<decoder::to::SoundPage>(&**message)) {
            if (sound->page == PAGE) flooding = true;
        } else if (std::holds_alternative<decoder::to::Quit>(**message)) {
            std::_Exit(0);
        }
    }
}

} // namespace

int main()
{
    const auto report = confine::spawn::apply({ confine::role::Kind::Decoder, 0 });
    std::fprintf(stderr, "flooding decoder: confined: %s\n",
        report ? report->display().c_str() : std::string(confine::spawn::display(report.error())).c_str());

    protocol::io::MemorySink start;
    if (!decoder::write_to_core(start, decoder::from::Started {})
        || !decoder::write_to_core(start, decoder::from::PageAdded { PAGE, "Flood" }))
        return 1;
    const std::vector<std::uint8_t> image = image_bytes();
    protocol::io::MemorySink flood;
    for (std::size_t i = 0; i < MESSAGES_PER_WRITE; ++i)
        if (!decoder::write_to_core(flood, flood_message(i))) return 1;

    if (!write_all(start.bytes)) return 1;
    std::thread(read_core).detach();
    bool told = false;
    while (true) {
        if (image_wanted.exchange(false) && !write_all(image)) return 1;
        if (!flooding) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!std::exchange(told, true)) {
            std::fprintf(stderr, "flooding decoder: flooding\n");
            std::fflush(stderr);
        }
        if (!write_all(flood.bytes)) return 1;
    }
}
