// zvbi_recording: the reference the whole-recording comparison sets beside
// decoder_recording: libzvbi reads the same recording (bare T42 packets,
// or a PES stream of teletext data units), keeps its pages in its cache,
// and every page it kept is formatted and drawn once into an RGBA canvas.
// Prints the figures in decoder_recording's manner.
//
//   zvbi_recording FILE
#include <libzvbi.h>
#include "peak_memory.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t PACKET_BYTES = 42;
// A full-field inserter sends 16 lines a field, 50 fields a second. libzvbi
// takes its lines a frame (both fields) at a time and counts any other step
// of its clock than one frame (25 to 50 ms) as lost frames, after which it
// drops the pages it was gathering: so 32 lines every 40 ms.
constexpr std::size_t LINES_PER_FIELD = 16;
constexpr std::size_t LINES_PER_FRAME = 2 * LINES_PER_FIELD;
constexpr double FRAME_SECONDS = 0.04;
// The first teletext line of each field in the 625-line numbering.
constexpr std::uint32_t FIRST_LINE_FIELD_1 = 7;
constexpr std::uint32_t FIRST_LINE_FIELD_2 = 320;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Kept {
    vbi_decoder* vbi = nullptr;
    std::set<std::pair<int, int>> pages; // page number and sub-code, as libzvbi reports them
};

void on_page(vbi_event* event, void* user_data)
{
    auto* kept = static_cast<Kept*>(user_data);
    kept->pages.emplace(event->ev.ttx_page.pgno, event->ev.ttx_page.subno);
}

vbi_bool on_pes_lines(vbi_dvb_demux*, void* user_data, const vbi_sliced* sliced, unsigned int lines, int64_t pts)
{
    auto* kept = static_cast<Kept*>(user_data);
    vbi_decode(kept->vbi, const_cast<vbi_sliced*>(sliced), static_cast<int>(lines), static_cast<double>(pts) / 90'000.0);
    return TRUE;
}

// Bare T42 packets, 16 to a field, a frame's two fields at a time.
void decode_packets(Kept& kept, std::span<const std::uint8_t> bytes)
{
    std::vector<vbi_sliced> frame(LINES_PER_FRAME);
    double time = 0;
    std::size_t lines = 0;
    for (std::size_t at = 0; at + PACKET_BYTES <= bytes.size(); at += PACKET_BYTES) {
        vbi_sliced& line = frame[lines];
        line = {};
        line.id = VBI_SLICED_TELETEXT_B;
        line.line = lines < LINES_PER_FIELD ? FIRST_LINE_FIELD_1 + static_cast<std::uint32_t>(lines)
                                            : FIRST_LINE_FIELD_2 + static_cast<std::uint32_t>(lines - LINES_PER_FIELD);
        std::memcpy(line.data, bytes.data() + at, PACKET_BYTES);
        if (++lines == LINES_PER_FRAME) {
            vbi_decode(kept.vbi, frame.data(), static_cast<int>(lines), time);
            time += FRAME_SECONDS;
            lines = 0;
        }
    }
    if (lines > 0) vbi_decode(kept.vbi, frame.data(), static_cast<int>(lines), time);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fmt::print(stderr, "zvbi_recording: usage: zvbi_recording FILE\n");
        return 1;
    }
    const auto started = Clock::now();
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        fmt::print(stderr, "zvbi_recording: cannot open {}: {}\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(65'536);
    for (std::size_t got = 0; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    std::fclose(file);

    Kept kept;
    kept.vbi = vbi_decoder_new();
    if (kept.vbi == nullptr || !vbi_event_handler_register(kept.vbi, VBI_EVENT_TTX_PAGE, on_page, &kept)) {
        fmt::print(stderr, "zvbi_recording: libzvbi would not start\n");
        return 1;
    }
    const bool pes = bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0xBD;
    if (pes) {
        vbi_dvb_demux* demux = vbi_dvb_pes_demux_new(on_pes_lines, &kept);
        vbi_dvb_demux_feed(demux, bytes.data(), static_cast<unsigned int>(bytes.size()));
        vbi_dvb_demux_delete(demux);
    } else {
        decode_packets(kept, bytes);
    }
    const auto acquired = Clock::now();

    std::size_t drawn = 0;
    std::vector<std::uint32_t> canvas;
    for (const auto& [pgno, subno] : kept.pages) {
        vbi_page page {};
        if (!vbi_fetch_vt_page(kept.vbi, &page, pgno, subno, VBI_WST_LEVEL_3p5, 25, TRUE)) continue;
        canvas.assign(static_cast<std::size_t>(page.columns) * 12 * static_cast<std::size_t>(page.rows) * 10, 0);
        vbi_draw_vt_page(&page, VBI_PIXFMT_RGBA32_LE, canvas.data(), 0, 1);
        vbi_unref_page(&page);
        ++drawn;
    }
    const auto finished = Clock::now();
    vbi_decoder_delete(kept.vbi);
    fmt::print("{} bytes, {} pages kept, {} drawn; read and acquired {:.1f} ms, drawn {:.1f} ms, whole {:.1f} ms; "
               "peak resident {:.1f} MiB\n",
        bytes.size(), kept.pages.size(), drawn, milliseconds(acquired - started), milliseconds(finished - acquired),
        milliseconds(finished - started), peak_resident_mib());
    return 0;
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build looks for leaks when the program ends. libzvbi's cache
// keeps some of its pages past vbi_decoder_delete: the library's memory, not
// this program's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libzvbi.so\n";
}
#endif
