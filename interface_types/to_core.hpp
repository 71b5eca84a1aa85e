// The messages a browser window sends the core that the browser model makes
// as they stand: the model queues them, the interface channel carries them
// to the core unchanged.
#pragma once

#include "brimtal_base/page.hpp"
#include "interface_types/controls.hpp"
#include "interface_types/intent.hpp"
#include "interface_types/requests.hpp"
#include "interface_types/settings.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace interface_types::to_core {

using brimtal_base::page::PageKey;

// The pages the window shows: the core keeps their images coming.
struct Visible { std::vector<PageKey> pages; friend bool operator==(const Visible&, const Visible&) = default; };

// The tab strip's and the address bar's buttons.
struct NewTab { friend bool operator==(const NewTab&, const NewTab&) = default; };
struct NewPrivateTab { friend bool operator==(const NewPrivateTab&, const NewPrivateTab&) = default; };
struct NewWindow { bool private_window = false; friend bool operator==(const NewWindow&, const NewWindow&) = default; };
struct Back { friend bool operator==(const Back&, const Back&) = default; };
struct Forward { friend bool operator==(const Forward&, const Forward&) = default; };
struct StarPressed { friend bool operator==(const StarPressed&, const StarPressed&) = default; };
struct Home { friend bool operator==(const Home&, const Home&) = default; };
struct Reload { friend bool operator==(const Reload&, const Reload&) = default; };

// The address typed: opened, or asked about for suggestions, and a
// suggestion opened.
struct OpenAddress { std::string text; friend bool operator==(const OpenAddress&, const OpenAddress&) = default; };
struct AddressTyped { std::string text; friend bool operator==(const AddressTyped&, const AddressTyped&) = default; };
struct OpenSuggestion {
    std::uint32_t suggestion = 0;
    bool new_tab = false;
    friend bool operator==(const OpenSuggestion&, const OpenSuggestion&) = default;
};

// The back or forward list asked for, and one of its entries gone to.
struct StepList { bool forward = false; friend bool operator==(const StepList&, const StepList&) = default; };
struct GoSteps {
    bool forward = false;
    std::uint8_t steps = 1; // 1 to 49
    friend bool operator==(const GoSteps&, const GoSteps&) = default;
};

// The view stepped away from a page still to come (Escape, the wall's
// grid, another page, another tab) before it came: the core takes back the
// step that led to it.
struct EndWait { PageKey page; friend bool operator==(const EndWait&, const EndWait&) = default; };

// A press of a page control.
struct PageControl {
    controls::PageControl control;
    friend bool operator==(const PageControl&, const PageControl&) = default;
};

// The panels' requests.
struct HistoryRequest {
    requests::HistoryRequest request;
    friend bool operator==(const HistoryRequest&, const HistoryRequest&) = default;
};
struct CookiesRequest {
    requests::CookiesRequest request;
    friend bool operator==(const CookiesRequest&, const CookiesRequest&) = default;
};
struct BookmarkRequest {
    requests::BookmarkRequest request;
    friend bool operator==(const BookmarkRequest&, const BookmarkRequest&) = default;
};
struct StarRequest {
    requests::StarRequest request;
    friend bool operator==(const StarRequest&, const StarRequest&) = default;
};
struct BarRequest {
    requests::BarRequest request;
    friend bool operator==(const BarRequest&, const BarRequest&) = default;
};

// The settings panel: one setting changed, the waiting update installed.
struct SettingChange {
    settings::SettingChange change;
    friend bool operator==(const SettingChange&, const SettingChange&) = default;
};
struct InstallUpdate { friend bool operator==(const InstallUpdate&, const InstallUpdate&) = default; };

// Switches of the window: the console shown, every tab muted, a text field
// being edited.
struct ConsoleShown { bool shown = false; friend bool operator==(const ConsoleShown&, const ConsoleShown&) = default; };
struct MuteAll { bool mute = false; friend bool operator==(const MuteAll&, const MuteAll&) = default; };
struct Editing { bool editing = false; friend bool operator==(const Editing&, const Editing&) = default; };

// The answer to a page's prompt.
struct PromptAccept {
    std::uint32_t prompt = 0;
    friend bool operator==(const PromptAccept&, const PromptAccept&) = default;
};
struct PromptRefuse {
    std::uint32_t prompt = 0;
    friend bool operator==(const PromptRefuse&, const PromptRefuse&) = default;
};

// One input event for a page that takes typing, numbered in the order the
// window made them.
struct TerminalInput {
    PageKey page;
    std::uint32_t event_number = 0;
    intent::Intent intent;
    friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};

// The phone keyboard started or stopped, and its number finished.
struct PhonePanel { bool open = false; friend bool operator==(const PhonePanel&, const PhonePanel&) = default; };
struct PhoneFinish { friend bool operator==(const PhoneFinish&, const PhoneFinish&) = default; };

} // namespace interface_types::to_core
