/*
 * Resets the drawn rectangles in place, so the vectors keep their storage; a rectangle added to
 * Drawn must also join the list here, or it keeps its place from an earlier frame.
 */
#include "interface_core/browser/overlays.hpp"

namespace interface_core::browser::overlays {

void Drawn::clear()
{
    menu_items.clear();
    step_rows.clear();
    star.folders.clear();
    for (Rect* rect : { &menu_box, &step_box, &step_all_history, &prompt_accept, &prompt_refuse, &star.box,
             &star.name, &star.folder_button, &star.whole_channel, &star.remove, &star.done, &phone_bar_finish,
             &phone_finish, &phone_close, &certificate_retry, &certificate_back, &certificate_close, &about_box, &about_close })
        *rect = Rect {};
}

} // namespace interface_core::browser::overlays
