// What the core knows of the channel one tab shows, whether or not a
// decoder runs for it: its page list and magazine names, the sub-page
// titles of its pages, the stream of a local channel, the address its
// fetcher is started with, and the problems met opening it.
#pragma once

#include "core/address/address.hpp"
#include "core/bookmarks/bookmarks.hpp"
#include "core/trusted_core/local_source.hpp"
#include "interface_types/channel.hpp"
#include "interface_types/states.hpp"
#include "protocol/fetcher.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimtal::session::tab {

// Reads a local file for the confined core (through the broker); the
// refusal is a text for the user.
using SourceReader
    = std::function<std::expected<trusted_core::LocalSource, std::string>(std::string_view path)>;

inline constexpr std::size_t ADDRESS_LIMIT_BYTES = 256;
inline constexpr std::size_t HEADING_LIMIT_BYTES = 64;
inline constexpr std::size_t TITLE_LIMIT_BYTES = 160;
// Sub-page titles kept per page.
inline constexpr std::size_t MAX_CONTENTS = 64;
using interface_types::states::NO_CERTIFICATE_PROBLEM;

using SubpageTitle = std::pair<std::uint16_t, std::string>; // sub-code, title

struct ChannelRecord {
    std::string address {}; // cleaned to ADDRESS_LIMIT_BYTES
    std::vector<std::string> magazine_names
        = std::vector<std::string>(interface_types::channel::MAGAZINE_COUNT);
    std::vector<std::optional<std::string>> titles
        = std::vector<std::optional<std::string>>(interface_types::channel::PAGE_COUNT);
    std::vector<std::uint8_t> arrivals
        = std::vector<std::uint8_t>(interface_types::channel::PAGE_COUNT); // 0 or 1
    trusted_core::LocalSource source {};
    std::optional<std::string> fetch_address {};
    std::optional<std::string> problem {};
    std::optional<std::string> pending_source_path {};
    std::map<std::uint16_t, std::vector<SubpageTitle>> contents {};
    std::uint32_t number = 0;
    interface_types::states::CertificateProblem certificate_problem = NO_CERTIFICATE_PROBLEM;

    // The record with nothing listed yet (`new` is a keyword of the language).
    [[nodiscard]] static ChannelRecord make(std::uint32_t number, std::string_view address,
        trusted_core::LocalSource source, std::optional<std::string> fetch_address,
        std::optional<std::string> problem);

    // The record of a channel opened at the address: the start page made
    // from the bookmarks, a network channel for its fetcher, or a local file
    // read now through the reader (a refusal becomes the problem).
    [[nodiscard]] static ChannelRecord open(std::uint32_t number, const address::Address& address,
        const bookmarks::Bookmarks& bookmarks, const SourceReader& reader);

    // Applies a page list: headings name the magazine of the next page, once.
    void apply_entries(std::span<const protocol::fetcher::Entry> entries);
    // Keeps the first MAX_CONTENTS sub-page titles of a page; gives them, or
    // nothing when the page number is invalid or the list empty (which
    // forgets the page's list).
    std::optional<std::vector<SubpageTitle>> set_contents(
        std::uint16_t page, std::span<const SubpageTitle> list);
    // Whether the channel has listed the page (it came, or the page list named it).
    [[nodiscard]] bool has_page(std::uint16_t page) const;
    // Reads a source left for later, at most once; gives the refusal text.
    std::optional<std::string> read_pending_source(const SourceReader& reader);
    [[nodiscard]] interface_types::channel::Channel for_interface() const;

    friend bool operator==(const ChannelRecord&, const ChannelRecord&) = default;
};

} // namespace brimtal::session::tab
