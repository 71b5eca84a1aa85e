#include "interface_core/browser/tips.hpp"

namespace interface_core::browser::tips {

void TipsUi::add(const Rect& rect, std::string_view text)
{
    if (count == list.size()) list.emplace_back();
    Tip& tip = list[count++];
    tip.rect = rect;
    tip.text.assign(text);
}

const Tip* TipsUi::at(double x, double y) const
{
    for (std::size_t index = count; index-- > 0;)
        if (geometry::contains(list[index].rect, { x, y })) return &list[index];
    return nullptr;
}

} // namespace interface_core::browser::tips
