/*
 * Keeps, for each page, the last report, the decision made from it and its recent images, newest
 * first, and for each channel the aliases and services of its descriptor. `found` and `descriptor`
 * store new input; `image` and `redecide` turn it into an image and an update for the interface. A
 * decision is reused until the report, descriptor or channel address changes. Runs carry the time
 * they first appeared from image to image, which `click` relies on. Questions about controls,
 * pointer areas and Fastext keys are answered from the newest image.
 */
#include "core/links/links.hpp"

#include <algorithm>

namespace brimtal::links {

namespace {

namespace from = protocol::decoder::from;
using destination::Destination;

// Each key's slot: a page of the channel, or a page of a named service when
// the key names one by its index in the fetcher's list of services.
FastextSlots fastext_slots(
    const from::Links& report, std::span<const std::optional<address::Address>> service_addresses)
{
    FastextSlots slots {};
    if (!report.row24) return slots;
    for (std::size_t i = 0; i < FASTEXT_KEYS; ++i) {
        const std::optional<from::FastextKey>& key = report.fastext[i];
        if (!key) continue;
        if (!key->extra) {
            slots[i] = FastextSlot { Destination { Destination::Page { key->page } }, key->subcode };
            continue;
        }
        const std::size_t service = *key->extra;
        // `extra` counts from 0 in the fetcher's list: 2 is the third service. An entry without a
        // usable address leaves the key empty.
        if (service >= service_addresses.size() || !service_addresses[service]) continue;
        auto address = service_addresses[service]->with_page(key->page);
        if (!address) continue;
        slots[i] = FastextSlot { Destination { Destination::Channel { std::move(*address) } }, key->subcode };
    }
    return slots;
}

// The `since` of an equal run of the image that was newest before, if any.
std::optional<std::uint64_t> carried_since(const Image* previous, const Run& run)
{
    if (previous == nullptr) return std::nullopt;
    // `Run`'s own `==` would compare `since_ms` too, and `run` does not have its final time yet.
    const auto same
        = [&](const Run& old) { return old.run == run.run && old.destination == run.destination; };
    const auto found = std::ranges::find_if(previous->runs, same);
    if (found == previous->runs.end()) return std::nullopt;
    return found->since_ms;
}

// Fills `out` (whose storage is reused) with the decided links; `previous`
// is the image that was newest before, for the runs' `since`.
void fill_image(Image& out, const DecidedLinks& decided, std::uint32_t version, const Image* previous,
    std::uint64_t now_ms)
{
    // `out` must not be `*previous`: its runs are overwritten here before the old ones are read.
    out.runs = decided.decision.runs;
    // A run first seen at 1000 keeps 1000 in an image made at 4000; with a new destination it
    // starts again at 4000.
    for (Run& run : out.runs)
        run.since_ms = carried_since(previous, run).value_or(now_ms);
    out.numbers = decided.decision.numbers;
    out.controls = decided.decision.controls;
    out.pointer_areas = decided.decision.pointer_areas;
    out.fastext = decided.fastext;
    out.version = version;
}

// Whether the cell lies in the area; the area's ends saturate at 255.
bool area_contains(const Area& area, unsigned column, unsigned row)
{
    const unsigned row_end = std::min(area.row + area.height, 255);
    const unsigned column_end = std::min(area.column + area.width, 255);
    return area.row <= row && row < row_end && area.column <= column && column < column_end;
}

// Adds a page number to an ascending list of distinct numbers that keeps
// only its smallest entries.
void insert_page_number(Bounded<std::uint16_t, MAX_UPDATE_PAGE_NUMBERS>& list, std::uint16_t page)
{
    auto& items = list.items;
    const auto end = items.begin() + static_cast<std::ptrdiff_t>(list.count);
    const auto place = std::lower_bound(items.begin(), end, page);
    if (place != end && *place == page) return;
    // A full list drops its largest number: with room for three, adding 0x150 to 0x100, 0x200,
    // 0x300 leaves 0x100, 0x150, 0x200. A number above all of them is not added.
    if (list.full()) {
        if (place == end) return;
        std::move_backward(place, end - 1, end);
    } else {
        std::move_backward(place, end, end + 1);
        ++list.count;
    }
    *place = page;
}

} // namespace

const ChannelLinks* Links::channel_links(std::uint32_t channel) const
{
    const auto found = channels.find(channel);
    return found == channels.end() ? nullptr : &found->second;
}

const Image* Links::newest_image(PageKey key) const
{
    const auto found = pages.find(key);
    if (found == pages.end() || found->second.images.empty()) return nullptr;
    return &found->second.images.front();
}

// Renews the cached decision when it is out of date. A new descriptor shows in its generation,
// with 0 for a channel that has none, and a new report in the `valid` flag that `found` clears.
void Links::make_decided(
    PageEntry& entry, std::uint32_t channel, const address::Address& channel_address) const
{
    const ChannelLinks* links = channel_links(channel);
    const std::uint64_t generation = links == nullptr ? 0 : links->generation;
    DecidedLinks& decided = entry.decided;
    if (decided.valid && decided.channel_generation == generation
        && decided.channel_address == channel_address)
        return;
    const std::span<const destination::Service> services
        = links == nullptr ? std::span<const destination::Service> {} : std::span(links->services);
    const std::span<const std::optional<address::Address>> service_addresses = links == nullptr
        ? std::span<const std::optional<address::Address>> {}
        : std::span(links->service_addresses);
    // The time is 0 because `fill_image` sets each run's own; one cached decision can serve
    // several images.
    decided.decision = decide(entry.report, services, channel_address, 0);
    decided.fastext = fastext_slots(entry.report, service_addresses);
    decided.channel_generation = generation;
    decided.channel_address = channel_address;
    decided.valid = true;
}

LinksUpdate Links::update_of(const Image& image, std::uint32_t channel) const
{
    LinksUpdate update;
    // The update's lists have capacities of their own, and `push_back` requires a free place, so
    // what does not fit is left out.
    for (const Run& run : image.runs)
        if (!update.runs.full()) update.runs.push_back(run.run);
    for (const Area& control : image.controls)
        if (!update.controls.full()) update.controls.push_back(control);
    for (const Area& area : image.pointer_areas)
        if (!update.pointer_areas.full()) update.pointer_areas.push_back(area);
    for (const NumberEntry& number : image.numbers)
        insert_page_number(update.page_numbers, number.page);
    if (const ChannelLinks* links = channel_links(channel))
        for (const Alias& alias : links->aliases)
            insert_page_number(update.page_numbers, alias.page);
    update.version = image.version;
    return update;
}

// Stores the report without touching the page's images, which keep their links until the next
// `image` or `redecide`.
void Links::found(std::uint32_t channel, protocol::decoder::from::Links report)
{
    PageEntry& entry = pages[PageKey { channel, report.page }];
    entry.report = std::move(report);
    entry.decided.valid = false;
}

LinksUpdate Links::image(std::uint32_t channel, std::uint16_t page, std::uint32_t version,
    const address::Address& channel_address, std::uint64_t now_ms)
{
    const auto [place, created] = pages.try_emplace(PageKey { channel, page });
    PageEntry& entry = place->second;
    if (created) {
        entry.report.page = page;
        entry.images.reserve(MAX_IMAGES);
    }
    make_decided(entry, channel, channel_address);

    // The new image takes the place of the oldest once there are enough.
    std::vector<Image>& images = entry.images;
    if (images.size() < MAX_IMAGES) images.emplace_back();
    // Brings the last slot to the front. When the list is full that is the oldest image: with room
    // for three, versions 5, 4, 3 become 3, 5, 4, and then 6, 5, 4 once filled.
    std::rotate(images.begin(), images.end() - 1, images.end());
    // Taken after the rotation; a pointer from before it would refer to another image.
    const Image* previous = images.size() > 1 ? &images[1] : nullptr;
    fill_image(images.front(), entry.decided, version, previous, now_ms);
    return update_of(images.front(), channel);
}

// Decides the newest image again under the same version. That image serves as its own `previous`,
// so unchanged runs keep their times, and an unchanged result compares equal and returns nothing.
std::optional<LinksUpdate> Links::redecide(
    std::uint32_t channel, std::uint16_t page, const address::Address& channel_address, std::uint64_t now_ms)
{
    const auto place = pages.find(PageKey { channel, page });
    if (place == pages.end() || place->second.images.empty()) return std::nullopt;
    PageEntry& entry = place->second;
    make_decided(entry, channel, channel_address);
    Image& newest = entry.images.front();
    fill_image(m_scratch, entry.decided, newest.version, &newest, now_ms);
    if (m_scratch == newest) return std::nullopt;
    std::swap(m_scratch, newest);
    return update_of(newest, channel);
}

// Replaces all that was known of the channel's aliases and services. The new generation puts the
// decisions of its pages out of date, but their images wait for `redecide` or `image`.
void Links::descriptor(std::uint32_t channel, std::span<const protocol::fetcher::Alias> aliases,
    std::span<const protocol::fetcher::Service> services)
{
    ChannelLinks links;
    links.generation = ++m_generations;
    for (const protocol::fetcher::Alias& alias : aliases) {
        auto target = target::parse_target(alias.address);
        if (!target || std::holds_alternative<target::Target::Web>(target->value)) continue;
        links.aliases.push_back(Alias { alias.page, std::move(*target) });
    }
    for (const protocol::fetcher::Service& service : services) {
        auto address = target::address_target(service.address);
        if (address && target::service_name(service.name))
            links.services.push_back(destination::Service { service.name, *address });
        // Kept even when empty, so that indexes match the fetcher's list: if the second of three
        // addresses is bad, the third is still at index 2. It must follow the copy above, since it
        // moves the address.
        links.service_addresses.push_back(std::move(address));
    }
    channels.insert_or_assign(channel, std::move(links));
}

std::vector<std::uint16_t> Links::aliases(std::uint32_t channel) const
{
    std::vector<std::uint16_t> pages_of_aliases;
    if (const ChannelLinks* links = channel_links(channel))
        for (const Alias& alias : links->aliases)
            pages_of_aliases.push_back(alias.page);
    return pages_of_aliases;
}

std::vector<PageKey> Links::pages_of(std::uint32_t channel) const
{
    std::vector<PageKey> keys;
    // Relies on keys being ordered by channel first, so that a channel's pages lie side by side.
    for (auto place = pages.lower_bound(PageKey { channel, 0 });
         place != pages.end() && place->first.channel == channel; ++place)
        keys.push_back(place->first);
    return keys;
}

void Links::retain(std::span<const PageKey> keys)
{
    std::erase_if(
        pages, [&](const auto& entry) { return std::ranges::find(keys, entry.first) == keys.end(); });
}

void Links::channel_gone(std::uint32_t channel)
{
    std::erase_if(pages, [&](const auto& entry) { return entry.first.channel == channel; });
    channels.erase(channel);
}

void Links::clear_pages()
{
    pages.clear();
    // No link is left to click, so what the pointer showed no longer counts. The descriptors in
    // `channels` stay.
    pointed.reset();
}

std::array<bool, FASTEXT_KEYS> Links::fastext_keys(std::uint32_t channel, std::uint16_t page) const
{
    std::array<bool, FASTEXT_KEYS> live {};
    if (const Image* image = newest_image(PageKey { channel, page }))
        for (std::size_t i = 0; i < FASTEXT_KEYS; ++i)
            live[i] = image->fastext[i].has_value();
    return live;
}

bool Links::is_control_at(PageKey key, unsigned column, unsigned row) const
{
    if (shown != key) return false;
    const Image* image = newest_image(key);
    if (image == nullptr) return false;
    // Just the first cell of a control counts: one at column 10 with width 4 answers for column
    // 10, not 11.
    return std::ranges::any_of(
        image->controls, [&](const Area& control) { return control.row == row && control.column == column; });
}

bool Links::may_move(PageKey key, unsigned column, unsigned row) const
{
    if (shown != key) return false;
    const Image* image = newest_image(key);
    if (image == nullptr) return false;
    // Here all cells of an area count: one at column 10 with width 4 takes columns 10 to 13.
    return std::ranges::any_of(
        image->pointer_areas, [&](const Area& area) { return area_contains(area, column, row); });
}

} // namespace brimtal::links
