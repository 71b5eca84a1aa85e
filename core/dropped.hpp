// What a store's reader skipped: one broken line never costs the user the
// whole file, and the reader says what it left out in report lines for the
// developer console and the standard error stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::dropped {

// Texts kept in full; beyond them only the count grows.
inline constexpr std::size_t MAX_MESSAGES = 64;

// Limits of the stores whose reports name them.
inline constexpr std::size_t SETTINGS_LIMIT_BYTES = 3'145'728;
inline constexpr std::size_t HISTORY_LIMIT_BYTES = 16'777'216;

// The report texts of the stores' readers.
[[nodiscard]] std::string
settings_too_long(); // "the settings file is longer than 3145728 bytes; defaults used"
[[nodiscard]] std::string
settings_no_version_line(); // "the settings file has no version line; defaults used"
[[nodiscard]] std::string settings_line(std::uint64_t line); // "line {} of the settings file dropped"
[[nodiscard]] std::string history_too_long(); // "the history file is longer than 16777216 bytes; none read"
[[nodiscard]] std::string history_no_version_line(); // "the history file has no version line; none read"
[[nodiscard]] std::string history_line(std::uint64_t line);   // "line {} of the history file dropped"
[[nodiscard]] std::string bookmarks_line(std::uint64_t line); // "line {} of the bookmarks file dropped"
[[nodiscard]] std::string session_line(std::uint64_t line);   // "line {} of the session file dropped"
[[nodiscard]] std::string session_tab();                      // "a tab of the session file dropped"

class Dropped {
public:
    // Keeps the text while fewer than MAX_MESSAGES are held; counts it always.
    void add(std::string message);

    // Every dropped line or refused file, kept or not; stops at its maximum.
    [[nodiscard]] std::uint64_t count() const { return m_count; }
    [[nodiscard]] const std::vector<std::string>& messages() const { return m_messages; }

    // The kept texts in order, then "and {} more lines dropped" when more
    // were counted than kept.
    [[nodiscard]] std::vector<std::string> lines() const;

    // Iterates over the same lines.
    class Iterator {
    public:
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        [[nodiscard]] std::string operator*() const;
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++m_index;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }

    private:
        friend class Dropped;
        Iterator(const Dropped* dropped, std::size_t index)
            : m_dropped(dropped)
            , m_index(index)
        {
        }
        const Dropped* m_dropped = nullptr;
        std::size_t m_index = 0;
    };

    [[nodiscard]] Iterator begin() const { return { this, 0 }; }
    [[nodiscard]] Iterator end() const { return { this, line_count() }; }

    friend bool operator==(const Dropped&, const Dropped&) = default;

private:
    [[nodiscard]] std::uint64_t excess() const { return m_count - m_messages.size(); }
    [[nodiscard]] std::size_t line_count() const { return m_messages.size() + (excess() > 0 ? 1 : 0); }
    [[nodiscard]] std::string summary() const;

    std::vector<std::string> m_messages;
    std::uint64_t m_count = 0; // never less than m_messages.size()
};

} // namespace brimtal::dropped
