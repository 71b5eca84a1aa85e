#include "interface/outputs.hpp"

#include "brimtal_base/every_kind.hpp"

#include <type_traits>
#include <utility>

namespace brimtal_interface::outputs {

namespace {

namespace model = interface_core::browser::output;

using Message = decltype(ToCore::value);

std::optional<std::uint8_t> byte_of(std::size_t value)
{
    if (value > MAX_BYTE) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::optional<ToCore> message_for(Output&& output, std::size_t active_tab)
{
    return std::visit(
        [active_tab](auto&& o) -> std::optional<ToCore> {
            using T = std::decay_t<decltype(o)>;
            if constexpr (brimtal_base::every_kind::is_kind_of<T, Message>) {
                // A message of the channel itself: sent as it stands.
                return ToCore { Message { std::in_place_type<T>, std::move(o) } };
            } else if constexpr (std::is_same_v<T, Output::FollowLink>) {
                // The cell: row in the high byte, column in the low byte.
                const protocol::interface::PageCell cell {
                    static_cast<std::uint8_t>(o.cell & 0xFF), static_cast<std::uint8_t>(o.cell >> 8)
                };
                return ToCore { ToCore::FollowLink { { o.page, o.version, cell } } };
            } else if constexpr (std::is_same_v<T, Output::SelectTab>) {
                const auto tab = byte_of(o.index);
                if (!tab) return std::nullopt;
                return ToCore { ToCore::SelectTab { *tab } };
            } else if constexpr (std::is_same_v<T, Output::CloseTab>) {
                const auto tab = byte_of(o.index);
                if (!tab) return std::nullopt;
                return ToCore { ToCore::CloseTab { *tab } };
            } else if constexpr (std::is_same_v<T, Output::PlaceTab>) {
                const auto tab = byte_of(o.from);
                const auto place = byte_of(o.to);
                if (!tab || !place) return std::nullopt;
                return ToCore { ToCore::PlaceTab { *tab, *place } };
            } else if constexpr (std::is_same_v<T, Output::TearOffTab>) {
                return std::nullopt; // the App places the tab
            } else if constexpr (std::is_same_v<T, Output::MoveTabToNewWindow>) {
                const auto tab = byte_of(active_tab);
                if (!tab) return std::nullopt;
                return ToCore { ToCore::TabToNewWindow { *tab, 0, 0 } };
            } else if constexpr (std::is_same_v<T, Output::MuteTab>) {
                const auto tab = byte_of(o.index);
                if (!tab) return std::nullopt;
                return ToCore { ToCore::MuteTab { *tab } };
            } else if constexpr (std::is_same_v<T, Output::Window>) {
                if (o.action != model::WindowAction::Close) return std::nullopt; // the App acts on the window
                return ToCore { ToCore::CloseWindow {} };
            } else if constexpr (std::is_same_v<T, Output::PointAt>) {
                if (o.pointed == 0) return ToCore { ToCore::PointAt {} };
                return ToCore { ToCore::PointAt {
                    protocol::interface::PagePoint { o.page, o.version, { o.column, o.row } } } };
            } else if constexpr (std::is_same_v<T, Output::PagePressed>) {
                // State 0 over an area, 1 over the pressed area, 2 none.
                if (o.state > 1) return ToCore { ToCore::PagePressed {} };
                return ToCore { ToCore::PagePressed {
                    ToCore::Press { o.page, { o.row, o.column, o.width, o.height }, o.state == 1 } } };
            } else if constexpr (std::is_same_v<T, Output::OpenPage>) {
                ToCore::OpenPage open { o.number, std::nullopt };
                if (o.from_link != 0) open.chosen_on = ToCore::ChosenOn { o.page, o.version };
                return ToCore { open };
            } else {
                static_assert(std::is_same_v<T, Output::Quit>);
                return std::nullopt; // the App chooses the application menu's item
            }
        },
        std::move(output.value));
}

} // namespace brimtal_interface::outputs
