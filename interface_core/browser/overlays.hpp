// The rectangles of what floats above the page, as the last frame drew them:
// the main menu, the back/forward list, the prompt's buttons, the star
// pop-up, the phone keyboard's buttons and the certificate screen's.
#pragma once

#include "interface_core/browser/menu.hpp"
#include "interface_core/geometry.hpp"

#include <cstdint>
#include <vector>

namespace interface_core::browser::overlays {

using geometry::Rect;

struct StarFolderHit {
    std::uint32_t id = 0;
    Rect rect;

    friend bool operator==(const StarFolderHit&, const StarFolderHit&) = default;
};

struct Star {
    Rect box, name, folder_button, whole_channel, remove, done;
    std::vector<StarFolderHit> folders; // while the folder list is open

    friend bool operator==(const Star&, const Star&) = default;
};

struct Drawn {
    Rect menu_box;
    std::vector<menu::Hit> menu_items;
    Rect step_box, step_all_history;
    std::vector<menu::StepHit> step_rows;
    Rect prompt_accept, prompt_refuse;
    Star star;
    Rect phone_bar_finish, phone_finish, phone_close; // the typing bar's and the panel's buttons
    Rect certificate_retry, certificate_back, certificate_close;
    Rect about_box, about_close;

    // Called first in every frame: lists emptied with their storage kept.
    void clear();

    friend bool operator==(const Drawn&, const Drawn&) = default;
};

} // namespace interface_core::browser::overlays
