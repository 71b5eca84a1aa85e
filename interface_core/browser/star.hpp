// The star pop-up, which bookmarks the page shown: the name field, the
// folders the core offers and the one chosen.
#pragma once

#include "interface_core/browser/bookmarks.hpp"
#include "interface_core/editor.hpp"
#include "interface_types/bookmarks.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace interface_core::browser::star {

inline constexpr std::size_t STAR_NAME_LIMIT_BYTES = 256;

// The core's Star message and its folder rows.
using Folder = bookmarks::Folder;
using Message = interface_types::bookmarks::Star;

struct StarPopUp {
    bool star_open = false;
    editor::Editor star_name = editor::Editor::with_limit(STAR_NAME_LIMIT_BYTES);
    bool star_name_focus = false;
    std::vector<Folder> star_folders;
    std::uint32_t star_folder = 0;
    bool star_folder_list = false;
    bool star_whole_channel = false; // the pop-up offers to bookmark the whole channel
};

} // namespace interface_core::browser::star
