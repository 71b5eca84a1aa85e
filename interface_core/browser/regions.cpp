/*
 * Resets the recorded hit rectangles so that nothing from an earlier frame can still be pressed;
 * vectors keep their storage, and the single rectangles are listed by hand, so a new one must be
 * added here too.
 */
#include "interface_core/browser/regions.hpp"

namespace interface_core::browser::regions {

void Regions::clear()
{
    tabs.clear();
    magazines.clear();
    page_rows.clear();
    subpage_rows.clear();
    suggestion_rows.clear();
    for (Rect* rect : { &back, &forward, &reload, &home, &menu, &mute_all, &settings, &address, &address_text, &star,
             &new_tab, &minimise, &maximise, &close, &strip, &list_splitter, &page_list, &subpage_splitter,
             &subpage_list, &console_splitter, &magazine_list, &window, &list_thumb, &map_grid, &map_button, &suggestion_box,
             &tabs_area, &all_tabs_button, &all_tabs_list })
        *rect = Rect {};
}

} // namespace interface_core::browser::regions
