// The audio output on SDL2.
#include "sound/audio/device.hpp"

#include <SDL2/SDL.h>
#include <cstdio>
#include <string_view>
#include <utility>

namespace sound::audio::device {

namespace {

constexpr int FALLBACK_RATE_HZ = 48'000;
constexpr int FALLBACK_CHANNELS = 2;

void data_callback(void* user, Uint8* stream, int length_bytes)
{
    fill(*static_cast<Feed*>(user), std::span(stream, static_cast<std::size_t>(std::max(0, length_bytes))));
}

// SDL reports a lost device only as an event; a watch sees it when it is
// posted, with no event loop needed.
int device_events(void* user, SDL_Event* event)
{
    const auto device = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(user));
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0
        && event->adevice.which == device) {
        std::fputs("brimtal-sound: audio output: device removed\n", stderr);
    }
    return 1;
}

std::optional<SampleType> sample_type(SDL_AudioFormat format)
{
    switch (format) {
    case AUDIO_S16SYS:
        return SampleType::I16;
    case AUDIO_U16SYS:
        return SampleType::U16;
    case AUDIO_F32SYS:
        return SampleType::F32;
    default:
        return std::nullopt;
    }
}

SDL_AudioFormat format_of(SampleType type)
{
    switch (type) {
    case SampleType::I16:
        return AUDIO_S16SYS;
    case SampleType::U16:
        return AUDIO_U16SYS;
    case SampleType::F32:
        return AUDIO_F32SYS;
    }
    std::unreachable();
}

std::string sdl_error()
{
    return SDL_GetError();
}

} // namespace

Speaker::Speaker(Speaker&& other) noexcept
    : wake_ups(std::move(other.wake_ups))
    , bank(std::move(other.bank))
    , peak(std::move(other.peak))
    , m_device(std::exchange(other.m_device, 0))
    , m_feed(std::move(other.m_feed))
    , m_playing(other.m_playing)
{
}

Speaker::~Speaker()
{
    if (m_device == 0) return;
    SDL_DelEventWatch(device_events, reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_device)));
    SDL_CloseAudioDevice(m_device); // waits for the callback to end
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
}

std::expected<Speaker, std::string> Speaker::open()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0)
        return std::unexpected("no audio output device");

    auto feed = std::make_unique<Feed>();
    SDL_AudioSpec desired {};
    desired.samples = 0; // SDL's default buffer size
    desired.callback = data_callback;
    desired.userdata = feed.get();
    SDL_AudioSpec obtained {};
    SDL_AudioDeviceID device = 0;

    char* name = nullptr;
    SDL_AudioSpec defaults {};
    if (SDL_GetDefaultAudioInfo(&name, &defaults, 0) == 0) {
        SDL_free(name);
        // A format outside the three the callback writes is opened as float
        // and converted by SDL.
        feed->type = sample_type(defaults.format).value_or(SampleType::F32);
        desired.freq = defaults.freq;
        desired.channels = defaults.channels;
        desired.format = format_of(feed->type);
        device = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    } else {
        // The driver knows no default: the device's answer to a common
        // request gives the configuration.
        desired.freq = FALLBACK_RATE_HZ;
        desired.channels = FALLBACK_CHANNELS;
        desired.format = AUDIO_S16SYS;
        device = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained,
            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        feed->type = SampleType::I16;
    }
    if (device == 0) {
        std::string message = "cannot open the audio output: " + sdl_error();
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        return std::unexpected(std::move(message));
    }

    auto [notify, wake_ups] = wake::make_channel();
    Speaker speaker;
    speaker.m_device = device;
    speaker.bank = make_bank(static_cast<std::uint32_t>(std::max(1, obtained.freq)), std::move(notify));
    speaker.peak = std::make_shared<std::atomic<std::uint16_t>>(0);
    speaker.wake_ups.emplace(std::move(wake_ups));
    // The callback starts only when the stream is first played, so the feed
    // is complete before SDL reads it.
    feed->bank = speaker.bank;
    feed->peak = speaker.peak;
    feed->channels = std::max<std::uint16_t>(1, obtained.channels);
    speaker.m_feed = std::move(feed);
    SDL_PauseAudioDevice(device, 1);
    SDL_AddEventWatch(device_events, reinterpret_cast<void*>(static_cast<std::uintptr_t>(device)));
    return speaker;
}

void Speaker::set_playing(bool playing)
{
    if (playing == m_playing) return;
    // SDL's pause and play cannot fail.
    SDL_PauseAudioDevice(m_device, playing ? 0 : 1);
    m_playing = playing;
}

} // namespace sound::audio::device
