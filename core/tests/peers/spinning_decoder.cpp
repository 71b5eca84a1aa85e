// A stand-in `brimtal-decoder` run as code inside the decoder's role that
// keeps a processor busy for ever: it takes its confinement as the decoder
// does, says whether it could make itself less nice, that it started, reads its input
// on a thread of its own (so it never looks stuck to the core), and spins
// on its main thread and SPINNERS - 1 more ("spinning decoder: spinning").
// Only time on a processor counts as busy: with several threads spinning,
// a machine loaded with other work still gives the decoder well over a
// processor's worth once it may use every processor.
#include "confine/spawn.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// With the reader and the main thread, within the decoder's thread limit.
constexpr int SPINNERS = 12;

[[noreturn]] void spin()
{
    volatile unsigned long long turns = 0;
    while (true)
        turns = turns + 1;
}

} // namespace

int main()
{
    const auto report = confine::spawn::apply({ confine::role::Kind::Decoder, 0 });
    std::fprintf(stderr, "spinning decoder: confined: %s\n",
        report ? report->display().c_str() : std::string(confine::spawn::display(report.error())).c_str());
    // A decoder may not make itself less nice again.
    const int lowered = ::setpriority(PRIO_PROCESS, 0, 0);
    std::fprintf(stderr, "spinning decoder: making itself less nice %s\n", lowered == 0 ? "allowed" : "refused");
    protocol::io::FdSink out(1);
    if (protocol::decoder::write_to_core(out, protocol::decoder::from::Started {})) (void)out.flush();

    std::thread reader([] {
        char buffer[65'536];
        while (true) {
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
        }
    });
    reader.detach();
    for (int i = 1; i < SPINNERS; ++i)
        std::thread(spin).detach();
    std::fprintf(stderr, "spinning decoder: spinning\n");
    spin();
}
