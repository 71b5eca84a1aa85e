// The Back and Forward menus of the active tab and moving several steps at
// once.
#include "brimtal_base/try.hpp"
#include "core/trusted_core/library.hpp"
#include "core/trusted_core/navigation.hpp"
#include "protocol/text.hpp"

namespace brimtal::trusted_core {

namespace panels = protocol::interface::panels;

std::optional<panels::StepRow> step_row(const session::tab::Entry& entry, std::size_t steps)
{
    // The menu's wire carries steps 1 to MAX_STEPS; a tab keeps no more entries than that.
    if (steps < 1 || steps > panels::MAX_STEPS) return std::nullopt;
    const std::string_view label = entry.title.empty() ? std::string_view(entry.address.name) : entry.title;
    return panels::StepRow {
        .steps = static_cast<std::uint8_t>(steps),
        .page = entry.address.page.value_or(0),
        .title = protocol::text::clean(label, LIBRARY_NAME_LIMIT_BYTES),
        .address = clamp_address(entry.address.text),
    };
}

Done send_step_list(Telling& telling, const session::Session& session, bool forward)
{
    panels::TabList list { .forward = forward, .near = {}, .far = {} };
    if (const session::tab::Tab* tab = session.active_tab()) {
        for (const auto& [steps, index] : tab->steps(forward, 1, NEAR_STEPS))
            if (auto row = step_row(tab->entries[index], steps)) list.near.push_back(std::move(*row));
        for (const auto& [index, steps] : session.step_list(forward))
            if (auto row = step_row(tab->entries[index], steps)) list.far.push_back(std::move(*row));
    }
    return telling.to_window(ToInterface { std::move(list) });
}

Done go_steps(Core& core, bool forward, std::size_t steps)
{
    const session::Moved moved = core.session.go(forward, steps);
    return after_step(core, moved);
}

} // namespace brimtal::trusted_core
