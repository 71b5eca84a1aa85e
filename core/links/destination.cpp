/*
 * Works out where a link leads and words it for the user. `resolve_target` turns a parsed target
 * into a page of the current channel, another channel or a web address, comparing plain addresses
 * with the channel's own so that links back into it can stay inside. The variant alternative
 * chosen there then drives `kind`, `name` and `describe`. No state is kept, and a target that
 * cannot be resolved gives nothing.
 */
#include "core/links/destination.hpp"

#include "brimtal_base/overloaded.hpp"
#include "interface_types/channel.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace brimtal::links::destination {

namespace {

using brimtal_base::Overloaded;

// The text of an address up to its first "#" (a file address's whole text).
[[nodiscard]] std::string_view channel_text_of(const address::Address& address)
{
    if (address.path.has_value()) return address.text;
    // Without a `#`, `find` gives `npos` and `substr` returns the whole text. The view points into
    // `address`, which must outlive it.
    return std::string_view(address.text).substr(0, address.text.find('#'));
}

// "302.tti" or "302.t42" after the channel's folder: the page it names.
[[nodiscard]] std::optional<std::uint16_t> folder_file_page(std::string_view rest)
{
    // Three digits and a four-character suffix. The fixed length makes the cuts below fit and
    // rules out longer paths into subfolders.
    if (rest.size() != 7) return std::nullopt;
    const std::string_view digits = rest.substr(0, 3);
    const std::string_view suffix = rest.substr(3);
    if (suffix != ".tti" && suffix != ".t42") return std::nullopt;
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // Each decimal digit fills one hex digit, as page numbers are held: "302" becomes 0x302, not
    // 302.
    const auto page
        = static_cast<std::uint16_t>((digits[0] - '0') << 8 | (digits[1] - '0') << 4 | (digits[2] - '0'));
    if (!interface_types::channel::is_valid_page(page)) return std::nullopt;
    return page;
}

[[nodiscard]] Destination address_destination(const address::Address& target, const address::Address& channel)
{
    // On a channel that is a file, an address target becomes a channel in every case, even the
    // file's own address.
    if (channel.path.has_value()) return Destination { Destination::Channel { target } };
    const std::string_view own = channel_text_of(channel);
    const std::string_view other = channel_text_of(target);
    if (other == own) return Destination { Destination::Page { target.page.value_or(0x100) } };
    // The closing slash keeps the match to whole folder names: `a/b/` does not take in
    // `a/bc/302.tti`. What is left, such as `302.tti`, must name a page, or the target stays a
    // channel.
    if (!own.empty() && own.ends_with('/') && other.starts_with(own)) {
        if (const auto page = folder_file_page(other.substr(own.size())))
            return Destination { Destination::Page { *page } };
    }
    return Destination { Destination::Channel { target } };
}

} // namespace

std::uint8_t Destination::kind() const
{
    // The number follows the order of the alternatives in `value`; reordering them would change
    // the kinds shown.
    return static_cast<std::uint8_t>(value.index() + 1);
}

std::string Destination::name() const
{
    const std::string text
        = std::visit(Overloaded {
                         [](const Page& page) { return fmt::format("Page {:03X}", page.page); },
                         [](const Channel& channel) {
                             const address::Address& address = channel.address;
                             if (address.page)
                                 return fmt::format("Page {:03X} of {}", *address.page, address.name);
                             return std::string(address.channel_text());
                         },
                         [](const Web& web) { return web.address; },
                     },
            value);
    return protocol::text::clean(text, MAX_DESCRIPTION_BYTES);
}

std::string Destination::describe() const
{
    const std::string_view where
        = std::visit(Overloaded {
                         [](const Page&) { return std::string_view(); },
                         [](const Channel&) { return std::string_view(" (leaves this channel)"); },
                         [](const Web&) { return std::string_view(" (opens in your web browser)"); },
                     },
            value);
    std::string text = name();
    text += where;
    // `name` may already fill the limit, so the text goes through it again with the added words.
    return protocol::text::clean(text, MAX_DESCRIPTION_BYTES);
}

std::optional<Destination> resolve_target(
    const target::Target& target, std::span<const Service> services, const address::Address& channel_address)
{
    return std::visit(Overloaded {
                          [](const target::Target::Page& page) -> std::optional<Destination> {
                              return Destination { Destination::Page { page.page } };
                          },
                          [&](const target::Target::Service& service) -> std::optional<Destination> {
                              // With two services of one name the first is taken; an unknown name
                              // leaves the link without a destination.
                              const auto found = std::ranges::find(services, service.name, &Service::name);
                              if (found == services.end()) return std::nullopt;
                              auto with_page = found->address.with_page(service.page);
                              if (!with_page) return std::nullopt;
                              // Not compared with `channel_address`: a service link is a channel
                              // even when it points back at this one.
                              return Destination { Destination::Channel { std::move(*with_page) } };
                          },
                          [](const target::Target::Web& web) -> std::optional<Destination> {
                              return Destination { Destination::Web { web.address } };
                          },
                          [&](const target::Target::Address& address) -> std::optional<Destination> {
                              return address_destination(address.address, channel_address);
                          },
                      },
        target.value);
}

} // namespace brimtal::links::destination
