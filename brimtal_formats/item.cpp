/*
 * Maps notice codes to fixed English names through one constant table, whose order and uniqueness
 * are checked at compile time and which is searched at run time.
 */
#include "brimtal_formats/item.hpp"

#include "brimtal_base/try.hpp"

#include <algorithm>

namespace brimtal_formats::item {

namespace {

// The name views a string literal, so a view returned from the table stays valid for the whole
// program.
struct NoticeRow {
    NoticeCode code;
    std::string_view name;
};

// A new NoticeCode needs a row here, in ascending place, and a larger array size. A size set too
// large also fails to compile: the spare row would be zero-filled, and code 0 after 29 breaks the
// order.
constexpr std::array<NoticeRow, 25> NOTICES { {
    { NoticeCode::TrailingBytes,       "trailing bytes" },            // 0
    { NoticeCode::SkippedBytes,        "skipped bytes" },             // 1
    { NoticeCode::TransportError,      "transport error" },           // 2
    { NoticeCode::ContinuityJump,      "continuity counter jump" },   // 3
    { NoticeCode::NoPayload,           "packet without payload" },    // 4
    { NoticeCode::AdaptationTooLong,   "adaptation field too long" }, // 5
    { NoticeCode::SectionChecksum,     "section checksum wrong" },    // 6
    { NoticeCode::SectionMalformed,    "section malformed" },         // 7
    { NoticeCode::NoTeletextService,   "no teletext service" },       // 9
    { NoticeCode::OtherStream,         "other stream" },              // 10
    { NoticeCode::StartCodeMissing,    "start code missing" },        // 11
    { NoticeCode::OtherDataIdentifier, "other data identifier" },     // 12
    { NoticeCode::FramingCode,         "wrong framing code" },        // 13
    { NoticeCode::DataUnitTooShort,    "data unit too short" },       // 14
    { NoticeCode::UnboundedPacket,     "unbounded packet" },          // 15
    { NoticeCode::LineTooLong,         "line too long" },             // 16
    { NoticeCode::UnknownCommand,      "unknown command" },           // 17
    { NoticeCode::BadValue,            "bad value" },                 // 18
    { NoticeCode::RowTextTooLong,      "row text too long" },         // 19
    { NoticeCode::DanglingEscape,      "dangling escape" },           // 20
    { NoticeCode::TooMany,             "too many" },                  // 21
    { NoticeCode::CommandBeforePage,   "command before page" },       // 22
    { NoticeCode::PageIssue,           "page issue" },                // 23
    { NoticeCode::FormatUnknown,       "format unknown" },            // 28
    { NoticeCode::FormatNotBuilt,      "format not built" },          // 29
} };

// Sorting alone still lets equal neighbours through; the next check rules those out, and in a
// sorted table duplicates can only be neighbours.
static_assert(std::ranges::is_sorted(NOTICES, {}, &NoticeRow::code), "codes ascend, so each is listed once");
static_assert(std::ranges::adjacent_find(NOTICES, {}, &NoticeRow::code) == NOTICES.end());

} // namespace

std::string_view notice_name(NoticeCode code)
{
    // Searches by code instead of indexing, because the codes have gaps: PageIssue is 23 but sits
    // at index 22, and FormatUnknown is 28 at index 23.
    auto row = std::ranges::find(NOTICES, code, &NoticeRow::code);
    // The compile-time checks don't notice an enumerator without a row; that shows only here, when
    // its name is asked for.
    BRIMTAL_ASSERT(row != NOTICES.end()); // every enumerator has a row
    return row->name;
}

} // namespace brimtal_formats::item
