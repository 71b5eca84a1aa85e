// The sound helper's mixers fed the core's commands. The first byte picks
// the output device's rate (one of the sound rates, or 1 Hz); the rest is
// what the core writes on the sound channel, read as the helper reads it.
// After each message the bank renders a piece of output as the audio
// callback does. Promises checked: the output is silence while no source is
// active, and once sound is off or at volume 0 for longer than the master
// gain's ramp; no source holds more samples than the helper keeps, and all
// of them together no more than the helper's whole limit.
#include "fuzz/support/check.hpp"
#include "protocol/io.hpp"
#include "protocol/sound.hpp"
#include "sound/audio.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>

namespace {

namespace audio = sound::audio;

// Messages an input may hold before the rest is left unread.
constexpr std::size_t MAX_MESSAGES = 128;
// Output samples rendered after each message: past the shortest fade at
// every device rate.
constexpr std::size_t PIECE_SAMPLES = 256;
constexpr std::array<std::uint32_t, 9> DEVICE_RATES_HZ { 1, 8000, 11025, 16000, 22050, 24000, 32000, 44100,
    48000 };

std::array<std::int16_t, PIECE_SAMPLES> g_out {};
std::array<std::int16_t, PIECE_SAMPLES> g_scratch {};
// Pieces that held sound, printed at the end of a run when
// BRIMTAL_FUZZ_VERBOSE is set (to see that the seeds make sound).
std::uint64_t g_heard = 0;

void report_at_exit()
{
    static const bool asked = [] {
        if (std::getenv("BRIMTAL_FUZZ_VERBOSE"))
            std::atexit([] { std::fprintf(stderr, "mixer: %llu pieces held sound\n",
                                 static_cast<unsigned long long>(g_heard)); });
        return true;
    }();
    (void)asked;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    report_at_exit();
    if (size == 0) return 0;
    const std::uint32_t rate_hz = DEVICE_RATES_HZ[data[0] % DEVICE_RATES_HZ.size()];
    auto [notify, wake_ups] = sound::wake::make_channel();
    const auto bank = audio::make_bank(rate_hz, std::move(notify));
    // Output samples since sound last went quiet (off or volume 0), if it is.
    std::optional<std::uint64_t> quiet_for;
    // The master gain reaches its target in this many output samples.
    const std::uint64_t ramp_samples = std::uint64_t { rate_hz } * 5 / 1000 + 1;

    protocol::io::MemorySource source(std::span(data + 1, size - 1), SIZE_MAX);
    for (std::size_t i = 0; i < MAX_MESSAGES; ++i) {
        auto message = protocol::sound::read_to_sound(source);
        if (!message || !*message || std::holds_alternative<protocol::sound::Quit>(**message)) break;
        if (auto* command = std::get_if<protocol::sound::Audio>(&**message)) {
            (void)audio::apply(*bank, command->source, std::move(command->command));
        } else {
            const auto& settings = std::get<protocol::sound::Sound>(**message);
            audio::set_sound(*bank, settings.enabled, settings.volume);
            const bool quiet = !settings.enabled || settings.volume == 0;
            if (!quiet) quiet_for.reset();
            else if (!quiet_for) quiet_for = 0;
        }

        const bool none_active = audio::active_sources(*bank).empty();
        std::uint64_t total = 0;
        {
            std::lock_guard lock(bank->mutex);
            bank->mixers.render(g_out, g_scratch);
            for (const auto& [id, kept] : bank->mixers.mixers) {
                const std::uint64_t held = kept.mixer.held_samples();
                FUZZ_CHECK(held <= audio::MAX_SOURCE_SAMPLES, "a source holds more samples than kept");
                total += held;
            }
        }
        FUZZ_CHECK(total <= audio::MAX_TOTAL_SAMPLES, "the sources hold more samples than kept");
        const bool silent = std::ranges::all_of(g_out, [](std::int16_t s) { return s == 0; });
        g_heard += silent ? 0 : 1;
        FUZZ_CHECK(!none_active || silent, "sound is heard while no source is active");
        if (quiet_for) {
            FUZZ_CHECK(*quiet_for < ramp_samples || silent, "sound is heard while sound is off");
            *quiet_for += PIECE_SAMPLES;
        }
    }
    return 0;
}
