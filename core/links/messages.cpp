/*
 * Turns values of the links model into HyperlinkUpdate, the one message type that carries a page
 * image's links, the pointed destination or the prompt. Each function fills one of these bodies
 * from its argument and moves it into the message. No state is kept between calls, so the message
 * depends on the argument alone.
 */
#include "core/links/messages.hpp"

namespace brimtal::links {

namespace {

using protocol::interface::to_interface::HyperlinkUpdate;
using protocol::interface::to_interface::LinkRecord;

} // namespace

HyperlinkUpdate links_message(PageKey key, const LinksUpdate& update)
{
    HyperlinkUpdate::Links links;
    links.page = key;
    links.image_version = update.version;
    links.links.reserve(update.runs.size());
    for (const LinkRun& run : update.runs) {
        // The bits are combined with "|", so a run that is both double height and light carries
        // both.
        const auto flags = static_cast<std::uint8_t>(
            (run.double_height ? RECORD_DOUBLE_HEIGHT : 0) | (run.light ? RECORD_LIGHT : 0));
        links.links.push_back(LinkRecord { run.row, run.column, run.width, flags, run.kind });
    }
    links.controls.assign(update.controls.begin(), update.controls.end());
    links.pointer_areas.assign(update.pointer_areas.begin(), update.pointer_areas.end());
    links.page_numbers.assign(update.page_numbers.begin(), update.page_numbers.end());
    return HyperlinkUpdate { std::move(links) };
}

HyperlinkUpdate pointing_message(const std::optional<follow::Pointing>& pointing)
{
    HyperlinkUpdate::Pointing message;
    // Without pointing a message is still built, with its destination left unset.
    if (pointing) message.destination = HyperlinkUpdate::Destination { pointing->kind, pointing->text };
    return HyperlinkUpdate { std::move(message) };
}

HyperlinkUpdate prompt_message(const std::optional<follow::Follow::Prompt>& prompt)
{
    HyperlinkUpdate::Prompt message;
    if (prompt)
        message.prompt = HyperlinkUpdate::PromptBody { prompt->id, prompt->kind,
            static_cast<std::uint8_t>(prompt->secure ? interface_types::flags::PROMPT_SECURE : 0), prompt->text };
    return HyperlinkUpdate { std::move(message) };
}

} // namespace brimtal::links
