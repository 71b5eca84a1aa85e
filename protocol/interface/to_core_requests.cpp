#include "protocol/interface/to_core_requests.hpp"

#include "brimtal_base/try.hpp"
#include "interface_types/remote.hpp"
#include "interface_types/settings.hpp"
#include "protocol/interface/panels.hpp"
#include "protocol/kinds.hpp"
#include "protocol/text.hpp"

#include <utility>

namespace protocol::interface::to_core::requests {

namespace {

using error::invalid;

using panels::LAST_COOKIE_MODE;
using panels::LAST_REMOTE_MODE;

template <typename Request>
constexpr bool selectors_fit()
{
    return selectors_unique(Request::KINDS)
        && Request::KINDS.size() == std::variant_size_v<decltype(Request::value)>;
}
static_assert(selectors_fit<SettingChange>() && selectors_fit<HistoryRequest>() && selectors_fit<BookmarkRequest>()
    && selectors_fit<StarRequest>() && selectors_fit<BarRequest>() && selectors_fit<CookiesRequest>());
static_assert(selectors_unique(PageControl::KINDS));

// The selector byte of a request, from its kind table.
template <typename Request>
    requires std::is_class_v<Request>
void put_selector(wire::Payload& payload, const Request& request)
{
    payload.put_u8(std::to_underlying(Request::KINDS[request.value.index()]));
}

template <typename Kind>
    requires std::is_enum_v<Kind>
void put_selector(wire::Payload& payload, Kind kind)
{
    payload.put_u8(std::to_underlying(kind));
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
    put_selector(payload, change);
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
                if (std::to_underlying(c.mode) > LAST_COOKIE_MODE) return std::unexpected(invalid("cookie mode"));
                payload.put_u8(std::to_underlying(c.mode));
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
    put_selector(payload, request);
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
    put_selector(payload, request);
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
    put_selector(payload, request);
    if (const auto* save = std::get_if<StarRequest::Save>(&request.value)) {
        TRY(text::write_text(payload, save->name, MAX_SEARCH_BYTES));
        payload.put_u32(save->folder);
    }
    return {};
}

std::expected<void, ProtocolError> write(wire::Payload& payload, const BarRequest& request)
{
    using B = BarRequest;
    put_selector(payload, request);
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
    put_selector(payload, request);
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
                put_selector(payload, P::Kind::Fastext);
                payload.put_u8(c.key);
            } else if constexpr (std::is_same_v<T, P::Step>)
                put_selector(payload, c.forward ? P::Kind::StepForward : P::Kind::StepBackward);
            else if constexpr (std::is_same_v<T, P::Latest>) put_selector(payload, P::Kind::Latest);
            else if constexpr (std::is_same_v<T, P::SubPage>) {
                put_selector(payload, P::Kind::SubPage);
                TRY(payload.put_page_number(c.page));
                if (c.subcode > MAX_SUBCODE) return std::unexpected(invalid("sub-code"));
                payload.put_u16(c.subcode);
            } else if constexpr (std::is_same_v<T, P::Reveal>) put_selector(payload, P::Kind::Reveal);
            else if constexpr (std::is_same_v<T, P::Hold>) put_selector(payload, P::Kind::Hold);
            else {
                static_assert(std::is_same_v<T, P::Mix>);
                put_selector(payload, P::Kind::Mix);
            }
            return {};
        },
        control.value);
}

// ---- reading ----

std::expected<SettingChange, ProtocolError> read_setting_change(wire::Cursor& cursor)
{
    using S = SettingChange;
    const auto kind = kind_named(SettingChange::KINDS, TRY(cursor.u8()));
    if (!kind) return std::unexpected(invalid("setting change"));
    using K = SettingChange::Kind;
    switch (*kind) {
    case K::Home: return S { S::Home { TRY(text::read_text(cursor, MAX_ADDRESS_BYTES)) } };
    case K::HomeFromChannel: return S { S::HomeFromChannel {} };
    case K::Sound: return S { S::Sound { TRY(cursor.flag("flag")) } };
    case K::Volume: return S { S::Volume { TRY(cursor.choice(MAX_VOLUME, "volume")) } };
    case K::Proxy: return S { S::Proxy { TRY(read_proxy(cursor)) } };
    case K::AllowLocal: return S { S::AllowLocal { TRY(text::read_text(cursor, MAX_LOCAL_ADDRESS_BYTES)) } };
    case K::ForbidLocal: return S { S::ForbidLocal { TRY(cursor.u8()) } };
    case K::Restore: return S { S::Restore { TRY(cursor.flag("flag")) } };
    case K::Cookies:
        return S { S::Cookies { static_cast<interface_types::settings::CookieMode>(
            TRY(cursor.choice(LAST_COOKIE_MODE, "cookie mode"))) } };
    case K::Remote: {
        S::Remote remote;
        remote.mode = TRY(cursor.choice(LAST_REMOTE_MODE, "remote mode"));
        remote.x = TRY(cursor.u16());
        remote.y = TRY(cursor.u16());
        if (remote.x > MAX_REMOTE_PLACE || remote.y > MAX_REMOTE_PLACE)
            return std::unexpected(invalid("remote place"));
        return S { remote };
    }
    case K::Updates: return S { S::Updates { TRY(cursor.flag("flag")) } };
    }
    std::unreachable();
}

std::expected<HistoryRequest, ProtocolError> read_history_request(wire::Cursor& cursor)
{
    using H = HistoryRequest;
    const auto kind = kind_named(HistoryRequest::KINDS, TRY(cursor.u8()));
    if (!kind) return std::unexpected(invalid("history request"));
    using K = HistoryRequest::Kind;
    switch (*kind) {
    case K::Shown: return H { H::Shown { TRY(cursor.flag("flag")) } };
    case K::Search: {
        H::Search search;
        search.text = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        search.first_row = TRY(cursor.u32());
        return H { std::move(search) };
    }
    case K::Open: {
        H::Open open;
        open.row = TRY(cursor.u32());
        open.new_tab = TRY(cursor.flag("flag"));
        return H { open };
    }
    case K::Remove: {
        const std::uint16_t count = TRY(cursor.u16());
        if (count > MAX_HISTORY_REMOVE_ROWS) return std::unexpected(invalid("too many rows"));
        H::Remove remove;
        remove.rows.reserve(count);
        for (std::uint16_t i = 0; i < count; ++i) remove.rows.push_back(TRY(cursor.u32()));
        return H { std::move(remove) };
    }
    case K::Clear: return H { H::Clear { TRY(take_clear_range(cursor)) } };
    case K::Reopen: return H { H::Reopen { TRY(take_optional_u32(cursor)) } };
    case K::ClearCookies: return H { H::ClearCookies { TRY(take_clear_range(cursor)) } };
    case K::SameHost: return H { H::SameHost { TRY(cursor.u32()) } };
    case K::Unstar: return H { H::Unstar { TRY(cursor.u32()) } };
    }
    std::unreachable();
}

std::expected<BookmarkRequest, ProtocolError> read_bookmark_request(wire::Cursor& cursor)
{
    using B = BookmarkRequest;
    const auto kind = kind_named(BookmarkRequest::KINDS, TRY(cursor.u8()));
    if (!kind) return std::unexpected(invalid("bookmark request"));
    using K = BookmarkRequest::Kind;
    switch (*kind) {
    case K::Shown: return B { B::Shown { TRY(cursor.flag("flag")) } };
    case K::OpenFolder: return B { B::OpenFolder { TRY(cursor.u32()) } };
    case K::Window: {
        B::Window window;
        window.first_folder_row = TRY(cursor.u32());
        window.first_item_row = TRY(cursor.u32());
        return B { window };
    }
    case K::Search: return B { B::Search { TRY(text::read_text(cursor, MAX_SEARCH_BYTES)) } };
    case K::Open: {
        B::Open open;
        open.item = TRY(cursor.u32());
        open.new_tab = TRY(cursor.flag("flag"));
        return B { open };
    }
    case K::Edit: {
        B::Edit edit;
        edit.item = TRY(cursor.u32());
        edit.name = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        edit.address = TRY(text::read_text(cursor, MAX_ADDRESS_BYTES));
        return B { std::move(edit) };
    }
    case K::Move: {
        B::Move move;
        move.item = TRY(cursor.u32());
        move.folder = TRY(cursor.u32());
        move.place = TRY(cursor.u32());
        return B { move };
    }
    case K::AddFolder: return B { B::AddFolder { TRY(text::read_text(cursor, MAX_SEARCH_BYTES)) } };
    case K::Add: {
        B::Add add;
        add.name = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        add.address = TRY(text::read_text(cursor, MAX_ADDRESS_BYTES));
        return B { std::move(add) };
    }
    case K::Remove: return B { B::Remove { TRY(cursor.u32()) } };
    case K::Restore: return B { B::Restore {} };
    case K::Sort: return B { B::Sort {} };
    case K::Import: return B { B::Import { TRY(text::read_text(cursor, MAX_ADDRESS_BYTES)) } };
    case K::Export: return B { B::Export {} };
    }
    std::unreachable();
}

std::expected<StarRequest, ProtocolError> read_star_request(wire::Cursor& cursor)
{
    using S = StarRequest;
    const auto kind = kind_named(StarRequest::KINDS, TRY(cursor.u8()));
    if (!kind) return std::unexpected(invalid("star request"));
    using K = StarRequest::Kind;
    switch (*kind) {
    case K::Save: {
        S::Save save;
        save.name = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        save.folder = TRY(cursor.u32());
        return S { std::move(save) };
    }
    case K::WholeChannel: return S { S::WholeChannel {} };
    case K::Remove: return S { S::Remove {} };
    case K::Done: return S { S::Done {} };
    }
    std::unreachable();
}

std::expected<BarRequest, ProtocolError> read_bar_request(wire::Cursor& cursor)
{
    using B = BarRequest;
    const auto kind = kind_named(BarRequest::KINDS, TRY(cursor.u8()));
    if (!kind) return std::unexpected(invalid("bar request"));
    using K = BarRequest::Kind;
    switch (*kind) {
    case K::Shown: return B { B::Shown { TRY(cursor.flag("flag")) } };
    case K::Folder: return B { B::Folder { TRY(take_optional_u32(cursor)) } };
    case K::Open: {
        B::Open open;
        open.item = TRY(cursor.u32());
        open.new_tab = TRY(cursor.flag("flag"));
        return B { open };
    }
    }
    std::unreachable();
}

std::expected<CookiesRequest, ProtocolError> read_cookies_request(wire::Cursor& cursor)
{
    using C = CookiesRequest;
    const auto kind = kind_named(CookiesRequest::KINDS, TRY(cursor.u8()));
    if (!kind) return std::unexpected(invalid("cookies request"));
    using K = CookiesRequest::Kind;
    switch (*kind) {
    case K::Shown: return C { C::Shown { TRY(cursor.flag("flag")) } };
    case K::Search: {
        C::Search search;
        search.text = TRY(text::read_text(cursor, MAX_SEARCH_BYTES));
        search.first_row = TRY(cursor.u32());
        return C { std::move(search) };
    }
    case K::Delete: return C { C::Delete { TRY(cursor.u32()) } };
    case K::Block: {
        C::Block block;
        block.row = TRY(cursor.u32());
        block.blocked = TRY(cursor.flag("flag"));
        return C { block };
    }
    case K::DeleteAll: return C { C::DeleteAll {} };
    }
    std::unreachable();
}

std::expected<PageControl, ProtocolError> read_page_control(wire::Cursor& cursor)
{
    using P = PageControl;
    const auto kind = kind_named(PageControl::KINDS, TRY(cursor.u8()));
    if (!kind) return std::unexpected(invalid("page control"));
    using K = PageControl::Kind;
    switch (*kind) {
    case K::Fastext: return P { P::Fastext { TRY(cursor.choice(LAST_FASTEXT_KEY, "Fastext key")) } };
    case K::Reveal: return P { P::Reveal {} };
    case K::Hold: return P { P::Hold {} };
    case K::Mix: return P { P::Mix {} };
    case K::StepForward: return P { P::Step { true } };
    case K::StepBackward: return P { P::Step { false } };
    case K::Latest: return P { P::Latest {} };
    case K::SubPage: {
        P::SubPage sub_page;
        sub_page.page = TRY(read_page_number(cursor));
        sub_page.subcode = TRY(cursor.u16());
        if (sub_page.subcode > MAX_SUBCODE) return std::unexpected(invalid("sub-code"));
        return P { sub_page };
    }
    }
    std::unreachable();
}

} // namespace protocol::interface::to_core::requests
