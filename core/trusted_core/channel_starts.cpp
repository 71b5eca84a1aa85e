#include "core/trusted_core/channel_starts.hpp"

#include "brimtal_base/try.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/settings.hpp"
#include "core/trusted_core/update_status.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include <array>
#include <fmt/format.h>
#include <utility>

namespace brimtal::trusted_core {

std::expected<std::optional<DecoderHelper>, std::string> start_channel_decoder(
    Core& core, std::uint32_t channel)
{
    const std::uint64_t id = next_helper_id(core.channels);
    if (!core.broker) return std::unexpected(std::string(NO_BROKER));
    // Sizes only grow by doubling from 256 up to 4096, so they fit.
    const auto pages = static_cast<std::uint32_t>(store_pages(core.channels, channel));
    auto started = start_decoder(*core.broker, channel, id, pages, core.events);
    if (!started) {
        channel_start_failed(core.channels, core, channel, started.error());
        return std::nullopt;
    }
    // A new decoder knows nothing yet: it gets the whole stream kept so far,
    // which stays kept for the decoder after it.
    if (const sleep::KeptStream* kept = core.sleep.stream(channel); kept && !kept->overflowed)
        for (const protocol::decoder::ToDecoder& message : kept->messages)
            (void)protocol::decoder::write_to_decoder(*started->outbox, message);
    return std::optional<DecoderHelper>(std::move(*started));
}

Done open_decoder(Core& core, std::uint32_t channel)
{
    std::optional<DecoderHelper> decoder = TRY(start_channel_decoder(core, channel));
    if (!decoder) return {};
    core.console.log(channel, ConsoleLevel::Information, core.elapsed_ms(),
        fmt::format("decoder: confined: {}", decoder->child.helper.report.display()));
    core.channels.add_decoder(channel, std::move(*decoder));
    return {};
}

Done open_fetcher(Core& core, std::uint32_t channel, std::string_view address)
{
    const std::uint64_t id = next_helper_id(core.channels);
    const std::vector<std::string> allowed = allowed_texts(core.settings.allow_local);
    std::optional<std::string> proxy;
    if (core.settings.proxy) proxy = core.settings.proxy->url();
    const FetcherArguments arguments = fetcher_arguments(core.allowed_local, allowed, std::move(proxy));
    if (!core.broker) return std::unexpected(std::string(NO_BROKER));
    auto started = start_fetcher(*core.broker, address, arguments, channel, id, core.events);
    if (!started) {
        // Not a fault to try again: the program is missing here, or the
        // launcher refuses it. The channel can have no stream, so its
        // decoder goes too, and its tab says why.
        give_up_fetcher(core.channels, channel);
        close_channel(core, channel);
        return give_up(
            core.channels, core, channel, started.error(), NO_FETCHER_NOTICE, Refusal::ChannelNotStarted);
    }
    core.console.log(channel, ConsoleLevel::Information, core.elapsed_ms(),
        fmt::format("fetcher: confined: {}", started->child.helper.report.display()));
    core.channels.add_fetcher(channel, std::move(*started));
    return {};
}

void silence_channel(Core& core, std::uint32_t channel)
{
    if (auto command = core.hearing.channel_gone(channel)) {
        std::array<SoundOutput, 1> outputs { SoundOutput { std::move(*command) } };
        core.deliver_sound(outputs);
    }
}

void record_start_fault(UpdateStatus& update, std::string_view text)
{
    record_fault(update, text);
}

} // namespace brimtal::trusted_core
