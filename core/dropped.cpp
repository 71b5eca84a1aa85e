/*
 * Gathers report texts up to a limit while counting all of them, and gives them back as a list or
 * by iteration, with one closing line for those not kept.
 */
#include "core/dropped.hpp"

#include "brimtal_core/saturating.hpp"

#include <fmt/format.h>
#include <utility>

namespace brimtal::dropped {

std::string settings_too_long()
{
    return fmt::format("the settings file is longer than {} bytes; defaults used", SETTINGS_LIMIT_BYTES);
}
std::string settings_no_version_line()
{
    return "the settings file has no version line; defaults used";
}
std::string settings_line(std::uint64_t line)
{
    return fmt::format("line {} of the settings file dropped", line);
}
std::string history_too_long()
{
    return fmt::format("the history file is longer than {} bytes; none read", HISTORY_LIMIT_BYTES);
}
std::string history_no_version_line()
{
    return "the history file has no version line; none read";
}
std::string history_line(std::uint64_t line)
{
    return fmt::format("line {} of the history file dropped", line);
}
std::string bookmarks_line(std::uint64_t line)
{
    return fmt::format("line {} of the bookmarks file dropped", line);
}
std::string session_line(std::uint64_t line)
{
    return fmt::format("line {} of the session file dropped", line);
}
std::string session_tab()
{
    return "a tab of the session file dropped";
}

void Dropped::add(std::string message)
{
    if (m_messages.size() < MAX_MESSAGES) m_messages.push_back(std::move(message));
    // Stops at the maximum: wrapping to 0 would put the count below the number of kept texts and
    // make excess() underflow.
    m_count = brimtal_core::saturating::add(m_count, std::uint64_t { 1 });
}

std::string Dropped::summary() const
{
    return fmt::format("and {} more lines dropped", excess());
}

std::vector<std::string> Dropped::lines() const
{
    std::vector<std::string> lines = m_messages;
    // After 70 calls of add, 64 texts are kept and excess() is 6, so the list has 65 entries.
    if (excess() > 0) lines.push_back(summary());
    return lines;
}

std::string Dropped::Iterator::operator*() const
{
    // The index just past the kept texts stands for the summary; end() admits it only when there
    // is an excess.
    if (m_index < m_dropped->m_messages.size()) return m_dropped->m_messages[m_index];
    return m_dropped->summary();
}

} // namespace brimtal::dropped
