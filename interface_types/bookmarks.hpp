// The bookmarks as the core shows them: a page of the bookmark manager, the
// star pop-up of the page's bookmark and the bookmarks bar. Item numbers are
// the core's, handed back in the requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace interface_types::bookmarks {

struct Folder {
    std::uint32_t number = 0;
    std::uint8_t depth = 0; // 0 for the top folders, at most 16
    std::string name;

    friend bool operator==(const Folder&, const Folder&) = default;
};

// A bookmark or a folder.
struct Item {
    std::uint32_t number = 0;
    bool folder = false;
    std::string name;
    std::string address;
    std::string path; // the folders down to the item's, while a search is shown

    friend bool operator==(const Item&, const Item&) = default;
};

// One page of the bookmark manager: the path to the shown folder (its last
// folder is the one shown), a window of the folder pane and one of the list
// pane.
struct Page {
    std::vector<Folder> path;    // at most 17
    std::vector<Folder> folders; // at most 100
    std::uint32_t first_folder = 0;
    std::uint32_t folder_total = 0;
    std::string search;
    std::vector<Item> items; // at most 100
    std::uint32_t first_item = 0;
    std::uint32_t item_total = 0;
    std::string undo_notice; // empty when nothing can be put back
    std::string notice;

    friend bool operator==(const Page&, const Page&) = default;
};

// The star pop-up of the page's bookmark.
struct Star {
    bool shown = false;
    std::string name;
    std::uint32_t folder = 0;    // the folder that holds the bookmark
    std::vector<Folder> folders; // at most 100
    bool page = false;           // the bookmark names a page: the whole channel may be bookmarked instead

    friend bool operator==(const Star&, const Star&) = default;
};

// A bar folder whose list is open.
struct OpenFolder {
    std::uint32_t folder = 0;
    std::vector<Item> entries; // at most 100

    friend bool operator==(const OpenFolder&, const OpenFolder&) = default;
};

struct Bar {
    bool shown = false;
    std::vector<Item> entries; // at most 100
    std::optional<OpenFolder> open;

    friend bool operator==(const Bar&, const Bar&) = default;
};

} // namespace interface_types::bookmarks
