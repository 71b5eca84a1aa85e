// What a browser window asks of the world outside it: messages to the core
// and actions on the window. The model appends outputs to its queue; the
// interface shell drains them in order after every call.
#pragma once

#include "interface_core/browser/remote.hpp"
#include "interface_core/browser/settings_panel.hpp"
#include "interface_core/canvas.hpp"
#include "interface_core/library.hpp"
#include "interface_core/settings.hpp"
#include "interface_types/controls.hpp"
#include "interface_types/intent.hpp"
#include "interface_types/requests.hpp"
#include "interface_types/settings.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace interface_core::browser::output {

using canvas::PageKey;

// The panels' requests, each as the wire carries it to the core.
using HistoryRequest = interface_types::requests::HistoryRequest;
using CookiesRequest = interface_types::requests::CookiesRequest;
using BookmarkRequest = interface_types::requests::BookmarkRequest;
using StarRequest = interface_types::requests::StarRequest;
using BarRequest = interface_types::requests::BarRequest;
using interface_types::requests::MAX_REMOVED_ROWS;

// One change of a setting, as the wire carries it to the core.
using SettingChange = interface_types::settings::SettingChange;
// One input event for a page that takes typing, as the wire carries it to
// the core.
using Intent = interface_types::intent::Intent;

// A press of a page control, as the wire carries it to the core.
using PageControl = interface_types::controls::PageControl;

// The control byte of a page control on the remote's buttons and the keys.
enum class Control : std::uint8_t {
    Fastext = 0, // detail: 0 red, 1 green, 2 yellow, 3 cyan, 4 index
    Reveal = 1,
    Hold = 2,
    Mix = 3,
    Step = 4,    // detail: 0 previous, 1 next sub-page
    Latest = 5,  // back to the live sub-pages
    SubPage = 6, // the sub-page of `page` whose sub-code is `code`
};

// The action byte of a window output.
enum class WindowAction : std::uint8_t { Drag = 0, Minimise = 1, Maximise = 2, Close = 3 };

struct Output {
    struct Visible { std::vector<PageKey> pages; friend bool operator==(const Visible&, const Visible&) = default; };
    struct FollowLink {
        PageKey page;
        std::uint32_t version = 0;
        std::uint16_t cell = 0; // row in the high byte, column in the low byte
        friend bool operator==(const FollowLink&, const FollowLink&) = default;
    };
    struct SelectTab { std::size_t index = 0; friend bool operator==(const SelectTab&, const SelectTab&) = default; };
    struct CloseTab { std::size_t index = 0; friend bool operator==(const CloseTab&, const CloseTab&) = default; };
    struct NewTab { friend bool operator==(const NewTab&, const NewTab&) = default; };
    struct OpenAddress { std::string text; friend bool operator==(const OpenAddress&, const OpenAddress&) = default; };
    struct Back { friend bool operator==(const Back&, const Back&) = default; };
    struct Forward { friend bool operator==(const Forward&, const Forward&) = default; };
    struct StarPressed { friend bool operator==(const StarPressed&, const StarPressed&) = default; };
    struct Home { friend bool operator==(const Home&, const Home&) = default; };
    struct Reload { friend bool operator==(const Reload&, const Reload&) = default; };
    struct PageControl { output::PageControl control; friend bool operator==(const PageControl&, const PageControl&) = default; };
    struct PlaceTab {
        std::size_t from = 0;
        std::size_t to = 0;
        friend bool operator==(const PlaceTab&, const PlaceTab&) = default;
    };
    struct HistoryRequest { output::HistoryRequest request; friend bool operator==(const HistoryRequest&, const HistoryRequest&) = default; };
    struct CookiesRequest { output::CookiesRequest request; friend bool operator==(const CookiesRequest&, const CookiesRequest&) = default; };
    struct BookmarkRequest { output::BookmarkRequest request; friend bool operator==(const BookmarkRequest&, const BookmarkRequest&) = default; };
    struct StarRequest { output::StarRequest request; friend bool operator==(const StarRequest&, const StarRequest&) = default; };
    struct BarRequest { output::BarRequest request; friend bool operator==(const BarRequest&, const BarRequest&) = default; };
    struct AddressTyped { std::string text; friend bool operator==(const AddressTyped&, const AddressTyped&) = default; };
    struct OpenSuggestion {
        std::uint32_t id = 0;
        std::uint8_t new_tab = 0;
        friend bool operator==(const OpenSuggestion&, const OpenSuggestion&) = default;
    };
    struct StepList { std::uint8_t direction = 0; friend bool operator==(const StepList&, const StepList&) = default; };
    struct GoSteps {
        std::uint8_t direction = 0; // 0 back, 1 forward
        std::size_t steps = 0;
        friend bool operator==(const GoSteps&, const GoSteps&) = default;
    };
    struct NewPrivateTab { friend bool operator==(const NewPrivateTab&, const NewPrivateTab&) = default; };
    struct NewWindow { std::uint8_t private_window = 0; friend bool operator==(const NewWindow&, const NewWindow&) = default; };
    struct TearOffTab {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::size_t index = 0;
        friend bool operator==(const TearOffTab&, const TearOffTab&) = default;
    };
    struct MoveTabToNewWindow { friend bool operator==(const MoveTabToNewWindow&, const MoveTabToNewWindow&) = default; };
    struct SettingChange { output::SettingChange change; friend bool operator==(const SettingChange&, const SettingChange&) = default; };
    struct InstallUpdate { friend bool operator==(const InstallUpdate&, const InstallUpdate&) = default; };
    struct ConsoleShown { std::uint8_t shown = 0; friend bool operator==(const ConsoleShown&, const ConsoleShown&) = default; };
    struct MuteTab { std::size_t index = 0; friend bool operator==(const MuteTab&, const MuteTab&) = default; };
    struct MuteAll { std::uint8_t mute = 0; friend bool operator==(const MuteAll&, const MuteAll&) = default; };
    struct Window { WindowAction action = WindowAction::Drag; friend bool operator==(const Window&, const Window&) = default; };
    struct Editing { std::uint8_t editing = 0; friend bool operator==(const Editing&, const Editing&) = default; };
    struct PointAt {
        std::uint8_t pointed = 0;
        PageKey page;
        std::uint32_t version = 0;
        std::uint8_t column = 0;
        std::uint8_t row = 0;
        friend bool operator==(const PointAt&, const PointAt&) = default;
    };
    struct PagePressed {
        std::uint8_t state = 2; // 0 over an area, 1 over the pressed area, 2 none
        PageKey page;
        std::uint8_t row = 0;
        std::uint8_t column = 0;
        std::uint8_t width = 0;
        std::uint8_t height = 0;
        friend bool operator==(const PagePressed&, const PagePressed&) = default;
    };
    struct OpenPage {
        std::uint16_t number = 0;
        std::uint8_t from_link = 0;
        PageKey page; // the page in view, or zero
        std::uint32_t version = 0;
        friend bool operator==(const OpenPage&, const OpenPage&) = default;
    };
    struct PromptAccept { std::uint32_t id = 0; friend bool operator==(const PromptAccept&, const PromptAccept&) = default; };
    struct PromptRefuse { std::uint32_t id = 0; friend bool operator==(const PromptRefuse&, const PromptRefuse&) = default; };
    struct TerminalInput {
        std::uint32_t sequence = 0;
        PageKey page;
        Intent event;
        friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
    };
    struct PhonePanel { std::uint8_t open = 0; friend bool operator==(const PhonePanel&, const PhonePanel&) = default; };
    struct PhoneFinish { friend bool operator==(const PhoneFinish&, const PhoneFinish&) = default; };
    // The application's about box, and its end: the shell carries them out.
    struct About { friend bool operator==(const About&, const About&) = default; };
    struct Quit { friend bool operator==(const Quit&, const Quit&) = default; };

    // Tags 0 to 42 in this order.
    std::variant<Visible, FollowLink, SelectTab, CloseTab, NewTab, OpenAddress, Back, Forward, StarPressed, Home,
        Reload, PageControl, PlaceTab, HistoryRequest, CookiesRequest, BookmarkRequest, StarRequest, BarRequest, AddressTyped, OpenSuggestion, StepList,
        GoSteps, NewPrivateTab, NewWindow, TearOffTab, MoveTabToNewWindow, SettingChange, InstallUpdate, ConsoleShown,
        MuteTab, MuteAll, Window, Editing, PointAt, PagePressed, OpenPage, PromptAccept, PromptRefuse,
        TerminalInput, PhonePanel, PhoneFinish, About, Quit>
        value;

    [[nodiscard]] std::size_t tag() const { return value.index(); }
    friend bool operator==(const Output&, const Output&) = default;
};

static_assert(std::variant_size_v<decltype(Output::value)> == 43);

} // namespace interface_core::browser::output
