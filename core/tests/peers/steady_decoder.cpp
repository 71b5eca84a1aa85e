// A stand-in `brimtal-decoder` run as code inside the decoder's role would
// run, that tells the core of 100 page changes a second, each at its time
// on a steady schedule, as a decoder of a busy broadcast may: it takes its
// confinement as the decoder does, says it started, then that page 100
// changed, then 101, and so on through the pages with decimal digits
// (100 to 899) and round again, for ever, saying "steady decoder: telling"
// as it begins. A page's changes come 8 s apart, so the core tells the
// window of each at once. It reads its input on a thread of its own and
// ends when its input ends.
#include "confine/spawn.hpp"
#include "core/tests/peers/write_all.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <variant>

namespace {

namespace decoder = protocol::decoder;

constexpr auto BETWEEN_CHANGES = std::chrono::milliseconds(10);

using peers::write_all;

bool tell(const decoder::FromDecoder& message)
{
    protocol::io::MemorySink sink;
    return decoder::write_to_core(sink, message) && write_all(sink.bytes);
}

// The page after this one among those with decimal digits, 899 followed by 100.
std::uint16_t next_page(std::uint16_t page)
{
    do {
        page = page >= 0x899 ? 0x100 : static_cast<std::uint16_t>(page + 1);
    } while ((page & 0xF) > 9 || ((page >> 4) & 0xF) > 9);
    return page;
}

// The core's messages are read and dropped; their end (or Quit) ends the process.
void read_core()
{
    protocol::io::FdSource in(0);
    while (true) {
        auto message = decoder::read_from_core(in);
        if (!message || !*message || std::holds_alternative<decoder::to::Quit>(**message)) std::_Exit(0);
    }
}

} // namespace

int main()
{
    const auto report = confine::spawn::apply({ confine::role::Kind::Decoder, 0 });
    std::fprintf(stderr, "steady decoder: confined: %s\n",
        report ? report->display().c_str() : std::string(confine::spawn::display(report.error())).c_str());
    if (!tell(decoder::from::Started {})) return 1;
    std::thread(read_core).detach();
    std::fprintf(stderr, "steady decoder: telling\n");
    std::fflush(stderr);
    std::uint16_t page = 0x100;
    auto due = std::chrono::steady_clock::now();
    while (true) {
        if (!tell(decoder::from::PageUpdated { page })) return 1;
        page = next_page(page);
        due += BETWEEN_CHANGES;
        std::this_thread::sleep_until(due);
    }
}
