// The core's answer to each message of a channel's decoder.
#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/try.hpp"
#include "core/trusted_core/channel_starts.hpp"
#include "core/trusted_core/channel_window.hpp"
#include "core/trusted_core/channels.hpp"
#include "core/trusted_core/updates.hpp"
#include "interface_types/channel.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <utility>

namespace brimtal::trusted_core {

namespace {

namespace decoder_from = protocol::decoder::from;

// A decoder's page store grows by doubling up to this many pages.
inline constexpr std::uint64_t MAX_STORE_PAGES = 4096;
// Log lines of a decoder are cut to this before their prefix is added.
inline constexpr std::size_t LOG_LINE_BYTES = 200;
inline constexpr std::string_view BOOKMARKS_REFUSED
    = "the channel's decoder reported bookmarks, which it may not; ignored";

struct DecoderHandling {
    using Kind = page_updates::Kind;

    Core& core;
    std::uint32_t channel;
    bool shown;

    [[nodiscard]] Done operator()(decoder_from::Started&&) const
    {
        if (DecoderHelper* decoder = core.channels.decoder(channel)) decoder->started = true;
        return {};
    }

    // A page arrived: the record takes its title, once.
    [[nodiscard]] Done operator()(decoder_from::PageAdded&& added) const
    {
        session::tab::Tab* tab = channel_tab(core.session, channel);
        if (!tab) return {};
        const auto index = interface_types::channel::page_index(added.page);
        if (!index) return {};
        session::tab::ChannelRecord& record = tab->record;
        if (*index >= record.arrivals.size() || *index >= record.titles.size()) return {};
        if (record.arrivals[*index] != 0) return {};
        record.arrivals[*index] = 1;
        std::optional<std::string>& title = record.titles[*index];
        if (!title) title = protocol::text::clean(added.title, session::tab::TITLE_LIMIT_BYTES);
        std::string held = *title;
        core.console.page(channel, true);
        core.console.add(
            channel, 2, core.elapsed_ms(), fmt::format("page {:03X} arrived: {}", added.page, held));
        // A page that came after all takes back the words that none did.
        const bool was_empty = std::exchange(record.source.read_without_pages, false);
        if (!shown) return {};
        if (was_empty)
            TRY(core.send_to_window(
                ToInterface { strip_with_notice(core.session, core.strip_notice, core.now()) }));
        TRY(core.send_to_window(
            ToInterface { ToInterface::AddPage { channel, added.page, std::move(held) } }));
        return send_channel_links(core.links, core, core.session, core.elapsed_ms(), channel);
    }

    [[nodiscard]] Done operator()(decoder_from::Frame&& frame) const
    {
        const std::uint16_t page = frame.page;
        auto outgoing = core.frames.accept({ channel, page },
            frames::Image { std::move(frame.palette), frame.screen, std::move(frame.dots) }, core.now());
        if (outgoing)
            TRY(send_frame(core, channel, page, outgoing->version, std::move(outgoing->bytes)));
        else
            TRY(tell_paced(core, { Kind::PageLinks, channel, page }, shown));
        return tell_paced(core, { Kind::Controls, channel }, shown);
    }

    [[nodiscard]] Done operator()(decoder_from::PageUpdated&& updated) const
    {
        core.console.page(channel, false);
        core.console.add(channel, 2, core.elapsed_ms(), fmt::format("page {:03X} changed", updated.page));
        // The interface lists only pages with decimal digits; a change of
        // any other page a decoder reports is not its to hear of.
        if (!shown || !interface_types::channel::page_index(updated.page)) return {};
        // Paced as the page's images are; a change held now is told later.
        return tell_paced(core, { Kind::PageChanged, channel, updated.page }, shown);
    }

    [[nodiscard]] Done operator()(decoder_from::StoreFull&&) const { return restart_larger(); }

    [[nodiscard]] Done operator()(decoder_from::Bookmark&&) const { return refuse_bookmarks(); }
    [[nodiscard]] Done operator()(decoder_from::BookmarksEnd&&) const { return refuse_bookmarks(); }

    [[nodiscard]] Done operator()(decoder_from::Log&& log) const
    {
        const std::string text = protocol::text::clean(log.line, LOG_LINE_BYTES);
        const std::string line = log.page ? fmt::format("channel, page {:03X}: {}", *log.page, text)
                                          : fmt::format("channel: {}", text);
        core.console.log(channel, log.level, core.elapsed_ms(), line);
        return {};
    }

    [[nodiscard]] Done operator()(decoder_from::Audio&& audio) const
    {
        if (auto command = core.hearing.decoded(channel, std::move(audio.command))) {
            std::array<SoundOutput, 1> outputs { SoundOutput { std::move(*command) } };
            core.deliver_sound(outputs);
        }
        return {};
    }

    [[nodiscard]] Done operator()(decoder_from::Links&& links) const
    {
        const std::uint16_t page = links.page;
        const bool with_image = links.with_image;
        core.links.found(channel, std::move(links));
        // The page's image follows, and sends the links with it.
        if (with_image) return {};
        TRY(tell_paced(core, { Kind::PageLinks, channel, page }, shown));
        return tell_paced(core, { Kind::Controls, channel }, shown);
    }

    [[nodiscard]] Done operator()(decoder_from::Subpages&& subpages) const
    {
        const std::uint16_t page = subpages.page;
        core.subpage_lists.insert_or_assign(
            std::pair { channel, page }, SubpageList { std::move(subpages.subcodes), subpages.current });
        const DecoderView& view = core.decoder_view;
        if (view.active && view.channel == channel && view.page == page)
            return tell_paced(core, { Kind::Controls, channel }, shown);
        return {};
    }

    [[nodiscard]] Done operator()(decoder_from::Contents&& contents) const
    {
        session::tab::Tab* tab = channel_tab(core.session, channel);
        if (!tab) return {};
        std::vector<session::tab::SubpageTitle> list;
        list.reserve(contents.entries.size());
        for (decoder_from::ContentsEntry& entry : contents.entries)
            list.emplace_back(entry.subcode, std::move(entry.title));
        const auto stored = tab->record.set_contents(contents.page, list);
        if (!stored || !shown) return {};
        // The titles the record now holds, told at the pace of the images.
        return tell_paced(core, { Kind::Subpages, channel, contents.page }, shown);
    }

    [[nodiscard]] Done operator()(decoder_from::Cursor&& cursor) const
    {
        return deliver_reported_typing(
            core, channel, shown, core.typing.cursor(channel, cursor.body, typing_ms()));
    }

    [[nodiscard]] Done operator()(decoder_from::Control&& control) const
    {
        return deliver_reported_typing(
            core, channel, shown, core.typing.control(channel, control.body, typing_ms()));
    }

    // The typing model's clock: the console time, on 32 bits.
    [[nodiscard]] std::uint32_t typing_ms() const { return static_cast<std::uint32_t>(core.elapsed_ms()); }

    [[nodiscard]] Done refuse_bookmarks() const
    {
        core.report_limited(Refusal::BookmarksRefused, channel, ConsoleLevel::Warning, BOOKMARKS_REFUSED);
        return {};
    }

    // The decoder's page store is full: a new decoder with twice the room
    // takes its place and is given the kept stream and the page list.
    [[nodiscard]] Done restart_larger() const
    {
        const std::uint64_t size = store_pages(core.channels, channel);
        if (size >= MAX_STORE_PAGES) return {};
        // A new decoder could not be given the whole stream again.
        if (!core.sleep.has_everything(channel)) return {};
        core.channels.set_store_pages(channel, std::min(2 * size, MAX_STORE_PAGES));
        if (auto old = take_decoder(core.channels, channel)) stop_decoder(std::move(*old));
        std::optional<DecoderHelper> decoder = TRY(start_channel_decoder(core, channel));
        if (!decoder) return {};
        if (core.visible_pages.told == channel)
            (void)protocol::decoder::write_to_decoder(
                *decoder->outbox, protocol::decoder::to::Pages { core.visible_pages.pages });
        core.channels.add_decoder(channel, std::move(*decoder));
        return {};
    }
};
static_assert(brimtal_base::every_kind::HandlesEveryKind<DecoderHandling, protocol::decoder::FromDecoder>);

} // namespace

Handled on_decoder(Core& core, std::uint32_t channel, protocol::decoder::FromDecoder&& message)
{
    const ChannelWindow window(core, channel);
    TRY(std::visit(DecoderHandling { core, channel, window.shown() }, std::move(message)));
    return true;
}

} // namespace brimtal::trusted_core
