/*
 * Turns panel messages into payload bytes and back. A write overload checks its message and
 * appends the fields to a wire::Payload; the matching read function takes them from a wire::Cursor
 * in the same order, so the two of a pair must change together. Most row lists go through put_rows
 * and take_rows, which set a bounded count before the rows, and optional parts are announced by a
 * flag byte or flag bit. A refusal can come when earlier fields are already in the payload, so its
 * bytes count only once write has succeeded.
 */
#include "protocol/interface/panels.hpp"

#include "brimtal_base/log_level.hpp"
#include "brimtal_base/try.hpp"
#include "protocol/text.hpp"

#include <utility>

namespace protocol::interface::panels {

namespace {

using error::invalid;

// Bits of the flags byte in a Phone message, saying which optional parts follow. The value 3 means
// the QR code, then the PIN.
constexpr std::uint8_t PHONE_QR = 0x01;
constexpr std::uint8_t PHONE_PIN = 0x02;
constexpr std::uint8_t MAX_PHONE_FLAGS = PHONE_QR | PHONE_PIN;
// First byte of a PhoneKey message. It carries both the variant's alternative and the key's flag:
// 0 and 1 are a Key with flag false or true, 2 is a Text.
constexpr std::uint8_t KEY_PLAIN = 0;
constexpr std::uint8_t KEY_FLAGGED = 1;
constexpr std::uint8_t KEY_TEXT = 2;

// Bytes for size * size modules at one bit each, rounded up. Size 21 gives 441 bits and (441 + 7)
// / 8 = 56 bytes; the largest size, 177, gives 31329 bits and 3917 bytes.
constexpr std::size_t qr_bytes(std::uint8_t size)
{
    return (static_cast<std::size_t>(size) * size + 7) / 8;
}

void put_flag(wire::Payload& p, bool flag)
{
    p.put_u8(flag ? 1 : 0);
}

// Sent as two u32 halves, the high one first; take_u64 relies on that order. The value 0x100000002
// goes out as 1, then 2.
void put_u64(wire::Payload& p, std::uint64_t v)
{
    p.put_u32(static_cast<std::uint32_t>(v >> 32));
    p.put_u32(static_cast<std::uint32_t>(v));
}

std::expected<std::uint64_t, ProtocolError> take_u64(wire::Cursor& c)
{
    // The high half is read in a statement of its own because the operands of | have no fixed
    // order of evaluation. With both reads in one expression the halves could change places.
    const std::uint64_t high = TRY(c.u32());
    return high << 32 | TRY(c.u32());
}

// A page number, or 0 for none.
Result put_page_or_none(wire::Payload& p, std::uint16_t page)
{
    // Zero is written directly as the mark for no page. Any other value goes through
    // put_page_number, which can refuse it.
    if (page == 0) {
        p.put_u16(0);
        return {};
    }
    return p.put_page_number(page);
}

std::expected<std::uint16_t, ProtocolError> take_page_or_none(wire::Cursor& c)
{
    // The cursor reports a missing page as nullopt. It is folded back to 0, so that a row written
    // with page 0 reads back with page 0.
    const std::optional<std::uint16_t> page = TRY(c.page_number_or_none());
    return page.value_or(0);
}

// An optional text: flag byte, then the text when 1.
Result put_optional_text(wire::Payload& p, const std::optional<std::string>& text, std::size_t limit)
{
    // The flag keeps a missing text apart from an empty one: nullopt is the byte 0 alone, while an
    // empty string sends 1 and then its text.
    put_flag(p, text.has_value());
    if (text) TRY(text::write_text(p, *text, limit));
    return {};
}

std::expected<std::optional<std::string>, ProtocolError> take_optional_text(wire::Cursor& c, std::size_t limit)
{
    // A refusal from flag or read_text leaves as an error, so bad input is not mistaken for a
    // missing text.
    if (!TRY(c.flag("flag"))) return std::nullopt;
    return TRY(text::read_text(c, limit));
}

// A u16 count read against its maximum, before any row.
std::expected<std::uint16_t, ProtocolError> take_count(wire::Cursor& c, std::size_t max, error::FieldWord word)
{
    const std::uint16_t count = TRY(c.u16());
    // A count equal to max passes. The caller supplies the word, so the error names its own list.
    if (count > max) return std::unexpected(invalid(word));
    return count;
}

// A row list: count against its maximum, then each row.
template <typename Row, typename Put>
Result put_rows(wire::Payload& p, const std::vector<Row>& rows, std::size_t max, error::FieldWord word, Put put_row)
{
    // The count goes first, with its maximum. A refused row stops the loop and leaves the count
    // and the earlier rows in the payload.
    TRY(write_count(p, rows.size(), max, word));
    for (const Row& row : rows) TRY(put_row(p, row));
    return {};
}

// The element type comes from the return type of take_row, so one template serves rows of
// different types: take_item gives a std::vector<ItemRow>.
template <typename Take>
auto take_rows(wire::Cursor& c, std::size_t max, error::FieldWord word, Take take_row)
    -> std::expected<std::vector<typename decltype(take_row(c))::value_type>, ProtocolError>
{
    const std::uint16_t count = TRY(take_count(c, max, word));
    std::vector<typename decltype(take_row(c))::value_type> rows;
    // The reservation is bounded, since take_count has refused a count above max. With a count of
    // 0 the loop does not run and the list is empty.
    rows.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) rows.push_back(TRY(take_row(c)));
    return rows;
}

Result put_folder(wire::Payload& p, const FolderRow& row)
{
    // Depths 0 to 16 pass. The test stands before the first put, so a folder refused for its depth
    // adds none of its own bytes.
    if (row.depth > MAX_FOLDER_DEPTH) return std::unexpected(invalid("folder depth"));
    p.put_u32(row.number);
    p.put_u8(row.depth);
    return text::write_text(p, row.name, MAX_NAME_BYTES);
}

std::expected<FolderRow, ProtocolError> take_folder(wire::Cursor& c)
{
    FolderRow row;
    row.number = TRY(c.u32());
    // choice takes the highest value allowed, so 16 passes and 17 is refused, as in put_folder.
    row.depth = TRY(c.choice(MAX_FOLDER_DEPTH, "folder depth"));
    row.name = TRY(text::read_text(c, MAX_NAME_BYTES));
    return row;
}

// No field carries a tag, so take_item depends on this exact order. The address may have 512
// bytes, the name and the path 256 each.
Result put_item(wire::Payload& p, const ItemRow& row)
{
    p.put_u32(row.number);
    put_flag(p, row.folder);
    TRY(text::write_text(p, row.name, MAX_NAME_BYTES));
    TRY(text::write_text(p, row.address, MAX_ROW_ADDRESS_BYTES));
    return text::write_text(p, row.path, MAX_NAME_BYTES);
}

// Each text limit must match the one in put_item. With a smaller one here, a row that was written
// without complaint would be refused on reading.
std::expected<ItemRow, ProtocolError> take_item(wire::Cursor& c)
{
    ItemRow row;
    row.number = TRY(c.u32());
    row.folder = TRY(c.flag("flag"));
    row.name = TRY(text::read_text(c, MAX_NAME_BYTES));
    row.address = TRY(text::read_text(c, MAX_ROW_ADDRESS_BYTES));
    row.path = TRY(text::read_text(c, MAX_NAME_BYTES));
    return row;
}

Result put_step(wire::Payload& p, const StepRow& row)
{
    // Both ends are tested: 0 steps is refused as well as 50 and above.
    if (row.steps < 1 || row.steps > MAX_STEPS) return std::unexpected(invalid("steps"));
    p.put_u8(row.steps);
    TRY(put_page_or_none(p, row.page));
    TRY(text::write_text(p, row.title, MAX_NAME_BYTES));
    return text::write_text(p, row.address, MAX_ROW_ADDRESS_BYTES);
}

std::expected<StepRow, ProtocolError> take_step(wire::Cursor& c)
{
    StepRow row;
    row.steps = TRY(c.u8());
    // Tested by hand because choice is given an upper bound only, and 0 has to be refused too.
    if (row.steps < 1 || row.steps > MAX_STEPS) return std::unexpected(invalid("steps"));
    row.page = TRY(take_page_or_none(c));
    row.title = TRY(text::read_text(c, MAX_NAME_BYTES));
    row.address = TRY(text::read_text(c, MAX_ROW_ADDRESS_BYTES));
    return row;
}

} // namespace

// ---- phone ----

Result write(wire::Payload& p, const Phone& m)
{
    // Valid states are 0 to 6. State and QR code are checked before the first byte is put; the PIN
    // is checked later, by write_text.
    if (m.state >= PHONE_STATES) return std::unexpected(invalid("phone state"));
    // Size and module bytes must agree exactly, because only the size goes on the wire and
    // read_phone computes the length from it. A size 21 code must bring 56 bytes; with 55 the
    // reader would take the first byte of the next field as modules.
    if (m.qr && (m.qr->size < 1 || m.qr->size > MAX_QR_SIZE || m.qr->modules.size() != qr_bytes(m.qr->size)))
        return std::unexpected(invalid("QR"));
    p.put_u8(m.state);
    // The detail byte is there in all states, so the leading block keeps its three bytes. Outside
    // state 4 it goes out as 0, whatever m.detail holds.
    p.put_u8(m.state == PHONE_STATE_WITH_DETAIL ? m.detail : 0);
    p.put_u8(static_cast<std::uint8_t>((m.qr ? PHONE_QR : 0) | (m.pin ? PHONE_PIN : 0)));
    if (m.qr) {
        p.put_u8(m.qr->size);
        p.put_bytes(m.qr->modules);
    }
    if (m.pin) TRY(text::write_text(p, *m.pin, MAX_PIN_BYTES));
    return {};
}

std::expected<Phone, ProtocolError> read_phone(wire::Cursor& c)
{
    // State, detail and flags come as one block; the flags are checked
    // before the state.
    const std::uint8_t state = TRY(c.u8());
    const std::uint8_t detail = TRY(c.u8());
    // Values 0 to 3 pass. A higher bit would announce a part that this reader cannot take.
    const std::uint8_t flags = TRY(c.choice(MAX_PHONE_FLAGS, "phone flags"));
    if (state >= PHONE_STATES) return std::unexpected(invalid("phone state"));
    Phone phone;
    phone.state = state;
    phone.detail = detail;
    if (flags & PHONE_QR) {
        QrCode qr;
        qr.size = TRY(c.u8());
        // The size has to be in range before qr_bytes turns it into the length of the next read,
        // which is then at most 3917 bytes.
        if (qr.size < 1 || qr.size > MAX_QR_SIZE) return std::unexpected(invalid("QR"));
        const auto modules = TRY(c.bytes(qr_bytes(qr.size)));
        // Copied out, so that the QrCode owns its modules apart from the payload under the cursor.
        qr.modules.assign(modules.begin(), modules.end());
        phone.qr = std::move(qr);
    }
    if (flags & PHONE_PIN) phone.pin = TRY(text::read_text(c, MAX_PIN_BYTES));
    return phone;
}

Result write(wire::Payload& p, const PhoneKey& m)
{
    // get_if gives null when the value is a Text. That case goes on to the KEY_TEXT lines below,
    // where std::get takes the other alternative.
    if (const auto* key = std::get_if<PhoneKey::Key>(&m.value)) {
        // The name is tested before the first byte is put. The empty name needs its own test, and
        // read_phone_key refuses it as well.
        if (key->name.empty() || !text::is_clean(key->name, MAX_KEY_NAME_BYTES))
            return std::unexpected(invalid("phone key"));
        p.put_u8(key->flag ? KEY_FLAGGED : KEY_PLAIN);
        return text::write_text(p, key->name, MAX_KEY_NAME_BYTES);
    }
    p.put_u8(KEY_TEXT);
    return text::write_text(p, std::get<PhoneKey::Text>(m.value).text, MAX_PHONE_TEXT_BYTES);
}

std::expected<PhoneKey, ProtocolError> read_phone_key(wire::Cursor& c)
{
    // This byte chooses the alternative: 1 and a name give a Key with its flag set, 2 and a text
    // give a Text, and 3 or more is refused at the end.
    const std::uint8_t first = TRY(c.u8());
    if (first == KEY_PLAIN || first == KEY_FLAGGED) {
        PhoneKey::Key key;
        key.flag = first == KEY_FLAGGED;
        key.name = TRY(text::read_text(c, MAX_KEY_NAME_BYTES));
        // read_text is given only an upper limit, so the lower limit of one byte is tested here.
        if (key.name.empty()) return std::unexpected(invalid("phone key"));
        return PhoneKey { std::move(key) };
    }
    if (first == KEY_TEXT) return PhoneKey { PhoneKey::Text { TRY(text::read_text(c, MAX_PHONE_TEXT_BYTES)) } };
    return std::unexpected(invalid("phone key"));
}

// ---- settings and update ----

Result write(wire::Payload& p, const Settings& m)
{
    // Volume, address count and cookie mode are checked before anything is put. The texts and the
    // proxy are checked while they are written.
    if (m.volume > MAX_VOLUME || m.local_addresses.size() > MAX_LOCAL_ADDRESSES)
        return std::unexpected(invalid("settings"));
    if (std::to_underlying(m.cookie_mode) > LAST_COOKIE_MODE) return std::unexpected(invalid("cookie mode"));
    TRY(text::write_text(p, m.home, MAX_HOME_BYTES));
    put_flag(p, m.sound);
    p.put_u8(m.volume);
    TRY(write_proxy(p, m.proxy));
    // The cast loses nothing, as more than 16 addresses were refused above. This list has a
    // one-byte count, unlike those of put_rows, so it is written by hand.
    p.put_u8(static_cast<std::uint8_t>(m.local_addresses.size()));
    for (const std::string& address : m.local_addresses) TRY(text::write_text(p, address, MAX_LOCAL_ADDRESS_BYTES));
    put_flag(p, m.restore);
    p.put_u8(std::to_underlying(m.cookie_mode));
    return put_optional_text(p, m.notice, MAX_SETTINGS_NOTICE_BYTES);
}

std::expected<Settings, ProtocolError> read_settings(wire::Cursor& c)
{
    Settings s;
    s.home = TRY(text::read_text(c, MAX_HOME_BYTES));
    s.sound = TRY(c.flag("flag"));
    s.volume = TRY(c.choice(MAX_VOLUME, "volume"));
    s.proxy = TRY(read_proxy(c));
    // One byte, to match the writer. take_count would read two and swallow the byte after the
    // count.
    const std::uint8_t count = TRY(c.u8());
    if (count > MAX_LOCAL_ADDRESSES) return std::unexpected(invalid("too many local addresses"));
    s.local_addresses.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i)
        s.local_addresses.push_back(TRY(text::read_text(c, MAX_LOCAL_ADDRESS_BYTES)));
    s.restore = TRY(c.flag("flag"));
    // choice has refused bytes above LAST_COOKIE_MODE before the cast. That constant is tied to
    // Block, so a mode added after Block is refused in both directions until the constant moves.
    s.cookie_mode = static_cast<interface_types::settings::CookieMode>(TRY(c.choice(LAST_COOKIE_MODE, "cookie mode")));
    s.notice = TRY(take_optional_text(c, MAX_SETTINGS_NOTICE_BYTES));
    return s;
}

Result write(wire::Payload& p, const Update& m)
{
    TRY(text::write_text(p, m.version, MAX_VERSION_BYTES));
    TRY(text::write_text(p, m.text, MAX_UPDATE_TEXT_BYTES));
    // When offered is absent only its flag byte goes out; when present it has the same 17-byte
    // limit as version.
    TRY(put_optional_text(p, m.offered, MAX_VERSION_BYTES));
    put_flag(p, m.automatic);
    return {};
}

std::expected<Update, ProtocolError> read_update(wire::Cursor& c)
{
    Update u;
    u.version = TRY(text::read_text(c, MAX_VERSION_BYTES));
    u.text = TRY(text::read_text(c, MAX_UPDATE_TEXT_BYTES));
    u.offered = TRY(take_optional_text(c, MAX_VERSION_BYTES));
    u.automatic = TRY(c.flag("flag"));
    return u;
}

// ---- console ----

Result write(wire::Payload& p, const ConsoleUpdate& m)
{
    p.put_u32(m.channel);
    put_flag(p, m.reset);
    TRY(put_rows(p, m.entries, MAX_CONSOLE_ENTRIES, "too many console entries",
        [](wire::Payload& q, const NumberedEntry& numbered) -> Result {
            const ConsoleEntry& e = numbered.entry;
            // Tabs 0 to 3 pass. Tab and level are tested before this entry's first byte, though
            // the entries before it are already in the payload.
            if (e.tab >= CONSOLE_TABS) return std::unexpected(invalid("console tab"));
            // An enum can hold a value outside its named ones. It is stopped here, because the
            // reader uses the byte as an index.
            if (!brimtal_base::log_level::is_level(e.level)) return std::unexpected(invalid("log level"));
            q.put_u8(e.tab);
            q.put_u8(std::to_underlying(e.level));
            put_u64(q, e.time);
            return text::write_text(q, e.text, MAX_CONSOLE_TEXT_BYTES);
        }));
    // The flag tells no figures from an empty list: nullopt sends 0, while an empty vector sends 1
    // and then a count of 0.
    put_flag(p, m.figures.has_value());
    if (m.figures)
        TRY(put_rows(p, *m.figures, MAX_FIGURES, "too many figures", [](wire::Payload& q, const Figure& f) -> Result {
            TRY(text::write_text(q, f.label, MAX_CONSOLE_TEXT_BYTES));
            return text::write_text(q, f.value, MAX_CONSOLE_TEXT_BYTES);
        }));
    return {};
}

std::expected<ConsoleUpdate, ProtocolError> read_console_update(wire::Cursor& c)
{
    ConsoleUpdate u;
    u.channel = TRY(c.u32());
    u.reset = TRY(c.flag("flag"));
    u.entries = TRY(take_rows(c, MAX_CONSOLE_ENTRIES, "too many console entries",
        [](wire::Cursor& d) -> std::expected<NumberedEntry, ProtocolError> {
            NumberedEntry numbered; // the number stays 0: entries come in the order made
            ConsoleEntry& e = numbered.entry;
            // choice wants the last valid tab, not the number of tabs, hence the minus one.
            e.tab = TRY(d.choice(CONSOLE_TABS - 1, "console tab"));
            // The writer sends the level's underlying value and this line uses it as an index, so
            // LEVELS must list the levels in the order of those values, starting at 0. choice
            // keeps the index within LAST_LEVEL_BYTE.
            e.level = brimtal_base::log_level::LEVELS[TRY(d.choice(brimtal_base::log_level::LAST_LEVEL_BYTE, "log level"))];
            e.time = TRY(take_u64(d));
            e.text = TRY(text::read_text(d, MAX_CONSOLE_TEXT_BYTES));
            return numbered;
        }));
    if (TRY(c.flag("flag")))
        u.figures = TRY(take_rows(c, MAX_FIGURES, "too many figures", [](wire::Cursor& d) -> std::expected<Figure, ProtocolError> {
            Figure f;
            f.label = TRY(text::read_text(d, MAX_CONSOLE_TEXT_BYTES));
            f.value = TRY(text::read_text(d, MAX_CONSOLE_TEXT_BYTES));
            return f;
        }));
    return u;
}

// ---- history and suggestions ----

Result write(wire::Payload& p, const History& m)
{
    TRY(text::write_text(p, m.search, MAX_NAME_BYTES));
    p.put_u32(m.first);
    p.put_u32(m.total);
    TRY(put_rows(p, m.rows, MAX_HISTORY_ROWS, "too many rows", [](wire::Payload& q, const HistoryRow& r) -> Result {
        q.put_u32(r.number);
        // A row without a day sends a single 0 byte here, and read_history gives it back as
        // nullopt.
        TRY(put_optional_text(q, r.day, MAX_NAME_BYTES));
        TRY(text::write_text(q, r.time, MAX_NAME_BYTES));
        TRY(text::write_text(q, r.title, MAX_NAME_BYTES));
        TRY(put_page_or_none(q, r.page));
        TRY(text::write_text(q, r.second, MAX_NAME_BYTES));
        TRY(text::write_text(q, r.address, MAX_ROW_ADDRESS_BYTES));
        put_flag(q, r.starred);
        return {};
    }));
    TRY(put_rows(p, m.closed, MAX_CLOSED_ROWS, "too many rows", [](wire::Payload& q, const ClosedRow& r) -> Result {
        q.put_u32(r.number);
        return text::write_text(q, r.title, MAX_NAME_BYTES);
    }));
    return text::write_text(p, m.notice, MAX_PANEL_NOTICE_BYTES);
}

std::expected<History, ProtocolError> read_history(wire::Cursor& c)
{
    History h;
    h.search = TRY(text::read_text(c, MAX_NAME_BYTES));
    h.first = TRY(c.u32());
    h.total = TRY(c.u32());
    h.rows = TRY(take_rows(c, MAX_HISTORY_ROWS, "too many rows", [](wire::Cursor& d) -> std::expected<HistoryRow, ProtocolError> {
        HistoryRow r;
        r.number = TRY(d.u32());
        r.day = TRY(take_optional_text(d, MAX_NAME_BYTES));
        r.time = TRY(text::read_text(d, MAX_NAME_BYTES));
        r.title = TRY(text::read_text(d, MAX_NAME_BYTES));
        r.page = TRY(take_page_or_none(d));
        r.second = TRY(text::read_text(d, MAX_NAME_BYTES));
        r.address = TRY(text::read_text(d, MAX_ROW_ADDRESS_BYTES));
        r.starred = TRY(d.flag("flag"));
        return r;
    }));
    // Closed rows have their own count and a lower limit, 25 against 100 for history rows. Both
    // lists report the same words, so the error does not tell which one was too long.
    h.closed = TRY(take_rows(c, MAX_CLOSED_ROWS, "too many rows", [](wire::Cursor& d) -> std::expected<ClosedRow, ProtocolError> {
        ClosedRow r;
        r.number = TRY(d.u32());
        r.title = TRY(text::read_text(d, MAX_NAME_BYTES));
        return r;
    }));
    h.notice = TRY(text::read_text(c, MAX_PANEL_NOTICE_BYTES));
    return h;
}

Result write(wire::Payload& p, const Suggestions& m)
{
    TRY(text::write_text(p, m.query, MAX_QUERY_BYTES));
    TRY(text::write_text(p, m.completion, MAX_QUERY_BYTES));
    return put_rows(p, m.rows, MAX_SUGGESTIONS, "too many rows", [](wire::Payload& q, const SuggestionRow& r) -> Result {
        // Flags 0 to 3 pass. The byte goes last in the row but is tested first, so a bad value
        // adds none of the row's bytes.
        if (r.link_flags > MAX_LINK_FLAGS) return std::unexpected(invalid("link flags"));
        q.put_u32(r.number);
        TRY(text::write_text(q, r.address, MAX_ROW_ADDRESS_BYTES));
        TRY(text::write_text(q, r.title, MAX_NAME_BYTES));
        q.put_u8(r.link_flags);
        return {};
    });
}

std::expected<Suggestions, ProtocolError> read_suggestions(wire::Cursor& c)
{
    Suggestions s;
    s.query = TRY(text::read_text(c, MAX_QUERY_BYTES));
    s.completion = TRY(text::read_text(c, MAX_QUERY_BYTES));
    s.rows = TRY(take_rows(c, MAX_SUGGESTIONS, "too many rows", [](wire::Cursor& d) -> std::expected<SuggestionRow, ProtocolError> {
        SuggestionRow r;
        r.number = TRY(d.u32());
        r.address = TRY(text::read_text(d, MAX_ROW_ADDRESS_BYTES));
        r.title = TRY(text::read_text(d, MAX_NAME_BYTES));
        r.link_flags = TRY(d.choice(MAX_LINK_FLAGS, "link flags"));
        return r;
    }));
    return s;
}

// ---- back and forward list ----

Result write(wire::Payload& p, const TabList& m)
{
    put_flag(p, m.forward);
    // Both lists share one row form and differ in their limits, 12 and 5. Read in the wrong order,
    // a near list of 6 rows would be refused as too long for far.
    TRY(put_rows(p, m.near, MAX_NEAR_STEPS, "too many rows", put_step));
    return put_rows(p, m.far, MAX_FAR_STEPS, "too many rows", put_step);
}

std::expected<TabList, ProtocolError> read_tab_list(wire::Cursor& c)
{
    TabList t;
    t.forward = TRY(c.flag("flag"));
    t.near = TRY(take_rows(c, MAX_NEAR_STEPS, "too many rows", take_step));
    t.far = TRY(take_rows(c, MAX_FAR_STEPS, "too many rows", take_step));
    return t;
}

// ---- bookmarks, star and bar ----

Result write(wire::Payload& p, const Bookmarks& m)
{
    // 17 path rows leave room for one folder at each depth from 0 to 16.
    TRY(put_rows(p, m.path, MAX_PATH_FOLDERS, "too many rows", put_folder));
    TRY(put_rows(p, m.folders, MAX_PANEL_ROWS, "too many rows", put_folder));
    // Here the first number and the total follow their list, while in History and Cookies they
    // come before the rows. Keep this in mind when copying from one message to another.
    p.put_u32(m.first_folder);
    p.put_u32(m.folder_total);
    TRY(text::write_text(p, m.search, MAX_NAME_BYTES));
    TRY(put_rows(p, m.items, MAX_PANEL_ROWS, "too many rows", put_item));
    p.put_u32(m.first_item);
    p.put_u32(m.item_total);
    TRY(text::write_text(p, m.undo_notice, MAX_PANEL_NOTICE_BYTES));
    return text::write_text(p, m.notice, MAX_PANEL_NOTICE_BYTES);
}

std::expected<Bookmarks, ProtocolError> read_bookmarks(wire::Cursor& c)
{
    Bookmarks b;
    b.path = TRY(take_rows(c, MAX_PATH_FOLDERS, "too many rows", take_folder));
    b.folders = TRY(take_rows(c, MAX_PANEL_ROWS, "too many rows", take_folder));
    b.first_folder = TRY(c.u32());
    b.folder_total = TRY(c.u32());
    b.search = TRY(text::read_text(c, MAX_NAME_BYTES));
    b.items = TRY(take_rows(c, MAX_PANEL_ROWS, "too many rows", take_item));
    b.first_item = TRY(c.u32());
    b.item_total = TRY(c.u32());
    // Two texts with the same limit stand side by side. Swapping these reads would raise no error
    // and only exchange the notices.
    b.undo_notice = TRY(text::read_text(c, MAX_PANEL_NOTICE_BYTES));
    b.notice = TRY(text::read_text(c, MAX_PANEL_NOTICE_BYTES));
    return b;
}

Result write(wire::Payload& p, const Star& m)
{
    put_flag(p, m.shown);
    TRY(text::write_text(p, m.name, MAX_NAME_BYTES));
    p.put_u32(m.folder);
    TRY(put_rows(p, m.folders, MAX_PANEL_ROWS, "too many rows", put_folder));
    // A flag here, not a page number as in the step and history rows.
    put_flag(p, m.page);
    return {};
}

std::expected<Star, ProtocolError> read_star(wire::Cursor& c)
{
    Star s;
    s.shown = TRY(c.flag("flag"));
    s.name = TRY(text::read_text(c, MAX_NAME_BYTES));
    s.folder = TRY(c.u32());
    s.folders = TRY(take_rows(c, MAX_PANEL_ROWS, "too many rows", take_folder));
    s.page = TRY(c.flag("flag"));
    return s;
}

Result write(wire::Payload& p, const Bar& m)
{
    put_flag(p, m.shown);
    TRY(put_rows(p, m.entries, MAX_PANEL_ROWS, "too many rows", put_item));
    // An open folder without entries differs from no open folder: it sends 1, the folder number
    // and a count of 0, against a single 0.
    put_flag(p, m.open.has_value());
    if (m.open) {
        p.put_u32(m.open->folder);
        TRY(put_rows(p, m.open->entries, MAX_PANEL_ROWS, "too many rows", put_item));
    }
    return {};
}

std::expected<Bar, ProtocolError> read_bar(wire::Cursor& c)
{
    Bar b;
    b.shown = TRY(c.flag("flag"));
    b.entries = TRY(take_rows(c, MAX_PANEL_ROWS, "too many rows", take_item));
    if (TRY(c.flag("flag"))) {
        OpenFolder open;
        open.folder = TRY(c.u32());
        open.entries = TRY(take_rows(c, MAX_PANEL_ROWS, "too many rows", take_item));
        // Set only once the number and the entries have both been read.
        b.open = std::move(open);
    }
    return b;
}

// ---- cookies and remote ----

Result write(wire::Payload& p, const Cookies& m)
{
    TRY(text::write_text(p, m.search, MAX_NAME_BYTES));
    p.put_u32(m.first);
    p.put_u32(m.total);
    TRY(put_rows(p, m.rows, MAX_PANEL_ROWS, "too many rows", [](wire::Payload& q, const CookieRow& r) -> Result {
        if (r.flags > MAX_COOKIE_ROW_FLAGS) return std::unexpected(invalid("cookie row flags"));
        q.put_u32(r.number);
        q.put_u8(r.flags);
        TRY(text::write_text(q, r.site, MAX_SITE_BYTES));
        q.put_u32(r.cookies);
        // The byte figure takes eight bytes on the wire and the cookie count before it four;
        // read_cookies must use the same widths.
        put_u64(q, r.bytes);
        return text::write_text(q, r.status, MAX_STATUS_BYTES);
    }));
    p.put_u32(m.cookie_total);
    put_u64(p, m.byte_total);
    TRY(text::write_text(p, m.notice, MAX_PANEL_NOTICE_BYTES));
    return text::write_text(p, m.waiting, MAX_PANEL_NOTICE_BYTES);
}

std::expected<Cookies, ProtocolError> read_cookies(wire::Cursor& c)
{
    Cookies k;
    k.search = TRY(text::read_text(c, MAX_NAME_BYTES));
    k.first = TRY(c.u32());
    k.total = TRY(c.u32());
    k.rows = TRY(take_rows(c, MAX_PANEL_ROWS, "too many rows", [](wire::Cursor& d) -> std::expected<CookieRow, ProtocolError> {
        CookieRow r;
        r.number = TRY(d.u32());
        r.flags = TRY(d.choice(MAX_COOKIE_ROW_FLAGS, "cookie row flags"));
        r.site = TRY(text::read_text(d, MAX_SITE_BYTES));
        r.cookies = TRY(d.u32());
        r.bytes = TRY(take_u64(d));
        r.status = TRY(text::read_text(d, MAX_STATUS_BYTES));
        return r;
    }));
    k.cookie_total = TRY(c.u32());
    k.byte_total = TRY(take_u64(c));
    k.notice = TRY(text::read_text(c, MAX_PANEL_NOTICE_BYTES));
    k.waiting = TRY(text::read_text(c, MAX_PANEL_NOTICE_BYTES));
    return k;
}

Result write(wire::Payload& p, const Remote& m)
{
    // Both checks come before the first put and nothing after them can fail, so a refused Remote
    // leaves the payload as it was.
    if (std::to_underlying(m.mode) > LAST_REMOTE_MODE) return std::unexpected(invalid("remote mode"));
    if (m.x > MAX_REMOTE_PLACE || m.y > MAX_REMOTE_PLACE) return std::unexpected(invalid("remote place"));
    p.put_u8(std::to_underlying(m.mode));
    p.put_u16(m.x);
    p.put_u16(m.y);
    return {};
}

std::expected<Remote, ProtocolError> read_remote(wire::Cursor& c)
{
    Remote r;
    r.mode = static_cast<interface_types::remote::Mode>(TRY(c.choice(LAST_REMOTE_MODE, "remote mode")));
    r.x = TRY(c.u16());
    r.y = TRY(c.u16());
    // Tested after both coordinates have been read; MAX_REMOTE_PLACE itself passes.
    if (r.x > MAX_REMOTE_PLACE || r.y > MAX_REMOTE_PLACE) return std::unexpected(invalid("remote place"));
    return r;
}

} // namespace protocol::interface::panels
