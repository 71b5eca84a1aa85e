/*
 * Joins the about box's text, putting each newline before its line so that nothing trails the last
 * one.
 */
#include "dock_menu/about.hpp"

namespace dock_menu {

std::string about_text(std::string_view version, std::string_view copyright)
{
    std::string text(PROGRAM_NAME);
    for (const std::string_view line : { version, copyright }) {
        if (line.empty()) continue;
        text += '\n';
        text += line;
    }
    return text;
}

} // namespace dock_menu
