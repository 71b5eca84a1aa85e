#include "interface/outputs.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace brimtal_interface::outputs {

namespace {

namespace model = interface_core::browser::output;
namespace core = protocol::interface::to_core;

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
            if constexpr (std::is_same_v<T, Output::Visible>) {
                return ToCore { ToCore::Visible { std::move(o.pages) } };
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
            } else if constexpr (std::is_same_v<T, Output::NewTab>) {
                return ToCore { ToCore::NewTab {} };
            } else if constexpr (std::is_same_v<T, Output::OpenAddress>) {
                return ToCore { ToCore::OpenAddress { std::move(o.text) } };
            } else if constexpr (std::is_same_v<T, Output::Back>) {
                return ToCore { ToCore::Back {} };
            } else if constexpr (std::is_same_v<T, Output::Forward>) {
                return ToCore { ToCore::Forward {} };
            } else if constexpr (std::is_same_v<T, Output::StarPressed>) {
                return ToCore { ToCore::StarPressed {} };
            } else if constexpr (std::is_same_v<T, Output::Home>) {
                return ToCore { ToCore::Home {} };
            } else if constexpr (std::is_same_v<T, Output::Reload>) {
                return ToCore { ToCore::Reload {} };
            } else if constexpr (std::is_same_v<T, Output::PageControl>) {
                return ToCore { ToCore::PageControl { o.control } };
            } else if constexpr (std::is_same_v<T, Output::PlaceTab>) {
                const auto tab = byte_of(o.from);
                const auto place = byte_of(o.to);
                if (!tab || !place) return std::nullopt;
                return ToCore { ToCore::PlaceTab { *tab, *place } };
            } else if constexpr (std::is_same_v<T, Output::HistoryRequest>) {
                return ToCore { ToCore::HistoryRequest { std::move(o.request) } };
            } else if constexpr (std::is_same_v<T, Output::CookiesRequest>) {
                return ToCore { ToCore::CookiesRequest { std::move(o.request) } };
            } else if constexpr (std::is_same_v<T, Output::BookmarkRequest>) {
                return ToCore { ToCore::BookmarkRequest { std::move(o.request) } };
            } else if constexpr (std::is_same_v<T, Output::StarRequest>) {
                return ToCore { ToCore::StarRequest { std::move(o.request) } };
            } else if constexpr (std::is_same_v<T, Output::BarRequest>) {
                return ToCore { ToCore::BarRequest { std::move(o.request) } };
            } else if constexpr (std::is_same_v<T, Output::AddressTyped>) {
                return ToCore { ToCore::AddressTyped { std::move(o.text) } };
            } else if constexpr (std::is_same_v<T, Output::OpenSuggestion>) {
                return ToCore { ToCore::OpenSuggestion { o.id, o.new_tab != 0 } };
            } else if constexpr (std::is_same_v<T, Output::StepList>) {
                return ToCore { ToCore::StepList { o.direction == 1 } };
            } else if constexpr (std::is_same_v<T, Output::GoSteps>) {
                // More steps than a byte holds: the writer refuses the message.
                return ToCore { ToCore::GoSteps {
                    o.direction == 1, static_cast<std::uint8_t>(std::min<std::size_t>(o.steps, MAX_BYTE)) } };
            } else if constexpr (std::is_same_v<T, Output::NewPrivateTab>) {
                return ToCore { ToCore::NewPrivateTab {} };
            } else if constexpr (std::is_same_v<T, Output::NewWindow>) {
                return ToCore { ToCore::NewWindow { o.private_window != 0 } };
            } else if constexpr (std::is_same_v<T, Output::TearOffTab>) {
                return std::nullopt; // the App places the tab
            } else if constexpr (std::is_same_v<T, Output::MoveTabToNewWindow>) {
                const auto tab = byte_of(active_tab);
                if (!tab) return std::nullopt;
                return ToCore { ToCore::TabToNewWindow { *tab, 0, 0 } };
            } else if constexpr (std::is_same_v<T, Output::SettingChange>) {
                return ToCore { ToCore::SettingChange { std::move(o.change) } };
            } else if constexpr (std::is_same_v<T, Output::InstallUpdate>) {
                return ToCore { ToCore::InstallUpdate {} };
            } else if constexpr (std::is_same_v<T, Output::ConsoleShown>) {
                return ToCore { ToCore::ConsoleShown { o.shown != 0 } };
            } else if constexpr (std::is_same_v<T, Output::MuteTab>) {
                const auto tab = byte_of(o.index);
                if (!tab) return std::nullopt;
                return ToCore { ToCore::MuteTab { *tab } };
            } else if constexpr (std::is_same_v<T, Output::MuteAll>) {
                return ToCore { ToCore::MuteAll { o.mute != 0 } };
            } else if constexpr (std::is_same_v<T, Output::Window>) {
                if (o.action != model::WindowAction::Close) return std::nullopt; // the App acts on the window
                return ToCore { ToCore::CloseWindow {} };
            } else if constexpr (std::is_same_v<T, Output::Editing>) {
                return ToCore { ToCore::Editing { o.editing != 0 } };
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
            } else if constexpr (std::is_same_v<T, Output::PromptAccept>) {
                return ToCore { ToCore::PromptAccept { o.id } };
            } else if constexpr (std::is_same_v<T, Output::PromptRefuse>) {
                return ToCore { ToCore::PromptRefuse { o.id } };
            } else if constexpr (std::is_same_v<T, Output::TerminalInput>) {
                return ToCore { ToCore::TerminalInput { o.page, o.sequence, std::move(o.event) } };
            } else if constexpr (std::is_same_v<T, Output::PhonePanel>) {
                return ToCore { ToCore::PhonePanel { o.open != 0 } };
            } else if constexpr (std::is_same_v<T, Output::About> || std::is_same_v<T, Output::Quit>) {
                return std::nullopt; // the App chooses the application menu's item
            } else {
                static_assert(std::is_same_v<T, Output::PhoneFinish>);
                return ToCore { ToCore::PhoneFinish {} };
            }
        },
        std::move(output.value));
}

} // namespace brimtal_interface::outputs
