// Links, pointer areas, prompts, aliases and sub-pages of the pages a window
// shows. Links act only on the page image they were found in.
#include "interface_core/browser/browser.hpp"

#include <algorithm>
#include <utility>

namespace interface_core::browser {

namespace {

// The side list and the sub-page list each keep at least this height.
constexpr double LIST_MIN_HEIGHT = 81;
constexpr double SUBPAGE_HEADER = 26;
constexpr double SPLITTER = 6;

// A cell index of the pointer, clamped to the byte range.
double cell_index(double pixels, double cell)
{
    // Clamping keeps a far-off position castable to a byte, but the result can still lie outside
    // the page grid, so callers check the columns and rows.
    return std::clamp(std::floor(pixels / cell), 0.0, 255.0);
}

// The links of the page drawn large, when they belong to the held image.
const links::PageLinks* current_links(const Browser& browser, PageKey& key)
{
    // Gives null unless a page is drawn large, has links, and the links' version equals that of
    // the held image. On null the key may be unset or already filled in, so callers use it only
    // with a found result. The pointer leads into `browser.links` and must not be kept across
    // set_links, which replaces and erases entries.
    if (!browser.wall_map.wall.page_area) return nullptr;
    key = browser.wall_map.wall.page_area->key;
    const auto found = browser.links.find(key);
    if (found == browser.links.end()) return nullptr;
    const auto version = browser.frame_versions.find(key);
    if (version == browser.frame_versions.end() || version->second != found->second.version) return nullptr;
    return &found->second;
}

} // namespace

void Browser::set_links(std::uint32_t channel_number, std::uint16_t page, links::PageLinks page_links)
{
    const PageKey key { channel_number, page };
    // The version is read before the move, since `page_links` must not be relied on afterwards.
    const std::uint32_t version = page_links.version;
    links.insert_or_assign(key, std::move(page_links));
    // Only the current channel's links are kept; links that arrive for another channel are dropped
    // here at once.
    std::erase_if(links, [&](const auto& entry) { return entry.first.channel != channel.number; });
    // The links of an image still on its way (the core sends them just
    // before it) leave the pointer on the image shown: that image re-points
    // when it comes. Letting go of the link under the pointer here would
    // unlight it, the page drawn unlit would come as a new image that lights
    // it again, and so on: a page under a resting pointer would be redrawn
    // without end, its versions running ahead of what the window shows.
    const auto held = frame_versions.find(key);
    if (held != frame_versions.end() && held->second != version) return;
    update_pointing();
}

void Browser::set_pointing(std::optional<std::string> text, std::uint8_t kind)
{
    pointed_text = std::move(text);
    pointed_kind = kind;
}

void Browser::set_prompt(std::optional<Prompt> new_prompt, std::uint64_t now_ms)
{
    prompt = std::move(new_prompt);
    if (prompt) prompt->set_at = now_ms;
    // Choice 2 means that neither answer is chosen, so Enter does nothing until Tab picks one.
    // `set_at` starts the guard time that prompt_key applies to accepting.
    prompt_choice = 2;
}

void Browser::show(std::uint32_t channel_number, std::uint16_t page, std::uint64_t now_ms)
{
    // A request for a channel that has since been left is ignored, and a wait already running
    // stays as it is.
    if (channel_number != channel.number) return;
    const auto slot = interface_types::channel::page_index(page);
    pending_absent = false;
    pending_stepped = false;
    // A page counts as present when its number maps to a slot, the slot is within the channel and
    // it has a title. It is then selected and zoomed at once, which ends any wait.
    if (slot && *slot < channel.slots.size() && channel.slots[*slot].title) {
        pending_show.reset();
        select_slot(*slot);
        wall_map.wall.zoom(channel_number, page, now_ms);
        return;
    }
    // Until the page comes the page open now stays, its keys and links
    // with it, under words that the page is awaited.
    pending_show = PageKey { channel_number, page };
    // The open page, the zoom and the list bank are recorded as they are now; card_page compares
    // them later to tell whether the user has moved on.
    pending_over = opened();
    pending_zoomed = wall_map.wall.zoomed;
    pending_bank = page_list.list_bank;
}

void Browser::page_absent(std::uint32_t channel_number, std::uint16_t page)
{
    // Only the page being waited for can be marked absent; a late answer about another page
    // changes nothing.
    if (pending_show == PageKey { channel_number, page }) pending_absent = true;
}

std::optional<PageKey> Browser::awaited() const
{
    // After a step the card may remain up, but the page no longer counts as awaited.
    if (pending_stepped) return std::nullopt;
    return card_page();
}

std::optional<PageKey> Browser::card_page() const
{
    // The wait holds only while the view is the one it began in: the same channel, open page and
    // list bank.
    if (!pending_show || pending_show->channel != channel.number || opened() != pending_over) return std::nullopt;
    // This works one way: a wait begun zoomed ends when the zoom does, while one begun unzoomed is
    // not ended by this test.
    if (pending_zoomed && !wall_map.wall.zoomed) return std::nullopt;
    if (pending_bank != page_list.list_bank) return std::nullopt;
    return pending_show;
}

void Browser::leave_wait(Leaving leaving)
{
    // The page is taken out and all the wait's fields are reset before anything is sent, so no
    // half-ended wait remains.
    const std::optional<PageKey> left = std::exchange(pending_show, std::nullopt);
    pending_over.reset();
    pending_zoomed = false;
    pending_bank = 0;
    pending_absent = false;
    pending_stepped = false;
    // A wait of another channel's view went with that channel.
    if (left && left->channel == channel.number && leaving == Leaving::TellCore)
        push_output(Output::EndWait { *left });
}

void Browser::step_from_wait()
{
    // While the card still stands, the step only marks the wait and the card stays until the view
    // moves. Otherwise the wait ends at once, without an EndWait.
    if (card_page())
        pending_stepped = true;
    else
        leave_wait(Leaving::CoreSteps);
}

void Browser::check_wait()
{
    if (!pending_show) return;
    // A view that moved on before the core's answer to a step came leaves
    // the card with it; the core is stepping already.
    if (pending_stepped) {
        if (!card_page()) leave_wait(Leaving::CoreSteps);
        return;
    }
    // `pending_stepped` is false here, so this ends the wait as soon as the view differs from the
    // recorded one, and tells the core.
    if (!awaited()) leave_wait(Leaving::TellCore);
}

void Browser::set_aliases(std::uint32_t channel_number, std::vector<std::uint16_t> pages)
{
    page_list.aliases = Aliases { channel_number, std::move(pages) };
}

void Browser::set_subpages(std::uint32_t channel_number, std::uint16_t page, std::vector<SubpageRow> rows)
{
    // Rows of different channels never mix: the first message for a new channel empties the map,
    // even if its page number then proves invalid.
    if (channel_number != page_list.subpages.channel) {
        page_list.subpages.rows.clear();
        page_list.subpages.channel = channel_number;
    }
    const auto slot = interface_types::channel::page_index(page);
    if (!slot) return;
    // A lone row is not stored, so an entry in the map means at least two sub-pages. subpages_of
    // and magazine_has_subpages rely on that.
    if (rows.size() > 1)
        page_list.subpages.rows.insert_or_assign(*slot, std::move(rows));
    else
        page_list.subpages.rows.erase(*slot);
}

std::optional<OpenLinks> Browser::open_links() const
{
    PageKey key;
    const links::PageLinks* found = current_links(*this, key);
    if (!found) return std::nullopt;
    return OpenLinks { key, found, pointing };
}

const std::vector<SubpageRow>* Browser::subpages_of(std::size_t slot) const
{
    // The rows may still belong to the previous channel, whose slot numbers would match the wrong
    // pages.
    if (page_list.subpages.channel != channel.number) return nullptr;
    const auto found = page_list.subpages.rows.find(slot);
    return found == page_list.subpages.rows.end() ? nullptr : &found->second;
}

bool Browser::magazine_has_subpages() const
{
    // Bank 2 covers slots 200 to 299, cut short where the channel has fewer slots.
    const std::size_t first = std::size_t { page_list.list_bank } * 100;
    for (std::size_t slot = first; slot < first + 100 && slot < channel.slots.size(); ++slot)
        if (channel.slots[slot].title && subpages_of(slot)) return true;
    return false;
}

Split Browser::split_at(const geometry::Rect& rect) const
{
    const double total = rect.y1 - rect.y0;
    // Room is what the upper list may take once the lower list's minimum, its header and the
    // splitter are set aside. For a height of 600 it is 487, so a split of 0.5 gives 300 and 0.9
    // is held to 487. At a height of 150 only 37 would remain, so the upper list gets its minimum
    // of 81 and the lower one less.
    const double room = std::max(total - LIST_MIN_HEIGHT - SUBPAGE_HEADER - SPLITTER, LIST_MIN_HEIGHT);
    const double height = std::min(room, std::max(total * page_list.split, LIST_MIN_HEIGHT));
    return Split { rect.y0 + height, height };
}

std::optional<std::uint8_t> Browser::link_cursor() const
{
    PageKey key;
    const links::PageLinks* found = current_links(*this, key);
    // On the page that takes typing, a control or link under the pointer gives 1 whatever the
    // link's kind.
    if (found && typing_target() == key) {
        const auto cell = pointer_cell();
        if (cell) {
            const auto column = static_cast<unsigned>(cell->x);
            const auto row = static_cast<unsigned>(cell->y);
            if (found->control_at(column, row) || found->run_at(column, row)) return 1;
        }
    }
    // `link_hover` may date from an earlier set of links, so its range is checked before it is
    // used as an index.
    if (!found || !link_hover || *link_hover >= found->runs.size()) return std::nullopt;
    return found->runs[*link_hover].kind == 1 ? 1 : 2;
}

std::optional<geometry::Point> Browser::pointer_cell() const
{
    if (!pointer || !wall_map.wall.page_area) return std::nullopt;
    const geometry::Rect& rect = wall_map.wall.page_area->rect;
    if (!geometry::contains(rect, *pointer)) return std::nullopt;
    // The pointer's share of the drawn rectangle is scaled to page pixels: with x0 100 and x1 900,
    // a pointer at 300 is a quarter of the way across PAGE_PIXELS_WIDE, whatever size the page is
    // drawn at.
    const double x = (pointer->x - rect.x0) / (rect.x1 - rect.x0) * PAGE_PIXELS_WIDE;
    const double y = (pointer->y - rect.y0) / (rect.y1 - rect.y0) * PAGE_PIXELS_HIGH;
    const double column = cell_index(x, CELL_PIXELS_WIDE);
    const double row = cell_index(y, CELL_PIXELS_HIGH);
    if (column >= links::PAGE_COLUMNS || row >= links::PAGE_ROWS) return std::nullopt;
    return geometry::Point { column, row };
}

bool Browser::on_link(double x, double y) const
{
    PageKey key;
    const links::PageLinks* found = current_links(*this, key);
    if (!found) return false;
    // A found result implies that `page_area` is set. The mapping matches pointer_cell but takes
    // the given point, and only link runs count here, not controls.
    const geometry::Rect& rect = wall_map.wall.page_area->rect;
    if (!geometry::contains(rect, { x, y })) return false;
    const double column = cell_index((x - rect.x0) / (rect.x1 - rect.x0) * PAGE_PIXELS_WIDE, CELL_PIXELS_WIDE);
    const double row = cell_index((y - rect.y0) / (rect.y1 - rect.y0) * PAGE_PIXELS_HIGH, CELL_PIXELS_HIGH);
    if (column >= links::PAGE_COLUMNS || row >= links::PAGE_ROWS) return false;
    return found->run_at(static_cast<unsigned>(column), static_cast<unsigned>(row)).has_value();
}

// Works out afresh which link is pointed at, by pointer or by Tab, and returns whether the hovered
// link changed. Call it after anything that moves the pointer, the focus or the links.
bool Browser::update_pointing()
{
    const std::optional<std::size_t> before = link_hover;
    Output::PointAt pointed;
    PageKey key;
    const links::PageLinks* found = current_links(*this, key);
    link_hover.reset();
    if (found) {
        const auto cell = pointer_cell();
        if (cell) link_hover = found->run_at(static_cast<unsigned>(cell->x), static_cast<unsigned>(cell->y));
        if (link_hover) {
            // A link under the pointer takes over from the one reached with Tab, so only one is
            // ever pointed at.
            link_focus = false;
            pointed = Output::PointAt { 1, key, found->version, static_cast<std::uint8_t>(cell->x),
                static_cast<std::uint8_t>(cell->y) };
        } else if (link_focus && focus_index < found->runs.size()) {
            const links::Run& run = found->runs[focus_index];
            pointed = Output::PointAt { 1, key, found->version, run.column, run.row };
        }
    }
    // The core hears only of changes. With nothing pointed at, `pointed` keeps its defaults, and
    // sending that once withdraws the earlier link.
    if (pointed != pointing) {
        pointing = pointed;
        push_output(pointed);
    }
    update_area();
    return link_hover != before;
}

std::optional<links::Area> Browser::area_hit() const
{
    PageKey key;
    const links::PageLinks* found = current_links(*this, key);
    const auto cell = pointer_cell();
    if (!found || !cell) return std::nullopt;
    // On the page that takes typing the control under the pointer counts.
    if (typing_target() == key) return found->control_at(static_cast<unsigned>(cell->x), static_cast<unsigned>(cell->y));
    const auto run = found->run_at(static_cast<unsigned>(cell->x), static_cast<unsigned>(cell->y));
    if (!run) return std::nullopt;
    return found->runs[*run].area();
}

void Browser::links_pressed(std::uint64_t /*now_ms*/)
{
    // Remembers the area under the press, or none; update_area compares it with the area under the
    // pointer.
    area_press = area_hit();
    update_area();
}

void Browser::update_area()
{
    const auto hit = area_hit();
    Output::PagePressed state;
    if (hit) {
        // A hit comes only from a page drawn large, so `page_area` is set here.
        state.page = wall_map.wall.page_area->key;
        // The state is 1 while the pointer is on the pressed area and 0 on any other. Sliding off
        // and back gives 1 again as long as `area_press` is kept.
        state.state = area_press == hit ? 1 : 0;
        state.row = hit->row;
        state.column = hit->column;
        state.width = hit->width;
        state.height = hit->height;
    }
    // Runs before the early return, so the typing side gets each hit even when the area state is
    // unchanged.
    report_typing_hover(hit);
    if (state == area_state) return;
    area_state = state;
    push_output(state);
}

bool prompt_key(Browser& browser, const Key& key, std::uint32_t modifiers, std::uint64_t now_ms)
{
    using R = KeyRole;
    const bool repeat = modifiers & REPEAT;
    if (browser.prompt) {
        const std::uint32_t id = browser.prompt->id;
        switch (role_of(key.kind)) {
        case R::Enter:
            // A held Enter is swallowed, so key repeat cannot answer a prompt that has just
            // appeared.
            if (repeat) return true;
            // Choice 1 refuses at once, while choice 0 accepts only after PROMPT_GUARD_MS has
            // passed since the prompt was set. An Enter that sends nothing still counts as taken.
            if (browser.prompt_choice == 1)
                browser.push_output(Output::PromptRefuse { id });
            else if (browser.prompt_choice == 0 && now_ms >= browser.prompt->set_at + PROMPT_GUARD_MS)
                browser.push_output(Output::PromptAccept { id });
            return true;
        case R::Escape:
            browser.push_output(Output::PromptRefuse { id });
            return true;
        case R::Tab:
            // From the initial 2 the first Tab goes to 0, accept; later ones switch between 1 and
            // 0.
            browser.prompt_choice = browser.prompt_choice == 0 ? 1 : 0;
            return true;
        case R::Edits:
            return false;
        }
        std::unreachable();
    }
    PageKey page;
    const links::PageLinks* found = current_links(browser, page);
    switch (role_of(key.kind)) {
    case R::Tab: {
        if (!found || found->runs.empty()) return false;
        const std::size_t count = found->runs.size();
        const bool back = modifiers & SHIFT;
        // Without focus, or with an index left over from a longer list, Tab starts at the first
        // link and Shift+Tab at the last. Otherwise it wraps: of 5 links, 4 goes on to 0 and 0
        // goes back to 4. The count is added before subtracting because the index is unsigned.
        if (!browser.link_focus || browser.focus_index >= count)
            browser.focus_index = back ? count - 1 : 0;
        else
            browser.focus_index
                = back ? (browser.focus_index + count - 1) % count : (browser.focus_index + 1) % count;
        browser.link_focus = true;
        browser.update_pointing();
        return true;
    }
    case R::Escape:
        if (!browser.link_focus) return false;
        browser.link_focus = false;
        browser.update_pointing();
        return true;
    case R::Enter: {
        if (repeat || !found || !browser.link_focus || browser.focus_index >= found->runs.size())
            return false;
        const links::Run& run = found->runs[browser.focus_index];
        // The link is named by its cell, row times 256 plus column: row 3, column 10 gives 778.
        // The version tells the core which image the link was found in.
        browser.push_output(Output::FollowLink {
            page, found->version, static_cast<std::uint16_t>(run.row * 256 + run.column) });
        return true;
    }
    case R::Edits:
        return false;
    }
    std::unreachable();
}

} // namespace interface_core::browser
