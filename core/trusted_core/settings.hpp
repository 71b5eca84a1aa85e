// The rules of one change on the settings page: each change is checked,
// applied to the user's settings and answered with a refusal, or with an
// optional notice saying what it means for the channels already open.
#pragma once

#include "core/settings/settings.hpp"
#include "protocol/interface/to_core.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brimtal::trusted_core::settings {

// Code of the trusted core names the user's settings `settings::Settings`
// and so on; inside this namespace those names still reach them.
using namespace brimtal::settings;

// The change was not made: the text says why.
struct Refused {
    std::string text;
    friend bool operator==(const Refused&, const Refused&) = default;
};
// The change was made; the notice, if any, is for the user.
struct Accepted {
    std::optional<std::string> notice;
    friend bool operator==(const Accepted&, const Accepted&) = default;
};
using Outcome = std::variant<Refused, Accepted>;

// Checks and applies one change. `channel_text` is the active tab's
// channel without its page, when a tab with a current entry is active.
[[nodiscard]] Outcome apply(brimtal::settings::Settings& settings,
    const protocol::interface::to_core::SettingChange& change, std::optional<std::string_view> channel_text);

// The notice of a proxy removed.
[[nodiscard]] std::string_view no_proxy_notice();

} // namespace brimtal::trusted_core::settings

namespace brimtal::trusted_core {

// The allowed local addresses as the fetchers and the settings page take them.
[[nodiscard]] std::vector<std::string> allowed_texts(std::span<const brimtal::settings::IpAddress> addresses);

} // namespace brimtal::trusted_core
