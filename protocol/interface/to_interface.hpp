// The interface channel, core to interface: the tabs and address strip of
// each window, the page list of the channel in view, page images, links and
// prompts, the typing state, page controls, and the opening and closing of
// windows.
//
// The core writes with `write_to_interface`, the interface reads with
// `read_from_core`. The writer refuses every value its reader would refuse,
// so that the core drops one bad message instead of ending the interface.
// The panel messages (phone keyboard, settings, update, console, history,
// suggestions, back and forward list, bookmarks, star, bar, cookies, remote)
// have their bodies in panels.hpp.
#pragma once

#include "protocol/error.hpp"
#include "protocol/interface/fields.hpp"
#include "protocol/interface/panels.hpp"
#include "protocol/interface/shared.hpp"
#include "protocol/io.hpp"

#include "interface_types/controls.hpp"
#include "interface_types/flags.hpp"
#include "interface_types/input_trace.hpp"
#include "interface_types/states.hpp"
#include "interface_types/tabs.hpp"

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

namespace protocol::interface::to_interface {

using error::ProtocolError;

// Limits of this direction.
inline constexpr std::size_t MAX_TABS = 64;
inline constexpr std::uint8_t LAST_TAB_COLOUR = 7;
using interface_types::flags::MAX_TAB_FLAGS;
inline constexpr std::size_t MAX_TAB_TITLE_BYTES = 128;
inline constexpr std::size_t MAX_ADDRESS_BYTES = 2048;
using interface_types::flags::STRIP_TYPED_REFUSED;
inline constexpr std::size_t MAX_STRIP_TITLE_BYTES = 256;
inline constexpr std::size_t MAX_NOTICE_BYTES = 320;
using interface_types::states::CertificateProblem;
inline constexpr std::size_t MAX_CHANNEL_ADDRESS_BYTES = 256;
inline constexpr std::size_t MAX_MAGAZINE_TEXT_BYTES = 64;
inline constexpr std::size_t MAX_TITLE_BYTES = 160;
inline constexpr std::size_t MAX_SUBPAGES = 64;
inline constexpr std::uint16_t MAX_SUBCODE = 0x3F7F;      // 0x3F7F stands for any sub-page
inline constexpr std::size_t PAGE_IMAGE_HEAD_BYTES = 10;  // page key and image version
inline constexpr std::size_t MAX_SOUNDING = 64;           // channels that may sound at once
inline constexpr std::size_t MAX_LINKS = 8;
inline constexpr std::size_t MAX_CONTROLS = 32;
inline constexpr std::size_t MAX_POINTER_AREAS = 8;
inline constexpr std::size_t MAX_PAGE_NUMBERS = 24;       // number links a page can show
inline constexpr std::uint8_t MAX_LINK_FLAGS = 3;
inline constexpr std::size_t MAX_DESCRIPTION_BYTES = 2112; // an address with room around it
inline constexpr std::size_t MAX_TRACE_BYTES = 40;
inline constexpr std::uint8_t ALL_FASTEXT_KEYS = 0x1F;       // red, green, yellow, cyan, index
// The switches of a Typing message's flags; its other bits say which
// optional parts follow and are the writer's to set.
inline constexpr std::uint8_t TYPING_TAKES_KEYS = 0x01;    // the page takes keys
inline constexpr std::uint8_t TYPING_POINTER_MOVES = 0x02; // the channel wants every pointer move (its fetcher's second input flag)
inline constexpr std::uint8_t TYPING_LATENCY = 0x08;       // the sub-code field holds the echo latency in ms
inline constexpr std::uint8_t TYPING_REFUSED = 0x20;       // the channel refused the input offer
inline constexpr std::uint8_t TYPING_FLAG_SWITCHES = TYPING_TAKES_KEYS | TYPING_POINTER_MOVES | TYPING_LATENCY | TYPING_REFUSED;

using TabRow = interface_types::tabs::TabRow;
using SubpageRow = interface_types::tabs::SubpageRow;

// One link of a page image, in cells.
struct LinkRecord {
    std::uint8_t row = 0;    // at most 24
    std::uint8_t column = 0;
    std::uint8_t length = 1; // column + length at most 40
    std::uint8_t flags = 0;  // bits 0 and 1
    std::uint8_t kind = 1;   // 1 to 3

    friend bool operator==(const LinkRecord&, const LinkRecord&) = default;
};

struct HyperlinkUpdate {
    struct Links {
        PageKey page;
        std::uint32_t image_version = 0;
        std::vector<LinkRecord> links;
        std::vector<Area> controls;
        std::vector<Area> pointer_areas;
        std::vector<std::uint16_t> page_numbers; // where the page's number links lead
        friend bool operator==(const Links&, const Links&) = default;
    };
    struct Destination {
        std::uint8_t link_kind = 1; // 1 to 3
        std::string text;
        friend bool operator==(const Destination&, const Destination&) = default;
    };
    struct Pointing {
        std::optional<Destination> destination; // none: the pointer is on no link
        friend bool operator==(const Pointing&, const Pointing&) = default;
    };
    struct PromptBody {
        std::uint32_t number = 0;
        std::uint8_t kind = 1;  // 1 or 2
        std::uint8_t flags = 0; // 0 or 1
        std::string text;
        friend bool operator==(const PromptBody&, const PromptBody&) = default;
    };
    struct Prompt {
        std::optional<PromptBody> prompt; // none: no prompt
        friend bool operator==(const Prompt&, const Prompt&) = default;
    };
    struct Show { PageKey page; friend bool operator==(const Show&, const Show&) = default; };
    // The page a Show named before it had come can no longer come: its
    // channel's recording was read to its end without it.
    struct Absent { PageKey page; friend bool operator==(const Absent&, const Absent&) = default; };
    struct Aliases {
        std::uint32_t channel = 0;
        std::vector<std::uint16_t> pages;
        friend bool operator==(const Aliases&, const Aliases&) = default;
    };

    // The kind byte of each update; KINDS in the variant's order.
    enum class Kind : std::uint8_t { Links = 11, Pointing = 12, Prompt = 13, Show = 14, Aliases = 15, Absent = 16 };
    static constexpr std::array<Kind, 6> KINDS { Kind::Links, Kind::Pointing, Kind::Prompt, Kind::Show, Kind::Aliases,
        Kind::Absent };

    std::variant<Links, Pointing, Prompt, Show, Aliases, Absent> value;
    friend bool operator==(const HyperlinkUpdate&, const HyperlinkUpdate&) = default;
};

// The text cursor of a typing page, in cells.
struct TypingCursor {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    std::uint8_t width = 0;
    std::uint8_t flags = 0;

    friend bool operator==(const TypingCursor&, const TypingCursor&) = default;
};

struct ToInterface {
    struct Tabs {
        std::uint8_t active = 0;
        std::vector<TabRow> rows; // at most 64
        friend bool operator==(const Tabs&, const Tabs&) = default;
    };
    struct Strip {
        std::uint8_t flags = 0; // STRIP_TYPED_REFUSED only with a notice
        std::string title;
        std::string address;
        std::string notice; // empty: none
        CertificateProblem certificate_problem = CertificateProblem::None;
        friend bool operator==(const Strip&, const Strip&) = default;
    };
    struct Channel {
        interface::Channel channel; // 8 magazine texts, 800 slots
        friend bool operator==(const Channel&, const Channel&) = default;
    };
    struct AddPage {
        std::uint32_t channel = 0;
        std::uint16_t page = 0x100;
        std::string title;
        friend bool operator==(const AddPage&, const AddPage&) = default;
    };
    struct Subpages {
        std::uint32_t channel = 0;
        std::uint16_t page = 0x100;
        std::vector<SubpageRow> rows; // at most 64
        friend bool operator==(const Subpages&, const Subpages&) = default;
    };
    struct PageUpdated {
        std::uint32_t channel = 0;
        std::uint16_t page = 0x100;
        friend bool operator==(const PageUpdated&, const PageUpdated&) = default;
    };
    // A page image: the frame bytes for the frame decoder. A read message
    // keeps them in the payload buffer it came in.
    struct PageImage {
        PageKey page;
        std::uint32_t image_version = 0;
        std::vector<std::uint8_t> frame;
        friend bool operator==(const PageImage&, const PageImage&) = default;
    };
    struct Sounding {
        std::vector<std::uint32_t> channels; // at most 64
        friend bool operator==(const Sounding&, const Sounding&) = default;
    };
    struct Hyperlinks {
        HyperlinkUpdate update;
        friend bool operator==(const Hyperlinks&, const Hyperlinks&) = default;
    };
    struct Typing {
        PageKey page;
        std::uint8_t switches = 0; // TYPING_FLAG_SWITCHES
        std::optional<TypingCursor> cursor;
        std::uint32_t acknowledged = 0; // the last terminal input's event number taken
        std::uint16_t subcode = 0; // the latency with TYPING_LATENCY
        std::optional<std::uint16_t> second_page;
        friend bool operator==(const Typing&, const Typing&) = default;
    };
    using InputTrace = interface_types::input_trace::InputTrace;
    struct RestoreGeometry {
        WindowGeometry window;
        friend bool operator==(const RestoreGeometry&, const RestoreGeometry&) = default;
    };
    using Controls = interface_types::controls::Controls;
    struct WindowNumber { std::uint32_t window = 1; friend bool operator==(const WindowNumber&, const WindowNumber&) = default; };
    struct OpenWindow {
        std::uint32_t window = 1;
        std::optional<WindowGeometry> geometry;
        friend bool operator==(const OpenWindow&, const OpenWindow&) = default;
    };
    struct CloseWindow { std::uint32_t window = 1; friend bool operator==(const CloseWindow&, const CloseWindow&) = default; };
    struct End { friend bool operator==(const End&, const End&) = default; };
    using Phone = panels::Phone;
    using PhoneKey = panels::PhoneKey;
    using Settings = panels::Settings;
    using Update = panels::Update;
    using ConsoleUpdate = panels::ConsoleUpdate;
    using History = panels::History;
    using Suggestions = panels::Suggestions;
    using TabList = panels::TabList;
    using Bookmarks = panels::Bookmarks;
    using Star = panels::Star;
    using Bar = panels::Bar;
    using Cookies = panels::Cookies;
    using Remote = panels::Remote;

    // Declared in the order of the kind table.
    std::variant<Tabs, Strip, Channel, AddPage, Subpages, PageUpdated, PageImage, Sounding, Hyperlinks, Typing,
        InputTrace, Phone, PhoneKey, Settings, Update, ConsoleUpdate, History, Suggestions, TabList, Bookmarks, Star,
        Bar, RestoreGeometry, Cookies, Controls, Remote, WindowNumber, OpenWindow, CloseWindow, End>
        value;

    // Made from one of its kinds. Copying, moving, destroying and comparing
    // walk every kind of the variant, which cost each file that did so seconds
    // of compile time: they are compiled once, beside the reader and writer.
    template <typename Kind>
        requires(!std::same_as<std::remove_cvref_t<Kind>, ToInterface>
            && std::constructible_from<decltype(value), Kind>)
    ToInterface(Kind&& kind)
        : value(std::forward<Kind>(kind))
    {
    }
    ToInterface(const ToInterface&);
    ToInterface(ToInterface&&) noexcept(std::is_nothrow_move_constructible_v<decltype(value)>);
    ToInterface& operator=(const ToInterface&);
    ToInterface& operator=(ToInterface&&) noexcept(std::is_nothrow_move_assignable_v<decltype(value)>);
    ~ToInterface();
    friend bool operator==(const ToInterface&, const ToInterface&);
};

// The kind byte of each message; the hyperlink updates take the six bytes
// from Hyperlinks on (HyperlinkUpdate::Kind).
enum class Kind : std::uint8_t {
    Tabs = 5,
    Strip = 2,
    Channel = 6,
    AddPage = 8,
    Subpages = 78,
    PageUpdated = 9,
    PageImage = 3,
    Sounding = 10,
    Hyperlinks = 11,
    Typing = 40,
    InputTrace = 94,
    Phone = 41,
    PhoneKey = 42,
    Settings = 43,
    Update = 120,
    ConsoleUpdate = 44,
    History = 50,
    Suggestions = 51,
    TabList = 52,
    Bookmarks = 53,
    Star = 54,
    Bar = 55,
    RestoreGeometry = 56,
    Cookies = 57,
    Controls = 58,
    Remote = 59,
    WindowNumber = 46,
    OpenWindow = 47,
    CloseWindow = 49,
    End = 4,
};

// One row of the kind table: a message's kind (the row's place is the
// variant's place in ToInterface::value) and its name.
struct KindInfo {
    Kind kind;
    std::string_view name;
};

inline constexpr std::array<KindInfo, 30> KINDS { {
    { Kind::Tabs,            "tabs" },
    { Kind::Strip,           "strip" },
    { Kind::Channel,         "channel" },
    { Kind::AddPage,         "add page" },
    { Kind::Subpages,        "sub-pages" },
    { Kind::PageUpdated,     "page updated" },
    { Kind::PageImage,       "page image" },
    { Kind::Sounding,        "sounding" },
    { Kind::Hyperlinks,      "hyperlinks" },
    { Kind::Typing,          "typing" },
    { Kind::InputTrace,      "input trace" },
    { Kind::Phone,           "phone" },
    { Kind::PhoneKey,        "phone key" },
    { Kind::Settings,        "settings" },
    { Kind::Update,          "update" },
    { Kind::ConsoleUpdate,   "console update" },
    { Kind::History,         "history" },
    { Kind::Suggestions,     "suggestions" },
    { Kind::TabList,         "tab list" },
    { Kind::Bookmarks,       "bookmarks" },
    { Kind::Star,            "star" },
    { Kind::Bar,             "bar" },
    { Kind::RestoreGeometry, "restore geometry" },
    { Kind::Cookies,         "cookies" },
    { Kind::Controls,        "controls" },
    { Kind::Remote,          "remote" },
    { Kind::WindowNumber,    "window number" },
    { Kind::OpenWindow,      "open window" },
    { Kind::CloseWindow,     "close window" },
    { Kind::End,             "end" },
} };
static_assert(KINDS.size() == std::variant_size_v<decltype(ToInterface::value)>);

// The kind byte of a message (11 to 16 for the hyperlink updates).
[[nodiscard]] std::uint8_t kind_of(const ToInterface& message);

// The core's writer: the message is built and checked whole; on any refusal
// nothing reaches the sink. Never flushes.
[[nodiscard]] std::expected<void, ProtocolError> write_to_interface(io::ByteSink& sink, const ToInterface& message);

// The interface's reader: no message at a clean end of the pipe.
[[nodiscard]] std::expected<std::optional<ToInterface>, ProtocolError> read_from_core(io::ByteSource& source);

// The body alone. The reader takes the payload over (a page image's frame
// stays in it).
[[nodiscard]] std::expected<void, ProtocolError> write_body(wire::Payload& payload, const ToInterface& message);
[[nodiscard]] std::expected<ToInterface, ProtocolError> read_body(std::uint8_t kind, std::vector<std::uint8_t>&& payload);

} // namespace protocol::interface::to_interface
