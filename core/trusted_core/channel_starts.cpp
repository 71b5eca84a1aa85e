#include "core/trusted_core/channel_starts.hpp"

#include "brimtal_base/try.hpp"
#include "brimtal_web/ip.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include <array>
#include <fmt/format.h>
#include <utility>

namespace brimtal::trusted_core {

namespace {

// The settings' allowed local addresses as the fetcher takes them.
std::string address_text(const settings::IpAddress& address)
{
    if (const auto* v4 = std::get_if<settings::Ipv4Address>(&address))
        return fmt::format("{}.{}.{}.{}", v4->octets[0], v4->octets[1], v4->octets[2], v4->octets[3]);
    std::array<char, 64> buffer {};
    brimtal_web::bytes::Writer out(buffer);
    (void)brimtal_web::ip::write_ipv6(out, std::get<settings::Ipv6Address>(address).groups);
    return std::string(out.text());
}

std::uint64_t store_size(const Core& core, std::uint32_t channel)
{
    const auto found = core.store_sizes.find(channel);
    return found == core.store_sizes.end() ? DEFAULT_STORE_PAGES : found->second;
}

} // namespace

std::expected<std::optional<DecoderHelper>, std::string> start_channel_decoder(
    Core& core, std::uint32_t channel)
{
    const std::uint64_t id = ++core.helper_counter;
    if (!core.broker) return std::unexpected(std::string(NO_BROKER));
    // Sizes only grow by doubling from 256 up to 4096, so they fit.
    const auto pages = static_cast<std::uint32_t>(store_size(core, channel));
    auto started = start_decoder(*core.broker, channel, id, pages, core.events);
    if (!started) {
        channel_start_failed(core, channel, started.error());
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
    core.decoders.insert_or_assign(channel, std::move(*decoder));
    return {};
}

Done open_fetcher(Core& core, std::uint32_t channel, std::string_view address)
{
    const std::uint64_t id = ++core.helper_counter;
    std::vector<std::string> allowed;
    allowed.reserve(core.settings.allow_local.size());
    for (const settings::IpAddress& local : core.settings.allow_local)
        allowed.push_back(address_text(local));
    std::optional<std::string> proxy;
    if (core.settings.proxy) proxy = core.settings.proxy->url();
    const FetcherArguments arguments = fetcher_arguments(core.allowed_local, allowed, std::move(proxy));
    if (!core.broker) return std::unexpected(std::string(NO_BROKER));
    auto started = start_fetcher(*core.broker, address, arguments, channel, id, core.events);
    if (!started) {
        core.report(channel, ConsoleLevel::Error, started.error());
        return {};
    }
    core.console.log(channel, ConsoleLevel::Information, core.elapsed_ms(),
        fmt::format("fetcher: confined: {}", started->child.helper.report.display()));
    core.fetchers.insert_or_assign(channel, std::move(*started));
    return {};
}

void silence_channel(Core& core, std::uint32_t channel)
{
    if (auto command = core.hearing.channel_gone(channel)) {
        std::array<SoundOutput, 1> outputs { SoundOutput { std::move(*command) } };
        core.deliver_sound(outputs);
    }
}

// The update status comes with the updater's own work; until then a start fault is not recorded.
void record_start_fault(Core&, std::string_view) { }

} // namespace brimtal::trusted_core
