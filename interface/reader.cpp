#include "interface/reader.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace brimtal_interface::reader {

using incoming::Incoming;
using incoming::PanelUpdate;
using protocol::interface::to_interface::ToInterface;

std::optional<Incoming> convert(ToInterface&& message)
{
    return std::
        visit(
            [](auto&&
                    m) -> std::
                           optional<Incoming> {
                               using T = std::decay_t<decltype(m)>;
                               if constexpr (std::is_same_v<T, ToInterface::End>) {
                                   return std::nullopt;
                               } else if constexpr (std::is_same_v<T, ToInterface::Hyperlinks>) {
                                   return Incoming { std::move(m.update) };
                               } else if constexpr (std::is_same_v<T, ToInterface::Sounding>) {
                                   std::vector<std::uint32_t> channels = std::move(m.channels);
                                   std::sort(channels.begin(), channels.end());
                                   channels.erase(
                                       std::unique(channels.begin(), channels.end()), channels.end());
                                   return Incoming { Incoming::Sounding { std::move(channels) } };
                               } else if constexpr (std::is_same_v<T, ToInterface::RestoreGeometry>) {
                                   return Incoming { Incoming::RestoreGeometry { m.window } };
                               } else if constexpr (std::is_same_v<T, ToInterface::WindowNumber>) {
                                   return Incoming { Incoming::WindowNumber { m.window } };
                               } else if constexpr (std::is_same_v<T, ToInterface::OpenWindow>) {
                                   return Incoming { Incoming::OpenWindow { m.window, m.geometry } };
                               } else if constexpr (std::is_same_v<T, ToInterface::CloseWindow>) {
                                   return Incoming { Incoming::CloseWindow { m.window } };
                               } else if constexpr (
                                   std::is_same_v<T, ToInterface::History> || std::is_same_v<T, ToInterface::Cookies> || std::is_same_v<T, ToInterface::Suggestions> || std::is_same_v<T, ToInterface::TabList> || std::is_same_v<T, ToInterface::Bookmarks> || std::is_same_v<T, ToInterface::Star> || std::is_same_v<T, ToInterface::Bar> || std::is_same_v<T, ToInterface::Controls> || std::is_same_v<T, ToInterface::Remote>) {
                                   return Incoming { PanelUpdate { std::move(m) } };
                               } else {
                                   // Every other message is its own event, moved over.
                                   return Incoming { std::move(m) };
                               }
                           },
            std::move(message.value));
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
