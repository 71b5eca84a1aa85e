/*
 * Turns a cursor record into its 8 body bytes and back, refusing bodies whose fields break a range
 * or contradict each other. Both readers end in from_body: from_bytes only packs its bytes into
 * one 64-bit value first. Checks happen on reading alone; body() writes the fields as they stand,
 * so a cursor without a position must keep width and flags at 0 to be read back.
 */
#include "brimtal_input/cursor.hpp"

namespace brimtal_input::cursor {

namespace {

constexpr std::uint16_t FIRST_PAGE = 0x100;
constexpr std::uint16_t LAST_PAGE = 0x8FF;
constexpr std::uint8_t FLAGS_LIMIT = 8; // three flag bits
constexpr std::uint8_t FIRST_ROW = 1;   // row 0 is the page header
constexpr std::uint8_t LAST_ROW = 23;   // row 24 is the Fastext row
constexpr unsigned PAGE_COLUMNS = 40;

} // namespace

std::array<std::uint8_t, BODY_BYTES> Cursor::body() const
{
    return {
        static_cast<std::uint8_t>(page >> 8),
        static_cast<std::uint8_t>(page),
        static_cast<std::uint8_t>(acknowledged >> 8),
        static_cast<std::uint8_t>(acknowledged),
        position ? position->row : NO_CURSOR_ROW,
        position ? position->column : std::uint8_t { 0 },
        width,
        flags,
    };
}

std::expected<Cursor, InputError> from_body(std::uint64_t body)
{
    // Bytes 0 and 1 page, 2 and 3 acknowledged, 4 row, 5 column, 6 width, 7 flags.
    const auto page = static_cast<std::uint16_t>(body >> 48);
    const auto acknowledged = static_cast<std::uint16_t>(body >> 32);
    const auto row = static_cast<std::uint8_t>(body >> 24);
    const auto column = static_cast<std::uint8_t>(body >> 16);
    const auto width = static_cast<std::uint8_t>(body >> 8);
    const auto flags = static_cast<std::uint8_t>(body);

    if (page < FIRST_PAGE || page > LAST_PAGE)
        return std::unexpected(InputError::invalid("page"));
    // CARRIED (0x04) is below the limit, so it passes without a rule of its own.
    if (flags >= FLAGS_LIMIT)
        return std::unexpected(InputError::invalid("flags"));
    // Tested before the row range, which would refuse 255. The other fields must be 0, so that no
    // cursor has one form per page and acknowledged number.
    if (row == NO_CURSOR_ROW) {
        if (column != 0 || width != 0 || flags != 0)
            return std::unexpected(InputError::invalid("a cursor's fields with no cursor"));
        return Cursor { .page = page, .acknowledged = acknowledged };
    }
    if (row < FIRST_ROW || row > LAST_ROW)
        return std::unexpected(InputError::invalid("row"));
    if (column >= PAGE_COLUMNS)
        return std::unexpected(InputError::invalid("column"));
    // The field may reach the right edge but not pass it: column 38 takes width 2 (sum 40), while
    // width 3 gives 41 and is refused.
    if (unsigned { column } + width > PAGE_COLUMNS)
        return std::unexpected(InputError::invalid("width"));
    if (width == 0 && (flags & ECHO))
        return std::unexpected(InputError::invalid("echo with no width"));
    if ((flags & MASKED) && !(flags & ECHO))
        return std::unexpected(InputError::invalid("masked with no echo"));
    return Cursor {
        .page = page,
        .acknowledged = acknowledged,
        .position = Position { row, column },
        .width = width,
        .flags = flags,
    };
}

std::expected<Cursor, InputError> from_bytes(const std::array<std::uint8_t, BODY_BYTES>& bytes)
{
    std::uint64_t body = 0;
    // The first byte ends up in the top 8 bits: bytes 0x01, 0x23 at the front become page 0x123.
    for (const std::uint8_t b : bytes)
        body = (body << 8) | b;
    return from_body(body);
}

} // namespace brimtal_input::cursor
