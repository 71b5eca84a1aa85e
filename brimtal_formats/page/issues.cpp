/*
 * Translates between warning names and values, and gives each kind of page issue its English text.
 * Both directions of the warning lookup read one constant table: from_name() searches it by text
 * and name() indexes it by value, so the order of its rows matters.
 */
#include "brimtal_formats/page/issues.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace brimtal_formats::page::issues {

namespace {

struct WarningRow {
    Warning::Value value;
    std::string_view name;
};

constexpr std::array<WarningRow, 3> WARNINGS { {
    { Warning::PageNumberNotShown, "page-number-not-shown" }, // 0
    { Warning::NoOtherRoute,       "no-other-route" },        // 1
    { Warning::HiddenContent,      "hidden-content" },        // 2
} };

// name() uses the value as a row index, so each row must sit at its own value. A row added to the
// table needs its index in this list too.
static_assert(std::ranges::all_of(std::array { 0, 1, 2 },
                                  [](int i) { return WARNINGS[static_cast<std::size_t>(i)].value == i; }));

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

std::optional<Warning> Warning::from_name(std::string_view name)
{
    for (const WarningRow& row : WARNINGS) {
        // Only the given name is lowered, so the names in the table must stay in lower case.
        // Lengths must agree as well: "Hidden-Content" matches, "hidden" does not.
        bool same = std::ranges::equal(name, row.name, [](char a, char b) { return ascii_lower(a) == b; });
        if (same)
            return Warning { row.value };
    }
    return std::nullopt;
}

std::string_view Warning::name() const { return WARNINGS[value].name; }

std::string_view describe(IssueKind kind)
{
    switch (kind) {
    case IssueKind::LogForm: return "log line does not begin with E, W or I and a comma";
    case IssueKind::LogEmpty: return "log line is empty";
    case IssueKind::LogTooLong: return "log line is longer than 200 bytes";
    case IssueKind::LogNotUtf8: return "log line is not valid UTF-8";
    case IssueKind::LogForbiddenCharacter: return "log line holds a forbidden character";
    case IssueKind::TooManyColourLinks: return "more than four coloured links";
    case IssueKind::DuplicateLink: return "link given twice";
    case IssueKind::BadLink: return "link does not parse";
    case IssueKind::Unsupported: return "command not supported";
    case IssueKind::BadCursor: return "cursor does not parse";
    case IssueKind::TooManyLogLines: return "more than 16 log lines on one page";
    }
    // Reached only by a value without a case, such as 10 cast to IssueKind, and that is undefined
    // behaviour.
    std::unreachable();
}

} // namespace brimtal_formats::page::issues
