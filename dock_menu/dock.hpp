// The tab list a desktop's application menu would show: one row per tab of
// the window, a mark for sounding and muted tabs, and a row that mutes or
// unmutes them all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace dock_menu {

struct DockRow {
    std::string title;
    bool active = false;
    bool sounding = false;
    bool muted = false;

    friend bool operator==(const DockRow&, const DockRow&) = default;
};

struct TabChoice {
    std::size_t index = 0;
    friend bool operator==(const TabChoice&, const TabChoice&) = default;
};

struct MuteAllChoice {
    bool mute = true;
    friend bool operator==(const MuteAllChoice&, const MuteAllChoice&) = default;
};

using DockChoice = std::variant<TabChoice, MuteAllChoice>;

// The tag of the mute row; rows are tagged 0 upward.
inline constexpr std::int64_t MUTE_ROW_TAG = -1;

inline constexpr std::string_view MUTED_MARK = "\U0001F507 ";    // 🔇
inline constexpr std::string_view SOUNDING_MARK = "\U0001F50A "; // 🔊
inline constexpr std::string_view MUTE_ALL = "Mute All Tabs";
inline constexpr std::string_view UNMUTE_ALL = "Unmute All Tabs";

// A row's title with its mark: muted before sounding.
[[nodiscard]] std::string row_title(const DockRow& row);

// "Unmute All Tabs" when every tab is muted (and there is one), else "Mute All Tabs".
[[nodiscard]] std::string_view mute_row_title(std::span<const DockRow> rows);

// Whether a separator stands between the tab rows and the mute row.
[[nodiscard]] inline bool has_separator(std::span<const DockRow> rows) { return !rows.empty(); }

// What choosing the row with `tag` means; nothing for a tag that names no row.
[[nodiscard]] std::optional<DockChoice> choice_for(std::span<const DockRow> rows, std::int64_t tag);

} // namespace dock_menu
