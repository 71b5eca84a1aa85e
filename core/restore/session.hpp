// The windows and tabs of the last run, kept in "session.txt" of the
// settings folder so that the core can reopen them at start.
#pragma once

#include "core/dropped.hpp"
#include "core/private_file.hpp"
#include "interface_types/session.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::restore {

inline constexpr std::string_view FIRST_LINE = "brimtal-session 3";
inline constexpr std::string_view FILE_NAME = "session.txt";
inline constexpr std::string_view TEMPORARY_NAME = "session.txt.new";
inline constexpr std::size_t MAX_WINDOWS = 16;
inline constexpr std::size_t MAX_TABS = 64;
inline constexpr std::size_t MAX_CLOSED = 25;
inline constexpr std::size_t MAX_ENTRIES = 50;
inline constexpr std::size_t KEPT_BEFORE_CURRENT = 25;
inline constexpr std::size_t MAX_LINE_BYTES = 2333;
inline constexpr std::size_t MAX_FILE_BYTES = 16'777'216;
inline constexpr std::size_t MAX_TITLE_BYTES = 256;

struct Entry {
    std::string address;     // normalised
    std::string title;       // cleaned, at most 256 bytes
    std::int64_t number = 0; // seconds since 1970, never negative
    bool flag = false;

    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Tab {
    std::vector<Entry> entries; // oldest first, at most 50
    std::uint64_t current = 0;
    std::uint32_t closed_window = 0; // a closed tab's window number; 0 otherwise
    bool muted = false;

    // At most 50 entries around the current one: the oldest go first, but
    // 25 stay before the current one, and then the newest beyond 50 go.
    [[nodiscard]] static Tab trimmed(std::vector<Entry> entries, std::uint64_t current, bool muted);

    friend bool operator==(const Tab&, const Tab&) = default;
};

struct Window {
    std::vector<Tab> tabs;
    std::uint64_t active = 0;
    std::optional<interface_types::session::WindowGeometry> geometry;

    friend bool operator==(const Window&, const Window&) = default;
};

struct Saved {
    std::vector<Window> windows; // at most 16
    std::vector<Tab> closed;     // at most 25, the most recently closed first

    struct Read;

    [[nodiscard]] std::string text() const;
    [[nodiscard]] static std::expected<void, private_file::FileError> save(
        const std::filesystem::path& folder, std::string text);
    [[nodiscard]] static std::expected<Read, private_file::FileError> load(
        const std::filesystem::path& folder);
    // Never fails: what it cannot use is reported and passed over.
    [[nodiscard]] static Read read(std::string_view text);

    friend bool operator==(const Saved&, const Saved&) = default;
};

// What was read, and its load report.
struct Saved::Read {
    std::optional<Saved> saved; // nothing when the file is missing or too long
    dropped::Dropped dropped;
};

} // namespace brimtal::restore
