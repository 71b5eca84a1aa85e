// What a browser window asks of the world outside it: messages to the core
// and actions on the window. The model appends outputs to its queue; the
// interface shell drains them in order after every call.
#pragma once

#include "interface_core/browser/remote.hpp"
#include "interface_core/browser/settings_panel.hpp"
#include "interface_core/canvas.hpp"
#include "interface_types/controls.hpp"
#include "interface_types/intent.hpp"
#include "interface_types/library.hpp"
#include "interface_types/requests.hpp"
#include "interface_types/settings.hpp"
#include "interface_types/to_core.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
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

// An output the core takes as it stands is the interface channel's message
// itself, and the shell sends it unchanged. The others are in the window's
// own terms, which the shell maps: a tab is the strip's index, which the
// message holds in a byte (the shell drops an index above 255); a link's cell
// is one number; pointing, pressing and opening a page carry a state where
// the message has an optional part; tearing off a tab, moving the active one
// to a new window, the window actions and Quit need the shell's windows.
struct Output {
    using Visible = interface_types::to_core::Visible;
    struct FollowLink {
        PageKey page;
        std::uint32_t version = 0;
        std::uint16_t cell = 0; // row in the high byte, column in the low byte
        friend bool operator==(const FollowLink&, const FollowLink&) = default;
    };
    struct SelectTab { std::size_t index = 0; friend bool operator==(const SelectTab&, const SelectTab&) = default; };
    struct CloseTab { std::size_t index = 0; friend bool operator==(const CloseTab&, const CloseTab&) = default; };
    using NewTab = interface_types::to_core::NewTab;
    using OpenAddress = interface_types::to_core::OpenAddress;
    using Back = interface_types::to_core::Back;
    using Forward = interface_types::to_core::Forward;
    using StarPressed = interface_types::to_core::StarPressed;
    using Home = interface_types::to_core::Home;
    using Reload = interface_types::to_core::Reload;
    using PageControl = interface_types::to_core::PageControl;
    struct PlaceTab {
        std::size_t from = 0;
        std::size_t to = 0;
        friend bool operator==(const PlaceTab&, const PlaceTab&) = default;
    };
    using HistoryRequest = interface_types::to_core::HistoryRequest;
    using CookiesRequest = interface_types::to_core::CookiesRequest;
    using BookmarkRequest = interface_types::to_core::BookmarkRequest;
    using StarRequest = interface_types::to_core::StarRequest;
    using BarRequest = interface_types::to_core::BarRequest;
    using AddressTyped = interface_types::to_core::AddressTyped;
    using OpenSuggestion = interface_types::to_core::OpenSuggestion;
    using StepList = interface_types::to_core::StepList;
    using GoSteps = interface_types::to_core::GoSteps;
    using NewPrivateTab = interface_types::to_core::NewPrivateTab;
    using NewWindow = interface_types::to_core::NewWindow;
    struct TearOffTab {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::size_t index = 0;
        friend bool operator==(const TearOffTab&, const TearOffTab&) = default;
    };
    struct MoveTabToNewWindow { friend bool operator==(const MoveTabToNewWindow&, const MoveTabToNewWindow&) = default; };
    using SettingChange = interface_types::to_core::SettingChange;
    using InstallUpdate = interface_types::to_core::InstallUpdate;
    using ConsoleShown = interface_types::to_core::ConsoleShown;
    struct MuteTab { std::size_t index = 0; friend bool operator==(const MuteTab&, const MuteTab&) = default; };
    using MuteAll = interface_types::to_core::MuteAll;
    struct Window { WindowAction action = WindowAction::Drag; friend bool operator==(const Window&, const Window&) = default; };
    using Editing = interface_types::to_core::Editing;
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
    using PromptAccept = interface_types::to_core::PromptAccept;
    using PromptRefuse = interface_types::to_core::PromptRefuse;
    using TerminalInput = interface_types::to_core::TerminalInput;
    using PhonePanel = interface_types::to_core::PhonePanel;
    using PhoneFinish = interface_types::to_core::PhoneFinish;
    // The application's end: the shell carries it out.
    struct Quit { friend bool operator==(const Quit&, const Quit&) = default; };
    using EndWait = interface_types::to_core::EndWait;

    // Tags 0 to 42 in this order.
    std::variant<Visible, FollowLink, SelectTab, CloseTab, NewTab, OpenAddress, Back, Forward, StarPressed, Home,
        Reload, PageControl, PlaceTab, HistoryRequest, CookiesRequest, BookmarkRequest, StarRequest, BarRequest, AddressTyped, OpenSuggestion, StepList,
        GoSteps, NewPrivateTab, NewWindow, TearOffTab, MoveTabToNewWindow, SettingChange, InstallUpdate, ConsoleShown,
        MuteTab, MuteAll, Window, Editing, PointAt, PagePressed, OpenPage, PromptAccept, PromptRefuse,
        TerminalInput, PhonePanel, PhoneFinish, Quit, EndWait>
        value;

    // Made from one of its kinds. Copying, moving, destroying and comparing
    // walk every kind of the variant, which cost each file that did so seconds
    // of compile time: they are compiled once, in output.cpp.
    Output() = default;
    template <typename Kind>
        requires(!std::same_as<std::remove_cvref_t<Kind>, Output>
            && std::constructible_from<decltype(value), Kind>)
    Output(Kind&& kind)
        : value(std::forward<Kind>(kind))
    {
    }
    Output(const Output&);
    Output(Output&&) noexcept(std::is_nothrow_move_constructible_v<decltype(value)>);
    Output& operator=(const Output&);
    Output& operator=(Output&&) noexcept(std::is_nothrow_move_assignable_v<decltype(value)>);
    ~Output();

    [[nodiscard]] std::size_t tag() const { return value.index(); }
    friend bool operator==(const Output&, const Output&);
};

static_assert(std::variant_size_v<decltype(Output::value)> == 43);

} // namespace interface_core::browser::output
