// The one event type of the interface's event loop: every message of the
// core, and the choices of the menus, moved to the main thread.
#pragma once

#include "dock_menu/dock.hpp"
#include "dock_menu/menu_bar.hpp"
#include "interface_types/session.hpp"
#include "protocol/interface/to_interface.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brimtal_interface::incoming {

namespace wire = protocol::interface::to_interface;

// The content of one panel, as the core sent it.
struct PanelUpdate {
    std::variant<wire::ToInterface::History, wire::ToInterface::Cookies, wire::ToInterface::Suggestions,
        wire::ToInterface::TabList, wire::ToInterface::Bookmarks, wire::ToInterface::Star,
        wire::ToInterface::Bar, wire::ToInterface::Controls, wire::ToInterface::Remote>
        value;
};

struct Incoming {
    using Tabs = wire::ToInterface::Tabs;
    using Strip = wire::ToInterface::Strip;
    using Channel = wire::ToInterface::Channel;
    using Subpages = wire::ToInterface::Subpages;
    using AddPage = wire::ToInterface::AddPage;
    using PageUpdated = wire::ToInterface::PageUpdated;
    using PageImage = wire::ToInterface::PageImage; // the frame stays in the buffer it was read into
    using Hyperlinks = wire::HyperlinkUpdate;
    using Typing = wire::ToInterface::Typing;
    using InputTrace = wire::ToInterface::InputTrace;
    using Phone = wire::ToInterface::Phone;
    using PhoneKey = wire::ToInterface::PhoneKey;
    // The sounding channels, ascending, each once.
    struct Sounding {
        std::vector<std::uint32_t> channels;
    };
    using Settings = wire::ToInterface::Settings;
    using Update = wire::ToInterface::Update;
    using ConsoleUpdate = wire::ToInterface::ConsoleUpdate;
    using Panel = PanelUpdate;
    struct RestoreGeometry {
        interface_types::session::WindowGeometry geometry;
    };
    struct Dock {
        dock_menu::DockChoice choice;
    };
    // One item of the static menu bar table.
    struct MenuBar {
        const dock_menu::Item* item = nullptr;
    };
    struct WindowNumber {
        std::uint32_t window = 1;
    };
    struct OpenWindow {
        std::uint32_t window = 1;
        std::optional<interface_types::session::WindowGeometry> geometry;
    };
    struct CloseWindow {
        std::uint32_t window = 1;
    };
    // No text for an orderly end; the reason of a failure otherwise.
    struct End {
        std::optional<std::string> text;
    };

    std::variant<Tabs, Strip, Channel, Subpages, AddPage, PageUpdated, PageImage, Hyperlinks, Typing,
        InputTrace, Phone, PhoneKey, Sounding, Settings, Update, ConsoleUpdate, Panel, RestoreGeometry, Dock,
        MenuBar, WindowNumber, OpenWindow, CloseWindow, End>
        value;
};

} // namespace brimtal_interface::incoming
