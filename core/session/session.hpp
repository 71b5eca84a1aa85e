// Every window and tab of the browser: for each tab its entries and the
// record of its channel, the tabs that were closed and can be reopened,
// and the counters that hand out channel numbers, window numbers and
// closed-tab ids. The module is pure: it starts no process and sends no
// message; the core's request handlers change it and then tell the others.
// A refused operation changes nothing.
#pragma once

#include "core/bookmarks/bookmarks.hpp"
#include "core/restore/session.hpp"
#include "core/session/record.hpp"
#include "core/session/tab.hpp"
#include "interface_types/session.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brimtal::session {

inline constexpr std::size_t MAX_TABS = 64;
inline constexpr std::size_t MAX_WINDOWS = 16;
inline constexpr std::size_t MAX_PARKED_WINDOWS = MAX_WINDOWS - 1;
inline constexpr std::size_t MAX_CLOSED = 25;
inline constexpr std::size_t CLOSED_TITLE_LIMIT_BYTES = 128;
// The hold menus of Back and Forward start this far from the current entry
// and list this many further steps.
inline constexpr std::size_t STEP_LIST_START = 12;
inline constexpr std::size_t STEP_LIST_STEPS = 5;

namespace windows {

// A window that is not the active one.
struct Window {
    std::vector<tab::Tab> tabs {};
    std::size_t active = 0;
    std::optional<interface_types::session::WindowGeometry> geometry {};
    std::uint32_t number = 0;
    bool is_private = false;

    friend bool operator==(const Window&, const Window&) = default;
};

} // namespace windows

// A tab that can be reopened.
struct Closed {
    std::vector<tab::Entry> entries {};
    std::string title {}; // the current entry's display name, cleaned to 128 bytes
    std::size_t current = 0;
    std::uint32_t id = 0;
    bool muted = false;
    std::uint32_t window = 0; // 0: closed alone; else the number of the window closed with it

    friend bool operator==(const Closed&, const Closed&) = default;
};

// What moving back or forward did.
struct Moved {
    struct Nothing {
        friend bool operator==(Nothing, Nothing) = default;
    };
    struct WithinChannel {
        std::optional<std::uint16_t> page;
        friend bool operator==(const WithinChannel&, const WithinChannel&) = default;
    };
    struct OtherChannel {
        friend bool operator==(OtherChannel, OtherChannel) = default;
    };
    std::variant<Nothing, WithinChannel, OtherChannel> result;

    friend bool operator==(const Moved&, const Moved&) = default;
};

// What the address strip of the active tab shows.
struct Strip {
    std::string address {}; // cleaned to 2048 bytes
    std::string name {};    // cleaned to 256 bytes
    std::string notice {};
    bool secure = false;
    bool bookmarked = false;
    bool can_go_back = false;
    bool can_go_forward = false;
    bool local_file = false;
    bool start_page = false;
    bool is_private = false;
    interface_types::states::CertificateProblem certificate_problem = tab::NO_CERTIFICATE_PROBLEM;

    friend bool operator==(const Strip&, const Strip&) = default;
};

// A counter that hands out its value and then moves on, never to 0.
[[nodiscard]] std::uint32_t hand_out(std::uint32_t& counter);

struct Session {
    std::vector<tab::Tab> tabs {};           // of the active window, in strip order
    std::vector<windows::Window> windows {}; // the parked windows
    std::deque<Closed> closed {};            // newest first
    tab::SourceReader source_reader {};
    std::size_t active = 0; // 0 when there are no tabs
    bookmarks::Bookmarks bookmarks {};
    std::int64_t now = 0; // UTC seconds
    std::optional<interface_types::session::WindowGeometry> geometry {};
    std::uint32_t window = 1; // the active window's number
    std::uint32_t next_window = 2;
    std::uint32_t next_closed_id = 1;
    std::uint32_t next_channel = 1;
    bool is_private = false; // the active window is private
    // Raised by every change that the saved form would show (entries,
    // titles, current and active indexes, mutes, tab order, windows,
    // geometry, closed tabs), so that keeping the session after a request
    // that changed none of them costs nothing. Code that changes those
    // fields directly calls note_change.
    std::uint64_t changes = 0;

    void note_change() { ++changes; }

    // Tabs of every window, the active one included.
    [[nodiscard]] std::size_t tab_count() const;
    [[nodiscard]] tab::Tab* active_tab();
    [[nodiscard]] const tab::Tab* active_tab() const;

    // Opening and moving. A step to another channel (open_text, open,
    // open_from_start_page) or to another page (go_to_page) steps away
    // from the tab's awaited step, which it takes back first when that is
    // the current entry; a step whose page the channel has not listed
    // becomes the awaited step. Back and Forward (go) and a reload keep it.
    // open_text and open reload the tab only when the address, its page
    // included, is the current entry's.
    [[nodiscard]] std::expected<void, std::string> open_tab(std::string_view address, bool is_private);
    [[nodiscard]] std::expected<void, std::string> navigate(
        const address::Address& address, bool followed, tab::VisitKind visit_kind);
    [[nodiscard]] std::expected<void, std::string> open_text(std::string_view text, bool typed);
    [[nodiscard]] std::expected<void, std::string> open(const address::Address& address);
    [[nodiscard]] std::expected<void, std::string> open_from_start_page(std::string_view text);
    bool reload();
    // Another page of the current entry's channel; `left` is the page shown
    // until now, which an entry without a page takes.
    std::optional<tab::Entry> go_to_page(std::uint16_t page, std::optional<std::uint16_t> left = std::nullopt);
    Moved go(bool forward, std::size_t steps);
    // The view left the page before it came: the awaited step is taken
    // back when it is the current entry and names the page. Nothing is
    // shown anew; true when the entries changed.
    bool take_back_step(std::uint16_t page);
    // The view shows the page: an awaited step to it that is the current
    // entry is a step like any other from now on.
    void page_seen(std::uint16_t page);
    // For the hold menus: (entry index, distance from the current one).
    [[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> step_list(bool forward) const;

    // Tabs of the active window.
    std::optional<std::uint32_t> close_tab(std::size_t index);
    bool place_tab(std::size_t from, std::size_t to);
    std::optional<tab::Tab> take_tab(std::size_t index);
    void insert_tab(tab::Tab tab, std::size_t place);

    // Windows.
    [[nodiscard]] std::expected<std::uint32_t, std::string> new_window(bool is_private);
    bool select_window(std::uint32_t number);
    std::optional<std::vector<std::uint32_t>> close_window();
    [[nodiscard]] std::vector<std::uint32_t> window_numbers() const;

    // Closed tabs.
    void keep_closed(const tab::Tab& tab, std::uint32_t window_number);
    [[nodiscard]] std::expected<void, std::string> reopen_closed(std::optional<std::uint32_t> id);
    void reopen_tab(const Closed& record);

    // Pruning the back and forward lists of every tab that is not private,
    // and the closed tabs, after history was cleared or removed. The current
    // entry of a tab always stays. True when anything changed.
    bool forget_history();
    bool forget_history_since(std::int64_t since);
    bool forget_addresses(std::span<const std::string> addresses);
    // The saved form of every window's tabs that are not private and of the closed tabs.
    [[nodiscard]] restore::Saved saved() const;
    // Reopens a saved session's windows, tabs and closed tabs within the
    // limits; gives the number of tabs it added.
    std::size_t restore(const restore::Saved& saved);

    [[nodiscard]] std::optional<std::string> start_page_bookmark(
        std::uint32_t channel, std::uint16_t page) const;
    [[nodiscard]] Strip strip() const;

private:
    [[nodiscard]] tab::ChannelRecord record_for(const address::Address& address);
    // Takes back the tab's awaited step when it is the current entry: the
    // entry goes and the one before it, of the same channel, is current
    // again; an entry with none such before it names its channel alone.
    // True when the entries changed.
    bool take_back_awaited(tab::Tab& tab);
    void remove_tab_at(std::size_t index);
    // Restores one saved window's tabs into the active window.
    void restore_tabs(const restore::Window& saved);
};

// The entries of a saved tab, or the text of the first address that does not parse.
[[nodiscard]] std::expected<std::vector<tab::Entry>, std::string> restore_entries(
    std::span<const restore::Entry> saved);
// The entries of a saved closed tab; nothing when an address does not parse
// (said on standard error) or its current index is past its entries.
[[nodiscard]] std::optional<std::vector<tab::Entry>> restore_closed_entries(const restore::Tab& saved);
// The record of a restored tab on a local file: the file is read only when
// its channel first gets a decoder.
[[nodiscard]] tab::ChannelRecord file_channel_record(std::uint32_t number, const tab::Entry& entry);

} // namespace brimtal::session
