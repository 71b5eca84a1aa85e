#include "decoder/process/run.hpp"

#include "brimtal_base/try.hpp"
#include "decoder/process/channel.hpp"
#include "decoder/process/loop.hpp"
#include "decoder/sound_path.hpp"

#include <chrono>
#include <limits>
#include <memory>
#include <unistd.h>

namespace decoder::process {

namespace {

using std::chrono::steady_clock;

// Microseconds since the engine was built, saturating.
std::uint64_t now_us(const engine::Engine& engine)
{
    const auto elapsed = steady_clock::now() - engine.start_instant;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

// A deadline this far off is waited for as no deadline at all.
constexpr std::uint64_t FAR_DEADLINE_US = std::uint64_t { 1 } << 60;

std::optional<steady_clock::time_point> wake_at(const engine::Engine& engine, std::optional<std::uint64_t> deadline)
{
    if (!deadline || *deadline >= FAR_DEADLINE_US) return std::nullopt;
    return engine.start_instant + std::chrono::microseconds(*deadline);
}

std::expected<void, ProtocolError> flush(protocol::io::ByteSink& out)
{
    const auto flushed = out.flush();
    if (!flushed) return std::unexpected(ProtocolError::io_failed(flushed.error()));
    return {};
}

} // namespace

std::expected<void, ProtocolError> run(std::size_t store_pages)
{
    return run_on(store_pages, STDIN_FILENO, STDOUT_FILENO);
}

std::expected<void, ProtocolError> run_on(std::size_t store_pages, int input_fd, int output_fd)
{
    protocol::io::FdSink out(output_fd);
    TRY(protocol::decoder::write_to_core(out, protocol::decoder::from::Started {}));
    TRY(flush(out));

    Loop loop { .engine = engine::Engine::with_store(store_pages), .out = out };
    // The reader stops sending once the loop, and with it the receiver, has gone.
    auto [messages, receiver] = brimtal_base::event_queue::make<CoreMessage>();
    start_reader(input_fd, std::move(messages));

    for (;;) {
        TRY(flush(out));
        const std::uint64_t before = now_us(loop.engine);
        const auto deadline = wake_at(loop.engine, deadline_us(loop, before));
        auto received = receiver.receive(deadline);
        const std::uint64_t now = now_us(loop.engine);
        // Every turn, after a message as well as after a timeout.
        sound_path::tick(loop.engine.sound, now / 1000);

        if (!received) {
            switch (received.error()) {
            case brimtal_base::event_queue::ReceiveError::Disconnected: return {};
            case brimtal_base::event_queue::ReceiveError::TimedOut: break;
            }
            TRY(on_timeout(loop, now));
            continue;
        }
        auto& message = *received;
        if (std::holds_alternative<EndOfInput>(message)) return {};
        if (auto* error = std::get_if<ProtocolError>(&message)) return std::unexpected(*error);
        const Next next = TRY(handle(loop, std::move(std::get<protocol::decoder::ToDecoder>(message)), now));
        if (next == Next::Quit) return {};
        // Messages that write no outputs would otherwise hold back what this
        // turn's tick queued (a timed-out live sound's stop) until a later turn.
        if (!loop.engine.sound.outbox.empty()) TRY(send_outputs(loop.engine, loop.out));
    }
}

} // namespace decoder::process
