/*
 * Turns a saved session into tab-separated lines and back. Saved::text() writes a first line, then
 * each window with its active index, its tabs and their entries, and last the closed tabs; save()
 * puts such a text in the folder and load() reads it through read(). Reading is tolerant: a bad
 * line or tab is left out and reported while the rest is kept. A tab's entries follow on lines of
 * their own, so read() holds it as pending and decides on it only when the next window, tab or
 * closed record, or the end, arrives. Writer and reader apply the same count limits.
 */
#include "core/restore/session.hpp"

#include "brimtal_base/lines.hpp"
#include "core/address/address.hpp"
#include "protocol/text.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <limits>

namespace brimtal::restore {

namespace {

// Digits after at most one "+" (and, when signed, one "-"), within the type.
template <typename Number> std::optional<Number> number(std::string_view text)
{
    bool negative = false;
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    } else if (std::is_signed_v<Number> && text.starts_with('-')) {
        negative = true;
        text.remove_prefix(1);
    }
    // A sign alone is refused, and so is a second sign, as in "+-5".
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // A negative number may reach one further than the maximum: for 32 bits, "-2147483648" has
        // the value 2147483648, which is the maximum 2147483647 plus 1, and passes. The
        // subtraction from 0 is done unsigned, where wrapping is defined, and the cast brings back
        // the sign.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<Number>::max()) + 1) return std::nullopt;
        return static_cast<Number>(0 - value);
    }
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Number>::max())) return std::nullopt;
    return static_cast<Number>(value);
}

std::optional<bool> bit(std::string_view text)
{
    if (text == "1") return true;
    if (text == "0") return false;
    return std::nullopt;
}

std::vector<std::string_view> fields_of(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const auto tab = line.find('\t');
        // There is at least one field, even for a line without tabs, so callers may read the first
        // unchecked. A tab at the end gives a last, empty field: "a\t" becomes "a" and "".
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

void write_tab(std::string& out, const Tab& tab, std::string_view record)
{
    out += fmt::format("{}\t{}\t{}", record, tab.muted ? 1 : 0, tab.current);
    // Left out when 0, which is also what the reader assumes for a closed record of three fields.
    if (record == "closed" && tab.closed_window != 0) out += fmt::format("\t{}", tab.closed_window);
    out += '\n';
    for (std::size_t i = 0; i < tab.entries.size() && i < MAX_ENTRIES; ++i) {
        const Entry& e = tab.entries[i];
        // The title comes last but must hold no tab or line break: the reader takes an entry of
        // exactly five fields.
        out += fmt::format("entry\t{}\t{}\t{}\t{}\n", e.flag ? 1 : 0, e.number, e.address, e.title);
    }
}

// A tab whose entry lines are still being read. `bad` condemns the whole tab, though its further
// entry lines are still consumed with it.
struct Pending {
    Tab tab;
    bool closed = false;
    bool bad = false;
    std::uint64_t line = 0;
};

} // namespace

// Cuts the history to MAX_ENTRIES, first from the front but leaving up to KEPT_BEFORE_CURRENT
// entries ahead of the current one, then from the back. Were these 50 and 20, then 60 entries with
// current 25 would lose min(10, 5) = 5 in front and 5 behind, and current would become 20.
Tab Tab::trimmed(std::vector<Entry> entries, std::uint64_t current, bool muted)
{
    const std::uint64_t n = entries.size();
    const std::uint64_t over = n > MAX_ENTRIES ? n - MAX_ENTRIES : 0;
    const std::uint64_t before = current > KEPT_BEFORE_CURRENT ? current - KEPT_BEFORE_CURRENT : 0;
    const std::uint64_t front = std::min(over, before);
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(front));
    if (entries.size() > MAX_ENTRIES) entries.resize(MAX_ENTRIES);
    Tab tab;
    // `front` is never more than `current`, so the subtraction cannot wrap. A current index past
    // the end is moved to the last entry, and an empty history gets 0.
    tab.current = entries.empty() ? 0 : std::min<std::uint64_t>(current - front, entries.size() - 1);
    tab.entries = std::move(entries);
    tab.muted = muted;
    return tab;
}

std::string Saved::text() const
{
    std::string out = fmt::format("{}\n", FIRST_LINE);
    std::size_t windows_written = 0;
    std::size_t tabs_written = 0;
    for (const Window& window : windows) {
        // MAX_TABS is one total over all windows. Testing it here keeps a window record from being
        // written with no tabs left for it.
        if (windows_written == MAX_WINDOWS || tabs_written >= MAX_TABS) break;
        // A window without tabs is skipped and does not count towards MAX_WINDOWS.
        if (window.tabs.empty()) continue;
        if (const auto& g = window.geometry)
            out += fmt::format(
                "window\t{}\t{}\t{}\t{}\t{}\n", g->x, g->y, g->width, g->height, g->full_screen ? 1 : 0);
        else
            out += "window\n";
        out += fmt::format("active\t{}\n", window.active);
        ++windows_written;
        for (const Tab& tab : window.tabs) {
            if (tabs_written == MAX_TABS) break;
            write_tab(out, tab, "tab");
            ++tabs_written;
        }
    }
    for (std::size_t i = 0; i < closed.size() && i < MAX_CLOSED; ++i)
        write_tab(out, closed[i], "closed");
    return out;
}

std::expected<void, private_file::FileError> Saved::save(
    const std::filesystem::path& folder, std::string text)
{
    return private_file::write_atomically(folder, FILE_NAME, TEMPORARY_NAME, std::move(text));
}

std::expected<Saved::Read, private_file::FileError> Saved::load(const std::filesystem::path& folder)
{
    auto bounded = private_file::read_bounded(folder / FILE_NAME, MAX_FILE_BYTES);
    if (!bounded) return std::unexpected(bounded.error());
    if (const auto* text = std::get_if<private_file::Bounded::Text>(&bounded->outcome))
        return read(text->text);
    // A missing file falls through to an empty session with nothing reported; one over the limit
    // is empty too, but is reported.
    Read result;
    if (std::holds_alternative<private_file::Bounded::TooLong>(bounded->outcome))
        result.dropped.add(
            fmt::format("the session file is longer than {} bytes; none read", MAX_FILE_BYTES));
    return result;
}

Saved::Read Saved::read(std::string_view text)
{
    Read result;
    if (text.size() > MAX_FILE_BYTES) {
        result.dropped.add(
            fmt::format("the session file is longer than {} bytes; none read", MAX_FILE_BYTES));
        result.saved = Saved {};
        return result;
    }
    Saved saved;
    if (text.empty()) {
        result.saved = saved;
        return result;
    }
    std::string_view rest = text;
    // Nothing of the text is used unless this line matches exactly.
    if (brimtal_base::take_line(rest) != FIRST_LINE) {
        result.dropped.add(fmt::format("the session file's first line is not \"{}\"; none read", FIRST_LINE));
        result.saved = saved;
        return result;
    }
    dropped::Dropped& report = result.dropped;
    std::size_t tabs_held = 0;
    std::optional<Pending> pending;
    // Decides on the pending tab, if there is one. It must have entries, a current index within
    // them, no bad line and room under its limit; a tab of a window also needs a window to belong
    // to. Otherwise the tab is dropped whole with one report.
    const auto finish = [&] {
        if (!pending) return;
        // Moved out and reset first, so the same tab cannot be judged twice.
        Pending p = std::move(*pending);
        pending.reset();
        const bool kept = !p.bad && !p.tab.entries.empty() && p.tab.current < p.tab.entries.size()
            && (p.closed ? saved.closed.size() < MAX_CLOSED : !saved.windows.empty() && tabs_held < MAX_TABS);
        if (!kept) {
            report.add(dropped::session_tab());
            return;
        }
        if (p.closed) {
            saved.closed.push_back(std::move(p.tab));
        } else {
            saved.windows.back().tabs.push_back(std::move(p.tab));
            ++tabs_held;
        }
    };

    // Starts at 2 because the first line is already taken. Empty lines are skipped but counted, so
    // reported numbers match the file.
    for (std::uint64_t number_of_line = 2; !rest.empty(); ++number_of_line) {
        const std::string_view line = brimtal_base::take_line(rest);
        if (line.empty()) continue;
        const auto drop = [&] { report.add(dropped::session_line(number_of_line)); };
        if (line.size() > MAX_LINE_BYTES) {
            drop();
            continue;
        }
        const auto f = fields_of(line);
        if (f[0] == "window") {
            // The pending tab belongs to the window before this one, so it must be settled before
            // a new window is added.
            finish();
            std::optional<interface_types::session::WindowGeometry> geometry;
            // Either all five geometry fields are there or none; a plain "window" keeps the
            // geometry empty.
            if (f.size() == 6) {
                const auto x = number<std::int32_t>(f[1]);
                const auto y = number<std::int32_t>(f[2]);
                const auto width = number<std::uint32_t>(f[3]);
                const auto height = number<std::uint32_t>(f[4]);
                const auto full = bit(f[5]);
                if (!x || !y || !width || !height || !full) {
                    drop();
                    continue;
                }
                geometry = interface_types::session::WindowGeometry { *x, *y, *width, *height, *full };
                if (!geometry->is_plausible()) {
                    drop();
                    continue;
                }
            } else if (f.size() != 1) {
                drop();
                continue;
            }
            if (saved.windows.size() >= MAX_WINDOWS) {
                drop();
                continue;
            }
            saved.windows.push_back(Window { {}, 0, geometry });
        } else if (f[0] == "active") {
            const auto active = f.size() == 2 ? number<std::uint64_t>(f[1]) : std::nullopt;
            if (!active || saved.windows.empty()) {
                drop();
                continue;
            }
            // Stored unchecked, since the window's tabs are not read yet; the range is tested at
            // the end.
            saved.windows.back().active = *active;
        } else if (f[0] == "tab" || f[0] == "closed") {
            finish();
            const bool closed = f[0] == "closed";
            Pending p;
            p.closed = closed;
            p.line = number_of_line;
            const bool count_ok = closed ? (f.size() == 3 || f.size() == 4) : f.size() == 3;
            std::optional<bool> muted;
            std::optional<std::uint64_t> current;
            std::optional<std::uint32_t> window = 0;
            if (f.size() >= 3) {
                muted = bit(f[1]);
                current = number<std::uint64_t>(f[2]);
            }
            if (closed && f.size() == 4)
                window = f[3].size() >= 1 && f[3].size() <= 10 ? number<std::uint32_t>(f[3]) : std::nullopt;
            p.tab.muted = muted.value_or(false);
            p.tab.current = current.value_or(0);
            p.tab.closed_window = window.value_or(0);
            p.bad = !count_ok || !muted || !current || !window;
            const bool bad = p.bad;
            // A bad record becomes pending as well, so the entry lines after it go to it and are
            // dropped with it, not added to the tab before.
            pending = std::move(p);
            if (bad) drop();
        } else if (f[0] == "entry" && f.size() == 5) {
            if (!pending) {
                drop();
                continue;
            }
            const auto flag = bit(f[1]);
            const auto n = number<std::int64_t>(f[2]);
            const auto parsed = address::parse(f[3]);
            // The address must already be in the form the parser gives back, and the title must be
            // one that cleaning leaves unchanged; neither is repaired here.
            const bool good = flag && n && *n >= 0 && parsed && parsed->text == f[3]
                && protocol::text::clean(f[4], MAX_TITLE_BYTES) == f[4];
            Entry entry;
            if (good) entry = Entry { std::string(f[3]), std::string(f[4]), *n, *flag };
            // An entry beyond MAX_ENTRIES counts as bad too: the tab is lost, not shortened.
            if (!good || pending->tab.entries.size() >= MAX_ENTRIES) {
                pending->bad = true;
                drop();
                continue;
            }
            pending->tab.entries.push_back(std::move(entry));
        } else {
            // Unknown records, and an entry line of another field count,
            // lose the line alone: the tab before it stays good.
            drop();
        }
    }
    // No record follows the last tab, so it is settled here.
    finish();
    // Windows left empty go first; each one remaining then has a tab 0 for an active index out of
    // range to fall back to.
    std::erase_if(saved.windows, [](const Window& w) { return w.tabs.empty(); });
    for (Window& window : saved.windows)
        if (window.active >= window.tabs.size()) window.active = 0;
    result.saved = std::move(saved);
    return result;
}

} // namespace brimtal::restore
