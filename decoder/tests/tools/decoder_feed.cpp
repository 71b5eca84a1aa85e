// decoder_feed: frames a recording as the core's messages to a decoder on
// standard output: the wanted pages, the file as Data chunks of 65,536 bytes
// (or as one Whole with the given flags), End and Quit.
//
//   decoder_feed [--whole FLAGS] FILE [PAGE...]     (pages in hexadecimal)
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace to = protocol::decoder::to;

// Returns the exit status, so main can report and leave in one statement. The precision in the
// format is needed because a string_view need not end in a zero byte.
int fail(std::string_view text)
{
    std::fprintf(stderr, "decoder_feed: %.*s\n", static_cast<int>(text.size()), text.data());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // With the signal ignored, writing to a decoder that has already exited gives an error that
    // send can report, instead of ending this process without a word.
    std::signal(SIGPIPE, SIG_IGN);
    int next = 1;
    std::optional<unsigned> whole_flags;
    if (argc > 2 && std::string_view(argv[1]) == "--whole") {
        whole_flags = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        next = 3;
    }
    if (next >= argc) return fail("usage: decoder_feed [--whole FLAGS] FILE [PAGE...]");
    std::ifstream in(argv[next], std::ios::binary);
    if (!in) return fail(std::string("cannot open ") + argv[next]);
    const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };

    to::Pages pages;
    // Read as hexadecimal, so the argument 150 becomes page 0x150.
    for (int i = next + 1; i < argc; ++i)
        pages.pages.push_back(static_cast<std::uint16_t>(std::strtoul(argv[i], nullptr, 16)));

    protocol::io::FdSink out(STDOUT_FILENO);
    const auto send = [&](const protocol::decoder::ToDecoder& message) {
        const auto written = protocol::decoder::write_to_decoder(out, message);
        if (!written) {
            std::fprintf(stderr, "decoder_feed: %s\n", written.error().display().c_str());
            // A return would leave only the lambda, so the process is ended here.
            std::exit(1);
        }
    };
    send(pages);
    if (whole_flags) {
        // Bit 1 of FLAGS sets packets and bit 2 page_source, so 3 sets both.
        send(to::Whole { .packets = (*whole_flags & 1) != 0, .page_source = (*whole_flags & 2) != 0, .file = bytes });
    } else {
        // A file of 150,000 bytes goes out as 65,536, 65,536 and 18,928. An empty file sends no
        // Data at all, only End and Quit.
        for (std::size_t at = 0; at < bytes.size(); at += protocol::decoder::MAX_DATA_BYTES) {
            const std::size_t n = std::min(protocol::decoder::MAX_DATA_BYTES, bytes.size() - at);
            send(to::Data { { bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + n) } });
        }
    }
    send(to::End {});
    send(to::Quit {});
    if (!out.flush()) return fail("cannot write");
    return 0;
}
