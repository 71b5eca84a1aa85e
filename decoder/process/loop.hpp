// The channel decoder's main-thread state beside the engine, and what it
// does with each core message: feed the engine, announce pages, and send the
// wanted pages' links, sub-page lists and frames when they change.
#pragma once

#include "decoder/engine.hpp"
#include "decoder/flash.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace decoder::process {

using protocol::error::ProtocolError;

// The eight characters of the header clock.
using ClockText = std::array<std::uint8_t, 8>;

struct Loop {
    engine::Engine engine;
    protocol::io::ByteSink& out;

    // The pages the core wants images of, in its order.
    std::vector<std::uint16_t> wanted {};
    // The last rendering sent for each page.
    std::map<std::uint16_t, engine::render::Rendered> sent {};
    flash::Flashing flashing {};
    // Lent to each rendering; refilled with the raster a rendering replaced.
    std::vector<std::uint8_t> scratch {};
    // The clock text of the previous turn, when it was not all spaces.
    std::optional<ClockText> clock_seen {};
    bool store_full_sent = false;
};

// What a message asks of the run.
enum class Next : std::uint8_t { Continue, Quit };

// Writes the sound commands and input records the engine queued.
[[nodiscard]] std::expected<void, ProtocolError> send_outputs(engine::Engine& engine, protocol::io::ByteSink& out);

// Renders each page at `now_us` and sends what changed since it was last sent.
[[nodiscard]] std::expected<void, ProtocolError> send_pages(Loop& loop, std::span<const std::uint16_t> pages,
                                                            std::uint64_t now_us);

// Applies one core message at `now_us`.
[[nodiscard]] std::expected<Next, ProtocolError> handle(Loop& loop, protocol::decoder::ToDecoder message,
                                                        std::uint64_t now_us);

// A wait that ended at its deadline: flashing pages whose phase moved.
[[nodiscard]] std::expected<void, ProtocolError> on_timeout(Loop& loop, std::uint64_t now_us);

// The earliest moment the loop must wake without a message, if any.
[[nodiscard]] std::optional<std::uint64_t> deadline_us(const Loop& loop, std::uint64_t now_us);

// The links message of a rendering.
[[nodiscard]] protocol::decoder::from::Links links_message(std::uint16_t page,
                                                           const engine::render::Rendered& rendered, bool with_image);

} // namespace decoder::process
