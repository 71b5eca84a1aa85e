// A stand-in `brimtal-decoder` run as code inside the decoder's role that
// keeps a processor busy for ever: it takes its confinement as the decoder
// does, says whether it could make itself less nice, that it started, reads its input
// on a thread of its own (so it never looks stuck to the core), and spins
// on its main thread and SPINNERS - 1 more ("spinning decoder: spinning").
// Only time on a processor counts as busy: with several threads spinning,
// a machine loaded with other work still gives the decoder well over a
// processor's worth once it may use every processor.
//
// Built with SPINNERS_REPLACED_EVERY_MS above 0, it spins on SPINNERS
// threads that its main thread ends and replaces by new ones that often:
// the time of a thread that ended is still the process's, and a watch that
// lost it would never see the decoder busy through a whole window.
#include "confine/spawn.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef SPINNERS_REPLACED_EVERY_MS
#define SPINNERS_REPLACED_EVERY_MS 0
#endif

namespace {

// With the reader and the main thread, within the decoder's thread limit.
constexpr int SPINNERS = 12;
constexpr std::chrono::milliseconds REPLACED_EVERY { SPINNERS_REPLACED_EVERY_MS };

[[noreturn]] void spin()
{
    volatile unsigned long long turns = 0;
    while (true)
        turns = turns + 1;
}

// Spins until the generation is no longer `mine`.
void spin_while(const std::atomic<unsigned>& generation, unsigned mine)
{
    volatile unsigned long long turns = 0;
    while (generation.load(std::memory_order_relaxed) == mine)
        turns = turns + 1;
}

// SPINNERS threads at a time, each generation ended and joined before the
// next starts, for ever.
[[noreturn]] void spin_in_replaced_threads()
{
    std::atomic<unsigned> generation = 0;
    while (true) {
        const unsigned mine = generation.load();
        std::array<std::thread, SPINNERS> spinners;
        for (std::thread& spinner : spinners)
            spinner = std::thread(spin_while, std::cref(generation), mine);
        std::this_thread::sleep_for(REPLACED_EVERY);
        generation.store(mine + 1);
        for (std::thread& spinner : spinners)
            spinner.join();
    }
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
    if constexpr (REPLACED_EVERY > std::chrono::milliseconds::zero()) {
        std::fprintf(stderr, "spinning decoder: spinning\n");
        spin_in_replaced_threads();
    }
    for (int i = 1; i < SPINNERS; ++i)
        std::thread(spin).detach();
    std::fprintf(stderr, "spinning decoder: spinning\n");
    spin();
}
