// The panel messages of the core-to-interface direction: the phone keyboard,
// settings, update line, developer console, history, address suggestions,
// back and forward list, bookmark manager, star pop-up, bookmarks bar,
// cookies and remote control. Each is the whole content of its panel; the
// interface replaces what the panel showed with it.
//
// Item and row numbers are the core's: the interface hands them back in its
// requests and never looks inside them.
#pragma once

#include "protocol/error.hpp"
#include "protocol/interface/fields.hpp"
#include "protocol/wire.hpp"

#include "interface_types/bookmarks.hpp"
#include "interface_types/console.hpp"
#include "interface_types/cookies.hpp"
#include "interface_types/history.hpp"
#include "interface_types/phone.hpp"
#include "interface_types/remote.hpp"
#include "interface_types/settings.hpp"
#include "interface_types/steps.hpp"
#include "interface_types/suggestions.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace protocol::interface::panels {

using error::ProtocolError;

inline constexpr std::uint8_t PHONE_STATES = 7;
inline constexpr std::uint8_t PHONE_STATE_WITH_DETAIL = 4;
inline constexpr std::uint8_t MAX_QR_SIZE = 177;
inline constexpr std::size_t MAX_PIN_BYTES = 8;
inline constexpr std::size_t MAX_KEY_NAME_BYTES = 32;
inline constexpr std::size_t MAX_PHONE_TEXT_BYTES = 995;
inline constexpr std::size_t MAX_HOME_BYTES = 2048;
using interface_types::settings::MAX_VOLUME;
inline constexpr std::size_t MAX_LOCAL_ADDRESSES = 16;
inline constexpr std::size_t MAX_LOCAL_ADDRESS_BYTES = 45;
inline constexpr std::uint8_t LAST_COOKIE_MODE = std::to_underlying(interface_types::settings::CookieMode::Block);
inline constexpr std::size_t MAX_SETTINGS_NOTICE_BYTES = 160;
inline constexpr std::size_t MAX_VERSION_BYTES = 17;
inline constexpr std::size_t MAX_UPDATE_TEXT_BYTES = 200;
inline constexpr std::size_t MAX_CONSOLE_ENTRIES = 200;
inline constexpr std::size_t MAX_FIGURES = 24;
inline constexpr std::uint8_t CONSOLE_TABS = 4;
inline constexpr std::size_t MAX_CONSOLE_TEXT_BYTES = 240;
inline constexpr std::size_t MAX_NAME_BYTES = 256;     // names, titles, searches, paths, days, times
inline constexpr std::size_t MAX_ROW_ADDRESS_BYTES = 512;
inline constexpr std::size_t MAX_PANEL_NOTICE_BYTES = 320;
inline constexpr std::size_t MAX_QUERY_BYTES = 2048;
inline constexpr std::size_t MAX_HISTORY_ROWS = 100;
inline constexpr std::size_t MAX_CLOSED_ROWS = 25;
inline constexpr std::size_t MAX_SUGGESTIONS = 8;
inline constexpr std::uint8_t MAX_LINK_FLAGS = 3;
inline constexpr std::size_t MAX_NEAR_STEPS = 12;
inline constexpr std::size_t MAX_FAR_STEPS = 5;
inline constexpr std::uint8_t MAX_STEPS = 49;
inline constexpr std::size_t MAX_PATH_FOLDERS = 17;
inline constexpr std::size_t MAX_PANEL_ROWS = 100;
inline constexpr std::uint8_t MAX_FOLDER_DEPTH = 16;
inline constexpr std::uint8_t MAX_COOKIE_ROW_FLAGS = 3;
inline constexpr std::size_t MAX_SITE_BYTES = 2048;
inline constexpr std::size_t MAX_STATUS_BYTES = 32;
inline constexpr std::uint8_t LAST_REMOTE_MODE = std::to_underlying(interface_types::remote::Mode::Floating);
inline constexpr std::uint16_t MAX_REMOTE_PLACE = interface_types::remote::MAX_COORDINATE;

// Counts of a sub-range as u32, saturated.
[[nodiscard]] constexpr std::uint32_t saturated(std::uint64_t count)
{
    return count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
}

using QrCode = interface_types::phone::QrCode;
using Phone = interface_types::phone::Phone;

struct PhoneKey {
    struct Key {
        std::string name; // 1 to 32 bytes
        bool flag = false;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Text {
        std::string text; // at most 995 bytes
        friend bool operator==(const Text&, const Text&) = default;
    };
    std::variant<Key, Text> value;
    friend bool operator==(const PhoneKey&, const PhoneKey&) = default;
};

using Settings = interface_types::settings::Settings;
using Update = interface_types::settings::Update;

// A console batch: the channel is the console's generation. An entry goes
// with its tab, level, the time the core made it (what the console shows
// beside the line) and its text; entries come in the order they were made,
// so the wire leaves out their numbers and the reader gives each number 0.
using ConsoleEntry = interface_types::console::ConsoleEntry;
using NumberedEntry = interface_types::console::NumberedEntry;
using Figure = interface_types::console::Figure;
using ConsoleUpdate = interface_types::console::ConsoleUpdate;

using HistoryRow = interface_types::history::Row;
using ClosedRow = interface_types::history::ClosedTab;
using History = interface_types::history::Page;

using SuggestionRow = interface_types::suggestions::SuggestionRow;
using Suggestions = interface_types::suggestions::Suggestions;

using StepRow = interface_types::steps::StepRow;
using TabList = interface_types::steps::StepList;

using FolderRow = interface_types::bookmarks::Folder;
using ItemRow = interface_types::bookmarks::Item;
using Bookmarks = interface_types::bookmarks::Page;
using Star = interface_types::bookmarks::Star;
using OpenFolder = interface_types::bookmarks::OpenFolder;
using Bar = interface_types::bookmarks::Bar;

using CookieRow = interface_types::cookies::Row;
using Cookies = interface_types::cookies::Page;

// The mode goes first on the wire, then x and y.
using Remote = interface_types::remote::Place;

using Result = std::expected<void, ProtocolError>;

// Writers: every check before the payload is handed on; the caller drops the
// payload on a refusal.
Result write(wire::Payload& p, const Phone& m);
Result write(wire::Payload& p, const PhoneKey& m);
Result write(wire::Payload& p, const Settings& m);
Result write(wire::Payload& p, const Update& m);
Result write(wire::Payload& p, const ConsoleUpdate& m);
Result write(wire::Payload& p, const History& m);
Result write(wire::Payload& p, const Suggestions& m);
Result write(wire::Payload& p, const TabList& m);
Result write(wire::Payload& p, const Bookmarks& m);
Result write(wire::Payload& p, const Star& m);
Result write(wire::Payload& p, const Bar& m);
Result write(wire::Payload& p, const Cookies& m);
Result write(wire::Payload& p, const Remote& m);

// Readers: fields in wire order; the caller checks that nothing is left.
[[nodiscard]] std::expected<Phone, ProtocolError> read_phone(wire::Cursor& c);
[[nodiscard]] std::expected<PhoneKey, ProtocolError> read_phone_key(wire::Cursor& c);
[[nodiscard]] std::expected<Settings, ProtocolError> read_settings(wire::Cursor& c);
[[nodiscard]] std::expected<Update, ProtocolError> read_update(wire::Cursor& c);
[[nodiscard]] std::expected<ConsoleUpdate, ProtocolError> read_console_update(wire::Cursor& c);
[[nodiscard]] std::expected<History, ProtocolError> read_history(wire::Cursor& c);
[[nodiscard]] std::expected<Suggestions, ProtocolError> read_suggestions(wire::Cursor& c);
[[nodiscard]] std::expected<TabList, ProtocolError> read_tab_list(wire::Cursor& c);
[[nodiscard]] std::expected<Bookmarks, ProtocolError> read_bookmarks(wire::Cursor& c);
[[nodiscard]] std::expected<Star, ProtocolError> read_star(wire::Cursor& c);
[[nodiscard]] std::expected<Bar, ProtocolError> read_bar(wire::Cursor& c);
[[nodiscard]] std::expected<Cookies, ProtocolError> read_cookies(wire::Cursor& c);
[[nodiscard]] std::expected<Remote, ProtocolError> read_remote(wire::Cursor& c);

} // namespace protocol::interface::panels
