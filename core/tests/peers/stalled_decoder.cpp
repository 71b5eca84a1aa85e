// A stand-in `brimtal-decoder` that keeps its recording waiting in the
// core: it takes its confinement as the decoder does, says that it started
// ("stalled decoder: started") and when its first input is there to be
// read ("stalled decoder: its input came", told without reading it), and
// then never reads its input, or, built with READ_EVERY_MS above 0, reads
// one byte that often. It sends no page. The core ends it with the run.
#include "confine/spawn.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#ifndef READ_EVERY_MS
#define READ_EVERY_MS 0
#endif

namespace {

constexpr std::chrono::milliseconds READ_EVERY { READ_EVERY_MS };

} // namespace

int main()
{
    const auto report = confine::spawn::apply({ confine::role::Kind::Decoder, 0 });
    std::fprintf(stderr, "stalled decoder: confined: %s\n",
        report ? report->display().c_str() : std::string(confine::spawn::display(report.error())).c_str());
    protocol::io::FdSink out(1);
    if (protocol::decoder::write_to_core(out, protocol::decoder::from::Started {})) (void)out.flush();
    std::fprintf(stderr, "stalled decoder: started\n");
    pollfd input { .fd = 0, .events = POLLIN, .revents = 0 };
    while (::poll(&input, 1, -1) < 0 && errno == EINTR) { }
    std::fprintf(stderr, "stalled decoder: its input came\n");
    while (true) {
        // Asleep, not spinning: the decoder's role allows sleeping (and
        // not every way of waiting), and a decoder that keeps a processor
        // busy is given up.
        if constexpr (READ_EVERY == std::chrono::milliseconds::zero()) {
            std::this_thread::sleep_for(std::chrono::hours(1));
            continue;
        }
        char byte = 0;
        const ssize_t n = ::read(0, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return 0;
        std::this_thread::sleep_for(READ_EVERY);
    }
}
