#include "protocol/interface/to_core_requests.hpp"

#include "brimtal_base/try.hpp"
#include "protocol/text.hpp"

#include <utility>

namespace protocol::interface::to_core::requests {

namespace {

using error::invalid;

constexpr std::uint8_t LAST_COOKIE_MODE = 2; // keep, delete on close, block
constexpr std::uint8_t LAST_REMOTE_MODE = 2; // hidden, docked, floating

// The selector byte of each variant, in declaration order.
constexpr std::array<std::uint8_t, 11> SETTING_BYTES { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 40 };
constexpr std::array<std::uint8_t, 9> HISTORY_BYTES { 1, 2, 3, 4, 9, 10, 6, 8, 7 };
static_assert(SETTING_BYTES.size() == std::variant_size_v<decltype(SettingChange::value)>);
static_assert(HISTORY_BYTES.size() == std::variant_size_v<decltype(HistoryRequest::value)>);
// Bookmark, star, bar and cookies requests number their variants from 1.
// Page controls too, except that the step backward has byte 6.
constexpr std::uint8_t STEP_FORWARD_BYTE = 5;
constexpr std::uint8_t STEP_BACKWARD_BYTE = 6;
constexpr std::uint8_t LATEST_BYTE = 7;
constexpr std::uint8_t SUB_PAGE_BYTE = 8;

template <typename Variant>
std::uint8_t counted_byte(const Variant& value)
{
    return static_cast<std::uint8_t>(value.index() + 1);
}

std::expected<void, ProtocolError> put_clear_range(wire::Payload& payload, ClearRange range)
{
    if (std::to_underlying(range) > std::to_underlying(ClearRange::AllTime))
        return std::unexpected(invalid("clear range"));
    payload.put_u8(clear_range_byte(range));
    return {};
}

std::expected<ClearRange, ProtocolError> take_clear_range(wire::Cursor& cursor)
{
    constexpr std::array<ClearRange, 6> BY_BYTE { ClearRange::LastHour, ClearRange::Last24Hours,
        ClearRange::Last7Days, ClearRange::Last28Days, ClearRange::AllTime, ClearRange::Last15Minutes };
    const std::uint8_t byte = TRY(cursor.u8());
    if (byte < 1 || byte > BY_BYTE.size()) return std::unexpected(invalid("clear range"));
    return BY_BYTE[byte - 1];
}

// A u32 that is there exactly when bytes remain.
std::expected<std::optional<std::uint32_t>, ProtocolError> take_optional_u32(wire::Cursor& cursor)
{
    if (cursor.remaining() == 0) return std::nullopt;
    return TRY(cursor.u32());
}

void put_flag(wire::Payload& payload, bool value)
{
    payload.put_u8(value ? 1 : 0);
}

} // namespace

// ---- writing ----

std::expected<void, ProtocolError> write(wire::Payload& payload, const SettingChange& change)
{
    using S = SettingChange;
    payload.put_u8(SETTING_BYTES[change.value.index()]);
    return std::visit(
        [&]<typename T>(const T& c) -> std::expected<void, ProtocolError> {
            if constexpr (std::is_same_v<T, S::Home>) return text::write_text(payload, c.address, MAX_ADDRESS_BYTES);
            else if constexpr (std::is_same_v<T, S::HomeFromChannel>) return {};
            else if constexpr (std::is_same_v<T, S::Sound> || std::is_same_v<T, S::Restore>
                || std::is_same_v<T, S::Updates>) {
                put_flag(payload, c.on);
                return {};
            } else if constexpr (std::is_same_v<T, S::Volume>) {
                if (c.percent > MAX_VOLUME) return std::unexpected(invalid("volume"));
                payload.put_u8(c.percent);
                return {};
            } else if constexpr (std::is_same_v<T, S::Proxy>) return write_proxy(payload, c.proxy);
            else if constexpr (std::is_same_v<T, S::AllowLocal>)
                return text::write_text(payload, c.address, MAX_LOCAL_ADDRESS_BYTES);
            else if constexpr (std::is_same_v<T, S::ForbidLocal>) {
                payload.put_u8(c.index);
                return {};
            } else if constexpr (std::is_same_v<T, S::Cookies>) {
                if (c.mode > LAST_COOKIE_MODE) return std::unexpected(invalid("cookie mode"));
                payload.put_u8(c.mode);
                return {};
            } else {
                static_assert(std::is_same_v<T, S::Remote>);
                if (c.mode > LAST_REMOTE_MODE) return std::unexpected(invalid("remote mode"));
                if (c.x > MAX_REMOTE_PLACE || c.y > MAX_REMOTE_PLACE) return std::unexpected(invalid("remote place"));
                payload.put_u8(c.mode);
                payload.put_u16(c.x);
                payload.put_u16(c.y);
                return {};
            }
        },
        change.value);
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const HistoryRequest& request)
{
    using H = HistoryRequest;
    payload.put_u8(HISTORY_BYTES[request.value.index()]);
    return std::visit(
        [&]<typename T>(const T& r) -> std::expected<void, ProtocolError> {
            if constexpr (std::is_same_v<T, H::Shown>) put_flag(payload, r.shown);
            else if constexpr (std::is_same_v<T, H::Search>) {
                TRY(text::write_text(payload, r.text, MAX_SEARCH_BYTES));
                payload.put_u32(r.first_row);
            } else if constexpr (std::is_same_v<T, H::Open>) {
                payload.put_u32(r.row);
                put_flag(payload, r.new_tab);
            } else if constexpr (std::is_same_v<T, H::Remove>) {
                TRY(write_count(payload, r.rows.size(), MAX_HISTORY_REMOVE_ROWS, "too many rows"));
                for (const std::uint32_t row : r.rows) payload.put_u32(row);
            } else if constexpr (std::is_same_v<T, H::SameHost> || std::is_same_v<T, H::Unstar>)
                payload.put_u32(r.row);
            else if constexpr (std::is_same_v<T, H::Clear> || std::is_same_v<T, H::ClearCookies>)
                TRY(put_clear_range(payload, r.range));
            else {
                static_assert(std::is_same_v<T, H::Reopen>);
                if (r.row) payload.put_u32(*r.row);
            }
            return {};
        },
        request.value);
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const BookmarkRequest& request)
{
    using B = BookmarkRequest;
    payload.put_u8(counted_byte(request.value));
    return std::visit(
        [&]<typename T>(const T& r) -> std::expected<void, ProtocolError> {
            if constexpr (std::is_same_v<T, B::Shown>) put_flag(payload, r.shown);
            else if constexpr (std::is_same_v<T, B::OpenFolder> || std::is_same_v<T, B::Remove>)
                payload.put_u32(r.item);
            else if constexpr (std::is_same_v<T, B::Window>) {
                payload.put_u32(r.first_folder_row);
                payload.put_u32(r.first_item_row);
            } else if constexpr (std::is_same_v<T, B::Search>) TRY(text::write_text(payload, r.text, MAX_SEARCH_BYTES));
            else if constexpr (std::is_same_v<T, B::Open>) {
                payload.put_u32(r.item);
                put_flag(payload, r.new_tab);
            } else if constexpr (std::is_same_v<T, B::Edit>) {
                payload.put_u32(r.item);
                TRY(text::write_text(payload, r.name, MAX_SEARCH_BYTES));
                TRY(text::write_text(payload, r.address, MAX_ADDRESS_BYTES));
            } else if constexpr (std::is_same_v<T, B::Move>) {
                payload.put_u32(r.item);
                payload.put_u32(r.folder);
                payload.put_u32(r.place);
            } else if constexpr (std::is_same_v<T, B::AddFolder>) TRY(text::write_text(payload, r.name, MAX_SEARCH_BYTES));
            else if constexpr (std::is_same_v<T, B::Add>) {
                TRY(text::write_text(payload, r.name, MAX_SEARCH_BYTES));
                TRY(text::write_text(payload, r.address, MAX_ADDRESS_BYTES));
            } else if constexpr (std::is_same_v<T, B::Import>) TRY(text::write_text(payload, r.path, MAX_ADDRESS_BYTES));
            else static_assert(std::is_same_v<T, B::Restore> || std::is_same_v<T, B::Sort> || std::is_same_v<T, B::Export>);
            return {};
        },
        request.value);
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const StarRequest& request)
{
    payload.put_u8(counted_byte(request.value));
    if (const auto* save = std::get_if<StarRequest::Save>(&request.value)) {
        TRY(text::write_text(payload, save->name, MAX_SEARCH_BYTES));
        payload.put_u32(save->folder);
    }
    return {};
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const BarRequest& request)
{
    using B = BarRequest;
    payload.put_u8(counted_byte(request.value));
    std::visit(
        [&]<typename T>(const T& r) {
            if constexpr (std::is_same_v<T, B::Shown>) put_flag(payload, r.shown);
            else if constexpr (std::is_same_v<T, B::Folder>) {
                if (r.item) payload.put_u32(*r.item);
            } else {
                static_assert(std::is_same_v<T, B::Open>);
                payload.put_u32(r.item);
                put_flag(payload, r.new_tab);
            }
        },
        request.value);
    return {};
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const CookiesRequest& request)
{
    using C = CookiesRequest;
    payload.put_u8(counted_byte(request.value));
    return std::visit(
        [&]<typename T>(const T& r) -> std::expected<void, ProtocolError> {
            if constexpr (std::is_same_v<T, C::Shown>) put_flag(payload, r.shown);
            else if constexpr (std::is_same_v<T, C::Search>) {
                TRY(text::write_text(payload, r.text, MAX_SEARCH_BYTES));
                payload.put_u32(r.first_row);
            } else if constexpr (std::is_same_v<T, C::Delete>) payload.put_u32(r.row);
            else if constexpr (std::is_same_v<T, C::Block>) {
                payload.put_u32(r.row);
                put_flag(payload, r.blocked);
            } else static_assert(std::is_same_v<T, C::DeleteAll>);
            return {};
        },
        request.value);
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const PageControl& control)
{
    using P = PageControl;
    return std::visit(
        [&]<typename T>(const T& c) -> std::expected<void, ProtocolError> {
            if constexpr (std::is_same_v<T, P::Fastext>) {
                if (c.key > LAST_FASTEXT_KEY) return std::unexpected(invalid("Fastext key"));
                payload.put_u8(1);
                payload.put_u8(c.key);
            } else if constexpr (std::is_same_v<T, P::Step>)
                payload.put_u8(c.forward ? STEP_FORWARD_BYTE : STEP_BACKWARD_BYTE);
            else if constexpr (std::is_same_v<T, P::Latest>) payload.put_u8(LATEST_BYTE);
            else if constexpr (std::is_same_v<T, P::SubPage>) {
                payload.put_u8(SUB_PAGE_BYTE);
                TRY(payload.put_page_number(c.page));
                if (c.subcode > MAX_SUBCODE) return std::unexpected(invalid("sub-code"));
                payload.put_u16(c.subcode);
            } else {
                static_assert(std::is_same_v<T, P::Reveal> || std::is_same_v<T, P::Hold> || std::is_same_v<T, P::Mix>);
                payload.put_u8(counted_byte(control.value)); // 2, 3, 4
            }
            return {};
        },
        control.value);
}

// ---- reading ----

std::expected<SettingChange, ProtocolError> read_setting_change(wire::Cursor& cursor)
{
    using S = SettingChange;
    const std::uint8_t byte = TRY(cursor.u8());
    switch (byte) {
    case 1: return S { S::Home { TRY(text::read_text(cursor, MAX_ADDRESS_BYTES)) } };
    case 2: return S { S::HomeFromChannel {} };
    case 3: return S { S::Sound { TRY(cursor.flag("flag")) } };
    case 4: return S { S::Volume { TRY(cursor.choice(MAX_VOLUME, "volume")) } };
    case 5: return S { S::Proxy { TRY(read_proxy(cursor)) } };
    case 6: return S { S::AllowLocal { TRY(text::read_text(cursor, MAX_LOCAL_ADDRESS_BYTES)) } };
    case 7: return S { S::ForbidLocal { TRY(cursor.u8()) } };
    case 9: return S { S::Restore { TRY(cursor.flag("flag")) } };
    case 10: return S { S::Cookies { TRY(cursor.choice(LAST_COOKIE_MODE, "cookie mode")) } };
    case 11: {
        S::Remote remote;
        remote.mode = TRY(cursor.choice(LAST_REMOTE_MODE, "remote mode"));
        remote.x = TRY(cursor.u16());
        remote.y = TRY(cursor.u16());
        if (remote.x > MAX_REMOTE_PLACE || remote.y > MAX_REMOTE_PLACE)
            return std::unexpected(invalid("remote place"));
        return S { remote };
    }
    case 40: return S { S::Updates { TRY(cursor.flag("flag")) } };
    default: return std::unexpected(invalid("setting change"));
    }
}

std::expected<HistoryRequest, ProtocolError> read_history_request(wire::Cursor& cursor)
{
    using H = HistoryRequest;
    const std::uint8_t byte = TRY(cursor.u8());
    switch (byte) {
    case 1: return H { H::Shown { TRY(cursor.flag("flag")) } };
    case 2: {
        H::Search search;
        search.text = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        search.first_row = TRY(cursor.u32());
        return H { std::move(search) };
    }
    case 3: {
        H::Open open;
        open.row = TRY(cursor.u32());
        open.new_tab = TRY(cursor.flag("flag"));
        return H { open };
    }
    case 4: {
        const std::uint16_t count = TRY(cursor.u16());
        if (count > MAX_HISTORY_REMOVE_ROWS) return std::unexpected(invalid("too many rows"));
        H::Remove remove;
        remove.rows.reserve(count);
        for (std::uint16_t i = 0; i < count; ++i) remove.rows.push_back(TRY(cursor.u32()));
        return H { std::move(remove) };
    }
    case 6: return H { H::Clear { TRY(take_clear_range(cursor)) } };
    case 7: return H { H::Reopen { TRY(take_optional_u32(cursor)) } };
    case 8: return H { H::ClearCookies { TRY(take_clear_range(cursor)) } };
    case 9: return H { H::SameHost { TRY(cursor.u32()) } };
    case 10: return H { H::Unstar { TRY(cursor.u32()) } };
    default: return std::unexpected(invalid("history request"));
    }
}

std::expected<BookmarkRequest, ProtocolError> read_bookmark_request(wire::Cursor& cursor)
{
    using B = BookmarkRequest;
    const std::uint8_t byte = TRY(cursor.u8());
    switch (byte) {
    case 1: return B { B::Shown { TRY(cursor.flag("flag")) } };
    case 2: return B { B::OpenFolder { TRY(cursor.u32()) } };
    case 3: {
        B::Window window;
        window.first_folder_row = TRY(cursor.u32());
        window.first_item_row = TRY(cursor.u32());
        return B { window };
    }
    case 4: return B { B::Search { TRY(text::read_text(cursor, MAX_SEARCH_BYTES)) } };
    case 5: {
        B::Open open;
        open.item = TRY(cursor.u32());
        open.new_tab = TRY(cursor.flag("flag"));
        return B { open };
    }
    case 6: {
        B::Edit edit;
        edit.item = TRY(cursor.u32());
        edit.name = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        edit.address = TRY(text::read_text(cursor, MAX_ADDRESS_BYTES));
        return B { std::move(edit) };
    }
    case 7: {
        B::Move move;
        move.item = TRY(cursor.u32());
        move.folder = TRY(cursor.u32());
        move.place = TRY(cursor.u32());
        return B { move };
    }
    case 8: return B { B::AddFolder { TRY(text::read_text(cursor, MAX_SEARCH_BYTES)) } };
    case 9: {
        B::Add add;
        add.name = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        add.address = TRY(text::read_text(cursor, MAX_ADDRESS_BYTES));
        return B { std::move(add) };
    }
    case 10: return B { B::Remove { TRY(cursor.u32()) } };
    case 11: return B { B::Restore {} };
    case 12: return B { B::Sort {} };
    case 13: return B { B::Import { TRY(text::read_text(cursor, MAX_ADDRESS_BYTES)) } };
    case 14: return B { B::Export {} };
    default: return std::unexpected(invalid("bookmark request"));
    }
}

std::expected<StarRequest, ProtocolError> read_star_request(wire::Cursor& cursor)
{
    using S = StarRequest;
    const std::uint8_t byte = TRY(cursor.u8());
    switch (byte) {
    case 1: {
        S::Save save;
        save.name = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        save.folder = TRY(cursor.u32());
        return S { std::move(save) };
    }
    case 2: return S { S::WholeChannel {} };
    case 3: return S { S::Remove {} };
    case 4: return S { S::Done {} };
    default: return std::unexpected(invalid("star request"));
    }
}

std::expected<BarRequest, ProtocolError> read_bar_request(wire::Cursor& cursor)
{
    using B = BarRequest;
    const std::uint8_t byte = TRY(cursor.u8());
    switch (byte) {
    case 1: return B { B::Shown { TRY(cursor.flag("flag")) } };
    case 2: return B { B::Folder { TRY(take_optional_u32(cursor)) } };
    case 3: {
        B::Open open;
        open.item = TRY(cursor.u32());
        open.new_tab = TRY(cursor.flag("flag"));
        return B { open };
    }
    default: return std::unexpected(invalid("bar request"));
    }
}

std::expected<CookiesRequest, ProtocolError> read_cookies_request(wire::Cursor& cursor)
{
    using C = CookiesRequest;
    const std::uint8_t byte = TRY(cursor.u8());
    switch (byte) {
    case 1: return C { C::Shown { TRY(cursor.flag("flag")) } };
    case 2: {
        C::Search search;
        search.text = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        search.first_row = TRY(cursor.u32());
        return C { std::move(search) };
    }
    case 3: return C { C::Delete { TRY(cursor.u32()) } };
    case 4: {
        C::Block block;
        block.row = TRY(cursor.u32());
        block.blocked = TRY(cursor.flag("flag"));
        return C { block };
    }
    case 5: return C { C::DeleteAll {} };
    default: return std::unexpected(invalid("cookies request"));
    }
}

std::expected<PageControl, ProtocolError> read_page_control(wire::Cursor& cursor)
{
    using P = PageControl;
    const std::uint8_t byte = TRY(cursor.u8());
    switch (byte) {
    case 1: return P { P::Fastext { TRY(cursor.choice(LAST_FASTEXT_KEY, "Fastext key")) } };
    case 2: return P { P::Reveal {} };
    case 3: return P { P::Hold {} };
    case 4: return P { P::Mix {} };
    case STEP_FORWARD_BYTE: return P { P::Step { true } };
    case STEP_BACKWARD_BYTE: return P { P::Step { false } };
    case LATEST_BYTE: return P { P::Latest {} };
    case SUB_PAGE_BYTE: {
        P::SubPage sub_page;
        sub_page.page = TRY(read_page_number(cursor));
        sub_page.subcode = TRY(cursor.u16());
        if (sub_page.subcode > MAX_SUBCODE) return std::unexpected(invalid("sub-code"));
        return P { sub_page };
    }
    default: return std::unexpected(invalid("page control"));
    }
}

} // namespace protocol::interface::to_core::requests
