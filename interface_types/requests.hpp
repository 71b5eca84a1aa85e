// The requests of the browser's panels, as the browser model makes them and
// the interface channel carries them to the core: the history panel, the
// bookmark manager, the star pop-up and the cookies tab. Each names its
// selector byte on the wire beside its kinds.
#pragma once

#include "interface_types/library.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace interface_types::requests {

// The most history rows one removal names.
inline constexpr std::size_t MAX_REMOVED_ROWS = 100;

// The history panel's requests: the panel shown or hidden, a page of rows
// for a search, a row opened, rows removed, a search for a row's host, a
// row's bookmarks removed, history or cookies cleared over a range, and a
// closed tab reopened (the one named, or the most recently closed).
struct HistoryRequest {
    struct Shown { bool shown = false; friend bool operator==(const Shown&, const Shown&) = default; };
    struct Search {
        std::string text;
        std::uint32_t first_row = 0;
        friend bool operator==(const Search&, const Search&) = default;
    };
    struct Open {
        std::uint32_t row = 0;
        bool new_tab = false;
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct Remove { std::vector<std::uint32_t> rows; friend bool operator==(const Remove&, const Remove&) = default; };
    struct SameHost { std::uint32_t row = 0; friend bool operator==(const SameHost&, const SameHost&) = default; };
    struct Unstar { std::uint32_t row = 0; friend bool operator==(const Unstar&, const Unstar&) = default; };
    struct Clear {
        library::ClearRange range = library::ClearRange::LastHour;
        friend bool operator==(const Clear&, const Clear&) = default;
    };
    struct ClearCookies {
        library::ClearRange range = library::ClearRange::LastHour;
        friend bool operator==(const ClearCookies&, const ClearCookies&) = default;
    };
    struct Reopen {
        std::optional<std::uint32_t> row; // none: the tab closed last
        friend bool operator==(const Reopen&, const Reopen&) = default;
    };

    // The selector byte of each request; KINDS in the variant's order.
    enum class Kind : std::uint8_t {
        Shown = 1,
        Search = 2,
        Open = 3,
        Remove = 4,
        Clear = 6,
        Reopen = 7,
        ClearCookies = 8,
        SameHost = 9,
        Unstar = 10
    };
    static constexpr std::array<Kind, 9> KINDS { Kind::Shown, Kind::Search, Kind::Open, Kind::Remove,
        Kind::SameHost, Kind::Unstar, Kind::Clear, Kind::ClearCookies, Kind::Reopen };

    std::variant<Shown, Search, Open, Remove, SameHost, Unstar, Clear, ClearCookies, Reopen> value;
    friend bool operator==(const HistoryRequest&, const HistoryRequest&) = default;
};

// The bookmark manager's requests. Every text is trimmed.
struct BookmarkRequest {
    struct Shown { bool shown = false; friend bool operator==(const Shown&, const Shown&) = default; };
    struct OpenFolder { std::uint32_t item = 0; friend bool operator==(const OpenFolder&, const OpenFolder&) = default; };
    struct Window {
        std::uint32_t first_folder_row = 0;
        std::uint32_t first_item_row = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };
    struct Search { std::string text; friend bool operator==(const Search&, const Search&) = default; };
    struct Open {
        std::uint32_t item = 0;
        bool new_tab = false;
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct Edit {
        std::uint32_t item = 0;
        std::string name;
        std::string address;
        friend bool operator==(const Edit&, const Edit&) = default;
    };
    struct Move {
        std::uint32_t item = 0;
        std::uint32_t folder = 0;
        std::uint32_t place = 0;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct AddFolder { std::string name; friend bool operator==(const AddFolder&, const AddFolder&) = default; };
    struct Add {
        std::string name;
        std::string address;
        friend bool operator==(const Add&, const Add&) = default;
    };
    struct Remove { std::uint32_t item = 0; friend bool operator==(const Remove&, const Remove&) = default; };
    struct Restore { friend bool operator==(const Restore&, const Restore&) = default; };
    struct Sort { friend bool operator==(const Sort&, const Sort&) = default; };
    struct Import { std::string path; friend bool operator==(const Import&, const Import&) = default; };
    struct Export { friend bool operator==(const Export&, const Export&) = default; };

    // The selector byte of each request; KINDS in the variant's order.
    enum class Kind : std::uint8_t {
        Shown = 1,
        OpenFolder = 2,
        Window = 3,
        Search = 4,
        Open = 5,
        Edit = 6,
        Move = 7,
        AddFolder = 8,
        Add = 9,
        Remove = 10,
        Restore = 11,
        Sort = 12,
        Import = 13,
        Export = 14
    };
    // A Move's place after the folder's last row.
    static constexpr std::uint32_t AT_END = 0xFFFFFFFF;

    static constexpr std::array<Kind, 14> KINDS { Kind::Shown, Kind::OpenFolder, Kind::Window, Kind::Search,
        Kind::Open, Kind::Edit, Kind::Move, Kind::AddFolder, Kind::Add, Kind::Remove, Kind::Restore,
        Kind::Sort, Kind::Import, Kind::Export };

    std::variant<Shown, OpenFolder, Window, Search, Open, Edit, Move, AddFolder, Add, Remove, Restore, Sort,
        Import, Export>
        value;
    friend bool operator==(const BookmarkRequest&, const BookmarkRequest&) = default;
};

// The star pop-up's requests: save the channel's bookmark, bookmark the
// whole channel, remove it, or the pop-up closed.
struct StarRequest {
    struct Save {
        std::string name;
        std::uint32_t folder = 0;
        friend bool operator==(const Save&, const Save&) = default;
    };
    struct WholeChannel { friend bool operator==(const WholeChannel&, const WholeChannel&) = default; };
    struct Remove { friend bool operator==(const Remove&, const Remove&) = default; };
    struct Done { friend bool operator==(const Done&, const Done&) = default; };

    // The selector byte of each request; KINDS in the variant's order.
    enum class Kind : std::uint8_t { Save = 1, WholeChannel = 2, Remove = 3, Done = 4 };
    static constexpr std::array<Kind, 4> KINDS { Kind::Save, Kind::WholeChannel, Kind::Remove, Kind::Done };

    std::variant<Save, WholeChannel, Remove, Done> value;
    friend bool operator==(const StarRequest&, const StarRequest&) = default;
};

// The cookies tab's requests: the tab shown or hidden, a page of rows for a
// search, a row's cookies deleted, a row's channel blocked or allowed, and
// every cookie deleted.
struct CookiesRequest {
    struct Shown { bool shown = false; friend bool operator==(const Shown&, const Shown&) = default; };
    struct Search {
        std::string text;
        std::uint32_t first_row = 0;
        friend bool operator==(const Search&, const Search&) = default;
    };
    struct Delete { std::uint32_t row = 0; friend bool operator==(const Delete&, const Delete&) = default; };
    struct Block {
        std::uint32_t row = 0;
        bool blocked = false;
        friend bool operator==(const Block&, const Block&) = default;
    };
    struct DeleteAll { friend bool operator==(const DeleteAll&, const DeleteAll&) = default; };

    // The selector byte of each request; KINDS in the variant's order.
    enum class Kind : std::uint8_t { Shown = 1, Search = 2, Delete = 3, Block = 4, DeleteAll = 5 };
    static constexpr std::array<Kind, 5> KINDS { Kind::Shown, Kind::Search, Kind::Delete, Kind::Block,
        Kind::DeleteAll };

    std::variant<Shown, Search, Delete, Block, DeleteAll> value;
    friend bool operator==(const CookiesRequest&, const CookiesRequest&) = default;
};

// The bookmarks bar's requests: the bar shown or hidden, a folder's list
// opened (or the open one closed), an item opened.
struct BarRequest {
    struct Shown { bool shown = false; friend bool operator==(const Shown&, const Shown&) = default; };
    struct Folder {
        std::optional<std::uint32_t> item; // none: close the folder list
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    struct Open {
        std::uint32_t item = 0;
        bool new_tab = false;
        friend bool operator==(const Open&, const Open&) = default;
    };

    // The selector byte of each request; KINDS in the variant's order.
    enum class Kind : std::uint8_t { Shown = 1, Folder = 2, Open = 3 };
    static constexpr std::array<Kind, 3> KINDS { Kind::Shown, Kind::Folder, Kind::Open };

    std::variant<Shown, Folder, Open> value;
    friend bool operator==(const BarRequest&, const BarRequest&) = default;
};

} // namespace interface_types::requests
