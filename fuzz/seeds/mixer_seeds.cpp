// Writes the mixer target's seeds (fuzz/corpus/mixer) from the core's
// writer: every command and setting, in the orders that make sound.
#include "protocol/io.hpp"
#include "protocol/sound.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace a = protocol::audio;
namespace s = protocol::sound;

std::vector<std::int16_t> tone(std::size_t count)
{
    std::vector<std::int16_t> pcm(count);
    for (std::size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>((i % 16 < 8) ? 32'767 : -32'768);
    return pcm;
}

void keep(const std::filesystem::path& folder, const std::string& name, std::uint8_t rate,
    const std::vector<s::ToSound>& messages)
{
    protocol::io::MemorySink sink;
    sink.bytes.push_back(rate);
    for (const auto& m : messages)
        if (!s::write_to_sound(sink, m)) std::fprintf(stderr, "mixer seeds: %s is refused\n", name.c_str());
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink.bytes.data()), std::streamsize(sink.bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_mixer_seeds FOLDER\n");
        return 1;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const a::Sound one { 1, 1 };
    const a::Sound two { 2, 1 };
    const a::Sound live { 3, 1 };
    keep(folder, "every_command", 8,
        { s::Audio { 1, a::Define { one, 8000, 400 } }, s::Audio { 1, a::Samples { one, 0, tone(400) } },
            s::Audio { 1, a::Start { 0, one, 100, 5, 100, 1 } },
            s::Audio { 1, a::Define { two, 48000, 300 } }, s::Audio { 1, a::Samples { two, 100, tone(200) } },
            s::Audio { 1, a::Start { 1, two, 80, 20, 25, 0 } }, s::Audio { 1, a::Start { 1, one, 90, 5, 40, 2 } },
            s::Audio { 1, a::Gain { 0, 30, 50 } }, s::Audio { 1, a::Stream { live, 16000 } },
            s::Audio { 1, a::StreamSamples { live, tone(4000) } },
            s::Audio { 1, a::Start { 2, live, 100, 5, 100, 0 } }, s::Audio { 1, a::Mute { true } },
            s::Audio { 1, a::Mute { false } }, s::Audio { 1, a::Stop { 0, 10 } },
            s::Audio { 1, a::Forget { one } }, s::Audio { 2, a::Define { one, 22050, 100 } },
            s::Audio { 2, a::Start { 3, one, 100, 5, 100, 1 } }, s::Audio { 1, a::Reset {} },
            s::Audio { 2, a::Stop { 3, 5 } } });
    keep(folder, "sound_off", 7,
        { s::Audio { 4, a::Define { one, 44100, 2000 } }, s::Audio { 4, a::Samples { one, 0, tone(2000) } },
            s::Audio { 4, a::Start { 0, one, 100, 5, 100, 1 } }, s::Sound { true, 100 },
            s::Sound { false, 100 }, s::Sound { true, 0 }, s::Sound { true, 55 }, s::Sound { true, 100 },
            s::Quit {} });
    keep(folder, "loud_overlap", 0,
        { s::Audio { 1, a::Define { one, 8000, 64 } }, s::Audio { 1, a::Samples { one, 0, tone(64) } },
            s::Audio { 2, a::Define { one, 8000, 64 } }, s::Audio { 2, a::Samples { one, 0, tone(64) } },
            s::Audio { 1, a::Start { 0, one, 100, 5, 100, 1 } }, s::Audio { 1, a::Start { 1, one, 100, 5, 100, 1 } },
            s::Audio { 2, a::Start { 0, one, 100, 5, 100, 1 } }, s::Audio { 2, a::Start { 1, one, 100, 5, 100, 1 } } });
    return 0;
}
