// Panel messages of the core-to-interface direction filled to their limits,
// shared by the channel's tests.
#pragma once

#include "protocol/interface/to_interface.hpp"

#include <string>
#include <vector>

namespace interface_test {

namespace panels = protocol::interface::panels;

// Byte i is i * 37 + 1, cut to eight bits: 1, 38, 75, and 260 becomes 4 at i = 7. As 37 is odd, no
// value comes back within 256 bytes, so a lost or shifted byte shows when messages are compared.
inline std::vector<std::uint8_t> qr_modules(std::size_t count)
{
    std::vector<std::uint8_t> modules(count);
    for (std::size_t i = 0; i < count; ++i) modules[i] = static_cast<std::uint8_t>(i * 37 + 1);
    return modules;
}

// A code of 21 by 21 modules packs 441 bits into 56 bytes. The detail 9 goes out only in state 4,
// so any other state here would break the round trip. The PIN has the longest accepted length, 8
// bytes.
inline panels::Phone full_phone()
{
    return panels::Phone { 4, 9, panels::QrCode { 21, qr_modules(56) }, "12345678" };
}

// Numbered 0, as the reader gives them: the wire carries no numbers.
inline std::vector<panels::NumberedEntry> console_entries(std::size_t count)
{
    // The times start at 2^32, so a time cut to 32 bits would not compare equal. Levels run
    // through 0 to 2 and tabs through 0 to 3, the full accepted ranges.
    std::vector<panels::NumberedEntry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({ 0,
            { "entry " + std::to_string(i), 0x1'0000'0000ULL + i,
                static_cast<interface_types::console::Level>(i % 3), static_cast<std::uint8_t>(i % 4) } });
    return entries;
}

// The rows are identical, so a test that uses them checks their number and content but cannot
// notice a changed order.
inline std::vector<panels::Figure> figures(std::size_t count)
{
    return std::vector<panels::Figure>(count, panels::Figure { "frames", "60 a second" });
}

// The first row alone carries a day heading. Odd rows have a page, such as 0x103 for i = 3 or 13,
// and even rows have 0 for no page. The i % 10 keeps the last hex digit decimal, which a valid
// page number needs.
inline std::vector<panels::HistoryRow> history_rows(std::size_t count)
{
    std::vector<panels::HistoryRow> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({ static_cast<std::uint32_t>(i + 1),
            i == 0 ? std::optional<std::string>("Today: Monday 14 December") : std::nullopt, "14:3" + std::to_string(i % 10),
            "Page " + std::to_string(i), static_cast<std::uint16_t>(i % 2 ? 0x100 + i % 10 : 0), "Teefax",
            "file:///teefax.t42#" + std::to_string(i), i % 3 == 0 });
    return rows;
}

// Row numbers start at 9, apart from the history rows that start at 1.
inline std::vector<panels::ClosedRow> closed_rows(std::size_t count)
{
    std::vector<panels::ClosedRow> rows;
    for (std::size_t i = 0; i < count; ++i) rows.push_back({ static_cast<std::uint32_t>(i + 9), "Closed " + std::to_string(i) });
    return rows;
}

// Callers must keep first + i within 1 to 49, or the steps are refused instead of the row count. A
// count of 5 from 45 ends exactly at 49.
inline std::vector<panels::StepRow> step_rows(std::size_t count, std::uint8_t first)
{
    std::vector<panels::StepRow> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({ static_cast<std::uint8_t>(first + i), static_cast<std::uint16_t>(i % 2 ? 0 : 0x899), "Step",
            "https://example.org/" + std::to_string(i) });
    return rows;
}

// Depths run from 0 to 16, the deepest accepted, and then start again: row 16 has depth 16 and row
// 17 has depth 0.
inline std::vector<panels::FolderRow> folder_rows(std::size_t count)
{
    std::vector<panels::FolderRow> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({ static_cast<std::uint32_t>(i + 1), static_cast<std::uint8_t>(i % 17), "Folder " + std::to_string(i) });
    return rows;
}

// Odd rows set the flag and carry a path, even rows do neither, so both forms are present from two
// rows on.
inline std::vector<panels::ItemRow> item_rows(std::size_t count)
{
    std::vector<panels::ItemRow> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({ static_cast<std::uint32_t>(i + 100), i % 2 == 1, "Item " + std::to_string(i),
            "file:///x.t42#P" + std::to_string(100 + i), i % 2 ? "Top / News" : "" });
    return rows;
}

// The volume and the number of addresses sit at their highest accepted values: 101 and a
// seventeenth address are refused.
inline panels::Settings full_settings()
{
    panels::Settings s;
    s.home = "file:///home.t42";
    s.sound = true;
    s.volume = 100;
    s.proxy = { protocol::interface::Proxy::Kind::Socks5, "proxy.example.org", 1080 };
    for (int i = 0; i < 16; ++i) s.local_addresses.push_back("192.168.1." + std::to_string(i));
    s.restore = true;
    s.cookie_mode = interface_types::settings::CookieMode::Block;
    s.notice = "The address is not allowed.";
    return s;
}

// Numbers start at 0 here. Flags take each value from 0 to 3, and the times lie above 32 bits so
// that a lost high half shows.
inline std::vector<panels::CookieRow> cookie_rows(std::size_t count)
{
    std::vector<panels::CookieRow> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({ static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i % 4), "site" + std::to_string(i) + ".example",
            static_cast<std::uint32_t>(i * 2), 0x2'0000'0000ULL + i, "kept" });
    return rows;
}

// One message of each panel kind, most at their limits, and a few empty.
inline std::vector<protocol::interface::to_interface::ToInterface> panel_samples()
{
    using M = protocol::interface::to_interface::ToInterface;
    // Optional parts appear both present and missing. The largest code is 177 by 177 modules,
    // 31,329 bits in 3,917 bytes. The phone samples outside state 4 keep detail 0, because the
    // writer drops the detail there and another value would not come back.
    return {
        M { full_phone() },
        M { panels::Phone { 0, 0, std::nullopt, std::nullopt } },
        M { panels::Phone { 6, 0, panels::QrCode { 177, qr_modules((177 * 177 + 7) / 8) }, std::nullopt } },
        M { panels::PhoneKey { panels::PhoneKey::Key { "Enter", true } } },
        M { panels::PhoneKey { panels::PhoneKey::Key { std::string(32, 'k'), false } } },
        M { panels::PhoneKey { panels::PhoneKey::Text { std::string(995, 't') } } },
        M { panels::PhoneKey { panels::PhoneKey::Text { "" } } },
        M { full_settings() },
        M { panels::Settings {} },
        M { panels::Update { "1.2.3", "An update is ready.", "1.3.0", true } },
        M { panels::Update { "0.0.0", "", std::nullopt, false } },
        M { panels::ConsoleUpdate { 7, true, console_entries(200), figures(24) } },
        M { panels::ConsoleUpdate { 0, false, {}, std::nullopt } },
        M { panels::History {
            "teefax", 0, 4'294'967'295U, history_rows(100), closed_rows(25), "3 rows removed" } },
        M { panels::History {} },
        M { panels::Suggestions { "tee", "teefax.org", { { 1, "https://teefax.org", "Teefax", 3 } } } },
        M { panels::TabList { true, step_rows(12, 1), step_rows(5, 45) } },
        M { panels::TabList { false, {}, {} } },
        M { panels::Bookmarks { folder_rows(17), folder_rows(100), 0, 120, "news", item_rows(100), 100,
            4'294'967'295U, "Removed News", "" } },
        M { panels::Star { true, "Teefax 100", 3, folder_rows(100), true } },
        M { panels::Bar { true, item_rows(100), panels::OpenFolder { 7, item_rows(100) } } },
        M { panels::Bar { false, {}, std::nullopt } },
        M { panels::Cookies { "example", 10, 400, cookie_rows(100), 4'294'967'295U, UINT64_MAX,
            "Deleted 3 cookies", "The kept cookies wait for the secret store" } },
        M { panels::Remote { 16'384, 16'384, interface_types::remote::Mode::Floating } },
        M { panels::Remote { 0, 0, interface_types::remote::Mode::Hidden } },
    };
}

} // namespace interface_test
