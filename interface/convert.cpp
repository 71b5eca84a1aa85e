/*
 * Turns payloads of the core's messages into values for the browser model and keeps no state
 * between calls. Four of the five functions take their payload as an rvalue and move its strings
 * out, or its lists, so a caller must not count on those afterwards; typing only reads its
 * message. Flag bytes are split by mask into separate fields.
 */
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
        .certificate_problem = strip.certificate_problem,
    };
}

interface_core::links::PageLinks page_links(wire::HyperlinkUpdate::Links&& links)
{
    interface_core::links::PageLinks out;
    out.runs.reserve(links.links.size());
    // Runs keep the order of the wire records. The double-height field holds the masked bit at its
    // own value, while extra is reduced to 0 or 1.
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
    // Only a missing destination gives nullopt; one with an empty text still gives a string.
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
    // Refusal wins: with both switches set, takes_keys is true but active comes out false.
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
    // Without a cursor the caret keeps its default, in step with caret_visible. The mask drops the
    // other flag bits: 0x06 becomes 0x02.
    if (typing.cursor)
        state.caret = interface_core::browser::typing::Caret {
            .row = typing.cursor->row,
            .column = typing.cursor->column,
            .width = typing.cursor->width,
            .flags = static_cast<std::uint8_t>(typing.cursor->flags & CURSOR_ECHO_FLAGS),
        };
    // Every call ends here, so the result is never nullopt, even when active is false.
    return state;
}

} // namespace brimtal_interface::convert
