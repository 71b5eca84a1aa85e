/*
 * Keeps a line that keeps coming from being reported each time, counting the repeats and reporting
 * the count later. refused finds or makes the log entry for a kind, key and wording, passes that
 * entry's limit through the state machine next, and write_step stores the new limit and reports
 * what the step asks for. The state machine holds no state of its own and takes the time as an
 * argument; everything remembered lies in the entries of RefusalLog. The counts also need
 * tell_left_out to be called as time passes, and next_due gives the instant to wake for it.
 */
#include "core/trusted_core/refusals.hpp"

#include "core/trusted_core/telling.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <utility>

namespace brimtal::trusted_core {

// There is no default case on purpose of the end: a kind without a case here would run into
// std::unreachable, which is undefined behaviour, so a new Refusal needs its line in one of the
// two groups.
bool per_channel(Refusal kind)
{
    switch (kind) {
    case Refusal::TooManyTabs:
    case Refusal::WindowRefused:
    case Refusal::AddressRefused:
    case Refusal::PageNotInChannel:
    case Refusal::NotFollowed:
    case Refusal::WebNotOpened:
    case Refusal::StarRefused:
    case Refusal::SettingNotice:
    case Refusal::CookiesPageLine:
    case Refusal::KeyboardNotStarted:
    case Refusal::UpdaterNotStarted:
    // Every start of a channel is a channel of its own.
    case Refusal::ChannelNotStarted:
    case Refusal::ChannelProblem:
    case Refusal::LocalTimeUnknown:
    case Refusal::NoSoundOutput:
        return false;
    case Refusal::FetcherLine:
    case Refusal::ProxyRefused:
    case Refusal::CertificateRefused:
    case Refusal::BookmarksRefused:
        return true;
    }
    std::unreachable();
}

namespace refusal_limit {

namespace {

// The end is exclusive: at exactly since + WINDOW the second is over. That is the instant due
// returns, so waking right then is enough to write the count.
bool within(const Limit& limit, Instant at)
{
    return at < limit.since + WINDOW;
}

Step write_line(Instant at)
{
    return { Limit { State::Written, at, 0 }, 0, true };
}

// The count of the second that is over: a line of the kind too, it begins
// the next second.
Step write_count(const Limit& limit, Instant at)
{
    return { Limit { State::Written, at, 0 }, limit.left_out, false };
}

// As write_count, the refusal at hand the next second's first left out.
Step write_count_and_leave_out(const Limit& limit, Instant at)
{
    return { Limit { State::Counting, at, 1 }, limit.left_out, false };
}

Step leave_out(const Limit& limit)
{
    // The count stays at the maximum instead of wrapping to 0, which write_step would take for
    // nothing left out.
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return { Limit { State::Counting, limit.since, limit.left_out == most ? most : limit.left_out + 1 }, 0,
        false };
}

Step unchanged(const Limit& limit)
{
    return { limit, 0, false };
}

Step become_quiet()
{
    return { Limit {}, 0, false };
}

} // namespace

// For example, lines at 0.0, 0.2 and 0.5 s write the first and count 2. Due at 1.0 s writes that
// count and starts a new second in Written; Due at 2.0 s, with nothing more refused, makes the
// limit Quiet.
Step next(const Limit& limit, Event event, Instant at)
{
    switch (limit.state) {
    case State::Quiet:
        switch (event) {
        case Event::Refused:
            return write_line(at);
        case Event::Due:
            return unchanged(limit);
        }
        break;
    case State::Written:
        switch (event) {
        case Event::Refused:
            return within(limit, at) ? leave_out(limit) : write_line(at);
        case Event::Due:
            return within(limit, at) ? unchanged(limit) : become_quiet();
        }
        break;
    case State::Counting:
        switch (event) {
        // The timers' turn comes after each event: in a flood a refusal
        // past the second comes before it, and writes the count.
        case Event::Refused:
            return within(limit, at) ? leave_out(limit) : write_count_and_leave_out(limit, at);
        case Event::Due:
            return within(limit, at) ? unchanged(limit) : write_count(limit, at);
        }
        break;
    }
    std::unreachable();
}

std::optional<Instant> due(const Limit& limit)
{
    if (limit.state != State::Counting) return std::nullopt;
    return limit.since + WINDOW;
}

} // namespace refusal_limit

std::string left_out_line(std::uint64_t left_out, std::string_view line)
{
    return fmt::format("\u2026 and {} more like \"{}\" in the last second", console::grouped(left_out), line);
}

namespace {

// Writes what the step says, and keeps the line for its count.
void write_step(RefusalLog::Entry& entry, const refusal_limit::Step& step,
    std::optional<std::uint32_t> channel, console::Level level, std::string_view text, Telling& telling)
{
    // The count is told with the channel, level and line stored in the entry, so it must come
    // before they are replaced below. tell_left_out passes the entry's own line as the text, but a
    // Due step never asks for a line, so that text is not assigned to itself.
    entry.limit = step.limit;
    if (step.left_out != 0)
        telling.report(entry.channel, entry.level, left_out_line(step.left_out, entry.line));
    if (!step.line) return;
    telling.report(channel, level, text);
    entry.channel = channel;
    entry.level = level;
    entry.line.assign(text);
}

} // namespace

void refused(RefusalLog& log, Refusal kind, std::optional<std::uint32_t> channel, console::Level level,
    std::string_view text, refusal_limit::Instant now, Telling& telling)
{
    // For a kind limited for the whole core the key is empty, so lines naming different channels
    // share one entry; the channel itself is still used for the report.
    const std::optional<std::uint32_t> key = per_channel(kind) ? channel : std::nullopt;
    RefusalLog::Entry* same = nullptr;
    RefusalLog::Entry* first_of_kind = nullptr;
    std::size_t of_kind = 0;
    for (RefusalLog::Entry& entry : log.entries) {
        if (entry.kind != kind || entry.key != key) continue;
        if (entry.line == text) {
            same = &entry;
            break;
        }
        if (!first_of_kind) first_of_kind = &entry;
        ++of_kind;
    }
    // When no entry matches and there is no room, of_kind is at least MOST_LINES_OF_A_KIND, so
    // first_of_kind is set. The push may move the entries, but first_of_kind is not used after it.
    if (!same && of_kind < MOST_LINES_OF_A_KIND) {
        log.entries.push_back({ .kind = kind, .key = key });
        same = &log.entries.back();
    }
    // Past the most lines of the kind, the first of them counts this one.
    RefusalLog::Entry& entry = same ? *same : *first_of_kind;
    const refusal_limit::Step step = refusal_limit::next(entry.limit, refusal_limit::Event::Refused, now);
    write_step(entry, step, channel, level, text, telling);
}

void tell_left_out(RefusalLog& log, refusal_limit::Instant now, Telling& telling)
{
    for (RefusalLog::Entry& entry : log.entries) {
        const refusal_limit::Step step = refusal_limit::next(entry.limit, refusal_limit::Event::Due, now);
        write_step(entry, step, entry.channel, entry.level, entry.line, telling);
    }
    // Only Quiet entries go, which frees their place among the kind's most lines. A Written entry
    // gives next_due nothing to wake for, so it stays until a call made after its second is over.
    std::erase_if(log.entries,
        [](const RefusalLog::Entry& entry) { return entry.limit.state == refusal_limit::State::Quiet; });
}

std::optional<refusal_limit::Instant> next_due(const RefusalLog& log)
{
    std::optional<refusal_limit::Instant> earliest;
    for (const RefusalLog::Entry& entry : log.entries) {
        const std::optional<refusal_limit::Instant> due = refusal_limit::due(entry.limit);
        if (due && (!earliest || *due < *earliest)) earliest = due;
    }
    return earliest;
}

} // namespace brimtal::trusted_core
