/*
 * Feeds the mixed sound to a player over a pipe. Output::open waits for the player's one-byte
 * verdict and only then builds the bank and its wake-up channel; send_frames then renders and
 * writes frame after frame until a write fails, and returns the reason as text.
 */
#include "sound/audio/device.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sound::audio::device {

namespace {

std::uint16_t magnitude(std::int16_t s)
{
    // Widened before negating, so -32,768 gives 32,768, which fits the unsigned result but not an
    // int16_t.
    return static_cast<std::uint16_t>(s < 0 ? -static_cast<std::int32_t>(s) : s);
}

std::string system_text(int error)
{
    return std::strerror(error);
}

} // namespace

void raise_peak(std::atomic<std::uint16_t>& peak, std::uint16_t value)
{
    std::uint16_t seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once this value is stored or another thread
    // has stored one at least as high.
    while (seen < value && !peak.compare_exchange_weak(seen, value)) { }
}

void render_frame(Mixers& mixers, Frame& frame, std::atomic<std::uint16_t>& peak)
{
    mixers.render(frame.samples, frame.scratch);
    std::uint16_t highest = 0;
    for (const std::int16_t s : frame.samples)
        highest = std::max(highest, magnitude(s));
    raise_peak(peak, highest);
}

std::expected<Output, std::string> Output::open(int frames_fd, int verdict_fd)
{
    char answer = 0;
    ssize_t got = 0;
    do
        got = ::read(verdict_fd, &answer, 1);
    while (got < 0 && errno == EINTR);
    // Saved at once because close may overwrite errno.
    const int read_error = errno;
    if (got < 0 && read_error == EBADF) return std::unexpected("no player was given to this program");
    // A refused verdict_fd is closed here, but frames_fd is left open for the caller. A count of 0
    // means the pipe ended without an answer.
    if (got <= 0 || answer != frames::OUTPUT_USABLE) ::close(verdict_fd);
    if (got < 0) return std::unexpected("the player's answer: " + system_text(read_error));
    if (got == 0 || answer != frames::OUTPUT_USABLE)
        return std::unexpected("the player cannot use the audio output");

    auto [notify, wake_ups] = wake::make_channel();
    Output output;
    output.bank = make_bank(frames::RATE_HZ, std::move(notify));
    output.peak = std::make_shared<std::atomic<std::uint16_t>>(0);
    output.wake_ups.emplace(std::move(wake_ups));
    output.frames_fd = frames_fd;
    output.verdict_fd = verdict_fd;
    return output;
}

std::string send_frames(
    std::shared_ptr<Bank> bank, std::shared_ptr<std::atomic<std::uint16_t>> peak, int frames_fd)
{
    const auto frame = std::make_unique<Frame>();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame->samples.data());
    for (;;) {
        {
            std::unique_lock lock(bank->mutex);
            // Waiting releases the mutex, so commands can get in and make a source active.
            bank->sounding.wait(lock, [&] { return bank->mixers.any_active; });
            render_frame(bank->mixers, *frame, *peak);
        }
        // The frame with a voice's last samples goes too.
        for (std::size_t done = 0; done < frames::FRAME_BYTES;) {
            const ssize_t n = ::write(frames_fd, bytes + done, frames::FRAME_BYTES - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EPIPE) return "the player stopped taking sound";
            // A write of 0 bytes sets no errno, so EIO stands in for it.
            if (n <= 0) return "the player's pipe: " + system_text(n < 0 ? errno : EIO);
            done += static_cast<std::size_t>(n);
        }
    }
}

} // namespace sound::audio::device
