#include "core/history/history.hpp"

#include "core/address/address.hpp"
#include "core/calendar.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace brimtal::history {

namespace {

constexpr std::size_t FIELD_COUNT = 8;
// Longer than any line a row can make (its address and two titles).
constexpr std::size_t MAX_LINE_BYTES = 16'384;

template <typename T> T saturating_increment(T value)
{
    return value == std::numeric_limits<T>::max() ? value : static_cast<T>(value + 1);
}

// Digits only, after at most one sign that is allowed; a sign alone or any
// other byte is refused, as is a value out of range.
template <typename T> std::optional<T> read_decimal(std::string_view text, bool minus_allowed)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (minus_allowed && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read as the magnitude in 64 bits, then fit the sign and the type.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc {} || end != text.data() + text.size()) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        if (!negative) {
            if (magnitude > max) return std::nullopt;
            return static_cast<T>(magnitude);
        }
        if (magnitude > max + 1) return std::nullopt;
        if (magnitude == max + 1) return std::numeric_limits<T>::min();
        return static_cast<T>(-static_cast<std::int64_t>(magnitude));
    } else {
        if (magnitude > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(magnitude);
    }
}

bool is_clean_title(std::string_view text)
{
    return text.size() <= TITLE_LIMIT_BYTES && protocol::text::clean(text, TITLE_LIMIT_BYTES) == text;
}

// One record line of the file, or nothing when any field is refused.
std::optional<Row> read_row(std::string_view line)
{
    std::string_view fields[FIELD_COUNT];
    std::size_t count = 0;
    for (;;) {
        auto tab = line.find('\t');
        if (count == FIELD_COUNT) return std::nullopt;
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    if (count != FIELD_COUNT) return std::nullopt;

    auto day = calendar::read_day(fields[0]);
    auto time = read_decimal<std::int64_t>(fields[1], true);
    auto offset = read_decimal<std::int32_t>(fields[2], true);
    auto visits = read_decimal<std::uint32_t>(fields[3], false);
    auto typed = read_decimal<std::uint32_t>(fields[4], false);
    if (!day || !time || *time < 0 || !offset || *offset < -MAX_OFFSET || *offset > MAX_OFFSET)
        return std::nullopt;
    if (!visits || *visits == 0 || !typed || *typed > *visits) return std::nullopt;
    if (!recordable(fields[5])) return std::nullopt;
    if (!is_clean_title(fields[6]) || !is_clean_title(fields[7])) return std::nullopt;
    if (calendar::local_day(*time, *offset) != *day) return std::nullopt;
    return Row {
        .address = std::string(fields[5]),
        .channel_title = std::string(fields[6]),
        .title = std::string(fields[7]),
        .day = *day,
        .time = *time,
        .offset = *offset,
        .visits = *visits,
        .typed = *typed,
    };
}

// The rows in order of time, oldest first, equal times in row order.
std::vector<const Row*> oldest_first(const std::vector<Row>& rows)
{
    std::vector<const Row*> order;
    order.reserve(rows.size());
    for (const Row& row : rows)
        order.push_back(&row);
    std::stable_sort(
        order.begin(), order.end(), [](const Row* a, const Row* b) { return a->time < b->time; });
    return order;
}

std::expected<void, FileError> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FileError::system(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The length of the file's whole lines: the offset just after its last line
// feed, 0 when it has none. What follows it is a line torn by a write that
// failed midway.
std::expected<std::uint64_t, FileError> whole_lines_end(int fd, std::uint64_t size)
{
    char tail[4096];
    std::uint64_t end = size;
    while (end > 0) {
        const std::uint64_t start = end > sizeof tail ? end - sizeof tail : 0;
        const auto want = static_cast<std::size_t>(end - start);
        const ssize_t got = ::pread(fd, tail, want, static_cast<off_t>(start));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(FileError::system(errno));
        }
        if (static_cast<std::size_t>(got) != want) return std::unexpected(FileError::system(EIO));
        for (std::size_t i = want; i > 0; --i)
            if (tail[i - 1] == '\n') return start + i;
        end = start;
    }
    return 0;
}

// Whether the bytes from `start` to `end` of the file read as one row.
bool last_line_is_a_row(int fd, std::uint64_t start, std::uint64_t end)
{
    std::string line(static_cast<std::size_t>(std::min<std::uint64_t>(end - start, MAX_LINE_BYTES + 1)), '\0');
    if (end - start > MAX_LINE_BYTES) return false;
    const ssize_t got = ::pread(fd, line.data(), line.size(), static_cast<off_t>(start));
    if (got < 0 || static_cast<std::size_t>(got) != line.size()) return false;
    if (line.ends_with('\r')) line.pop_back();
    return read_row(line).has_value();
}

} // namespace

std::optional<std::string> recordable(std::string_view text)
{
    if (text.find('\t') != std::string_view::npos || text.find('\n') != std::string_view::npos)
        return std::nullopt;
    auto parsed = address::parse(text);
    if (!parsed || parsed->text != text) return std::nullopt;
    if (!parsed->path && text.substr(0, text.find('#')) == "brimtal:home") return std::nullopt;
    return std::string(text);
}

std::string row_line(const Row& row)
{
    return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", calendar::day_text(row.day), row.time, row.offset,
        row.visits, row.typed, row.address, row.channel_title, row.title);
}

void History::rebuild_index()
{
    index.clear();
    for (std::size_t i = 0; i < rows.size(); ++i)
        index.emplace(Key { rows[i].day, rows[i].address }, i);
}

std::expected<Loaded, FileError> History::load(const std::filesystem::path& folder)
{
    auto bounded = private_file::read_bounded(folder / FILE_NAME, LIMIT_BYTES);
    if (!bounded) return std::unexpected(bounded.error());
    if (std::holds_alternative<private_file::Bounded::Missing>(bounded->outcome)) return Loaded {};
    if (std::holds_alternative<private_file::Bounded::TooLong>(bounded->outcome)) {
        Loaded loaded;
        loaded.dropped.add(dropped::history_too_long());
        return loaded;
    }
    return read(std::get<private_file::Bounded::Text>(bounded->outcome).text);
}

Loaded History::read(std::string_view text)
{
    Loaded loaded;
    if (text.size() > LIMIT_BYTES) {
        loaded.dropped.add(dropped::history_too_long());
        return loaded;
    }
    History& history = loaded.history;
    {
        std::string_view first = text.substr(0, text.find('\n'));
        if (first.ends_with('\r')) first.remove_suffix(1);
        if (first != VERSION_LINE) {
            loaded.dropped.add(dropped::history_no_version_line());
            return loaded;
        }
    }
    std::uint64_t number = 0;
    while (!text.empty()) {
        auto feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        ++number;
        if (number == 1 || line.empty()) continue;
        history.lines = saturating_increment(history.lines);
        auto row = read_row(line);
        if (!row) {
            loaded.dropped.add(dropped::history_line(number));
            continue;
        }
        auto [at, added] = history.index.try_emplace(Key { row->day, row->address }, history.rows.size());
        if (added)
            history.rows.push_back(std::move(*row));
        else
            history.rows[at->second] = std::move(*row);
    }
    return loaded;
}

std::string History::text() const
{
    std::string out;
    out.reserve(VERSION_LINE.size() + 1 + rows.size() * 96);
    out.append(VERSION_LINE);
    out.push_back('\n');
    for (const Row* row : oldest_first(rows)) {
        out.append(row_line(*row));
        out.push_back('\n');
    }
    return out;
}

std::expected<void, FileError> History::save(const std::filesystem::path& folder)
{
    auto written = private_file::write_atomically(folder, FILE_NAME, TEMPORARY_NAME, text());
    if (!written) return written;
    lines = rows.size();
    return {};
}

std::optional<std::string> History::record(const Visit& visit, std::int64_t time, std::int32_t offset)
{
    if (!recordable(visit.address)) return std::nullopt;
    const std::int64_t day = calendar::local_day(time, offset);
    std::string channel_title = protocol::text::clean(visit.channel_title, TITLE_LIMIT_BYTES);
    std::string title = protocol::text::clean(visit.title, TITLE_LIMIT_BYTES);

    std::size_t position = 0;
    if (auto found = index.find(Key { day, visit.address }); found != index.end()) {
        position = found->second;
        Row& row = rows[position];
        if (!visit.reload) {
            row.visits = saturating_increment(row.visits);
            if (visit.typed) row.typed = saturating_increment(row.typed);
        }
        row.time = time;
        row.offset = offset;
        row.channel_title = std::move(channel_title);
        row.title = std::move(title);
    } else {
        // A reload with no row for its day (the first reload after midnight)
        // makes no row: it is not a visit of its own.
        if (visit.reload) return std::nullopt;
        position = rows.size();
        rows.push_back(Row {
            .address = visit.address,
            .channel_title = std::move(channel_title),
            .title = std::move(title),
            .day = day,
            .time = time,
            .offset = offset,
            .visits = 1,
            .typed = visit.typed ? 1u : 0u,
        });
        index.emplace(Key { day, visit.address }, position);
    }
    lines = saturating_increment(lines);
    return row_line(rows[position]);
}

std::expected<void, FileError> History::append(const std::filesystem::path& folder, std::string_view line)
{
    const std::filesystem::path file = folder / FILE_NAME;
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(FileError::system(errno));
    const auto appended = [&]() -> std::expected<void, FileError> {
        struct stat status { };
        if (::fstat(fd, &status) != 0 || ::fchmod(fd, 0600) != 0)
            return std::unexpected(FileError::system(errno));
        // A last line without its line feed was torn by a write that failed
        // midway: it is cut off, so that it cannot take this line with it.
        // One that still reads as a row (a file ended by hand) is ended instead.
        const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
        const auto whole = whole_lines_end(fd, size);
        if (!whole) return std::unexpected(whole.error());
        const bool end_last_line = *whole > 0 && *whole < size && last_line_is_a_row(fd, *whole, size);
        const std::uint64_t kept = end_last_line ? size : *whole;
        if (kept < size && ::ftruncate(fd, static_cast<off_t>(kept)) != 0)
            return std::unexpected(FileError::system(errno));
        // A new file, or one left empty, starts with the version line: lines
        // appended to a file without it would all be dropped when read.
        std::string bytes;
        bytes.reserve(VERSION_LINE.size() + line.size() + 3);
        if (kept == 0) {
            bytes.append(VERSION_LINE);
            bytes.push_back('\n');
        }
        if (end_last_line) bytes.push_back('\n');
        bytes.append(line);
        bytes.push_back('\n');
        auto written = write_all(fd, bytes);
        // A write cut short (a full disk) leaves no torn line behind, and
        // no empty file, which would read as one without its version line.
        if (!written) {
            (void)::ftruncate(fd, static_cast<off_t>(kept));
            if (kept == 0) (void)::unlink(file.c_str());
        }
        return written;
    }();
    if (::close(fd) != 0 && appended) return std::unexpected(FileError::system(errno));
    return appended;
}

bool History::expire(std::int64_t today)
{
    const std::size_t before = rows.size();
    if (today >= std::numeric_limits<std::int64_t>::min() + KEPT_EARLIER_DAYS) {
        const std::int64_t first_kept = today - KEPT_EARLIER_DAYS;
        std::erase_if(rows, [first_kept](const Row& row) { return row.day < first_kept; });
    }
    if (rows.size() > 1)
        std::stable_sort(
            rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });
    if (rows.size() > MAX_ROWS) rows.resize(MAX_ROWS);
    std::size_t length = VERSION_LINE.size() + 1;
    std::size_t kept = 0;
    for (; kept < rows.size(); ++kept) {
        const std::size_t line_length = row_line(rows[kept]).size();
        if (length + line_length > LIMIT_BYTES - 1) break;
        length += line_length + 1;
    }
    rows.resize(kept);
    rebuild_index();
    return rows.size() != before;
}

std::size_t History::clear(ClearSpan span)
{
    const std::size_t before = rows.size();
    if (span.since)
        std::erase_if(rows, [since = *span.since](const Row& row) { return row.time >= since; });
    else
        rows.clear();
    rebuild_index();
    return before - rows.size();
}

std::vector<std::string> History::remove(std::span<const Key> keys)
{
    std::vector<std::string> removed;
    std::vector<bool> doomed(rows.size(), false);
    bool any = false;
    for (const Key& key : keys)
        if (auto found = index.find(key); found != index.end() && found->second < rows.size()) {
            doomed[found->second] = true;
            any = true;
        }
    if (!any) return removed;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (doomed[i]) {
            removed.push_back(std::move(rows[i].address));
            continue;
        }
        if (kept != i) rows[kept] = std::move(rows[i]);
        ++kept;
    }
    rows.resize(kept);
    rebuild_index();
    return removed;
}

bool History::has_address(std::string_view address) const
{
    return std::any_of(
        rows.begin(), rows.end(), [address](const Row& row) { return row.address == address; });
}

} // namespace brimtal::history
