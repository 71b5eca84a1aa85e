/*
 * Builds the record of one tab's channel, fills it as lists come in and copies it out for the
 * interface. Opening picks one of three sources: bytes made here from the bookmarks, an address
 * for the fetcher, or a file read through the caller's reader. A refused read still gives a
 * record, with the refusal as its problem. Page numbers pass through page_index before they reach
 * the tables, and titles and headings are cleaned and cut to their limits on the way in.
 */
#include "core/session/record.hpp"

#include "brimtal_base/overloaded.hpp"
#include "core/start_page.hpp"
#include "protocol/text.hpp"

#include <algorithm>

namespace brimtal::session::tab {

namespace {

// An empty stream with its end already marked as sent, for records without local bytes: network
// channels and refused files.
trusted_core::LocalSource ended_empty_source()
{
    return { .bytes = {}, .position = 0, .end_sent = true };
}

using brimtal_base::Overloaded;

} // namespace

ChannelRecord ChannelRecord::make(std::uint32_t number, std::string_view address,
    trusted_core::LocalSource source, std::optional<std::string> fetch_address,
    std::optional<std::string> problem)
{
    ChannelRecord record;
    record.address = protocol::text::clean(address, ADDRESS_LIMIT_BYTES);
    record.source = std::move(source);
    record.fetch_address = std::move(fetch_address);
    record.problem = std::move(problem);
    record.number = number;
    return record;
}

ChannelRecord ChannelRecord::open(std::uint32_t number, const address::Address& address,
    const bookmarks::Bookmarks& bookmarks, const SourceReader& reader)
{
    // Settled before the path is looked at, so a start page gets neither a fetch address nor a
    // call to the reader, whatever its path holds.
    if (address.is_start_page()) {
        const std::vector<bookmarks::Listed> rows = bookmarks.listed();
        const std::string text = start_page::pages(rows);
        trusted_core::LocalSource source { .bytes = std::vector<std::uint8_t>(text.begin(), text.end()) };
        ChannelRecord record = make(number, address.text, std::move(source), std::nullopt, std::nullopt);
        std::vector<protocol::fetcher::Entry> entries;
        for (const start_page::ContentsEntry& entry : start_page::contents(rows))
            entries.push_back(
                std::visit(Overloaded {
                               [](const start_page::ContentsEntry::Heading& heading) {
                                   return protocol::fetcher::Entry { std::nullopt, heading.text };
                               },
                               [](const start_page::ContentsEntry::Page& page) {
                                   return protocol::fetcher::Entry { page.page, page.title };
                               },
                           },
                    entry.entry));
        record.apply_entries(entries);
        return record;
    }
    if (!address.path)
        return make(
            number, address.text, ended_empty_source(), std::string(address.channel_text()), std::nullopt);
    auto read = reader(address.path->string());
    if (!read) return make(number, address.text, ended_empty_source(), std::nullopt, std::move(read.error()));
    return make(number, address.text, std::move(*read), std::nullopt, std::nullopt);
}

void ChannelRecord::apply_entries(std::span<const protocol::fetcher::Entry> entries)
{
    // Carried along until the next heading, so one heading can name several magazines. A page
    // before the first heading writes an empty name, which leaves the slot open for a later one.
    std::string heading;
    for (const protocol::fetcher::Entry& entry : entries) {
        if (!entry.page) {
            heading = protocol::text::clean(entry.text, HEADING_LIMIT_BYTES);
            continue;
        }
        const auto index = interface_types::channel::page_index(*entry.page);
        if (!index) continue;
        if (*index < titles.size()) titles[*index] = protocol::text::clean(entry.text, TITLE_LIMIT_BYTES);
        // Index 234 falls in slot 2. The first name that is not empty stays, across later calls
        // too, while a repeated page takes the newer title.
        const std::size_t magazine = *index / 100;
        if (magazine < magazine_names.size() && magazine_names[magazine].empty())
            magazine_names[magazine] = heading;
    }
}

std::optional<std::vector<SubpageTitle>> ChannelRecord::set_contents(
    std::uint16_t page, std::span<const SubpageTitle> list)
{
    if (!interface_types::channel::page_index(page)) return std::nullopt;
    std::vector<SubpageTitle> kept;
    for (const auto& [subcode, title] : list.first(std::min(list.size(), MAX_CONTENTS)))
        kept.emplace_back(subcode, protocol::text::clean(title, TITLE_LIMIT_BYTES));
    // Nothing is returned here as for an invalid page, but here the list kept earlier is erased.
    if (kept.empty()) {
        contents.erase(page);
        return std::nullopt;
    }
    contents.insert_or_assign(page, kept);
    return kept;
}

std::optional<std::string> ChannelRecord::read_pending_source(const SourceReader& reader)
{
    if (!pending_source_path) return std::nullopt;
    const std::string path = std::move(*pending_source_path);
    // Moving the string out leaves the optional set, so it is cleared by hand, and before the
    // read, so that a refused file is not tried again by a second call.
    pending_source_path.reset();
    auto read = reader(path);
    if (read) {
        source = std::move(*read);
        return std::nullopt;
    }
    problem = read.error();
    return std::move(read.error());
}

bool ChannelRecord::has_page(std::uint16_t page) const
{
    const auto index = interface_types::channel::page_index(page);
    return index && *index < titles.size() && titles[*index].has_value();
}

interface_types::channel::Channel ChannelRecord::for_interface() const
{
    interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
    channel.number = number;
    channel.address = address;
    for (std::size_t m = 0; m < channel.magazines.size() && m < magazine_names.size(); ++m)
        channel.magazines[m] = magazine_names[m];
    const std::size_t count = std::min({ titles.size(), channel.slots.size(), arrivals.size() });
    for (std::size_t index = 0; index < count; ++index) {
        // An arrival without a title does not show: the slot stays as Channel::empty() made it.
        if (!titles[index]) continue;
        channel.slots[index].title = *titles[index];
        channel.slots[index].status = arrivals[index] != 0 ? 2 : 1; // listed and arrived, or listed
    }
    return channel;
}

} // namespace brimtal::session::tab
