// The bits of the flag bytes the core sends with the address strip, each tab
// of the tab strip, each row of the cookies tab, each link of a page, each
// prompt and each address suggestion.
#pragma once

#include <cstdint>

namespace interface_types::flags {

// The address strip.
inline constexpr std::uint8_t STRIP_SECURE = 0x01; // the channel is reached over a secure connection
inline constexpr std::uint8_t STRIP_CAN_GO_BACK = 0x02;
inline constexpr std::uint8_t STRIP_CAN_GO_FORWARD = 0x04;
inline constexpr std::uint8_t STRIP_BOOKMARKED = 0x08;
inline constexpr std::uint8_t STRIP_LOCAL_FILE = 0x10;
inline constexpr std::uint8_t STRIP_START_PAGE = 0x20;
inline constexpr std::uint8_t STRIP_PRIVATE = 0x40;
// The notice refuses the text the user typed in the address field, which
// the field keeps to be corrected; never without a notice.
inline constexpr std::uint8_t STRIP_TYPED_REFUSED = 0x80;

// A tab of the tab strip.
inline constexpr std::uint8_t TAB_MUTED = 0x01;
inline constexpr std::uint8_t TAB_PRIVATE = 0x02;
inline constexpr std::uint8_t MAX_TAB_FLAGS = TAB_MUTED | TAB_PRIVATE;

// A row of the cookies tab: the row is one channel's (it has a block
// button); that channel keeps no cookies.
inline constexpr std::uint8_t ROW_CHANNEL = 0x1;
inline constexpr std::uint8_t ROW_BLOCKED = 0x2;

// A link record of a page image's links.
inline constexpr std::uint8_t RECORD_DOUBLE_HEIGHT = 0x01;
inline constexpr std::uint8_t RECORD_LIGHT = 0x02; // light text

// A prompt: its destination is reached over a secure connection.
inline constexpr std::uint8_t PROMPT_SECURE = 0x01;

// A row of the address suggestions: set for a bookmark, clear for a visited
// page.
inline constexpr std::uint8_t SUGGESTION_BOOKMARKED = 0x01;

} // namespace interface_types::flags
