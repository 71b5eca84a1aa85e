/*
 * Runs the core's messages against the engine and sends back what changed. `handle` deals with one
 * message; new stream data goes on to `after_stream_data`, which writes the queued outputs and
 * announcements before it renders. Rendering goes through `send_pages`, which compares each
 * picture with the last one kept in `loop.sent` and writes only the parts that differ. It also
 * keeps `loop.flashing` current, from which `deadline_us` and `on_timeout` work out when a page
 * must be drawn again.
 */
#include "decoder/process/loop.hpp"

#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/page.hpp"
#include "brimtal_base/try.hpp"
#include "brimtal_core/render/flash.hpp"
#include "decoder/sound_path.hpp"

#include <algorithm>
#include <limits>
#include <variant>

namespace decoder::process {

namespace {

namespace from = protocol::decoder::from;
namespace to = protocol::decoder::to;
using engine::SPACE;
using engine::render::Rendered;
using protocol::decoder::write_to_core;

using brimtal_base::Overloaded;

brimtal_base::page::Area area_of(const engine::render::Rectangle& r)
{
    return { r.row, r.column, r.width, r.height };
}

bool same_frame(const Rendered& a, const Rendered& b)
{
    // The raster comes last, so a differing palette or screen colour settles the matter without a
    // walk over its contents.
    return a.palette == b.palette && a.screen_colour == b.screen_colour && a.raster == b.raster;
}

bool same_links(const Rendered& a, const Rendered& b)
{
    return a.links == b.links && a.controls == b.controls && a.pointer_areas == b.pointer_areas
        && a.page_links == b.page_links;
}

bool same_subpages(const Rendered& a, const Rendered& b)
{
    return a.subcodes == b.subcodes && a.subcode == b.subcode;
}

std::expected<void, ProtocolError> write_frame(protocol::io::ByteSink& out, std::uint16_t page,
                                               const Rendered& rendered)
{
    std::array<protocol::frame::Rgb, engine::render::PALETTE_ENTRIES> palette {};
    // The engine and the protocol have separate colour types, so the palette is copied component
    // by component.
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = { rendered.palette[i].red, rendered.palette[i].green, rendered.palette[i].blue };
    return protocol::decoder::frame::write_frame_to_core(out, page, palette, rendered.screen_colour,
                                                         rendered.raster);
}

bool wants(const Loop& loop, std::uint16_t page)
{
    return std::ranges::find(loop.wanted, page) != loop.wanted.end();
}

std::expected<void, ProtocolError> send_one(Loop& loop, std::uint16_t page, std::uint64_t now_us)
{
    const std::array<std::uint16_t, 1> one { page };
    return send_pages(loop, one, now_us);
}

// The clock text when it is not all spaces.
std::optional<ClockText> present_clock(const engine::Engine& engine)
{
    const auto text = engine.clock_text();
    // An all-space clock becomes nullopt, so it compares equal to having no clock at all in
    // `clock_seen`.
    if (std::ranges::all_of(text, [](std::uint8_t b) { return b == SPACE; })) return std::nullopt;
    ClockText copy {};
    std::ranges::copy(text, copy.begin());
    return copy;
}

// Sends everything that follows from a batch of stream data. Additions and updates go out before
// the contents and the rendered pages, so the core has been told of a page before it gets this
// batch's picture of it.
std::expected<void, ProtocolError> after_stream_data(Loop& loop, const std::vector<engine::NewPage>& new_pages,
                                                     std::uint64_t now_us)
{
    engine::Engine& engine = loop.engine;
    TRY(send_outputs(engine, loop.out));

    // The pages named in this batch, new ones first; contents are built for just these.
    std::vector<std::uint16_t> announced;
    announced.reserve(new_pages.size() + engine.updated_pages.size());
    for (const auto& added : new_pages) {
        TRY(write_to_core(loop.out, from::PageAdded { added.page, added.title }));
        announced.push_back(added.page);
    }
    for (const std::uint16_t page : engine.updated_pages) {
        TRY(write_to_core(loop.out, from::PageUpdated { page }));
        announced.push_back(page);
    }
    engine.updated_pages.clear();

    for (auto& contents : engine.build_contents(announced)) {
        from::Contents message { .page = contents.page, .entries = {} };
        message.entries.reserve(contents.entries.size());
        for (auto& entry : contents.entries) message.entries.push_back({ entry.subcode, std::move(entry.title) });
        TRY(write_to_core(loop.out, message));
    }

    for (auto& line : engine.log_queue) {
        // A log line's page is passed on only when it is a page of the index.
        std::optional<std::uint16_t> page;
        if (line.page && brimtal_base::page::is_valid_page(*line.page)) page = line.page;
        TRY(write_to_core(loop.out,
            from::Log { line.level, page, std::move(line.text) }));
    }
    engine.log_queue.clear();

    const engine::Changed changed = engine.take_changed();

    // The flag is set once the write has succeeded and keeps later batches from repeating the
    // message while the store stays full.
    if (!loop.store_full_sent && engine.known_subpages.size() >= engine.slot_count) {
        TRY(write_to_core(loop.out, from::StoreFull {}));
        loop.store_full_sent = true;
    }

    const std::optional<ClockText> clock = present_clock(engine);
    const bool clock_changed = clock != loop.clock_seen;
    loop.clock_seen = clock;

    // A clock change is not tied to particular pages, so all wanted pages are rendered again;
    // `send_pages` then writes nothing for those that come out the same.
    if (changed.all || clock_changed) return send_pages(loop, loop.wanted, now_us);
    std::vector<std::uint16_t> pages;
    // Going through `loop.wanted` keeps its order and leaves out changed pages that were not asked
    // for.
    for (const std::uint16_t page : loop.wanted)
        if (changed.pages.contains(page)) pages.push_back(page);
    return send_pages(loop, pages, now_us);
}

std::expected<void, ProtocolError> new_wanted_pages(Loop& loop, std::vector<std::uint16_t> pages, std::uint64_t now_us)
{
    const auto listed = [&](std::uint16_t page) { return std::ranges::find(pages, page) != pages.end(); };
    // Going from pages 100 and 200 to 200 and 300 forgets 100, keeps 200 without sending it again
    // and renders 300. Should 100 be wanted later, it has no record and is sent in full.
    std::erase_if(loop.sent, [&](const auto& entry) { return !listed(entry.first); });
    std::erase_if(loop.flashing.pages, [&](const auto& entry) { return !listed(entry.first); });
    // Must come after both erasures, since `listed` reads `pages`, which is moved from here.
    loop.wanted = std::move(pages);
    std::vector<std::uint16_t> unsent;
    // A page that could not be rendered has no record either, so it is tried again whenever a list
    // names it.
    for (const std::uint16_t page : loop.wanted)
        if (!loop.sent.contains(page)) unsent.push_back(page);
    return send_pages(loop, unsent, now_us);
}

} // namespace

// Builds the links message from one rendering. Each list keeps its first items up to the
// protocol's limit, and the rest are dropped without an error.
from::Links links_message(std::uint16_t page, const Rendered& rendered, bool with_image)
{
    from::Links links;
    links.page = page;
    // Tells the core whether a frame of the same page follows this message.
    links.with_image = with_image;
    for (const auto& candidate : rendered.links.candidates) {
        if (links.links.size() == protocol::decoder::MAX_LINKS) break;
        const std::uint8_t flags = (candidate.double_height ? from::LINK_DOUBLE_HEIGHT : 0)
            | (candidate.light_background ? from::LINK_LIGHT : 0);
        links.links.push_back({ candidate.row, candidate.column, candidate.width, flags, candidate.target });
    }
    // Entries name pages by number; one that is no page of the index is not offered.
    for (const auto& entry : rendered.links.entries) {
        // The limit counts accepted entries, so one with an invalid page number does not use up a
        // place.
        if (links.number_links.size() == protocol::decoder::MAX_NUMBER_LINKS) break;
        if (!brimtal_base::page::is_valid_page(entry.value)) continue;
        links.number_links.push_back({ entry.value, entry.target });
    }
    for (const auto& control : rendered.controls) {
        if (links.controls.size() == protocol::decoder::MAX_CONTROLS) break;
        links.controls.push_back(area_of(control));
    }
    for (const auto& area : rendered.pointer_areas) {
        if (links.pointer_areas.size() == protocol::decoder::MAX_POINTER_AREAS) break;
        links.pointer_areas.push_back(area_of(area));
    }
    links.row24 = rendered.row24_shown;
    for (std::size_t k = 0; k < links.fastext.size(); ++k) {
        const auto& link = rendered.page_links[k];
        // An empty key is passed over but keeps its position, so key k of the message is always
        // key k of the page.
        if (!link) continue;
        links.fastext[k] = from::FastextKey { .page = link->page, .subcode = link->subcode, .extra = std::nullopt };
    }
    return links;
}

std::expected<void, ProtocolError> send_outputs(engine::Engine& engine, protocol::io::ByteSink& out)
{
    // Starts as success, which is also the answer for empty queues. Errors are held here and not
    // returned at once, because the queues must be cleared first; otherwise commands already sent
    // or moved from would still be queued for the next call.
    std::expected<void, ProtocolError> written;
    // Sound commands first, in the order the receiver queued them; their
    // samples are moved into the message, not copied.
    for (auto& command : engine.sound.outbox) {
        written = write_to_core(out, from::Audio { std::move(command) });
        if (!written) break;
    }
    engine.sound.outbox.clear();
    if (written) {
        for (const auto& cursor : engine.cursor_queue) {
            written = write_to_core(out, from::Cursor { cursor });
            if (!written) break;
        }
    }
    if (written) {
        for (const auto& control : engine.control_queue) {
            const auto body = control.view();
            written = write_to_core(out, from::Control { { body.begin(), body.end() } });
            if (!written) break;
        }
    }
    engine.cursor_queue.clear();
    engine.control_queue.clear();
    return written;
}

// Renders the given pages and writes what differs from their last sent state. A page without a
// record has all three parts written.
std::expected<void, ProtocolError> send_pages(Loop& loop, std::span<const std::uint16_t> pages, std::uint64_t now_us)
{
    for (const std::uint16_t page : pages) {
        const auto previous = loop.sent.find(page);
        std::optional<std::span<const std::uint8_t>> previous_raster;
        // A view into the raster held by `loop.sent`, so that entry has to stay untouched while
        // `render_over` uses it.
        if (previous != loop.sent.end()) previous_raster = previous->second.raster;
        auto rendered = loop.engine.render_over(page, now_us, previous_raster, std::move(loop.scratch));
        // The buffer was moved from; this puts it back into a known empty state, which also holds
        // when the page is passed over below.
        loop.scratch = {};
        // With no rendering, the page's sent record and flash entry stay as they were.
        if (!rendered) continue;

        // Updated on each rendering, even when nothing is written. A page that stopped flashing
        // has to be erased, or it would go on causing wake-ups.
        if (rendered->has_flashing)
            loop.flashing.pages.insert_or_assign(page, flash::Entry { rendered->flash_phase.bits, rendered->flash_use_mask });
        else
            loop.flashing.pages.erase(page);

        const bool known = previous != loop.sent.end();
        const bool frame_changed = !known || !same_frame(previous->second, *rendered);
        const bool links_changed = !known || !same_links(previous->second, *rendered);
        const bool subpages_changed = !known || !same_subpages(previous->second, *rendered);

        // The links go ahead of the frame they belong to, with `frame_changed` announcing whether
        // one comes.
        if (links_changed) TRY(write_to_core(loop.out, links_message(page, *rendered, frame_changed)));
        if (subpages_changed)
            TRY(write_to_core(loop.out, from::Subpages { page, rendered->subcodes, rendered->subcode }));
        if (frame_changed) TRY(write_frame(loop.out, page, *rendered));

        if (known) {
            // Reached only when the writes above succeeded, so the record matches what was
            // written. The old raster is taken out before the record is overwritten, and its
            // storage goes to the next `render_over` call.
            loop.scratch = std::move(previous->second.raster);
            previous->second = std::move(*rendered);
        } else {
            loop.sent.emplace(page, std::move(*rendered));
        }
    }
    return {};
}

// Applies one message and writes its answers before returning. Quit is the only message that gives
// Next::Quit; a failed write comes back as the error.
std::expected<Next, ProtocolError> handle(Loop& loop, protocol::decoder::ToDecoder message, std::uint64_t now_us)
{
    return std::visit(
        Overloaded {
            [&](to::Data& data) -> std::expected<Next, ProtocolError> {
                const auto added = loop.engine.feed(data.bytes);
                TRY(after_stream_data(loop, added, now_us));
                return Next::Continue;
            },
            [&](to::End&) -> std::expected<Next, ProtocolError> {
                const auto added = loop.engine.finish();
                TRY(after_stream_data(loop, added, now_us));
                return Next::Continue;
            },
            [&](to::Whole& whole) -> std::expected<Next, ProtocolError> {
                const auto added = loop.engine.feed_whole(
                    whole.packets ? engine::WholeFormat::Packets : engine::WholeFormat::Tti,
                    whole.page_source ? engine::WholeRole::PageSource : engine::WholeRole::Data, whole.file);
                TRY(after_stream_data(loop, added, now_us));
                return Next::Continue;
            },
            [&](to::Pages& pages) -> std::expected<Next, ProtocolError> {
                TRY(new_wanted_pages(loop, std::move(pages.pages), now_us));
                return Next::Continue;
            },
            [&](to::Quit&) -> std::expected<Next, ProtocolError> { return Next::Quit; },
            [&](to::SoundPage& sound_page) -> std::expected<Next, ProtocolError> {
                sound_path::set_page(loop.engine.sound, sound_page.page);
                // Sends the queued sound commands at once, so the page change does not wait for
                // more stream data.
                TRY(send_outputs(loop.engine, loop.out));
                return Next::Continue;
            },
            [&](to::View& view) -> std::expected<Next, ProtocolError> {
                loop.engine.set_view(view);
                // Only a wanted page is drawn; otherwise the core would get a frame it did not ask
                // for and `loop.sent` would record a page outside the list.
                if (wants(loop, view.page)) TRY(send_one(loop, view.page, now_us));
                return Next::Continue;
            },
            [&](to::Press& press) -> std::expected<Next, ProtocolError> {
                if (press.area) {
                    const auto& a = press.area->area;
                    loop.engine.pointer_areas.insert_or_assign(press.page,
                        engine::render::PointerArea { { a.row, a.column, a.width, a.height }, press.area->pressed != 0 });
                } else {
                    // A press message without an area ends the press on that page.
                    loop.engine.pointer_areas.erase(press.page);
                }
                if (wants(loop, press.page)) TRY(send_one(loop, press.page, now_us));
                return Next::Continue;
            },
        },
        message);
}

std::expected<void, ProtocolError> on_timeout(Loop& loop, std::uint64_t now_us)
{
    TRY(send_outputs(loop.engine, loop.out));
    const auto phase = brimtal_core::render::flash::FlashPhase::at(now_us);
    // A page drawn at phase 0x01 with mask 0x01 is due at phase 0x02, since bit 0 differs; with
    // mask 0x04 it is not. The same `now_us` serves this test and the rendering.
    const auto due = loop.flashing.due(phase.bits);
    return send_pages(loop, due, now_us);
}

// The earlier of the next flash change and the sound deadline, in microseconds, or none when there
// is neither.
std::optional<std::uint64_t> deadline_us(const Loop& loop, std::uint64_t now_us)
{
    const std::optional<std::uint64_t> flashing = loop.flashing.next_us(now_us);
    constexpr std::uint64_t NONE = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t sound_ms = sound_path::deadline(loop.engine.sound, NONE);
    if (sound_ms == NONE) return flashing;
    // Milliseconds become microseconds. A value too large to multiply is held at the maximum, as a
    // wrapped product would give a moment far too early.
    const std::uint64_t sound_us = sound_ms > NONE / 1000 ? NONE : sound_ms * 1000;
    // A flash change at 5,000,000 and sound due at 4,200 ms give 4,200,000.
    return flashing ? std::min(*flashing, sound_us) : sound_us;
}

} // namespace decoder::process
