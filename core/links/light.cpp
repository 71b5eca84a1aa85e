// Pressing and releasing the controls and links of the shown page: the
// decoders draw the pressed element, and at most one is pressed at a time.
#include "core/links/links.hpp"

#include <algorithm>

namespace brimtal::links {

namespace {

// The area is a control of the image, or exactly the cells of one of its runs.
bool is_element(const Image& image, const Area& area)
{
    if (std::ranges::find(image.controls, area) != image.controls.end()) return true;
    return std::ranges::any_of(image.runs, [&](const Run& run) {
        const std::uint8_t height = run.run.double_height ? 2 : 1;
        return area.row == run.run.row && area.column == run.run.column && area.width == run.run.width
            && area.height == height;
    });
}

} // namespace

PressChanges Links::light(const Press& request)
{
    PressChanges changes;
    const Image* image = request.area && shown == request.key ? newest_image(request.key) : nullptr;
    if (image != nullptr && is_element(*image, request.area->area)) {
        if (pressed && pressed->key == request.key && pressed->area == request.area) return changes;
        if (pressed && pressed->key != request.key) changes.push_back(Press { pressed->key, std::nullopt });
        changes.push_back(request);
        pressed = request;
        return changes;
    }
    // A release, or an area that is no element of the shown page.
    if (!pressed) return changes;
    changes.push_back(Press { pressed->key, std::nullopt });
    pressed.reset();
    return changes;
}

} // namespace brimtal::links
