// Page controls: Fastext, reveal, hold, mix and the sub-page steps of the
// zoomed page, sent to the core as page-control outputs.
#include "interface_core/browser/browser.hpp"

#include <utility>

namespace interface_core::browser {

namespace {

using output::Control;

// The controls belong to the page the wall shows zoomed.
bool controls_apply(const Browser& browser)
{
    const auto zoomed = browser.wall_map.wall.zoomed_page();
    return zoomed && browser.page_controls.controls && browser.page_controls.controls->page == zoomed->page;
}

struct ControlKey {
    char key;
    Control control;
    std::uint8_t detail;
};

// The one-character keys of the page controls; case matters (H is Shift+h).
constexpr ControlKey CONTROL_KEYS[] = {
    { 'r', Control::Fastext, 0 }, // red
    { 'g', Control::Fastext, 1 }, // green
    { 'y', Control::Fastext, 2 }, // yellow
    { 'c', Control::Fastext, 3 }, // cyan
    { 'i', Control::Fastext, 4 }, // index
    { '?', Control::Reveal, 0 },
    { 'H', Control::Hold, 0 },
    { 'm', Control::Mix, 0 },
};

// Steps between sub-pages need at least two of them.
constexpr std::uint8_t MIN_SUBPAGES_TO_STEP = 2;

} // namespace

bool Browser::fastext_key(std::uint8_t key)
{
    if (key > page_controls::FASTEXT_INDEX || !controls_apply(*this)) return false;
    push_page_control(Control::Fastext, key, 0);
    return true;
}

bool Browser::control_key(const Key& key)
{
    if (!controls_apply(*this)) return false;
    using K = Key::Kind;
    switch (key.kind) {
    case K::Left:
    case K::Right:
        if (page_controls.controls->subpage_count < MIN_SUBPAGES_TO_STEP) return false;
        push_page_control(Control::Step, key.kind == K::Right ? 1 : 0, 0);
        return true;
    case K::Text:
        if (key.text.size() != 1) return false;
        for (const ControlKey& entry : CONTROL_KEYS)
            if (entry.key == key.text[0]) {
                push_page_control(entry.control, entry.detail, 0);
                return true;
            }
        return false;
    case K::Enter:
    case K::Escape:
    case K::Backspace:
    case K::Delete:
    case K::Up:
    case K::Down:
    case K::Home:
    case K::End:
    case K::Tab:
        return false;
    }
    std::unreachable();
}

// A sub-page chosen by its code alone names page 0.
void Browser::push_page_control(Control control, std::uint8_t detail, std::uint16_t code)
{
    using P = output::PageControl;
    const auto made = [&]() -> P {
        switch (control) {
        case Control::Fastext: return { P::Fastext { detail } };
        case Control::Reveal: return { P::Reveal {} };
        case Control::Hold: return { P::Hold {} };
        case Control::Mix: return { P::Mix {} };
        case Control::Step: return { P::Step { detail == 1 } };
        case Control::Latest: return { P::Latest {} };
        case Control::SubPage: return { P::SubPage { 0, code } };
        }
        std::unreachable();
    };
    push_output(Output::PageControl { made() });
}

void Browser::controls_forget()
{
    page_controls.controls_drawn = ControlsDrawn {};
}

} // namespace interface_core::browser
