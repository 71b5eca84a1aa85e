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
        .secure = (prompt.prompt->flags & 1) != 0, // the destination is reached securely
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

browser::InputTrace input_trace(wire::ToInterface::InputTrace&& trace, std::uint64_t now_ms)
{
    browser::InputTrace out;
    if (!trace.description.empty()) out.description = std::move(trace.description);
    out.repeats = trace.repeats;
    out.total = trace.total;
    out.received_ms = now_ms;
    return out;
}

browser::PhoneState phone(wire::ToInterface::Phone&& phone)
{
    browser::PhoneState out;
    out.state = phone.state;
    out.flags = phone.detail;
    if (phone.qr) {
        // The code's side in modules, then its module bits.
        std::string qr(1, static_cast<char>(phone.qr->size));
        qr.append(phone.qr->modules.begin(), phone.qr->modules.end());
        out.qr = std::move(qr);
    }
    out.text = std::move(phone.pin);
    return out;
}

browser::Suggestions suggestions(wire::ToInterface::Suggestions&& suggestions)
{
    browser::Suggestions out;
    out.answers = std::move(suggestions.query);
    out.completion = std::move(suggestions.completion);
    out.rows.reserve(suggestions.rows.size());
    for (auto& row : suggestions.rows)
        out.rows.push_back(browser::SuggestionRow {
            row.number, std::move(row.address), std::move(row.title), (row.link_flags & SUGGESTION_BOOKMARKED) != 0 });
    return out;
}

interface_core::browser::menu::StepList step_list(wire::ToInterface::TabList&& list)
{
    interface_core::browser::menu::StepList out;
    out.direction = list.forward ? 1 : 0;
    out.rows.reserve(list.near.size() + list.far.size());
    out.far_count = list.far.size();
    for (auto* rows : { &list.near, &list.far })
        for (auto& row : *rows)
            out.rows.push_back(interface_core::browser::menu::StepRow {
                row.steps, row.page, std::move(row.title), std::move(row.address) });
    return out;
}

interface_core::console::ConsoleUpdate console_update(wire::ToInterface::ConsoleUpdate&& update)
{
    namespace console = interface_core::console;
    console::ConsoleUpdate batch { .channel = update.generation, .reset = update.reset };
    batch.entries.reserve(update.entries.size());
    for (auto& entry : update.entries)
        batch.entries.push_back(console::NumberedEntry {
            .number = 0, // the core merged the tabs in the order made; the panel needs no number
            .entry = console::ConsoleEntry {
                .text = std::move(entry.text),
                .time = entry.time,
                .level = static_cast<console::Level>(entry.level),
                .tab = entry.tab,
            },
        });
    if (update.figures) {
        batch.figures.emplace();
        batch.figures->reserve(update.figures->size());
        for (auto& figure : *update.figures)
            batch.figures->push_back(console::Figure { std::move(figure.name), std::move(figure.value) });
    }
    return batch;
}

browser::remote::Place remote_place(const wire::ToInterface::Remote& remote)
{
    return browser::remote::Place { remote.x, remote.y, static_cast<browser::remote::Mode>(remote.mode) };
}

} // namespace brimtal_interface::convert
