#include "interface/convert.hpp"
#include "interface_types/flags.hpp"

#include <utility>

namespace brimtal_interface::convert {

namespace flags = interface_types::flags;

browser::Strip strip(wire::ToInterface::Strip&& strip)
{
    return browser::Strip {
        .flags = strip.flags,
        .title = std::move(strip.title),
        .address = std::move(strip.address),
        .notice = std::move(strip.notice),
        .certificate_problem = strip.certificate_problem == wire::NO_CERTIFICATE_PROBLEM
            ? browser::NO_CERTIFICATE_PROBLEM
            : static_cast<std::uint8_t>(strip.certificate_problem - 1), // wire codes 1 to 7 are problems 0 to 6
    };
}

interface_core::links::PageLinks page_links(wire::HyperlinkUpdate::Links&& links)
{
    interface_core::links::PageLinks out;
    out.runs.reserve(links.links.size());
    for (const auto& link : links.links)
        out.runs.push_back(interface_core::links::Run {
            .double_height = static_cast<std::uint8_t>(link.flags & flags::RECORD_DOUBLE_HEIGHT),
            .extra = static_cast<std::uint8_t>((link.flags & flags::RECORD_LIGHT) != 0),
            .kind = link.kind,
            .row = link.row,
            .column = link.column,
            .length = link.length,
        });
    out.controls = std::move(links.controls);
    out.areas = std::move(links.pointer_areas);
    out.pages = std::move(links.page_numbers);
    out.version = links.image_version;
    return out;
}

std::optional<std::string> pointing(wire::HyperlinkUpdate::Pointing&& pointing)
{
    if (!pointing.destination) return std::nullopt;
    return std::move(pointing.destination->text);
}

std::optional<browser::Prompt> prompt(wire::HyperlinkUpdate::Prompt&& prompt, std::uint64_t now_ms)
{
    if (!prompt.prompt) return std::nullopt;
    return browser::Prompt {
        .id = prompt.prompt->number,
        .text = std::move(prompt.prompt->text),
        .set_at = now_ms,
        .kind = prompt.prompt->kind,
        .secure = (prompt.prompt->flags & flags::PROMPT_SECURE) != 0,
    };
}

std::optional<browser::TypingState> typing(const wire::ToInterface::Typing& typing)
{
    const bool takes_keys = (typing.switches & wire::TYPING_TAKES_KEYS) != 0;
    const bool refused = (typing.switches & wire::TYPING_REFUSED) != 0;
    browser::TypingState state {
        .page = typing.page,
        .show_page = false,
        .active = takes_keys && !refused,
        .applied = typing.acknowledged,
        .caret_visible = typing.cursor.has_value(),
        .caret = {},
        .pointer_moves = (typing.switches & wire::TYPING_POINTER_MOVES) != 0,
        .echo_ms = (typing.switches & wire::TYPING_LATENCY) != 0 ? std::optional(typing.subcode) : std::nullopt,
        // The typing message carries no security or no-answer mark.
        .secure = true,
        .no_answer = false,
    };
    if (typing.cursor)
        state.caret = interface_core::browser::typing::Caret {
            .row = typing.cursor->row,
            .column = typing.cursor->column,
            .width = typing.cursor->width,
            .flags = static_cast<std::uint8_t>(typing.cursor->flags & CURSOR_ECHO_FLAGS),
        };
    return state;
}

browser::history::Page history(wire::ToInterface::History&& page)
{
    browser::history::Page out { std::move(page.search), page.first, page.total, {}, {}, std::move(page.notice) };
    out.rows.reserve(page.rows.size());
    for (auto& row : page.rows)
        out.rows.push_back(browser::history::Row { row.number, std::move(row.day), std::move(row.time),
            std::move(row.title), row.page, std::move(row.second), std::move(row.address), row.starred });
    out.closed.reserve(page.closed.size());
    for (auto& row : page.closed)
        out.closed.push_back(browser::history::ClosedTab { row.number, std::move(row.title) });
    return out;
}

namespace {

std::vector<browser::bookmarks::Folder> folders(std::vector<protocol::interface::panels::FolderRow>&& rows)
{
    std::vector<browser::bookmarks::Folder> out;
    out.reserve(rows.size());
    for (auto& row : rows)
        out.push_back(browser::bookmarks::Folder { row.number, row.depth, std::move(row.name) });
    return out;
}

} // namespace

browser::bookmarks::Page bookmarks(wire::ToInterface::Bookmarks&& page)
{
    browser::bookmarks::Page out;
    out.path = folders(std::move(page.path));
    out.folders = folders(std::move(page.folders));
    out.first_folder = page.first_folder;
    out.folder_total = page.folder_total;
    out.search = std::move(page.search);
    out.items.reserve(page.items.size());
    // An item row's flag marks a folder.
    for (auto& row : page.items)
        out.items.push_back(browser::bookmarks::Item {
            row.number, row.flag, std::move(row.name), std::move(row.address), std::move(row.path) });
    out.first_item = page.first_item;
    out.item_total = page.item_total;
    out.undo_notice = std::move(page.undo_notice);
    out.notice = std::move(page.notice);
    return out;
}

browser::StarMessage star(wire::ToInterface::Star&& star)
{
    browser::StarMessage out;
    out.name = std::move(star.name);
    out.folder = star.folder;
    out.open = star.shown;
    out.whole_channel = star.page;
    out.folders.reserve(star.folders.size());
    for (auto& folder : star.folders)
        out.folders.push_back(browser::StarFolder { folder.number, std::move(folder.name), folder.depth });
    return out;
}

namespace {

std::vector<browser::BarRow> bar_rows(std::vector<protocol::interface::panels::ItemRow>&& items)
{
    std::vector<browser::BarRow> rows;
    rows.reserve(items.size());
    // An item row's flag marks a folder.
    for (auto& item : items)
        rows.push_back(browser::BarRow { item.number, item.flag, std::move(item.name) });
    return rows;
}

} // namespace

browser::BarMessage bar(wire::ToInterface::Bar&& bar)
{
    browser::BarMessage out;
    out.shown = bar.shown;
    out.rows = bar_rows(std::move(bar.entries));
    if (bar.open) {
        out.folder = bar.open->folder;
        out.folder_rows = bar_rows(std::move(bar.open->entries));
    }
    return out;
}

browser::PageControls controls(const wire::ToInterface::Controls& controls)
{
    return browser::PageControls {
        .page = controls.page,
        .subpage_count = controls.subpage_count,
        .chosen = controls.chosen,
        .fastext_keys = controls.fastext_keys,
        .flags = controls.switches,
        .subcode = controls.subcode,
    };
}

browser::settings_panel::Settings settings(wire::ToInterface::Settings&& settings)
{
    using browser::settings_panel::Kind;
    const auto kind = [](protocol::interface::Proxy::Kind wire_kind) {
        switch (wire_kind) {
        case protocol::interface::Proxy::Kind::None: return Kind::None;
        case protocol::interface::Proxy::Kind::Http: return Kind::Http;
        case protocol::interface::Proxy::Kind::Socks5: return Kind::Socks5;
        }
        return Kind::None;
    };
    return browser::settings_panel::Settings {
        .home = std::move(settings.home),
        .proxy_kind = kind(settings.proxy.kind),
        .proxy_host = std::move(settings.proxy.host),
        .proxy_port = settings.proxy.port,
        .local_addresses = std::move(settings.local_addresses),
        .sound = settings.sound,
        .volume = settings.volume,
        .restore = settings.restore,
        .cookie_mode = static_cast<interface_core::settings::CookieMode>(settings.cookie_mode),
        .notice = std::move(settings.notice),
    };
}

} // namespace brimtal_interface::convert
