// Following a clicked link, a typed page number or a Fastext key: only what
// the user could see, and only what had been on the page long enough to be
// seen. A page of the channel opens at once; anything that leaves the
// channel is first put to the user as a prompt.
#include "brimtal_base/try.hpp"
#include "core/links/links.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace brimtal::links {

namespace follow {

std::string_view name(NotFollowed refusal)
{
    switch (refusal) {
    case NotFollowed::NotOpen:
        return "NotOpen";
    case NotFollowed::Stale:
        return "Stale";
    case NotFollowed::NotALink:
        return "NotALink";
    case NotFollowed::Unshown:
        return "Unshown";
    case NotFollowed::Changed:
        return "Changed";
    case NotFollowed::NoPrompt:
        return "NoPrompt";
    case NotFollowed::TooSoon:
        return "TooSoon";
    case NotFollowed::Unfocused:
        return "Unfocused";
    case NotFollowed::TooOften:
        return "TooOften";
    }
    // The switch covers every value. One from outside the enum would be undefined behaviour here,
    // so a new reason needs its own case.
    std::unreachable();
}

std::string_view label(Request request)
{
    switch (request) {
    case Request::Click:
        return "a click";
    case Request::TypedPage:
        return "a typed page number";
    case Request::FastextKey:
        return "a Fastext key";
    case Request::StartPageBookmark:
        return "a start-page bookmark";
    case Request::Confirmation:
        return "a confirmation";
    }
    std::unreachable();
}

std::optional<std::string> not_followed_line(Request request, NotFollowed refusal)
{
    if (refusal == NotFollowed::NotALink) return std::nullopt;
    return fmt::format("{} was not followed: {}", label(request), name(refusal));
}

} // namespace follow

namespace {

using destination::Destination;
using follow::elapsed_ms;
using follow::Follow;
using follow::NotFollowed;

// The image of the page with this version, searched newest first.
const Image* image_with_version(const std::map<PageKey, PageEntry>& pages, PageKey key, std::uint32_t version)
{
    const auto entry = pages.find(key);
    if (entry == pages.end()) return nullptr;
    const auto& images = entry->second.images;
    const auto found = std::ranges::find(images, version, &Image::version);
    // The pointer is into the page's own list, so it must not be held across a change to the
    // page's images.
    return found == images.end() ? nullptr : &*found;
}

// The first run of the named image on the cell.
std::expected<const Run*, NotFollowed> run_at(
    const std::map<PageKey, PageEntry>& pages, const follow::Cell& cell)
{
    // A vanished image is told apart from a cell without a link: the first gives Stale, the second
    // NotALink.
    const Image* image = image_with_version(pages, cell.key, cell.version);
    if (image == nullptr) return std::unexpected(NotFollowed::Stale);
    const auto found = std::ranges::find_if(
        image->runs, [&](const Run& run) { return run.run.contains(cell.column, cell.row); });
    if (found == image->runs.end()) return std::unexpected(NotFollowed::NotALink);
    return &*found;
}

// The request names the page the tab of `tab_channel` shows.
bool names_shown_page(
    const std::optional<PageKey>& shown, PageKey key, std::optional<std::uint32_t> tab_channel)
{
    // All three must agree: the request, the shown page and the tab's channel. A request for a
    // page the tab has since left fails here.
    return tab_channel && shown && key.channel == shown->channel && key.channel == *tab_channel
        && key.page == shown->page;
}

follow::Pointing pointing_of(const Destination& destination)
{
    return follow::Pointing { destination.describe(), destination.kind() };
}

} // namespace

// The last step of the requests below once they pass their checks: a page opens at once, while a
// channel or web destination becomes a prompt. The stored prompt keeps the destination and the
// start time for a later confirmation; the caller gets just what is to be shown, with the same id.
// A new prompt replaces the one before it.
Outcome Links::start(
    const Destination& destination, std::optional<std::uint16_t> subcode, std::uint64_t now_ms)
{
    if (const auto* page = std::get_if<Destination::Page>(&destination.value))
        return Follow { Follow::Page { page->page, subcode } };
    const auto* web = std::get_if<Destination::Web>(&destination.value);
    // Refused before the counter or `prompt` is touched, so a prompt already open stays as it was.
    if (web != nullptr && unfocused) return std::unexpected(NotFollowed::Unfocused);

    Prompt opened;
    opened.id = ++prompt_counter; // wraps
    opened.text = destination.name();
    if (web != nullptr) {
        opened.kind = follow::PROMPT_WEB;
        opened.secure = web->address.starts_with("https");
    } else {
        opened.kind = follow::PROMPT_CHANNEL;
        // Page and web are ruled out above, so `std::get` cannot throw here.
        opened.secure = std::get<Destination::Channel>(destination.value).address.secure;
    }
    opened.destination = destination;
    opened.started_ms = now_ms;
    // Copied before `opened` is moved from below.
    Follow::Prompt shown_prompt { opened.text, opened.id, opened.kind, opened.secure };
    prompt = std::move(opened);
    return Follow { std::move(shown_prompt) };
}

// Remembers the destination the user is told is under the pointer. `click` compares its link with
// `pointed`, so a click that no matching call came before is refused. No position, a vanished
// image and a cell without a link all clear it.
std::optional<follow::Pointing> Links::point(const std::optional<follow::Cell>& position)
{
    const auto run = position
        ? run_at(pages, *position)
        : std::expected<const Run*, NotFollowed>(std::unexpected(NotFollowed::NotALink));
    if (run)
        pointed = (*run)->destination;
    else
        pointed.reset();
    pointer = position;
    if (!pointed) return std::nullopt;
    return pointing_of(*pointed);
}

// Looks again at the cell the pointer last rested on. If the link is gone, that is reported once:
// `pointed` is cleared, so the next call returns Unchanged. If the cell now leads elsewhere,
// `pointed` follows and the new description goes to the caller.
follow::Repoint Links::repoint()
{
    if (!pointed || !pointer) {
        // The pointer was over nothing: it stays so until it moves again.
        pointed.reset();
        pointer.reset();
        return follow::Unchanged {};
    }
    const auto run = run_at(pages, *pointer);
    if (!run) {
        pointed.reset();
        return follow::OverNothing {};
    }
    if ((*run)->destination == *pointed) return follow::Unchanged {};
    pointed = (*run)->destination;
    return pointing_of(*pointed);
}

// Refuses in a fixed order: the page is not the shown one, the image is gone or has no link there,
// the pointer showed another destination, the link is too new.
Outcome Links::click(
    const follow::Cell& request, std::optional<std::uint32_t> tab_channel, std::uint64_t now_ms)
{
    if (!names_shown_page(shown, request.key, tab_channel)) return std::unexpected(NotFollowed::NotOpen);
    const Run* run = TRY(run_at(pages, request));
    if (!pointed || *pointed != run->destination) return std::unexpected(NotFollowed::Unshown);
    // A link on the page since 1000 is refused at 1400 and followed from 1500 on. A clock that
    // went back counts as 0 elapsed and is refused too.
    if (elapsed_ms(now_ms, run->since_ms) < follow::SEEN_MS) return std::unexpected(NotFollowed::Changed);
    return start(run->destination, std::nullopt, now_ms);
}

// Looks first among the number links of the image typed on, then among the channel's aliases, so a
// page can override an alias. Without `typed_on` the aliases alone are asked.
Outcome Links::typed(std::uint16_t page, const std::optional<follow::ImageRef>& typed_on,
    std::optional<std::uint32_t> tab_channel, std::uint64_t now_ms)
{
    if (!tab_channel) return std::unexpected(NotFollowed::NotOpen);
    if (typed_on) {
        if (!names_shown_page(shown, typed_on->key, tab_channel))
            return std::unexpected(NotFollowed::NotOpen);
        const Image* image = image_with_version(pages, typed_on->key, typed_on->version);
        if (image == nullptr) return std::unexpected(NotFollowed::Stale);
        const auto number = std::ranges::find(image->numbers, page, &NumberEntry::page);
        if (number != image->numbers.end()) {
            if (std::holds_alternative<Destination::Web>(number->destination.value))
                return std::unexpected(NotFollowed::NotALink);
            return start(number->destination, std::nullopt, now_ms);
        }
    }

    // Aliases are resolved now, against the channel's current services, not when the page was
    // decided.
    const ChannelLinks* links = channel_links(*tab_channel);
    if (links == nullptr) return std::unexpected(NotFollowed::NotALink);
    const auto alias = std::ranges::find(links->aliases, page, &Alias::page);
    if (alias == links->aliases.end()) return std::unexpected(NotFollowed::NotALink);
    const target::Target& target = alias->target;
    if (const auto* same = std::get_if<target::Target::Page>(&target.value))
        return start(Destination { Destination::Page { same->page } }, std::nullopt, now_ms);
    if (const auto* service = std::get_if<target::Target::Service>(&target.value)) {
        const auto named = std::ranges::find(links->services, service->name, &destination::Service::name);
        if (named == links->services.end()) return std::unexpected(NotFollowed::NotALink);
        auto address = named->address.with_page(service->page);
        if (!address) return std::unexpected(NotFollowed::NotALink);
        return start(Destination { Destination::Channel { std::move(*address) } }, std::nullopt, now_ms);
    }
    // Not matched against the channel's own address, so even an alias that leads back to it opens
    // a prompt.
    if (const auto* other = std::get_if<target::Target::Address>(&target.value))
        return start(Destination { Destination::Channel { other->address } }, std::nullopt, now_ms);
    return std::unexpected(NotFollowed::NotALink); // aliases hold no web targets
}

Outcome Links::fastext(std::size_t key, std::optional<std::uint32_t> tab_channel, std::uint64_t now_ms)
{
    // Comparing the channel is enough, because the image is taken from `shown` itself.
    if (!tab_channel || !shown || shown->channel != *tab_channel)
        return std::unexpected(NotFollowed::NotOpen);
    const Image* image = newest_image(*shown);
    // The range test must come before `fastext[key]` is read.
    if (image == nullptr || key >= FASTEXT_KEYS || !image->fastext[key])
        return std::unexpected(NotFollowed::NotALink);
    const FastextSlot& slot = *image->fastext[key];
    // `start` uses the subcode for a page of this channel and drops it for a prompt.
    return start(slot.destination, slot.subcode, now_ms);
}

// Makes no check of the shown page, the pointer or the time; the refusal of web addresses while
// unfocused still holds through `start`.
Outcome Links::ask(const Destination& destination, std::uint64_t now_ms)
{
    return start(destination, std::nullopt, now_ms);
}

} // namespace brimtal::links
