// The visited pages: one row per address and local day, kept in
// "history.txt" in the settings folder. Each visit is appended to the file
// as one line; from time to time the whole file is rewritten from memory.
// A later line for the same address and day replaces the earlier one when
// the file is read, so appended lines never need editing in place.
#pragma once

#include "core/dropped.hpp"
#include "core/private_file.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brimtal::history {

using private_file::FileError;

inline constexpr std::string_view FILE_NAME = "history.txt";
inline constexpr std::string_view TEMPORARY_NAME = "history.txt.new";
inline constexpr std::string_view VERSION_LINE = "brimtal-history 1";
inline constexpr std::size_t LIMIT_BYTES = dropped::HISTORY_LIMIT_BYTES;
inline constexpr std::size_t TITLE_LIMIT_BYTES = 256;
// Today and the days before it that expire keeps.
inline constexpr std::int64_t KEPT_EARLIER_DAYS = 89;
inline constexpr std::size_t MAX_ROWS = 50'000;
inline constexpr std::int32_t MAX_OFFSET = 64'800;

// One address on one local day.
struct Row {
    std::string address {};       // canonical address text
    std::string channel_title {}; // clean, at most 256 bytes, of the last visit
    std::string title {};         // clean, at most 256 bytes, of the last visit
    std::int64_t day = 0;         // local day number of the visits
    std::int64_t time = 0;        // seconds since 1970 UTC of the last visit
    std::int32_t offset = 0;      // UTC offset in seconds at the last visit
    std::uint32_t visits = 0;     // saturating
    std::uint32_t typed = 0;      // saturating, never more than visits

    friend bool operator==(const Row&, const Row&) = default;
};

// What the trusted core hands to record.
struct Visit {
    std::string address {};
    std::string channel_title {};
    std::string title {};
    bool typed = false;  // the user typed the address
    bool reload = false; // a reload of the page in view
};

// The rows clear removes: all of them, or those visited since a time.
struct ClearSpan {
    std::optional<std::int64_t> since {}; // nothing: everything

    [[nodiscard]] static ClearSpan everything() { return {}; }
    [[nodiscard]] static ClearSpan since_time(std::int64_t time) { return { time }; }
};

// A row's key: (day, address).
using Key = std::pair<std::int64_t, std::string>;

struct Loaded;

struct History {
    std::vector<Row> rows {};
    std::map<Key, std::size_t> index {}; // (day, address) to position in rows
    std::uint64_t lines = 0;             // record lines in the file since it was last written whole

    // Reads folder/history.txt. A missing file is an empty history.
    [[nodiscard]] static std::expected<Loaded, FileError> load(const std::filesystem::path& folder);
    [[nodiscard]] static Loaded read(std::string_view text);

    // The whole file: the version line, then one line per row, oldest first.
    [[nodiscard]] std::string text() const;
    // Rewrites the file atomically; afterwards lines is the number of rows.
    [[nodiscard]] std::expected<void, FileError> save(const std::filesystem::path& folder);

    // Records a visit at a time and UTC offset; the file line (without its
    // line feed) of the changed or new row, for append, or nothing when
    // nothing changed.
    [[nodiscard]] std::optional<std::string> record(
        const Visit& visit, std::int64_t time, std::int32_t offset);
    // Appends one line to folder/history.txt, starting a new (or empty) file
    // with the version line. A torn last line (one without its line feed)
    // is cut off first, and a write that fails midway is cut back, so the
    // file only ever holds whole lines. The folder is not created.
    [[nodiscard]] static std::expected<void, FileError> append(
        const std::filesystem::path& folder, std::string_view line);

    // Drops rows older than 90 local days, keeps the newest 50000 that fit
    // the file limit, newest first. True when the number of rows changed.
    bool expire(std::int64_t today);
    // The number of rows removed; lines is not changed.
    std::size_t clear(ClearSpan span);
    // The addresses of the removed rows, in row order.
    std::vector<std::string> remove(std::span<const Key> keys);

    // Searching (read only).
    // The rows for the history panel: "host:NAME" keeps one host's rows,
    // other texts match address or titles ignoring case. Newest first.
    [[nodiscard]] std::vector<const Row*> query(std::string_view text) const;
    // One row per matching address with the visits of all its days summed,
    // most visited first, at most limit.
    [[nodiscard]] std::vector<Row> suggest(std::string_view text, std::size_t limit) const;
    // The typed text extended to a whole typed address, or nothing.
    [[nodiscard]] std::optional<std::string> completion(std::string_view typed) const;
    [[nodiscard]] bool has_address(std::string_view address) const;

    // Rebuilds index from rows.
    void rebuild_index();
};

struct Loaded {
    History history {};
    dropped::Dropped dropped {};
};

// The text again when it is a canonical address that may be kept: not the
// start page, no tab or line feed.
[[nodiscard]] std::optional<std::string> recordable(std::string_view address);

// The file line of a row, without its line feed.
[[nodiscard]] std::string row_line(const Row& row);

} // namespace brimtal::history
