/*
 * Fills a tooltip list that is emptied by resetting its count, and searches it from the newest
 * entry back, so the region added last wins where rectangles overlap.
 */
#include "interface_core/browser/tips.hpp"

namespace interface_core::browser::tips {

void TipsUi::add(const Rect& rect, std::initializer_list<std::string_view> parts)
{
    // A region that was not drawn has no tooltip.
    if (!(rect.x1 > rect.x0 && rect.y1 > rect.y0)) return;
    // Entries beyond the count are left from an earlier frame and are overwritten in place.
    if (count == list.size()) list.emplace_back();
    Tip& tip = list[count++];
    tip.rect = rect;
    tip.text.clear();
    for (const std::string_view part : parts)
        tip.text.append(part);
}

const Tip* TipsUi::at(double x, double y) const
{
    for (std::size_t index = count; index-- > 0;)
        if (geometry::contains(list[index].rect, { x, y })) return &list[index];
    return nullptr;
}

} // namespace interface_core::browser::tips
