#include "interface/reader.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/overloaded.hpp"

#include <algorithm>
#include <concepts>
#include <string>
#include <unistd.h>
#include <utility>

namespace brimtal_interface::reader {

using incoming::Incoming;
using incoming::PanelUpdate;
using protocol::interface::to_interface::ToInterface;

namespace {

using M = ToInterface;
using Made = std::optional<Incoming>;

template <typename T, typename... Kinds>
concept OneOf = (std::same_as<T, Kinds> || ...);

// The event each message becomes: every kind named once, so that a kind
// added to the channel stops the build until it is given its event.
const auto TO_EVENT = brimtal_base::Overloaded {
    // Messages that are their own event, moved over.
    []<typename T>
        requires OneOf<T, M::Tabs, M::Strip, M::Channel, M::AddPage, M::Subpages, M::PageUpdated, M::PageImage,
            M::Typing, M::InputTrace, M::Phone, M::PhoneKey, M::Settings, M::Update, M::ConsoleUpdate>
    (T&& m) -> Made { return Incoming { std::move(m) }; },
    // The panels' contents.
    []<typename T>
        requires OneOf<T, M::History, M::Cookies, M::Suggestions, M::TabList, M::Bookmarks, M::Star, M::Bar,
            M::Controls, M::Remote>
    (T&& m) -> Made { return Incoming { PanelUpdate { std::move(m) } }; },
    [](M::Hyperlinks&& m) -> Made { return Incoming { std::move(m.update) }; },
    [](M::Sounding&& m) -> Made {
        std::vector<std::uint32_t> channels = std::move(m.channels);
        std::sort(channels.begin(), channels.end());
        channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
        return Incoming { Incoming::Sounding { std::move(channels) } };
    },
    [](M::RestoreGeometry&& m) -> Made { return Incoming { Incoming::RestoreGeometry { m.window } }; },
    [](M::WindowNumber&& m) -> Made { return Incoming { Incoming::WindowNumber { m.window } }; },
    [](M::OpenWindow&& m) -> Made { return Incoming { Incoming::OpenWindow { m.window, m.geometry } }; },
    [](M::CloseWindow&& m) -> Made { return Incoming { Incoming::CloseWindow { m.window } }; },
    [](M::End&&) -> Made { return std::nullopt; },
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<decltype(TO_EVENT), decltype(ToInterface::value)>);

} // namespace

std::optional<Incoming> convert(ToInterface&& message)
{
    return std::visit(TO_EVENT, std::move(message.value));
}

void read_from(protocol::io::ByteSource& source, loop::Proxy& proxy)
{
    for (;;) {
        auto read = protocol::interface::to_interface::read_from_core(source);
        if (!read) {
            (void)proxy.post(Incoming { Incoming::End {
                std::string("bad message from the trusted core: ") + read.error().display() } });
            return;
        }
        if (!*read) {
            (void)proxy.post(Incoming { Incoming::End {} });
            return;
        }
        auto event = convert(std::move(**read));
        if (!event) {
            (void)proxy.post(Incoming { Incoming::End {} });
            return;
        }
        if (!proxy.post(std::move(*event))) return;
    }
}

void read_core(loop::Proxy proxy)
{
    // This thread is the only reader of standard input.
    protocol::io::FdSource input(STDIN_FILENO);
    read_from(input, proxy);
}

} // namespace brimtal_interface::reader
