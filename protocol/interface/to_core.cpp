/*
 * Carries messages from the interface to the core as frames of a kind byte and a payload. On the
 * way out, write_to_core lets std::visit pick the put overload for the body, takes the kind byte
 * from the variant's index and writes the frame. On the way in, read_body turns the kind byte back
 * into a place in KINDS, checks the length where it is fixed, and has read_fields build the body.
 * Both ways rest on KINDS listing the kinds in the order of the variant's alternatives. Apart from
 * that, held_bytes adds up the memory that a message's texts and lists hold.
 */
#include "protocol/interface/to_core.hpp"

#include "brimtal_base/every_kind.hpp"
#include "brimtal_base/heap_blocks.hpp"
#include "brimtal_base/overloaded.hpp"
#include "brimtal_base/try.hpp"
#include "protocol/frame.hpp"
#include "protocol/interface/to_core_requests.hpp"
#include "protocol/kinds.hpp"
#include "protocol/text.hpp"

#include <utility>

namespace protocol::interface::to_core {

namespace {

using error::invalid;

// If two entries shared a byte, the later one would overwrite the earlier in PLACE_OF_KIND, and
// messages of the earlier kind would be read as the later.
static_assert(kinds_unique(KINDS));

// Works as a mark only while the real places stay below 255.
constexpr std::uint8_t NOT_A_KIND = 0xFF;

// The variant's place for each kind byte, NOT_A_KIND for bytes outside the
// catalogue: the kind table read backwards.
constexpr std::array<std::uint8_t, 256> PLACE_OF_KIND = [] {
    std::array<std::uint8_t, 256> places {};
    places.fill(NOT_A_KIND);
    // Each kind byte is used as an index and receives its place in KINDS. The first entry has the
    // kind byte 16, so places[16] becomes 0.
    for (std::size_t i = 0; i < KINDS.size(); ++i) places[std::to_underlying(KINDS[i].kind)] = static_cast<std::uint8_t>(i);
    return places;
}();
// Pins a few places at compile time, so that a moved entry in KINDS stops the build. The order is
// not numerical: 77 stands at place 45, after 78 at place 41. Byte 31 belongs to no kind.
static_assert(PLACE_OF_KIND[16] == 0 && PLACE_OF_KIND[77] == 45 && PLACE_OF_KIND[78] == 41 && PLACE_OF_KIND[31] == NOT_A_KIND);

void put_flag(wire::Payload& payload, bool value)
{
    payload.put_u8(value ? 1 : 0);
}

// ---- writing, one overload per body ----

using M = ToCore;
using Result = std::expected<void, ProtocolError>;

// The count goes first and bounds the list for the reader. A key that is refused ends the loop
// with the earlier keys already in the payload.
Result put(wire::Payload& p, const M::Visible& m)
{
    TRY(write_count(p, m.pages.size(), MAX_VISIBLE_PAGES, "too many pages"));
    for (const PageKey& key : m.pages) TRY(p.put_page_key(key));
    return {};
}
Result put(wire::Payload& p, const M::FollowLink& m) { return write_page_point(p, m.point); }
Result put(wire::Payload& p, const M::SelectTab& m)
{
    p.put_u8(m.tab);
    return {};
}
Result put(wire::Payload& p, const M::CloseTab& m)
{
    p.put_u8(m.tab);
    return {};
}
// Both bytes are tested before either is put, with the limit that read_fields gives to choice.
Result put(wire::Payload& p, const M::PlaceTab& m)
{
    if (m.tab > MAX_TAB_PLACE || m.place > MAX_TAB_PLACE) return std::unexpected(invalid("tab place"));
    p.put_u8(m.tab);
    p.put_u8(m.place);
    return {};
}
// No flag byte marks a missing page: the payload is simply empty. The reader decides by the bytes
// that remain, so nothing may ever be added after an optional part written this way.
Result put(wire::Payload& p, const M::PageOption& m)
{
    if (m.page) TRY(p.put_page_key(*m.page));
    return {};
}
Result put(wire::Payload& p, const M::MuteTab& m)
{
    p.put_u8(m.tab);
    return {};
}
Result put(wire::Payload& p, const M::MuteAll& m)
{
    put_flag(p, m.mute);
    return {};
}
// Like PageOption, an absent point is an empty payload.
Result put(wire::Payload& p, const M::PointAt& m)
{
    if (m.point) TRY(write_page_point(p, *m.point));
    return {};
}
Result put(wire::Payload& p, const M::PagePressed& m)
{
    // The three fields of a press go together or not at all. An empty payload stands for no press.
    if (!m.press) return {};
    TRY(p.put_page_key(m.press->page));
    TRY(p.put_area(m.press->area));
    put_flag(p, m.press->pressed);
    return {};
}
Result put(wire::Payload& p, const M::OpenPage& m)
{
    TRY(p.put_page_number(m.page));
    // The page number is required and the rest optional, so a payload that ends after the number
    // means chosen_on is absent. That part must therefore stay last.
    if (m.chosen_on) {
        TRY(p.put_page_key(m.chosen_on->page));
        p.put_u32(m.chosen_on->image_version);
    }
    return {};
}
Result put(wire::Payload& p, const M::Focus& m)
{
    put_flag(p, m.focused);
    return {};
}
Result put(wire::Payload& p, const M::Editing& m)
{
    put_flag(p, m.editing);
    return {};
}
Result put(wire::Payload& p, const M::TerminalInput& m)
{
    // The intent is checked before the first byte, although it is written last, so an intent
    // refused here leaves the payload untouched.
    TRY(check_intent(m.intent));
    TRY(p.put_page_key(m.page));
    p.put_u32(m.event_number);
    return write_intent(p, m.intent);
}
Result put(wire::Payload& p, const M::PhonePanel& m)
{
    put_flag(p, m.open);
    return {};
}
Result put(wire::Payload& p, const M::OpenAddress& m) { return text::write_text(p, m.text, MAX_ADDRESS_BYTES); }
// The requests functions write the whole body here, and the case for this kind in read_fields
// calls their reading partner. The same holds for the other request kinds and PageControl.
Result put(wire::Payload& p, const M::SettingChange& m) { return requests::write(p, m.change); }
Result put(wire::Payload& p, const M::ConsoleShown& m)
{
    put_flag(p, m.shown);
    return {};
}
Result put(wire::Payload& p, const M::PromptAccept& m)
{
    p.put_u32(m.prompt);
    return {};
}
// Same body as PromptAccept. Only the kind byte tells the two answers apart, so the entries in
// KINDS must not be exchanged.
Result put(wire::Payload& p, const M::PromptRefuse& m)
{
    p.put_u32(m.prompt);
    return {};
}
Result put(wire::Payload& p, const M::HistoryRequest& m) { return requests::write(p, m.request); }
Result put(wire::Payload& p, const M::BookmarkRequest& m) { return requests::write(p, m.request); }
Result put(wire::Payload& p, const M::StarRequest& m) { return requests::write(p, m.request); }
Result put(wire::Payload& p, const M::BarRequest& m) { return requests::write(p, m.request); }
// Same text form and limit as OpenAddress; again the kind byte alone makes the difference.
Result put(wire::Payload& p, const M::AddressTyped& m) { return text::write_text(p, m.text, MAX_ADDRESS_BYTES); }
Result put(wire::Payload& p, const M::OpenSuggestion& m)
{
    p.put_u32(m.suggestion);
    put_flag(p, m.new_tab);
    return {};
}
Result put(wire::Payload& p, const M::StepList& m)
{
    put_flag(p, m.forward);
    return {};
}
Result put(wire::Payload& p, const M::GoSteps& m)
{
    // 0 steps is refused as well as more than MAX_STEPS, and read_fields repeats the test.
    if (m.steps < 1 || m.steps > MAX_STEPS) return std::unexpected(invalid("steps"));
    put_flag(p, m.forward);
    p.put_u8(m.steps);
    return {};
}
Result put(wire::Payload& p, const M::Geometry& m) { return write_window(p, m.window); }
Result put(wire::Payload& p, const M::CookiesRequest& m) { return requests::write(p, m.request); }
Result put(wire::Payload& p, const M::PageControl& m) { return requests::write(p, m.control); }
Result put(wire::Payload& p, const M::EndWait& m) { return p.put_page_key(m.page); }
Result put(wire::Payload& p, const M::SelectWindow& m)
{
    // Window number 0 is refused on both sides of the channel.
    if (m.window == 0) return std::unexpected(invalid("window number"));
    p.put_u32(m.window);
    return {};
}
Result put(wire::Payload& p, const M::NewWindow& m)
{
    put_flag(p, m.private_window);
    return {};
}
Result put(wire::Payload& p, const M::TabToNewWindow& m)
{
    // tab and place have separate limits, MAX_TAB_PLACE and MAX_STRIP_PLACE, but report the same
    // words. The window number passes with any value, 0 included, unlike in SelectWindow.
    if (m.tab > MAX_TAB_PLACE || m.place > MAX_STRIP_PLACE) return std::unexpected(invalid("tab place"));
    p.put_u8(m.tab);
    p.put_u32(m.window);
    p.put_u8(m.place);
    return {};
}
// The kinds without a body.
template <typename Empty>
    requires std::is_empty_v<Empty>
Result put(wire::Payload&, const Empty&)
{
    // The requires clause admits only types without data members. A body that gains a field but no
    // put overload of its own therefore fails to compile instead of going out empty.
    return {};
}

// ---- reading ----

// Presence of an optional part: exactly when bytes remain.
bool more(const wire::Cursor& cursor)
{
    return cursor.remaining() > 0;
}

// Builds the body for one kind, taking the fields in the order in which put wrote them. read_body
// calls it with a kind taken from KINDS and calls finish afterwards, so a case here need not test
// for bytes left over.
std::expected<ToCore, ProtocolError> read_fields(Kind kind, wire::Cursor& c)
{
    switch (kind) {
    case Kind::Visible: {
        const std::uint16_t count = TRY(c.u16());
        // Checked before the reservation, so the count cannot ask for more than MAX_VISIBLE_PAGES
        // keys. A count of 0 gives an empty list.
        if (count > MAX_VISIBLE_PAGES) return std::unexpected(invalid("too many pages"));
        M::Visible visible;
        visible.pages.reserve(count);
        for (std::uint16_t i = 0; i < count; ++i) visible.pages.push_back(TRY(read_page_key(c)));
        return M { std::move(visible) };
    }
    case Kind::FollowLink: return M { M::FollowLink { TRY(read_page_point(c)) } };
    case Kind::SelectTab: return M { M::SelectTab { TRY(c.u8()) } };
    case Kind::CloseTab: return M { M::CloseTab { TRY(c.u8()) } };
    case Kind::PlaceTab: {
        M::PlaceTab place_tab;
        place_tab.tab = TRY(c.choice(MAX_TAB_PLACE, "tab place"));
        place_tab.place = TRY(c.choice(MAX_TAB_PLACE, "tab place"));
        return M { place_tab };
    }
    case Kind::NewTab: return M { M::NewTab {} };
    case Kind::PageOption: {
        // An empty payload is a valid message here and means no page.
        if (!more(c)) return M { M::PageOption {} };
        return M { M::PageOption { TRY(read_page_key(c)) } };
    }
    case Kind::MuteTab: return M { M::MuteTab { TRY(c.u8()) } };
    case Kind::MuteAll: return M { M::MuteAll { TRY(c.flag("mute")) } };
    case Kind::PointAt: {
        if (!more(c)) return M { M::PointAt {} };
        return M { M::PointAt { TRY(read_page_point(c)) } };
    }
    case Kind::PagePressed: {
        // Once a single byte is there, all three fields must follow; a payload that stops partway
        // is an error and not an absent press.
        if (!more(c)) return M { M::PagePressed {} };
        M::Press press;
        press.page = TRY(read_page_key(c));
        press.area = TRY(c.area());
        press.pressed = TRY(c.flag("pressed"));
        return M { M::PagePressed { press } };
    }
    case Kind::OpenPage: {
        M::OpenPage open;
        open.page = TRY(read_page_number(c));
        // Bytes after the page number can only be chosen_on, which then has to be complete.
        if (more(c)) {
            M::ChosenOn chosen_on;
            chosen_on.page = TRY(read_page_key(c));
            chosen_on.image_version = TRY(c.u32());
            open.chosen_on = chosen_on;
        }
        return M { open };
    }
    case Kind::Focus: return M { M::Focus { TRY(c.flag("focus")) } };
    case Kind::Editing: return M { M::Editing { TRY(c.flag("editing")) } };
    case Kind::TerminalInput: {
        const PageKey page = TRY(read_page_key(c));
        const std::uint32_t event_number = TRY(c.u32());
        Intent intent = TRY(read_intent(c));
        // The same check that put makes before writing, here made after the intent has been read
        // in full, so both ends accept the same intents.
        TRY(check_intent(intent));
        return M { M::TerminalInput { page, event_number, std::move(intent) } };
    }
    case Kind::PhonePanel: return M { M::PhonePanel { TRY(c.flag("phone panel")) } };
    case Kind::PhoneFinish: return M { M::PhoneFinish {} };
    case Kind::OpenAddress: return M { M::OpenAddress { TRY(text::read_text(c, MAX_ADDRESS_BYTES)) } };
    case Kind::Back: return M { M::Back {} };
    case Kind::Forward: return M { M::Forward {} };
    case Kind::StarPressed: return M { M::StarPressed {} };
    case Kind::Home: return M { M::Home {} };
    case Kind::Reload: return M { M::Reload {} };
    case Kind::SettingChange: return M { M::SettingChange { TRY(requests::read_setting_change(c)) } };
    case Kind::FirstFrame: return M { M::FirstFrame {} };
    case Kind::InstallUpdate: return M { M::InstallUpdate {} };
    case Kind::ConsoleShown: return M { M::ConsoleShown { TRY(c.flag("flag")) } };
    case Kind::PromptAccept: return M { M::PromptAccept { TRY(c.u32()) } };
    case Kind::PromptRefuse: return M { M::PromptRefuse { TRY(c.u32()) } };
    case Kind::HistoryRequest: return M { M::HistoryRequest { TRY(requests::read_history_request(c)) } };
    case Kind::BookmarkRequest: return M { M::BookmarkRequest { TRY(requests::read_bookmark_request(c)) } };
    case Kind::StarRequest: return M { M::StarRequest { TRY(requests::read_star_request(c)) } };
    case Kind::BarRequest: return M { M::BarRequest { TRY(requests::read_bar_request(c)) } };
    case Kind::AddressTyped: return M { M::AddressTyped { TRY(text::read_text(c, MAX_ADDRESS_BYTES)) } };
    case Kind::OpenSuggestion: {
        M::OpenSuggestion open;
        open.suggestion = TRY(c.u32());
        open.new_tab = TRY(c.flag("flag"));
        return M { open };
    }
    case Kind::StepList: return M { M::StepList { TRY(c.flag("flag")) } };
    case Kind::GoSteps: {
        M::GoSteps go;
        go.forward = TRY(c.flag("flag"));
        go.steps = TRY(c.u8());
        // Needs a test of its own because 0 is refused too, which an upper limit alone would let
        // through.
        if (go.steps < 1 || go.steps > MAX_STEPS) return std::unexpected(invalid("steps"));
        return M { go };
    }
    case Kind::NewPrivateTab: return M { M::NewPrivateTab {} };
    case Kind::Geometry: return M { M::Geometry { TRY(read_window(c)) } };
    case Kind::CookiesRequest: return M { M::CookiesRequest { TRY(requests::read_cookies_request(c)) } };
    case Kind::PageControl: return M { M::PageControl { TRY(requests::read_page_control(c)) } };
    case Kind::EndWait: return M { M::EndWait { TRY(read_page_key(c)) } };
    case Kind::SelectWindow: {
        const std::uint32_t window = TRY(c.u32());
        if (window == 0) return std::unexpected(invalid("window number"));
        return M { M::SelectWindow { window } };
    }
    case Kind::NewWindow: return M { M::NewWindow { TRY(c.flag("flag")) } };
    case Kind::TabToNewWindow: {
        M::TabToNewWindow move;
        move.tab = TRY(c.choice(MAX_TAB_PLACE, "tab place"));
        move.window = TRY(c.u32());
        move.place = TRY(c.choice(MAX_STRIP_PLACE, "tab place"));
        return M { move };
    }
    case Kind::CloseWindow: return M { M::CloseWindow {} };
    }
    // Reaching this is undefined behaviour, so each kind in KINDS needs a case that returns. The
    // switch has no default, which lets the compiler warn about a kind left out.
    std::unreachable();
}

} // namespace

// The variant's index is used directly as the place in KINDS: index 45 gives the byte 77, index 41
// gives 78. A new alternative must therefore go to the same position in both.
std::uint8_t kind_of(const ToCore& message)
{
    return std::to_underlying(KINDS[message.value.index()].kind);
}

// The put overload is chosen at compile time for each alternative, so one without a match stops
// the build. On a refusal the payload may be partly filled.
std::expected<void, ProtocolError> write_body(wire::Payload& payload, const ToCore& message)
{
    return std::visit([&](const auto& body) { return put(payload, body); }, message.value);
}

std::expected<void, ProtocolError> write_to_core(io::ByteSink& sink, const ToCore& message)
{
    // The body is built in full before the sink is touched, so a refused message writes nothing.
    wire::Payload payload;
    TRY(write_body(payload, message));
    return frame::write_frame(sink, kind_of(message), payload.bytes);
}

// Checks in order of cost: first the kind, then the fixed length, then the fields, and last that
// no bytes are left.
std::expected<ToCore, ProtocolError> read_body(std::uint8_t kind, std::span<const std::uint8_t> payload)
{
    // The table has 256 entries, one for each value of a byte, so the lookup stays in bounds
    // whatever arrives.
    const std::uint8_t place = PLACE_OF_KIND[kind];
    if (place == NOT_A_KIND) return std::unexpected(ProtocolError::unexpected_kind(kind));
    // 0 means that the kind has no single fixed length. For such kinds the field reads and finish
    // decide whether the size is right.
    const std::size_t whole = KINDS[place].whole_bytes;
    if (whole != 0 && payload.size() != whole) return std::unexpected(ProtocolError::wrong_length(kind, payload.size()));
    wire::Cursor cursor(payload);
    ToCore message = TRY(read_fields(KINDS[place].kind, cursor));
    // Refuses bytes left after the last field. Without it a longer payload of a kind without a
    // fixed length would pass unnoticed.
    TRY(cursor.finish());
    return message;
}

std::expected<std::optional<ToCore>, ProtocolError> read_from_interface(io::ByteSource& source)
{
    const auto frame = TRY(frame::read_frame(source));
    // No frame is not an error: it becomes an empty optional, while failures leave through TRY.
    if (!frame) return std::nullopt;
    // frame is local to this function, so the message must own its texts and lists and not point
    // into the payload.
    return TRY(read_body(frame->kind, frame->payload));
}

namespace {

using brimtal_base::every_kind::HandlesEveryKind;
using brimtal_base::heap_blocks::HoldsNothing;
using brimtal_base::heap_blocks::list_bytes;
using brimtal_base::heap_blocks::text_bytes;
using M = ToCore;

// The bodies with a selector byte, each over its own kinds.
constexpr brimtal_base::Overloaded INTENT_HOLDS {
    HoldsNothing<Intent::Mouse, Intent::Wheel, Intent::Hover> {},
    [](const Intent::Key& i) { return text_bytes(i.text); },
    [](const Intent::Text& i) { return text_bytes(i.text); },
    [](const Intent::Paste& i) { return text_bytes(i.text); },
    [](const Intent::Compose& i) { return text_bytes(i.text); },
};
// Stops the build when Intent gains an alternative that is neither in the HoldsNothing list nor
// has a lambda. The asserts after the tables below do the same for their own variants.
static_assert(HandlesEveryKind<decltype(INTENT_HOLDS), decltype(Intent::value)>);

using S = SettingChange;
// Of a proxy only the host text counts. An alternative that gains a string or vector must move
// from the HoldsNothing list to a lambda; the assert checks that it is handled, not that its
// figure is right.
constexpr brimtal_base::Overloaded SETTING_HOLDS {
    HoldsNothing<S::HomeFromChannel, S::Sound, S::Volume, S::ForbidLocal, S::Restore, S::Cookies, S::Remote,
        S::Updates> {},
    [](const S::Home& c) { return text_bytes(c.address); },
    [](const S::Proxy& c) { return text_bytes(c.proxy.host); },
    [](const S::AllowLocal& c) { return text_bytes(c.address); },
};
static_assert(HandlesEveryKind<decltype(SETTING_HOLDS), decltype(S::value)>);

using H = HistoryRequest;
// Search holds a text and Remove a list of rows, so the two use different counting functions.
constexpr brimtal_base::Overloaded HISTORY_HOLDS {
    HoldsNothing<H::Shown, H::Open, H::SameHost, H::Unstar, H::Clear, H::ClearCookies, H::Reopen> {},
    [](const H::Search& r) { return text_bytes(r.text); },
    [](const H::Remove& r) { return list_bytes(r.rows); },
};
static_assert(HandlesEveryKind<decltype(HISTORY_HOLDS), decltype(H::value)>);

using B = BookmarkRequest;
// Edit and Add hold two texts each, and both are added. Leaving one out would make held_bytes
// report too little.
constexpr brimtal_base::Overloaded BOOKMARK_HOLDS {
    HoldsNothing<B::Shown, B::OpenFolder, B::Window, B::Open, B::Move, B::Remove, B::Restore, B::Sort,
        B::Export> {},
    [](const B::Search& r) { return text_bytes(r.text); },
    [](const B::Edit& r) { return text_bytes(r.name) + text_bytes(r.address); },
    [](const B::AddFolder& r) { return text_bytes(r.name); },
    [](const B::Add& r) { return text_bytes(r.name) + text_bytes(r.address); },
    [](const B::Import& r) { return text_bytes(r.path); },
};
static_assert(HandlesEveryKind<decltype(BOOKMARK_HOLDS), decltype(B::value)>);

using St = StarRequest;
// Save is the one star request with a text, its name.
constexpr brimtal_base::Overloaded STAR_HOLDS {
    HoldsNothing<St::WholeChannel, St::Remove, St::Done> {},
    [](const St::Save& r) { return text_bytes(r.name); },
};
static_assert(HandlesEveryKind<decltype(STAR_HOLDS), decltype(St::value)>);

using C = CookiesRequest;
constexpr brimtal_base::Overloaded COOKIES_HOLDS {
    HoldsNothing<C::Shown, C::Delete, C::Block, C::DeleteAll> {},
    [](const C::Search& r) { return text_bytes(r.text); },
};
static_assert(HandlesEveryKind<decltype(COOKIES_HOLDS), decltype(C::value)>);

using Ba = BarRequest;
// No alternative holds text or a list, so there are no lambdas to combine. It remains a visitor,
// so HOLDS can treat it like the other tables.
constexpr HoldsNothing<Ba::Shown, Ba::Folder, Ba::Open> BAR_HOLDS {};
static_assert(HandlesEveryKind<decltype(BAR_HOLDS), decltype(Ba::value)>);

using P = PageControl;
constexpr HoldsNothing<P::Fastext, P::Reveal, P::Hold, P::Mix, P::Step, P::Latest, P::SubPage> CONTROL_HOLDS {};
static_assert(HandlesEveryKind<decltype(CONTROL_HOLDS), decltype(P::value)>);

// Top table of held_bytes. Plain bodies are answered here; those that wrap a variant of their own
// pass on to that variant's table with a second visit. A BookmarkRequest with an Add inside thus
// ends in the lambda that sums name and address.
constexpr brimtal_base::Overloaded HOLDS {
    HoldsNothing<M::FollowLink, M::SelectTab, M::CloseTab, M::PlaceTab, M::NewTab, M::PageOption, M::MuteTab,
        M::MuteAll, M::PointAt, M::PagePressed, M::OpenPage, M::Focus, M::Editing, M::PhonePanel, M::PhoneFinish,
        M::Back, M::Forward, M::StarPressed, M::Home, M::Reload, M::FirstFrame, M::InstallUpdate, M::ConsoleShown,
        M::PromptAccept, M::PromptRefuse, M::OpenSuggestion, M::StepList, M::GoSteps, M::NewPrivateTab,
        M::Geometry, M::EndWait, M::SelectWindow, M::NewWindow, M::TabToNewWindow, M::CloseWindow> {},
    [](const M::Visible& m) { return list_bytes(m.pages); },
    [](const M::TerminalInput& m) { return std::visit(INTENT_HOLDS, m.intent.value); },
    [](const M::OpenAddress& m) { return text_bytes(m.text); },
    [](const M::AddressTyped& m) { return text_bytes(m.text); },
    [](const M::SettingChange& m) { return std::visit(SETTING_HOLDS, m.change.value); },
    [](const M::HistoryRequest& m) { return std::visit(HISTORY_HOLDS, m.request.value); },
    [](const M::BookmarkRequest& m) { return std::visit(BOOKMARK_HOLDS, m.request.value); },
    [](const M::StarRequest& m) { return std::visit(STAR_HOLDS, m.request.value); },
    [](const M::BarRequest& m) { return std::visit(BAR_HOLDS, m.request.value); },
    [](const M::CookiesRequest& m) { return std::visit(COOKIES_HOLDS, m.request.value); },
    [](const M::PageControl& m) { return std::visit(CONTROL_HOLDS, m.control.value); },
};
static_assert(HandlesEveryKind<decltype(HOLDS), decltype(ToCore::value)>);

} // namespace

// Counts what the message's texts and lists hold; the size of the ToCore object itself is not
// added here.
std::uint64_t held_bytes(const ToCore& message)
{
    return std::visit(HOLDS, message.value);
}

// Defaulted here and not in the class, so code that uses ToCore calls these functions instead of
// generating the variant's copy and move code itself.
ToCore::ToCore(const ToCore&) = default;
// The noexcept condition must match the declaration. It follows the variant, and containers depend
// on it: a growing std::vector moves its elements only if moving cannot throw, and otherwise
// copies them when it can.
ToCore::ToCore(ToCore&&) noexcept(std::is_nothrow_move_constructible_v<decltype(value)>)
    = default;
ToCore& ToCore::operator=(const ToCore&) = default;
ToCore& ToCore::operator=(ToCore&&) noexcept(std::is_nothrow_move_assignable_v<decltype(value)>)
    = default;
ToCore::~ToCore() = default;
bool operator==(const ToCore&, const ToCore&) = default;

} // namespace protocol::interface::to_core
