// The core's model of the links of every channel's pages: the decoders'
// link reports per page, what was decided for each page image the
// interface was sent (so that a click is checked against exactly what the
// user saw), the channels' aliases and named services, and the state of
// following (pointer, prompt). Everything runs on the core's main loop.
//
// Times are the core's monotonic milliseconds; differences saturate at 0.
#pragma once

#include "brimtal_base/page.hpp"
#include "core/address/address.hpp"
#include "core/links/bounded.hpp"
#include "core/links/decide.hpp"
#include "core/links/destination.hpp"
#include "core/links/follow.hpp"
#include "core/links/prompt.hpp"
#include "core/links/target.hpp"
#include "interface_core/links.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/fetcher.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace brimtal::links {

using brimtal_base::page::PageKey;
using interface_core::links::Area;
using interface_core::links::LinkRun;

// Images kept per page: a click may name an image the interface still
// shows while newer ones are on their way.
inline constexpr std::size_t MAX_IMAGES = 4;
// Red, green, yellow, cyan and index.
inline constexpr std::size_t FASTEXT_KEYS = 5;
// The interface is told at most this many page numbers that lead somewhere.
inline constexpr std::size_t MAX_UPDATE_PAGE_NUMBERS = 24;

// What a Fastext key of an image leads to. The sub-code matters only for a
// page of the same channel.
struct FastextSlot {
    destination::Destination destination {};
    std::optional<std::uint16_t> subcode {};
    friend bool operator==(const FastextSlot&, const FastextSlot&) = default;
};
using FastextSlots = std::array<std::optional<FastextSlot>, FASTEXT_KEYS>;

// What was decided for one page image.
struct Image {
    std::vector<Run> runs {}; // at most 8, by row then column
    std::vector<NumberEntry> numbers {};
    std::vector<Area> controls {};      // at most 32
    std::vector<Area> pointer_areas {}; // at most 8
    FastextSlots fastext {};
    std::uint32_t version = 0; // as frame pacing numbered the image
    friend bool operator==(const Image&, const Image&) = default;
};

// The decision of a page's current report for a channel's current aliases,
// services and address, kept until one of them changes: the core decides
// for every image it forwards, and the report rarely changes between them.
struct DecidedLinks {
    Decision decision {}; // every run's since_ms is 0 here
    FastextSlots fastext {};
    std::uint64_t channel_generation = 0; // of the ChannelLinks used (0: none)
    address::Address channel_address {};
    bool valid = false;
};

struct PageEntry {
    protocol::decoder::from::Links report {}; // replaced whole by each report
    std::vector<Image> images {};             // newest first, at most MAX_IMAGES
    DecidedLinks decided {};
};

// A page number that stands for another target on a channel.
struct Alias {
    std::uint16_t page = 0x100;
    target::Target target {}; // never a web target
    friend bool operator==(const Alias&, const Alias&) = default;
};

// What a channel's fetcher said about its aliases and named services.
struct ChannelLinks {
    std::vector<Alias> aliases {};
    std::vector<destination::Service> services {}; // the usable ones
    // One per service of the fetcher's list, in its order, whatever its
    // name: Fastext keys name services by this index.
    std::vector<std::optional<address::Address>> service_addresses {};
    std::uint64_t generation = 0; // unique for each descriptor taken
};

// What the interface is sent for a page image.
struct LinksUpdate {
    Bounded<LinkRun, MAX_RUNS> runs {};
    Bounded<Area, MAX_CONTROLS> controls {};
    Bounded<Area, MAX_POINTER_AREAS> pointer_areas {};
    // The image's number links and the channel's aliases: ascending, each
    // once, the first MAX_UPDATE_PAGE_NUMBERS.
    Bounded<std::uint16_t, MAX_UPDATE_PAGE_NUMBERS> page_numbers {};
    std::uint32_t version = 0;
    friend bool operator==(const LinksUpdate&, const LinksUpdate&) = default;
};

// A press or release of a page element: a page key and either nothing or an
// area with whether it is held pressed.
struct PressedArea {
    Area area {};
    bool pressed = false;
    friend bool operator==(const PressedArea&, const PressedArea&) = default;
};
struct Press {
    PageKey key {};
    std::optional<PressedArea> area {};
    friend bool operator==(const Press&, const Press&) = default;
};
using PressChanges = Bounded<Press, 2>;

using Outcome = std::expected<follow::Follow, follow::NotFollowed>;

struct Links {
    std::map<PageKey, PageEntry> pages {};
    std::map<std::uint32_t, ChannelLinks> channels {};
    std::optional<PageKey> shown {}; // the page of the focused tab; set by the core
    bool unfocused = false;          // no window of the interface has the focus; set by the core
    std::optional<Press> pressed {}; // the element shown pressed

    // Following.
    std::optional<follow::Cell> pointer {};             // the last position given to `point`
    std::optional<destination::Destination> pointed {}; // what `point` found there
    std::optional<Prompt> prompt {};
    std::uint32_t prompt_counter = 0; // the id of the last prompt opened
    std::optional<std::uint64_t> last_web_ms {};

    // Reports and images.
    // Records a decoder's link report of one page (its page is the report's).
    void found(std::uint32_t channel, protocol::decoder::from::Links report);
    // A page image with `version` has just been sent: decides its links,
    // keeps them as the newest image of the page and gives the update.
    [[nodiscard]] LinksUpdate image(std::uint32_t channel, std::uint16_t page, std::uint32_t version,
        const address::Address& channel_address, std::uint64_t now_ms);
    // Decides again for the newest image; nothing when there is none or
    // nothing changed.
    [[nodiscard]] std::optional<LinksUpdate> redecide(std::uint32_t channel, std::uint16_t page,
        const address::Address& channel_address, std::uint64_t now_ms);

    // Channels.
    void descriptor(std::uint32_t channel, std::span<const protocol::fetcher::Alias> aliases,
        std::span<const protocol::fetcher::Service> services);
    [[nodiscard]] std::vector<std::uint16_t> aliases(std::uint32_t channel) const;
    [[nodiscard]] std::vector<PageKey> pages_of(std::uint32_t channel) const;
    // Keeps only the pages whose keys are listed.
    void retain(std::span<const PageKey> keys);
    void channel_gone(std::uint32_t channel);
    void clear_pages();

    // Queries of the newest image.
    [[nodiscard]] std::array<bool, FASTEXT_KEYS> fastext_keys(
        std::uint32_t channel, std::uint16_t page) const;
    [[nodiscard]] bool is_control_at(PageKey key, unsigned column, unsigned row) const;
    [[nodiscard]] bool may_move(PageKey key, unsigned column, unsigned row) const;
    // The presses the decoders must show for the interface's request.
    [[nodiscard]] PressChanges light(const Press& request);

    // Following (tab_channel: the channel of the current tab, none without
    // one). A refusal changes nothing.
    [[nodiscard]] std::optional<follow::Pointing> point(const std::optional<follow::Cell>& position);
    [[nodiscard]] follow::Repoint repoint();
    [[nodiscard]] Outcome click(
        const follow::Cell& request, std::optional<std::uint32_t> tab_channel, std::uint64_t now_ms);
    [[nodiscard]] Outcome typed(std::uint16_t page, const std::optional<follow::ImageRef>& typed_on,
        std::optional<std::uint32_t> tab_channel, std::uint64_t now_ms);
    // key: 0 red, 1 green, 2 yellow, 3 cyan, 4 index.
    [[nodiscard]] Outcome fastext(
        std::size_t key, std::optional<std::uint32_t> tab_channel, std::uint64_t now_ms);
    [[nodiscard]] Outcome ask(const destination::Destination& destination, std::uint64_t now_ms);

    // Prompts.
    [[nodiscard]] Outcome confirm(std::uint32_t id, std::uint64_t now_ms);
    bool cancel(std::uint32_t id);
    bool forget_prompt();

private:
    [[nodiscard]] const Image* newest_image(PageKey key) const;
    [[nodiscard]] const ChannelLinks* channel_links(std::uint32_t channel) const;
    void make_decided(PageEntry& entry, std::uint32_t channel, const address::Address& channel_address) const;
    [[nodiscard]] LinksUpdate update_of(const Image& image, std::uint32_t channel) const;
    [[nodiscard]] Outcome start(const destination::Destination& destination,
        std::optional<std::uint16_t> subcode, std::uint64_t now_ms);

    std::uint64_t m_generations = 0; // ChannelLinks taken so far
    Image m_scratch {};              // redecide's candidate, kept for its storage
};

} // namespace brimtal::links
