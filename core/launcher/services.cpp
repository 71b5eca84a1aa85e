#include "core/launcher/services.hpp"

#include "brimtal_web/proxy.hpp"
#include "confine/environment.hpp"
#include "core/launcher/launched.hpp"
#include "core/launcher/source.hpp"
#include "core/private_file.hpp"
#include "update/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>

namespace brimtal::launcher {

std::expected<void, std::string> OpenWeb::operator()(std::string_view address)
{
    const Clock::time_point at = now();
    if (last && std::chrono::duration_cast<std::chrono::seconds>(at - *last) < WEB_OPENING_INTERVAL)
        return std::unexpected(std::string("web pages are opened at most once every two seconds"));
    last = at; // noted before trying: a failing opener is not retried at once either
    auto opened = open(address);
    if (!opened) return std::unexpected(opened.error().display());
    return {};
}

std::expected<void, std::string> healthy()
{
    if (!launched_layout()) return std::unexpected(std::string("no launcher started this browser"));
    if (std::fputs("healthy\n", stdout) < 0 || std::fflush(stdout) != 0)
        return std::unexpected(fmt::format("cannot tell the launcher: {}", ::strerrordesc_np(errno)));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> update_state()
{
    const auto layout = launched_layout();
    if (!layout) return std::unexpected(std::string("no launcher started this browser"));
    const auto path = layout->state();
    auto bytes = update::files::read_bounded(path, MAX_STATE_BYTES);
    if (!bytes) return std::unexpected(fmt::format("the launcher's state: {}", bytes.error().display(path)));
    return std::move(*bytes);
}

std::expected<confine::broker::server::Staging, std::string> staging(std::span<const std::string> arguments)
{
    const auto layout = launched_layout();
    if (!layout)
        return std::unexpected(
            std::string("no launcher installed this browser, so it does not update itself"));
    const auto folder = layout->staging();
    // Private like the settings folder: what lies here runs at the next start.
    if (auto made = private_file::make_folder(folder); !made)
        return std::unexpected(made.error().display(folder));
    if (arguments.empty()) return confine::broker::server::Staging { folder.native(), UPDATE_PORT };
    if (arguments.size() == 2 && arguments[0] == "--proxy") {
        const auto proxy = brimtal_web::proxy::parse_proxy(arguments[1]);
        if (!proxy) return std::unexpected(std::string("the proxy is not one"));
        return confine::broker::server::Staging { folder.native(), proxy->port };
    }
    return std::unexpected(std::string("the updater takes a proxy and nothing else"));
}

confine::broker::server::Services services()
{
    confine::broker::server::Services out;
    out.read_source = [](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
        auto bytes = read_source(path);
        if (!bytes) return std::unexpected(std::string(NotAChannel::display()));
        return std::move(*bytes);
    };
    out.open_web = OpenWeb {};
    out.environment = [](confine::role::Role role) { return confine::environment::environment(role); };
    out.cookie_key = cookie_key;
    out.healthy = healthy;
    out.update_state = update_state;
    out.staging = staging;
    return out;
}

} // namespace brimtal::launcher
