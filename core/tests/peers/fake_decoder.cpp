// A stand-in decoder for the core's pipe tests: says it started, then for
// every chunk of stream it is sent writes a page image of the first wanted
// page. The images repeat, change one row, or change wholly, in a fixed
// cycle, so that the core's pacing sees each case. Ends at the end of its
// input or on Quit.
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/frame_image.hpp"

#include <cstdio>
#include <variant>
#include <vector>

namespace {

namespace decoder = protocol::decoder;
namespace frame = protocol::frame;

void paint(std::vector<std::uint8_t>& dots, std::size_t chunk)
{
    const std::size_t step = chunk % 6;
    if (step == 1 || step == 4) return; // the same image again
    if (step == 0)
        std::fill(dots.begin(), dots.end(), static_cast<std::uint8_t>(chunk / 6 % 2)); // a new page
    const std::size_t row = chunk % frame::PAGE_HEIGHT_DOTS;
    std::fill_n(dots.begin() + static_cast<std::ptrdiff_t>(row * frame::PAGE_WIDTH_DOTS),
        frame::PAGE_WIDTH_DOTS, static_cast<std::uint8_t>(2 + chunk % 2));
}

} // namespace

int main()
{
    protocol::io::FdSource in(0);
    protocol::io::FdSink out(1);
    if (!decoder::write_to_core(out, decoder::from::Started {}) || !out.flush()) return 1;
    const std::array<frame::Rgb, 4> palette { { { 0, 0, 0 }, { 255, 255, 255 }, { 255, 0, 0 },
        { 0, 0, 255 } } };
    std::vector<std::uint16_t> wanted;
    std::vector<std::uint8_t> dots(frame::DOTS, 0);
    std::size_t chunk = 0;
    while (true) {
        auto message = decoder::read_from_core(in);
        if (!message) {
            std::fprintf(stderr, "fake decoder: %s\n", message.error().display().c_str());
            return 1;
        }
        if (!*message) return 0;
        if (auto* pages = std::get_if<decoder::to::Pages>(&**message)) wanted = pages->pages;
        if (std::holds_alternative<decoder::to::Quit>(**message)) return 0;
        if (std::holds_alternative<decoder::to::Data>(**message) && !wanted.empty()) {
            paint(dots, chunk++);
            if (!decoder::frame::write_frame_to_core(out, wanted.front(), palette, 0, dots) || !out.flush())
                return 1;
        }
    }
}
