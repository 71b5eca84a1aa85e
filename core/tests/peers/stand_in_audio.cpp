// A stand-in for the audio library the launcher's player loads, for the
// player's tests: a library of the same name, found first through
// LD_LIBRARY_PATH, with the calls the player takes. What its outputs do is
// chosen by STAND_IN_AUDIO when each is opened:
//   "plays"            every output plays: its callback is called every
//                      buffer's length while it is not paused;
//   "stops-every-other" of the outputs opened for one callback's data, the
//                      first, third, ... report at their first look that
//                      they stopped (their sound server went away) and
//                      never call back; the others play;
//   "held"             an open never returns, as with a sound server that
//                      accepts and never answers, until the test lets go
//                      (then it fails).
// The test reads through calls of its own what the outputs heard: how many
// samples of each value (1 to 255) they were given, how many outputs are
// open now, and each output opened: for which callback's data, when, and
// whether it stopped at once.
#include <SDL2/SDL.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Device {
    SDL_AudioSpec spec {};
    bool stopped = false; // its sound server went away at once
    std::atomic<bool> paused { true };
    std::atomic<bool> closing { false };
    std::thread thread;
};

// One output opened, as the test reads it.
struct Opened {
    void* userdata = nullptr;
    std::int64_t at_ns = 0; // on the steady clock
    bool stopped = false;
};

struct Library {
    std::mutex mutex;
    std::condition_variable let_go;
    bool released = false;
    SDL_AudioDeviceID last_id = 0;
    std::map<SDL_AudioDeviceID, std::unique_ptr<Device>> open;
    std::map<void*, int> opened_for; // outputs opened for each callback's data
    std::vector<Opened> opened;      // every output opened, in order
    std::array<std::atomic<long>, 256> heard {};
};

Library& library()
{
    static Library* const one = new Library; // outlives every output thread
    return *one;
}

std::string_view mode()
{
    const char* chosen = std::getenv("STAND_IN_AUDIO");
    return chosen != nullptr ? chosen : "plays";
}

// Calls the device's callback every buffer's length while it plays, and
// counts what it was given.
void play(Device& device)
{
    const auto bytes = static_cast<int>(device.spec.samples) * 2;
    std::vector<Uint8> buffer(static_cast<std::size_t>(bytes));
    const auto period
        = std::chrono::microseconds(std::int64_t { 1'000'000 } * device.spec.samples / device.spec.freq);
    auto at = std::chrono::steady_clock::now();
    while (!device.closing.load()) {
        at += period;
        std::this_thread::sleep_until(at);
        if (device.paused.load()) continue;
        device.spec.callback(device.spec.userdata, buffer.data(), bytes);
        for (int i = 0; i + 1 < bytes; i += 2) {
            Sint16 sample = 0;
            std::memcpy(&sample, buffer.data() + i, sizeof sample);
            if (sample > 0 && sample < 256) ++library().heard[static_cast<std::size_t>(sample)];
        }
    }
}

} // namespace

extern "C" {

SDL_bool SDL_SetHint(const char*, const char*)
{
    return SDL_TRUE;
}

int SDL_InitSubSystem(Uint32)
{
    return 0;
}

void SDL_QuitSubSystem(Uint32) { }

const char* SDL_GetError(void)
{
    return "the stand-in was let go";
}

SDL_AudioDeviceID SDL_OpenAudioDevice(
    const char*, int, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int)
{
    Library& lib = library();
    std::unique_lock held(lib.mutex);
    if (mode() == "held") {
        lib.let_go.wait(held, [&] { return lib.released; });
        return 0;
    }
    auto device = std::make_unique<Device>();
    device->spec = *desired;
    if (obtained != nullptr) *obtained = *desired;
    const int nth = ++lib.opened_for[desired->userdata];
    device->stopped = mode() == "stops-every-other" && nth % 2 == 1;
    if (!device->stopped) device->thread = std::thread(play, std::ref(*device));
    lib.opened.push_back(Opened { desired->userdata,
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count(),
        device->stopped });
    const SDL_AudioDeviceID id = ++lib.last_id;
    lib.open.emplace(id, std::move(device));
    return id;
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID id, int pause_on)
{
    Library& lib = library();
    const std::lock_guard held(lib.mutex);
    if (const auto found = lib.open.find(id); found != lib.open.end()) found->second->paused = pause_on != 0;
}

SDL_AudioStatus SDL_GetAudioDeviceStatus(SDL_AudioDeviceID id)
{
    Library& lib = library();
    const std::lock_guard held(lib.mutex);
    const auto found = lib.open.find(id);
    if (found == lib.open.end() || found->second->stopped) return SDL_AUDIO_STOPPED;
    return found->second->paused ? SDL_AUDIO_PAUSED : SDL_AUDIO_PLAYING;
}

// Waits for the callback to end, as the library does.
void SDL_CloseAudioDevice(SDL_AudioDeviceID id)
{
    Library& lib = library();
    std::unique_ptr<Device> device;
    {
        const std::lock_guard held(lib.mutex);
        const auto found = lib.open.find(id);
        if (found == lib.open.end()) return;
        device = std::move(found->second);
        lib.open.erase(found);
    }
    device->closing = true;
    if (device->thread.joinable()) device->thread.join();
}

// The test's own calls.

// Samples of `value` (1 to 255) the outputs were given.
long stand_in_audio_heard(int value)
{
    if (value <= 0 || value >= 256) return 0;
    return library().heard[static_cast<std::size_t>(value)].load();
}

// Outputs open now.
int stand_in_audio_open_now(void)
{
    Library& lib = library();
    const std::lock_guard held(lib.mutex);
    return static_cast<int>(lib.open.size());
}

// How many outputs were opened so far.
int stand_in_audio_opens(void)
{
    Library& lib = library();
    const std::lock_guard held(lib.mutex);
    return static_cast<int>(lib.opened.size());
}

// The output opened `nth` (from 0): for which callback's data, when (the
// steady clock's nanoseconds), and whether it stopped at once; 0 when no
// such output was opened, 1 otherwise.
int stand_in_audio_opened(int nth, void** userdata, long long* at_ns, int* stopped)
{
    Library& lib = library();
    const std::lock_guard held(lib.mutex);
    if (nth < 0 || static_cast<std::size_t>(nth) >= lib.opened.size()) return 0;
    const Opened& one = lib.opened[static_cast<std::size_t>(nth)];
    *userdata = one.userdata;
    *at_ns = one.at_ns;
    *stopped = one.stopped ? 1 : 0;
    return 1;
}

// Held opens return (failing), and later ones fail at once.
void stand_in_audio_let_go(void)
{
    Library& lib = library();
    const std::lock_guard held(lib.mutex);
    lib.released = true;
    lib.let_go.notify_all();
}

} // extern "C"
