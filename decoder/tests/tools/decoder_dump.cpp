// decoder_dump: reads a decoder's messages on standard input, prints one
// line per message and writes each frame as OUTDIR/PAGE-N.png.
//
//   decoder_dump OUTDIR
#include "decoder/links.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/io.hpp"
#include "../png_writer.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

namespace from = protocol::decoder::from;

// Frames are written at this fixed size, which is not read from the message, so it must match the
// raster the decoder sends.
constexpr std::size_t WIDTH = 480;
constexpr std::size_t HEIGHT = 500;

// Joins the lambdas given to it into one visitor by bringing all their call operators into one
// overload set. With no catch-all among them, a message type that has no lambda fails to compile
// instead of being dropped silently.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
// Lets the template arguments be deduced from the braces, as the types of lambdas cannot be
// written out.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Writes by length, so a title containing a percent sign or a zero byte comes out unchanged.
void line(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// Three hexadecimal digits, so 0x150 prints as "150"; a missing page prints as "-".
std::string page_text(std::optional<std::uint16_t> page)
{
    return page ? fmt::format("{:03X}", *page) : std::string("-");
}

} // namespace

// Handles one message at a time until the input ends. Wrong usage or an unreadable message ends
// the run with status 1. A PNG that cannot be written only shows its error in that frame's line,
// and the run goes on.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "decoder_dump: usage: decoder_dump OUTDIR\n");
        return 1;
    }
    const std::string folder = argv[1];
    protocol::io::FdSource in(STDIN_FILENO);
    std::size_t frames = 0;
    for (;;) {
        auto read = protocol::decoder::read_from_decoder(in);
        if (!read) {
            std::fprintf(stderr, "decoder_dump: %s\n", read.error().display().c_str());
            return 1;
        }
        // A successful read without a message is the end of the stream. This is why the message
        // itself is reached with two dereferences below.
        if (!*read) break;
        std::visit(Overloaded {
                       [](const from::Started&) { line("N"); },
                       [](const from::PageAdded& m) { line(fmt::format("@ {:03X} {}", m.page, m.title)); },
                       [](const from::PageUpdated& m) { line(fmt::format("B {:03X}", m.page)); },
                       [](const from::StoreFull&) { line("F"); },
                       [](const from::Log& m) {
                           line(fmt::format("M {} {} {}", static_cast<int>(m.level), page_text(m.page), m.line));
                       },
                       [](const from::Links& m) {
                           std::string keys;
                           for (const auto& key : m.fastext) {
                               // Keys without a link print as "-", so each key keeps its position
                               // in the list.
                               keys += ' ';
                               keys += page_text(key ? std::optional(key->page) : std::nullopt);
                           }
                           line(fmt::format("D {:03X} image {} links {} numbers {} controls {} areas {} row24 {} keys{}",
                               m.page, m.with_image ? 1 : 0, m.links.size(), m.number_links.size(), m.controls.size(),
                               m.pointer_areas.size(), m.row24 ? 1 : 0, keys));
                       },
                       [](const from::Subpages& m) {
                           std::string codes;
                           for (const auto code : m.subcodes) codes += fmt::format(" {:04X}", code);
                           line(fmt::format("H {:03X} current {:04X} subcodes{}", m.page, m.current, codes));
                       },
                       [](const from::Contents& m) {
                           std::string entries;
                           for (const auto& e : m.entries) entries += fmt::format(" [{:04X} {}]", e.subcode, e.title);
                           line(fmt::format("O {:03X} {}{}", m.page, m.entries.size(), entries));
                       },
                       [&](const from::Frame& m) {
                           // The counter runs over all pages and starts at 1, so page 150 followed
                           // by 151 gives 150-1.png and 151-2.png, and a page sent again does not
                           // overwrite its earlier picture.
                           const std::string path = fmt::format("{}/{:03X}-{}.png", folder, m.page, ++frames);
                           std::vector<decoder::links::Rgb> palette;
                           for (const auto& c : m.palette.view()) palette.push_back({ c[0], c[1], c[2] });
                           const std::string failed = decoder::testing::write_png(path, m.dots, WIDTH, HEIGHT, palette);
                           line(fmt::format("A {:03X} colours {} screen {} {}", m.page, m.palette.size, m.screen,
                               failed.empty() ? path : failed));
                       },
                       [](const from::Cursor&) { line("E"); },
                       [](const from::Control& m) { line(fmt::format("G {}", m.body.size())); },
                       [](const from::Audio&) { line("C"); },
                       [](const from::Bookmark&) { line("K"); },
                       [](const from::BookmarksEnd& m) { line(fmt::format("L {}", m.count)); },
                   },
            **read);
        // Standard output to a pipe or file is normally buffered in blocks; flushing after each
        // message lets whoever reads it follow along while the decoder runs.
        std::fflush(stdout);
    }
    return 0;
}
