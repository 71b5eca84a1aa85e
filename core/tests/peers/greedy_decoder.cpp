// A stand-in `brimtal-decoder` run as code inside the decoder's role that
// takes all the memory it can: it takes its confinement as the decoder
// does, says its address-space limit and that it started, then takes
// memory 16 MiB at a time, writing to each block, until the system
// refuses. It says how much it held ("greedy decoder: refused after N MiB")
// and ends with status 1, as a program out of memory does.
#include "confine/spawn.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

int main()
{
    const auto report = confine::spawn::apply({ confine::role::Kind::Decoder, 0 });
    std::fprintf(stderr, "greedy decoder: confined: %s\n",
        report ? report->display().c_str() : std::string(confine::spawn::display(report.error())).c_str());
    // Without a limit (a sanitizer's build) it would take the machine's
    // memory: it takes none.
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        std::fprintf(stderr, "greedy decoder: no address space limit\n");
        return 1;
    }
    std::fprintf(stderr, "greedy decoder: address space limit %llu MiB\n",
        static_cast<unsigned long long>(limit.rlim_cur >> 20));
    protocol::io::FdSink out(1);
    if (protocol::decoder::write_to_core(out, protocol::decoder::from::Started {})) (void)out.flush();

    constexpr std::size_t STEP = 16 << 20;
    std::vector<void*> held;
    held.reserve(65'536);
    while (held.size() < held.capacity()) {
        void* block = std::malloc(STEP);
        if (!block) break;
        // Its first page only: zeroing every page costs seconds of a
        // processor on a busy machine, which the core would see first.
        std::memset(block, 0x5A, 4'096);
        held.push_back(block);
    }
    std::fprintf(stderr, "greedy decoder: refused after %zu MiB\n", held.size() * (STEP >> 20));
    return 1;
}
