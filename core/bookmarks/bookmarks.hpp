// The user's bookmark tree: two fixed folders ("Bookmarks bar" and "Other
// bookmarks") under an unnamed root, and the bookmarks and folders inside
// them. The core owns one value of it on its main thread; the bookmark
// manager, the bookmarks bar, the star pop-up and the start page are all
// built from its queries, and every change the user asks for is made whole
// or refused with a sentence for the user.
#pragma once

#include "core/dropped.hpp"
#include "core/private_file.hpp"
#include "protocol/decoder/bookmarks.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brimtal::bookmarks {

using Id = std::uint32_t;

inline constexpr Id ROOT = 0;
inline constexpr Id BAR = 1;   // "Bookmarks bar"
inline constexpr Id OTHER = 2; // "Other bookmarks"
inline constexpr Id FIRST_FREE_ID = 3;

// The two fixed folders and at most 10000 items of the user: enough for
// any real collection, small enough that every query stays quick.
inline constexpr std::size_t MAX_USER_ITEMS = 10'000;
inline constexpr std::size_t MAX_ITEMS = MAX_USER_ITEMS + 2;
// Folders are at most this deep (a fixed folder has depth 0); new items go
// only into folders of depth MAX_DEPTH - 1 or less.
inline constexpr std::uint32_t MAX_DEPTH = 16;
// Depths and paths stop counting here, whatever a stored tree holds.
inline constexpr std::uint32_t DEPTH_COUNT_LIMIT = 17;
// Names are cleaned to this many bytes.
inline constexpr std::size_t NAME_LIMIT_BYTES = 256;

inline constexpr std::string_view FILE_NAME = "bookmarks.txt";
inline constexpr std::string_view TEMPORARY_NAME = "bookmarks.txt.new";
// 24 MiB: ten thousand items of the longest names and addresses fit.
inline constexpr std::size_t FILE_LIMIT_BYTES = 25'165'824;
// A day's further exports are numbered "-2" up to this.
inline constexpr unsigned MAX_EXPORTS_A_DAY = 99;

struct Item {
    std::string name {};                   // cleaned, at most NAME_LIMIT_BYTES
    std::optional<std::string> address {}; // absent for a folder
    Id id = 0;                             // equal to its key in Bookmarks::items
    Id parent = 0;                         // ROOT for the two fixed folders

    [[nodiscard]] bool is_folder() const { return !address.has_value(); }
    friend bool operator==(const Item&, const Item&) = default;
};

// One row of the listing the start page is made from.
struct Listed {
    struct Folder {
        std::string name;
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    struct Bookmark {
        std::string name;
        std::string address;
        friend bool operator==(const Bookmark&, const Bookmark&) = default;
    };
    std::variant<Folder, Bookmark> row;

    friend bool operator==(const Listed&, const Listed&) = default;
};

// Why a change was refused; message() is the sentence shown to the user.
enum class Refusal : std::uint8_t {
    TooManyItems,     // "At most 10000 bookmarks and folders are kept"
    NoSuchFolder,     // "No such folder"
    TooDeep,          // "Folders are at most 16 deep"
    NotAnAddress,     // "Not an address that can be opened"
    NoSuchBookmark,   // "No such bookmark"
    FixedFolder,      // "That folder stays where it is"
    InsideItself,     // "A folder cannot go inside itself"
    NothingToPutBack, // "There is nothing to put back"
    FolderGone,       // "It cannot be put back: its folder is gone"
    TooManyToRestore, // "There are at most 10000 bookmarks"
    TooDeepToRestore, // "It cannot be put back: folders are at most 16 deep"
};

[[nodiscard]] std::string message(Refusal refusal);

// Everything one removal took out of the tree, for putting it back.
struct Removed {
    std::vector<Item> items {};                              // the removed item first, then all inside it
    std::vector<std::pair<Id, std::vector<Id>>> children {}; // the lists of the removed folders
    std::string name {};                                     // the removed item's name
    std::size_t place = 0;                                   // its index in its folder's list

    friend bool operator==(const Removed&, const Removed&) = default;
};

// Why an export wrote nothing.
struct ExportError {
    enum class Kind : std::uint8_t {
        File,         // the writer failed: file holds the error
        TooManyToday, // "too many exports today": every name of the day is taken
    };
    Kind kind = Kind::File;
    private_file::FileError file {};

    // The writer's text for the path, or "too many exports today".
    [[nodiscard]] std::string display(const std::filesystem::path& path) const;
    friend bool operator==(const ExportError&, const ExportError&) = default;
};

struct Loaded;
struct FromEntries;

struct Bookmarks {
    std::map<Id, Item> items { { BAR, Item { "Bookmarks bar", std::nullopt, BAR, ROOT } },
        { OTHER, Item { "Other bookmarks", std::nullopt, OTHER, ROOT } } };
    std::map<Id, std::vector<Id>> children { { ROOT, { BAR, OTHER } }, { BAR, {} }, { OTHER, {} } };
    Id next_id = FIRST_FREE_ID;

    // The tree of the two fixed folders (what a default-made value holds).
    [[nodiscard]] static Bookmarks default_tree() { return {}; }

    // Queries (tree.cpp). None changes the tree.
    [[nodiscard]] const Item* item(Id id) const;
    // The folder's list, or an empty one.
    [[nodiscard]] std::span<const Id> children_of(Id folder) const;
    // Every id reachable from the root, in pre-order.
    [[nodiscard]] std::vector<Id> walk() const;
    // 0 for the fixed folders and unknown ids, at most DEPTH_COUNT_LIMIT.
    [[nodiscard]] std::uint32_t depth(Id id) const;
    // The folder ids from the top down to the item (a folder) or its folder
    // (a bookmark); at most DEPTH_COUNT_LIMIT.
    [[nodiscard]] std::vector<Id> path(Id id) const;
    // The first bookmark in walk order holding exactly this address.
    [[nodiscard]] std::optional<Id> find(std::string_view address) const;
    // Every item in walk order, the fixed folders left out.
    [[nodiscard]] std::vector<Listed> listed() const;
    // The ids in walk order whose name (or, for a bookmark, address)
    // contains the text, ignoring letter case.
    [[nodiscard]] std::vector<Id> search(std::string_view text) const;
    // (folder id, depth) for every folder in walk order.
    [[nodiscard]] std::vector<std::pair<Id, std::uint32_t>> folders() const;

    // Changes (changes.cpp). Each is made whole or refused and changes nothing.
    [[nodiscard]] std::expected<Id, Refusal> add_folder(Id parent, std::string_view name);
    [[nodiscard]] std::expected<Id, Refusal> add(Id parent, std::string_view name, std::string_view address);
    [[nodiscard]] std::expected<void, Refusal> edit(Id id, std::string_view name, std::string_view address);
    void sort(Id folder);
    // Takes the item and everything inside it out; nothing for a fixed
    // folder or an item that is not in the tree.
    [[nodiscard]] std::optional<Removed> remove(Id id);
    [[nodiscard]] std::expected<void, Refusal> move_to(Id id, Id target, std::size_t place);
    [[nodiscard]] std::expected<void, Refusal> restore(Removed&& removed);

    // The bookmarks file (file_text.cpp, storage.cpp).
    // Reads folder/bookmarks.txt; a missing file is the default tree.
    [[nodiscard]] static std::expected<Loaded, private_file::FileError> load(
        const std::filesystem::path& folder);
    // Never fails: what cannot be read is told in the report.
    [[nodiscard]] static Loaded read(std::string_view text);
    [[nodiscard]] std::string text() const;
    [[nodiscard]] std::expected<void, private_file::FileError> save(
        const std::filesystem::path& folder) const;
    // Writes "bookmarks-export-DAY.txt" (or "-2" to "-99" when taken) into
    // the folder; gives its path. (export is a keyword of the language.)
    [[nodiscard]] std::expected<std::filesystem::path, ExportError> export_to(
        const std::filesystem::path& folder, std::string_view day) const;

    // Other browsers' bookmarks (exchange.cpp).
    [[nodiscard]] static FromEntries from_entries(
        std::span<const protocol::decoder::bookmarks::BookmarkEntry> entries);
    // Copies everything of the other tree into a new folder "Imported" in
    // "Other bookmarks"; gives the number of items copied.
    [[nodiscard]] std::expected<std::size_t, Refusal> import(const Bookmarks& other);

    friend bool operator==(const Bookmarks&, const Bookmarks&) = default;

private:
    [[nodiscard]] std::optional<Refusal> target_refusal(Id parent) const;
    Id take_id();
};

struct Loaded {
    Bookmarks bookmarks {};
    dropped::Dropped dropped {};
};

struct FromEntries {
    Bookmarks bookmarks {};
    std::size_t skipped = 0;
};

// "the bookmarks file is longer than 25165824 bytes; none read"
[[nodiscard]] std::string too_long_report();

// The address a bookmark holds for a typed or stored text, or nothing when
// no bookmark may hold it.
[[nodiscard]] std::optional<std::string> bookmark_address(std::string_view text);

// The name a change gives an item: the name trimmed of white space and
// cleaned, or the default cleaned when that leaves nothing.
[[nodiscard]] std::string fitted_name(std::string_view name, std::string_view fallback);

} // namespace brimtal::bookmarks
