// What can be wrong with one page of a page file (recorded in the page and
// reported as a page-issue notice), and the warnings a page can acknowledge.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brimtal_formats::page::issues {

enum class IssueKind : std::uint8_t {
    LogForm = 0,               // LG text not beginning with "E,", "W," or "I,"
    LogEmpty = 1,              // LG text empty after the level
    LogTooLong = 2,            // LG text over 200 bytes
    LogNotUtf8 = 3,            // LG text not valid UTF-8
    LogForbiddenCharacter = 4, // LG text with a forbidden character
    TooManyColourLinks = 5,    // a fifth LN link of a colour other than index
    DuplicateLink = 6,         // an LN colour or an LK key page given twice
    BadLink = 7,               // an LN, LK or LT line that does not parse
    Unsupported = 8,           // an IM or TF line
    BadCursor = 9,             // a CU line that does not parse
    // 10 is not used.
    TooManyLogLines = 11,      // a seventeenth LG line on one page
};

[[nodiscard]] std::string_view describe(IssueKind kind);

// A warning that a page can acknowledge with CK; the page keeps the set as a
// mask with bit n for the warning of value n.
struct Warning {
    enum Value : std::uint8_t {
        PageNumberNotShown = 0,
        NoOtherRoute = 1,
        HiddenContent = 2,
    };
    Value value = PageNumberNotShown;

    // The warning whose whole name equals the bytes, ASCII case ignored.
    [[nodiscard]] static std::optional<Warning> from_name(std::string_view name);
    [[nodiscard]] std::string_view name() const;
    [[nodiscard]] std::uint16_t bit() const { return static_cast<std::uint16_t>(1u << value); }

    friend bool operator==(const Warning&, const Warning&) = default;
};

} // namespace brimtal_formats::page::issues
