/*
 * Gathers bytes from a pipe into lines and writes each one, cleaned, to another descriptor. start
 * makes the data pipe and a wake pipe and gives run to the owner's thread; run polls both and
 * feeds what it reads to take, which passes on ended or full lines, and flush sends the remainder
 * after the loop. The Lines buffer is local to run, so it needs no lock. The loop ends at end of
 * file, on a poll or read error, or DRAIN_LIMIT after the wake byte.
 */
#include "core/launcher/error_relay.hpp"

#include "protocol/text.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <poll.h>

namespace brimtal::launcher::error_relay {

namespace {

using brimtal_base::descriptor::Descriptor;
using Clock = std::chrono::steady_clock;

void pass_on(std::string_view line, int to)
{
    std::string cleaned = protocol::text::clean(line, MAX_LINE_BYTES);
    // The result of the write is dropped: a line that cannot be written is lost, and relaying goes
    // on.
    cleaned.push_back('\n');
    (void)brimtal_base::descriptor::write_all(
        to, std::span(reinterpret_cast<const std::uint8_t*>(cleaned.data()), cleaned.size()));
}

// Where a full line is cut: before a character whose last bytes have not
// come yet, else at its end.
std::size_t boundary(const Lines& lines)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(lines.held[i]); };
    std::size_t continuation = 0;
    while (
        continuation < 3 && continuation < lines.size && (byte(lines.size - 1 - continuation) & 0xC0) == 0x80)
        ++continuation;
    // Nothing but continuation bytes: there is no lead byte to look at, and the subtraction below
    // would wrap.
    if (continuation == lines.size) return lines.size;
    const std::size_t lead = lines.size - 1 - continuation;
    const unsigned char b = byte(lead);
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // With 16384 bytes held that end in E2 82, continuation is 1, lead is 16382 and length is 3; 3
    // > 2, so the cut is 16382 and two bytes wait. At most three bytes are held back, so a full
    // buffer always gains room.
    return length > continuation + 1 ? lead : lines.size;
}

void run(int from, int wake, int to)
{
    Lines lines;
    std::array<char, 4096> buffer;
    std::optional<Clock::time_point> until;
    pollfd watched[2] = { { from, POLLIN, 0 }, { wake, POLLIN, 0 } };
    while (true) {
        int timeout = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
            if (left.count() <= 0) break;
            timeout = static_cast<int>(left.count());
        }
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (watched[1].revents != 0) {
            until = Clock::now() + DRAIN_LIMIT;
            // The wake byte is never read, so its pipe would stay ready and push the deadline back
            // at each turn; poll skips a negative descriptor.
            watched[1].fd = -1;
        }
        // Any event counts, not just POLLIN: a hang-up has to reach the read, whose 0 ends the
        // loop.
        if (watched[0].revents == 0) continue;
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        take(lines, std::span<const char>(buffer.data(), static_cast<std::size_t>(got)), to);
    }
    flush(lines, to);
}

} // namespace

void take(Lines& lines, std::span<const char> bytes, int to)
{
    while (!bytes.empty()) {
        const auto room = lines.held.size() - lines.size;
        const auto part = bytes.first(std::min(room, bytes.size()));
        const auto* feed = static_cast<const char*>(std::memchr(part.data(), '\n', part.size()));
        if (feed != nullptr) {
            const auto before = static_cast<std::size_t>(feed - part.data());
            std::memcpy(lines.held.data() + lines.size, part.data(), before);
            pass_on(std::string_view(lines.held.data(), lines.size + before), to);
            lines.size = 0;
            bytes = bytes.subspan(before + 1);
            continue;
        }
        std::memcpy(lines.held.data() + lines.size, part.data(), part.size());
        lines.size += part.size();
        bytes = bytes.subspan(part.size());
        if (lines.size < lines.held.size()) continue;
        // A full line without its end goes as it is; a character cut short
        // waits for the rest with the next line.
        const std::size_t cut = boundary(lines);
        pass_on(std::string_view(lines.held.data(), cut), to);
        std::memmove(lines.held.data(), lines.held.data() + cut, lines.size - cut);
        lines.size -= cut;
    }
}

void flush(Lines& lines, int to)
{
    if (lines.size == 0) return;
    pass_on(std::string_view(lines.held.data(), lines.size), to);
    lines.size = 0;
}

std::expected<Relay, std::string> start(int to, threads::Owner& owner)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::unexpected(fmt::format("cannot make a pipe for the errors: {}", std::strerror(errno)));
    // Shared with the thread's closure, which keeps the read end open after start has returned.
    auto read_end = std::make_shared<Descriptor>(pipe[0]);
    Relay relay;
    relay.write_end = Descriptor(pipe[1]);
    // The wake pipe: a byte from the owner asks the thread to finish.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::unexpected(fmt::format("cannot make a pipe for the errors: {}", std::strerror(errno)));
    auto wake_read = std::make_shared<Descriptor>(wake[0]);
    auto wake_write = std::make_shared<Descriptor>(wake[1]);
    auto started = owner.start([read_end, wake_read, to] { run(read_end->get(), wake_read->get(), to); },
        [wake_write] {
            const char done = 1;
            (void)!::write(wake_write->get(), &done, 1);
        });
    if (!started) return std::unexpected(fmt::format("cannot pass the errors on: {}", started.error()));
    return relay;
}

void finish(Relay& relay)
{
    // The launcher's copy counts as a writer too: while it is open, the thread's read cannot come
    // to end of file.
    relay.write_end.reset();
}

} // namespace brimtal::launcher::error_relay
