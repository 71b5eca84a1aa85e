// The star pop-up: the name and folder of the channel's bookmark.
#include "interface_core/browser/browser.hpp"
#include "interface_core/white_space.hpp"

namespace interface_core::browser {

// Keeps the star pop-up in step with the core's messages and sends the user's edits back. set_star
// replaces the name and folders, except that a name being typed survives a message that keeps the
// pop-up shown. While it is open, star_key passes edits to the name field, and Enter or Escape
// lead to star_done. That sends Save, then Done, and closes without waiting for the core.
void Browser::set_star(StarMessage message)
{
    if (!(message.shown && star.star_open && star.star_name_focus)) {
        star.star_name.set_text(message.name);
        star.star_name.select_all();
        star.star_folder = message.folder;
        if (!message.shown) {
            if (star.star_name_focus) push_output(Output::Editing { false });
            star.star_name_focus = false;
            star.star_folder_list = false;
        }
    } else {
        star.star_folder = message.folder;
    }
    star.star_folders = std::move(message.folders);
    star.star_whole_channel = message.page;
    star.star_open = message.shown;
}

void Browser::star_done()
{
    if (star.star_name_focus) {
        star.star_name_focus = false;
        push_output(Output::Editing { false });
    }
    // Escape comes here just as Enter does, so it saves too.
    push_output(Output::StarRequest { output::StarRequest { output::StarRequest::Save {
        std::string(white_space::trim(star.star_name.text)), star.star_folder } } });
    push_output(Output::StarRequest { output::StarRequest { output::StarRequest::Done {} } });
    star.star_open = false;
    star.star_folder_list = false;
}

bool Browser::star_key(const Key& key, std::uint32_t modifiers)
{
    using K = Key::Kind;
    if (!star.star_open) return false;
    const bool shift = modifiers & SHIFT;
    if (!star.star_name_focus) {
        // Without focus on the name, other keys are left for the caller to handle.
        if (key.kind != K::Enter && key.kind != K::Escape) return false;
        star_done();
        return true;
    }
    switch (role_of(key.kind)) {
    case KeyRole::Edits:
        return edit_field(star.star_name, key, shift);
    case KeyRole::Tab:
        star.star_name_focus = false;
        push_output(Output::Editing { false });
        return true;
    case KeyRole::Enter:
    case KeyRole::Escape:
        star_done();
        return true;
    }
    std::unreachable();
}

} // namespace interface_core::browser
