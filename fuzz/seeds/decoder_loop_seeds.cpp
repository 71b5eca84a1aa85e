// Writes the decoder loop target's seeds (fuzz/corpus/decoder_loop) from the
// core's writer, with the pages of the streams target's T42 and page-file
// seeds: every message kind, in the orders the core sends them.
//     fuzz_decoder_loop_seeds CORPUS_FOLDER
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace to = protocol::decoder::to;
using protocol::decoder::ToDecoder;
using Bytes = std::vector<std::uint8_t>;

// A streams seed without its two option bytes.
Bytes stream_seed(const std::filesystem::path& corpus, const char* name)
{
    std::ifstream in(corpus / "streams" / name, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2) std::fprintf(stderr, "decoder loop seeds: no streams seed %s\n", name);
    return bytes.size() < 2 ? Bytes {} : Bytes(bytes.begin() + 2, bytes.end());
}

void keep(const std::filesystem::path& folder, const char* name, const std::vector<ToDecoder>& messages)
{
    protocol::io::MemorySink sink;
    for (const auto& m : messages)
        if (!protocol::decoder::write_to_decoder(sink, m)) std::fprintf(stderr, "decoder loop seeds: %s is refused\n", name);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.bytes.data()), std::streamsize(sink.bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_decoder_loop_seeds CORPUS_FOLDER\n");
        return 1;
    }
    const std::filesystem::path corpus = argv[1];
    const std::filesystem::path folder = corpus / "decoder_loop";
    std::filesystem::create_directories(folder);
    const Bytes t42 = stream_seed(corpus, "t42_bare");
    const Bytes tti = stream_seed(corpus, "tti_full");
    const Bytes half(t42.begin(), t42.begin() + static_cast<std::ptrdiff_t>(t42.size() / 2));
    const Bytes rest(t42.begin() + static_cast<std::ptrdiff_t>(t42.size() / 2), t42.end());
    keep(folder, "stream",
        { to::Pages { { 0x100, 0x234 } }, to::View { 0x100, false, false, false, std::nullopt }, to::Data { half },
            to::Data { rest }, to::View { 0x100, true, true, true, 0 }, to::SoundPage { 0x100 },
            to::Press { 0x100, to::PressedArea { { 1, 0, 10, 1 }, 1 } }, to::Press { 0x100, std::nullopt },
            to::SoundPage { std::nullopt }, to::End {}, to::Quit {} });
    keep(folder, "whole_files",
        { to::View { 0x100, false, false, false, std::nullopt }, to::Pages { { 0x100, 0x200 } },
            to::Whole { false, true, tti }, to::Whole { true, false, t42 }, to::Pages { { 0x234, 0x100 } },
            to::View { 0x234, false, true, false, 1 } });
    keep(folder, "data_before_pages",
        { to::Data { t42 }, to::End {}, to::Pages { { 0x100 } }, to::Press { 0x100, to::PressedArea { { 0, 0, 40, 25 }, 0 } } });
    return 0;
}
