// The interface channel, interface to core: everything the user does in a
// window, and a few things about the windows themselves.
//
// The interface writes with `write_to_core`, the core reads with
// `read_from_interface`. Both use the one kind table below; the writer
// refuses every value its reader would refuse, so that a bad message is
// dropped on the interface's side instead of ending the connection.
#pragma once

#include "interface_types/controls.hpp"
#include "interface_types/library.hpp"
#include "interface_types/requests.hpp"
#include "interface_types/settings.hpp"
#include "interface_types/to_core.hpp"
#include "protocol/error.hpp"
#include "protocol/interface/fields.hpp"
#include "protocol/interface/intent.hpp"
#include "protocol/interface/shared.hpp"
#include "protocol/io.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace protocol::interface::to_core {

using error::ProtocolError;

// Limits of this direction.
inline constexpr std::size_t MAX_VISIBLE_PAGES = 2048;   // thumbnails of a wall plus the page shown
inline constexpr std::size_t MAX_ADDRESS_BYTES = 2048;   // an address typed or kept
inline constexpr std::size_t MAX_LOCAL_ADDRESS_BYTES = 45; // the longest IPv6 address text
inline constexpr std::size_t MAX_SEARCH_BYTES = 256;     // search texts and names
inline constexpr std::size_t MAX_HISTORY_REMOVE_ROWS = interface_types::requests::MAX_REMOVED_ROWS;
inline constexpr std::uint8_t MAX_TAB_PLACE = 63;        // a strip holds 64 tabs
inline constexpr std::uint8_t MAX_STRIP_PLACE = 64;      // a tab may go after the last of 64
using interface_types::settings::MAX_VOLUME;
inline constexpr std::uint16_t MAX_REMOTE_PLACE = 16'384; // pixels on any display
inline constexpr std::uint8_t MAX_STEPS = 49;            // a back or forward list shows 49 entries
inline constexpr std::uint8_t LAST_FASTEXT_KEY = 4;      // red, green, yellow, cyan, index
inline constexpr std::uint16_t MAX_SUBCODE = 0x3F7F;     // 0x3F7F stands for any sub-page

// ---- bodies with a selector byte ----

// One change of a setting, as the browser model makes it.
using SettingChange = interface_types::settings::SettingChange;

// A time range of history or cookies to clear, in the browser's own order;
// the browser model names the same ranges.
using ClearRange = interface_types::library::ClearRange;

// The panels' requests, as the browser model makes them.
using HistoryRequest = interface_types::requests::HistoryRequest;
using BookmarkRequest = interface_types::requests::BookmarkRequest;
using StarRequest = interface_types::requests::StarRequest;
using CookiesRequest = interface_types::requests::CookiesRequest;
using BarRequest = interface_types::requests::BarRequest;


// Fastext keys and sub-page controls, as the browser model makes them.
using PageControl = interface_types::controls::PageControl;

// ---- the messages ----

// The messages the browser model makes as they stand are defined once below
// both (`interface_types::to_core`); the others are this channel's own.
struct ToCore {
    using Visible = interface_types::to_core::Visible;
    struct FollowLink { PagePoint point; friend bool operator==(const FollowLink&, const FollowLink&) = default; };
    struct SelectTab { std::uint8_t tab = 0; friend bool operator==(const SelectTab&, const SelectTab&) = default; };
    struct CloseTab { std::uint8_t tab = 0; friend bool operator==(const CloseTab&, const CloseTab&) = default; };
    struct PlaceTab {
        std::uint8_t tab = 0;   // at most 63
        std::uint8_t place = 0; // at most 63
        friend bool operator==(const PlaceTab&, const PlaceTab&) = default;
    };
    using NewTab = interface_types::to_core::NewTab;
    struct PageOption {
        std::optional<PageKey> page; // none: no page open
        friend bool operator==(const PageOption&, const PageOption&) = default;
    };
    struct MuteTab { std::uint8_t tab = 0; friend bool operator==(const MuteTab&, const MuteTab&) = default; };
    using MuteAll = interface_types::to_core::MuteAll;
    struct PointAt {
        std::optional<PagePoint> point; // none: the pointer is on no page
        friend bool operator==(const PointAt&, const PointAt&) = default;
    };
    struct Press {
        PageKey page;
        Area area;
        bool pressed = false; // false: released
        friend bool operator==(const Press&, const Press&) = default;
    };
    struct PagePressed {
        std::optional<Press> press; // none: no pointer area
        friend bool operator==(const PagePressed&, const PagePressed&) = default;
    };
    struct ChosenOn {
        PageKey page;
        std::uint32_t image_version = 0;
        friend bool operator==(const ChosenOn&, const ChosenOn&) = default;
    };
    struct OpenPage {
        std::uint16_t page = 0x100;
        std::optional<ChosenOn> chosen_on; // the image the choice was made on
        friend bool operator==(const OpenPage&, const OpenPage&) = default;
    };
    struct Focus { bool focused = false; friend bool operator==(const Focus&, const Focus&) = default; };
    using Editing = interface_types::to_core::Editing;
    using TerminalInput = interface_types::to_core::TerminalInput;
    using PhonePanel = interface_types::to_core::PhonePanel;
    using PhoneFinish = interface_types::to_core::PhoneFinish;
    using OpenAddress = interface_types::to_core::OpenAddress;
    using Back = interface_types::to_core::Back;
    using Forward = interface_types::to_core::Forward;
    using StarPressed = interface_types::to_core::StarPressed;
    using Home = interface_types::to_core::Home;
    using Reload = interface_types::to_core::Reload;
    using SettingChange = interface_types::to_core::SettingChange;
    struct FirstFrame { friend bool operator==(const FirstFrame&, const FirstFrame&) = default; };
    using InstallUpdate = interface_types::to_core::InstallUpdate;
    using ConsoleShown = interface_types::to_core::ConsoleShown;
    using PromptAccept = interface_types::to_core::PromptAccept;
    using PromptRefuse = interface_types::to_core::PromptRefuse;
    using HistoryRequest = interface_types::to_core::HistoryRequest;
    using BookmarkRequest = interface_types::to_core::BookmarkRequest;
    using StarRequest = interface_types::to_core::StarRequest;
    using BarRequest = interface_types::to_core::BarRequest;
    using AddressTyped = interface_types::to_core::AddressTyped;
    using OpenSuggestion = interface_types::to_core::OpenSuggestion;
    using StepList = interface_types::to_core::StepList;
    using GoSteps = interface_types::to_core::GoSteps;
    using NewPrivateTab = interface_types::to_core::NewPrivateTab;
    struct Geometry { WindowGeometry window; friend bool operator==(const Geometry&, const Geometry&) = default; };
    using CookiesRequest = interface_types::to_core::CookiesRequest;
    using PageControl = interface_types::to_core::PageControl;
    using EndWait = interface_types::to_core::EndWait;
    struct SelectWindow { std::uint32_t window = 1; friend bool operator==(const SelectWindow&, const SelectWindow&) = default; };
    using NewWindow = interface_types::to_core::NewWindow;
    struct TabToNewWindow {
        std::uint8_t tab = 0;       // below 64
        std::uint32_t window = 0;   // 0: a new window
        std::uint8_t place = 0;     // at most 64
        friend bool operator==(const TabToNewWindow&, const TabToNewWindow&) = default;
    };
    struct CloseWindow { friend bool operator==(const CloseWindow&, const CloseWindow&) = default; };

    // Declared in the order of the kind table.
    std::variant<Visible, FollowLink, SelectTab, CloseTab, PlaceTab, NewTab, PageOption, MuteTab, MuteAll, PointAt,
        PagePressed, OpenPage, Focus, Editing, TerminalInput, PhonePanel, PhoneFinish, OpenAddress, Back, Forward,
        StarPressed, Home, Reload, SettingChange, FirstFrame, InstallUpdate, ConsoleShown, PromptAccept,
        PromptRefuse, HistoryRequest, BookmarkRequest, StarRequest, BarRequest, AddressTyped, OpenSuggestion,
        StepList, GoSteps, NewPrivateTab, Geometry, CookiesRequest, PageControl, EndWait, SelectWindow, NewWindow,
        TabToNewWindow, CloseWindow>
        value;

    // Made from one of its kinds. Copying, moving, destroying and comparing
    // walk every kind of the variant, which cost each file that did so seconds
    // of compile time: they are compiled once, beside the reader and writer.
    ToCore() = default;
    template <typename Kind>
        requires(!std::same_as<std::remove_cvref_t<Kind>, ToCore>
            && std::constructible_from<decltype(value), Kind>)
    ToCore(Kind&& kind)
        : value(std::forward<Kind>(kind))
    {
    }
    ToCore(const ToCore&);
    ToCore(ToCore&&) noexcept(std::is_nothrow_move_constructible_v<decltype(value)>);
    ToCore& operator=(const ToCore&);
    ToCore& operator=(ToCore&&) noexcept(std::is_nothrow_move_assignable_v<decltype(value)>);
    ~ToCore();
    friend bool operator==(const ToCore&, const ToCore&);
};

// The kind byte of each message.
enum class Kind : std::uint8_t {
    Visible = 16,
    FollowLink = 17,
    SelectTab = 18,
    CloseTab = 19,
    PlaceTab = 73,
    NewTab = 20,
    PageOption = 21,
    MuteTab = 22,
    MuteAll = 23,
    PointAt = 24,
    PagePressed = 95,
    OpenPage = 25,
    Focus = 26,
    Editing = 30,
    TerminalInput = 27,
    PhonePanel = 28,
    PhoneFinish = 29,
    OpenAddress = 32,
    Back = 33,
    Forward = 34,
    StarPressed = 35,
    Home = 39,
    Reload = 71,
    SettingChange = 45,
    FirstFrame = 121,
    InstallUpdate = 122,
    ConsoleShown = 38,
    PromptAccept = 36,
    PromptRefuse = 37,
    HistoryRequest = 60,
    BookmarkRequest = 61,
    StarRequest = 62,
    BarRequest = 63,
    AddressTyped = 64,
    OpenSuggestion = 65,
    StepList = 66,
    GoSteps = 67,
    NewPrivateTab = 68,
    Geometry = 69,
    CookiesRequest = 70,
    PageControl = 72,
    EndWait = 78,
    SelectWindow = 74,
    NewWindow = 75,
    TabToNewWindow = 76,
    CloseWindow = 77,
};

// One row of the kind table: a message's kind (the row's place is the
// variant's place in ToCore::value), its name, and the one payload length of
// a kind checked as a whole (0 for the others).
struct KindInfo {
    Kind kind;
    std::string_view name;
    std::size_t whole_bytes;
};

inline constexpr std::array<KindInfo, 46> KINDS { {
    { Kind::Visible,         "visible",           0 },
    { Kind::FollowLink,      "follow link",       PAGE_POINT_BYTES },
    { Kind::SelectTab,       "select tab",        0 },
    { Kind::CloseTab,        "close tab",         0 },
    { Kind::PlaceTab,        "place tab",         0 },
    { Kind::NewTab,          "new tab",           0 },
    { Kind::PageOption,      "page option",       0 },
    { Kind::MuteTab,         "mute tab",          0 },
    { Kind::MuteAll,         "mute all",          0 },
    { Kind::PointAt,         "point at",          0 },
    { Kind::PagePressed,     "page pressed",      0 },
    { Kind::OpenPage,        "open page",         0 },
    { Kind::Focus,           "focus",             0 },
    { Kind::Editing,         "editing",           0 },
    { Kind::TerminalInput,   "terminal input",    0 },
    { Kind::PhonePanel,      "phone panel",       0 },
    { Kind::PhoneFinish,     "phone finish",      0 },
    { Kind::OpenAddress,     "open address",      0 },
    { Kind::Back,            "back",              0 },
    { Kind::Forward,         "forward",           0 },
    { Kind::StarPressed,     "star pressed",      0 },
    { Kind::Home,            "home",              0 },
    { Kind::Reload,          "reload",            0 },
    { Kind::SettingChange,   "setting change",    0 },
    { Kind::FirstFrame,      "first frame",       0 },
    { Kind::InstallUpdate,   "install update",    0 },
    { Kind::ConsoleShown,    "console shown",     0 },
    { Kind::PromptAccept,    "prompt accept",     0 },
    { Kind::PromptRefuse,    "prompt refuse",     0 },
    { Kind::HistoryRequest,  "history request",   0 },
    { Kind::BookmarkRequest, "bookmark request",  0 },
    { Kind::StarRequest,     "star request",      0 },
    { Kind::BarRequest,      "bar request",       0 },
    { Kind::AddressTyped,    "address typed",     0 },
    { Kind::OpenSuggestion,  "open suggestion",   0 },
    { Kind::StepList,        "step list",         0 },
    { Kind::GoSteps,         "go steps",          0 },
    { Kind::NewPrivateTab,   "new private tab",   0 },
    { Kind::Geometry,        "geometry",          0 },
    { Kind::CookiesRequest,  "cookies request",   0 },
    { Kind::PageControl,     "page control",      0 },
    { Kind::EndWait,         "end wait",          PAGE_KEY_BYTES },
    { Kind::SelectWindow,    "select window",     0 },
    { Kind::NewWindow,       "new window",        0 },
    { Kind::TabToNewWindow,  "tab to new window", 0 },
    { Kind::CloseWindow,     "close window",      0 },
} };
static_assert(KINDS.size() == std::variant_size_v<decltype(ToCore::value)>);

// The kind byte of a message.
[[nodiscard]] std::uint8_t kind_of(const ToCore& message);

// The interface's writer: the message is built and checked whole; on any
// refusal nothing reaches the sink. Never flushes.
[[nodiscard]] std::expected<void, ProtocolError> write_to_core(io::ByteSink& sink, const ToCore& message);

// The core's reader: no message at a clean end of the pipe.
[[nodiscard]] std::expected<std::optional<ToCore>, ProtocolError> read_from_interface(io::ByteSource& source);

// What a decoded message holds on the heap beyond the value itself (its
// texts and lists), counted as the allocator's blocks: what it costs the
// core while it waits to be handled. Allocates nothing.
[[nodiscard]] std::uint64_t held_bytes(const ToCore& message);

// The body alone, for callers that hold a frame already.
[[nodiscard]] std::expected<void, ProtocolError> write_body(wire::Payload& payload, const ToCore& message);
[[nodiscard]] std::expected<ToCore, ProtocolError> read_body(std::uint8_t kind, std::span<const std::uint8_t> payload);

} // namespace protocol::interface::to_core
