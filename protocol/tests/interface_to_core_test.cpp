/*
 * Checks the messages the interface sends to the core, through the channel's own writer and
 * reader. One sample list feeds round trips through memory and through a pipe, and a check of the
 * heap bytes counted for each decoded message. Literal byte lists fix the layout, and a table of
 * good messages, each spoiled as a value and as bytes, fixes the errors. The remaining tests cover
 * unknown kinds, optional parts, a pipe that ends early, a failing sink, the intent check and the
 * writes a sink sees. Comparing the sampled kinds with the KINDS catalogue makes a new kind
 * without a sample fail.
 */
#include "protocol/interface/to_core.hpp"

#include "brimtal_base/testing/heap_kept.hpp"
#include "interface_support.hpp"
#include "protocol/frame.hpp"
#include "protocol/interface/to_core_requests.hpp"
#include "protocol/wire.hpp"

#include <gtest/gtest.h>

#include <set>

namespace protocol::interface::to_core {
namespace interface_to_core_test {
namespace {

using namespace interface_test;
using brimtal_input::event::KeyAction;
using brimtal_input::event::MouseAction;
using brimtal_input::event::Pixel;
using M = ToCore;

// On the wire this key is six bytes, 0, 0, 0, 7, 0x01, 0x23. The byte places used in the tests
// below count on that width.
constexpr PageKey KEY { 7, 0x123 };
// Column 39 and row 24 are the last accepted cell, so one more in either direction is refused. The
// whole point takes 12 bytes: the page key, the 4-byte 42, the column and the row.
const PagePoint POINT { KEY, 42, { 39, 24 } };

// A press of a character key without modifiers, text or base, so that the value is the one thing a
// caller varies.
Intent key_intent(std::uint32_t value)
{
    return Intent { Intent::Key { KeyAction::Press, false, value, 0, std::nullopt, std::nullopt } };
}

// Wraps an intent for the page KEY with event number 9. These take the first ten payload bytes, so
// the intent's type is at byte 10 for each terminal message.
M terminal(Intent intent)
{
    return M { M::TerminalInput { KEY, 9, std::move(intent) } };
}

// One message of every kind and of every variant of the selector bodies.
std::vector<ToCore> samples()
{
    // Optional parts are given both missing and present, and many numbers sit on their limits: tab
    // and place 63, place 64 for a new window, 49 steps, and a pressed area on the last cell of
    // the page. The terminal inputs run through each intent type, with a key that has text and
    // base and one that has neither. A new kind or variant needs an entry here, and the tests
    // notice just a missing kind, not a missing variant.
    std::vector<ToCore> all {
        M { M::Visible { { KEY, { 0xFFFF'FFFF, 0x899 } } } },
        M { M::Visible {} },
        M { M::FollowLink { POINT } },
        M { M::SelectTab { 200 } },
        M { M::CloseTab { 255 } },
        M { M::PlaceTab { 63, 63 } },
        M { M::NewTab {} },
        M { M::PageOption {} },
        M { M::PageOption { KEY } },
        M { M::MuteTab { 3 } },
        M { M::MuteAll { true } },
        M { M::PointAt {} },
        M { M::PointAt { POINT } },
        M { M::PagePressed {} },
        M { M::PagePressed { M::Press { KEY, { 24, 39, 1, 1 }, true } } },
        M { M::OpenPage { 0x899, std::nullopt } },
        M { M::OpenPage { 0x100, M::ChosenOn { KEY, 77 } } },
        M { M::Focus { true } },
        M { M::Editing { false } },
        terminal(Intent { Intent::Key { KeyAction::Release, false, 0x1F600, 0x05, "😀", 0x41 } }),
        terminal(Intent { Intent::Key { KeyAction::Repeat, true, 13, 0, std::nullopt, std::nullopt } }),
        terminal(Intent { Intent::Text { "typed\ttext" } }),
        terminal(Intent { Intent::Mouse { MouseAction::Move, 2, { 71, 24, Pixel { 11, 19 }, 0 } } }),
        terminal(Intent { Intent::Wheel { -3, 120, { 0, 0, std::nullopt, 0x7 } } }),
        terminal(Intent { Intent::Paste { std::string(4000, 'p') } }),
        terminal(Intent { Intent::Compose { 2, "ab" } }),
        terminal(Intent { Intent::Hover { true, 10, 5 } }),
        M { M::PhonePanel { true } },
        M { M::PhoneFinish {} },
        M { M::OpenAddress { "https://example.org/teletext" } },
        M { M::Back {} },
        M { M::Forward {} },
        M { M::StarPressed {} },
        M { M::Home {} },
        M { M::Reload {} },
        M { M::FirstFrame {} },
        M { M::InstallUpdate {} },
        M { M::ConsoleShown { true } },
        M { M::PromptAccept { 0xDEAD'BEEF } },
        M { M::PromptRefuse { 1 } },
        M { M::AddressTyped { "bbc" } },
        M { M::OpenSuggestion { 4, true } },
        M { M::StepList { true } },
        M { M::GoSteps { true, 49 } },
        M { M::GoSteps { false, 1 } },
        M { M::NewPrivateTab {} },
        M { M::Geometry { { -32'768, 32'768, 1, 32'768, true } } },
        M { M::EndWait { KEY } },
        M { M::SelectWindow { 1 } },
        M { M::NewWindow { true } },
        M { M::TabToNewWindow { 63, 0, 64 } },
        M { M::CloseWindow {} },
    };
    using S = SettingChange;
    // Setting changes share one message kind and differ in their first payload byte, so each
    // variant needs its own sample. The proxy comes twice, as the default and filled in.
    for (S change : { S { S::Home { "brimtal:home" } }, S { S::HomeFromChannel {} }, S { S::Sound { true } },
             S { S::Volume { 100 } }, S { S::Proxy { Proxy {} } },
             S { S::Proxy { Proxy { Proxy::Kind::Socks5, "proxy.example", 1080 } } },
             S { S::AllowLocal { "192.168.1.20" } }, S { S::ForbidLocal { 255 } }, S { S::Restore { true } },
             S { S::Cookies { interface_types::settings::CookieMode::Block } }, S { S::Remote { 2, 16'384, 0 } }, S { S::Updates { false } } })
        all.push_back(M { M::SettingChange { change } });
    using H = HistoryRequest;
    // A removal of 100 rows is the largest accepted. Clearing is sampled with the last 15 minutes
    // as well, because that range goes out as a byte that differs from its enum value.
    for (H request : { H { H::Shown { true } }, H { H::Search { "news", 100 } }, H { H::Open { 5, true } },
             H { H::Remove { std::vector<std::uint32_t>(100, 7) } }, H { H::SameHost { 8 } }, H { H::Unstar { 9 } },
             H { H::Clear { ClearRange::Last15Minutes } }, H { H::Clear { ClearRange::AllTime } },
             H { H::ClearCookies { ClearRange::Last28Days } }, H { H::Reopen {} }, H { H::Reopen { 3 } } })
        all.push_back(M { M::HistoryRequest { request } });
    using B = BookmarkRequest;
    // All of these go out under one kind, so the catalogue check passes with a single one of them.
    // Dropping a variant from this list loses its coverage silently.
    for (B request : { B { B::Shown { false } }, B { B::OpenFolder { 2 } }, B { B::Window { 100, 200 } },
             B { B::Search { "weather" } }, B { B::Open { 3, false } }, B { B::Edit { 4, "Name", "file:///x.t42" } },
             B { B::Move { 5, 6, 7 } }, B { B::AddFolder { "Folder" } }, B { B::Add { "A", "https://a.example" } },
             B { B::Remove { 8 } }, B { B::Restore {} }, B { B::Sort {} }, B { B::Import { "/home/u/b.html" } },
             B { B::Export {} } })
        all.push_back(M { M::BookmarkRequest { request } });
    using St = StarRequest;
    // The name and folder number of a save travel in the body, while the other three variants hold
    // no fields.
    for (St request : { St { St::Save { "Page", 3 } }, St { St::WholeChannel {} }, St { St::Remove {} }, St { St::Done {} } })
        all.push_back(M { M::StarRequest { request } });
    using Ba = BarRequest;
    // The folder request appears without and with a number, since the reader tells the two apart
    // by whether bytes remain.
    for (Ba request : { Ba { Ba::Shown { true } }, Ba { Ba::Folder {} }, Ba { Ba::Folder { 4 } }, Ba { Ba::Open { 2, true } } })
        all.push_back(M { M::BarRequest { request } });
    using C = CookiesRequest;
    // The search with an empty text shows that nothing typed is a valid request.
    for (C request : { C { C::Shown { true } }, C { C::Search { "", 0 } }, C { C::Delete { 1 } }, C { C::Block { 2, true } },
             C { C::DeleteAll {} } })
        all.push_back(M { M::CookiesRequest { request } });
    using P = PageControl;
    // Both directions of a step are needed: the direction is part of the selector byte, not a
    // field after it. The sub-code 0x3F7F is the highest accepted one.
    for (P control : { P { P::Fastext { 4 } }, P { P::Reveal {} }, P { P::Hold {} }, P { P::Mix {} },
             P { P::Step { true } }, P { P::Step { false } }, P { P::Latest {} }, P { P::SubPage { 0x199, 0x3F7F } } })
        all.push_back(M { M::PageControl { control } });
    return all;
}

// The channel's writer and reader, for the checks that run on any sink and source.
const auto write_message = [](auto& sink, const ToCore& message) { return write_to_core(sink, message); };
// The auto parameter lets one function serve the memory source and the general byte source of the
// pipe test.
const auto read_message = [](auto& source) { return read_from_interface(source); };

// Returns the whole frame with its five header bytes, the kind and a four-byte length. Use
// payload_of where the header should stay out.
Bytes written(const ToCore& message)
{
    return frame_of(message, write_message);
}

// There are three outcomes: an error for a refused message, an empty optional at the end of the
// input, and otherwise the message. Check both layers before using the value.
std::expected<std::optional<ToCore>, ProtocolError> read_bytes(const Bytes& bytes)
{
    return read_from_bytes(bytes, read_message);
}

// The samples must hold exactly as many different kinds as the catalogue lists, so adding a kind
// there without a sample fails here.
TEST(ToCore, EveryKindIsSampledAndRoundTripsThroughMemory)
{
    check_round_trips_through_memory(samples(), KINDS.size(), write_message, read_message);
}

// The whole list goes through one pipe, so a message that reads too many or too few bytes spoils
// the ones after it.
TEST(ToCore, EveryKindRoundTripsThroughAPipe)
{
    check_round_trips_through_a_pipe(samples(), write_message, read_message);
}

// What a decoded message is counted to hold on the heap (the reader's ticket
// for it) against what decoding it keeps: every sample, and the kinds that
// hold most, full.
TEST(ToCore, WhatEachKindHoldsIsCounted)
{
    // Starts from the ordinary samples and adds messages whose texts and lists need heap memory.
    // Most sample texts are too short to show a miscount.
    std::vector<ToCore> all = samples();
    // Forty characters do not fit inside a std::string object in the common standard libraries, so
    // each copy of this text takes heap memory.
    const std::string long_text(40, 't');
    // The largest page list the channel accepts, which makes the count of list memory matter.
    all.push_back(M { M::Visible { std::vector<PageKey>(MAX_VISIBLE_PAGES, KEY) } });
    // An address of the greatest accepted length, for the largest single text outside the terminal
    // input.
    all.push_back(M { M::OpenAddress { std::string(MAX_ADDRESS_BYTES, 'a') } });
    all.push_back(M { M::AddressTyped { long_text } });
    // A key text may have at most 32 bytes, so the long text of 40 would be refused here.
    all.push_back(terminal(Intent { Intent::Key { KeyAction::Press, false, 'a', 0, std::string(32, 'k'), std::nullopt } }));
    all.push_back(terminal(Intent { Intent::Compose { 2, long_text } }));
    // The proxy's host is nested three levels deep, so the count has to reach through the change
    // and the proxy to find it.
    all.push_back(M { M::SettingChange { SettingChange { SettingChange::Proxy { Proxy { Proxy::Kind::Http, long_text, 8080 } } } } });
    // Two long texts in one body show whether both are added to the count.
    all.push_back(M { M::BookmarkRequest { BookmarkRequest { BookmarkRequest::Edit { 4, long_text, long_text } } } });
    all.push_back(M { M::StarRequest { StarRequest { StarRequest::Save { long_text, 3 } } } });
    all.push_back(M { M::CookiesRequest { CookiesRequest { CookiesRequest::Search { long_text, 0 } } } });
    std::set<std::uint8_t> seen;
    for (const ToCore& message : all) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind_of(message)));
        seen.insert(kind_of(message));
        // The frame is built ahead of the measurement, so its memory is not mistaken for memory
        // the decoded message keeps.
        const Bytes frame = written(message);
        const auto read = read_bytes(frame);
        // This first read proves that the frame decodes. The measured read below dereferences its
        // result twice without checking.
        ASSERT_TRUE(read && *read) << (read ? "the end" : read.error().display());
        EXPECT_TRUE(brimtal_base::testing::counts_what_it_keeps(
            [&] { return read_bytes(frame); }, [](const auto& m) { return held_bytes(**m); }));
    }
    // The comparison with the catalogue covers this test too, so a new kind cannot go without its
    // heap count being checked.
    EXPECT_EQ(seen.size(), KINDS.size());
}

// The literal bytes hold the layout still. Round trips alone would accept a change made alike in
// writer and reader.
TEST(ToCore, CanonicalBytes)
{
    // Empty kinds go out as a header of length 0.
    EXPECT_EQ(written(M { M::Back {} }), (Bytes { 33, 0, 0, 0, 0 }));
    // The direction byte comes first.
    EXPECT_EQ(written(M { M::GoSteps { true, 7 } }), (Bytes { 67, 0, 0, 0, 2, 1, 7 }));
    // After the kind and the length 12 come the page key in six bytes, 42 in four, and then column
    // 39 before row 24.
    EXPECT_EQ(written(M { M::FollowLink { POINT } }), (Bytes { 17, 0, 0, 0, 12, 0, 0, 0, 7, 0x01, 0x23, 0, 0, 0, 42, 39, 24 }));
    // The payload is the bare page key, hence the length 6.
    EXPECT_EQ(written(M { M::EndWait { KEY } }), (Bytes { 78, 0, 0, 0, 6, 0, 0, 0, 7, 0x01, 0x23 }));
    // The last 15 minutes go as range 6, everything as 5.
    EXPECT_EQ(payload_of(M { M::HistoryRequest { { HistoryRequest::Clear { ClearRange::Last15Minutes } } } }), (Bytes { 6, 6 }));
    // The first byte selects the request and the second gives the range: clearing cookies is 8,
    // and everything is 5.
    EXPECT_EQ(payload_of(M { M::HistoryRequest { { HistoryRequest::ClearCookies { ClearRange::AllTime } } } }), (Bytes { 8, 5 }));
    // Enum value 0 is sent as 6, and 1 to 5 go out unchanged. The reader refuses a range byte of
    // 0, so the first range could not be sent as its own value.
    for (std::uint8_t r = 0; r <= 5; ++r)
        EXPECT_EQ(requests::clear_range_byte(static_cast<ClearRange>(r)), r == 0 ? 6 : r);
    // Selector 11 is followed by the mode and two 16-bit places, high byte first: 300 is 0x012C
    // and 400 is 0x0190.
    EXPECT_EQ(payload_of(M { M::SettingChange { { SettingChange::Remote { 2, 300, 400 } } } }),
        (Bytes { 11, 2, 0x01, 0x2C, 0x01, 0x90 }));
    // The selector 6 alone says which way to step, so no direction byte follows.
    EXPECT_EQ(payload_of(M { M::PageControl { { PageControl::Step { false } } } }), (Bytes { 6 }));
    // The selector is a full byte and not a dense index: this change has 40, while 8 is refused as
    // unknown.
    EXPECT_EQ(payload_of(M { M::SettingChange { { SettingChange::Updates { true } } } }), (Bytes { 40, 1 }));
    // 2,048 page keys make 12,290 bytes of payload.
    EXPECT_EQ(payload_of(M { M::Visible { std::vector<PageKey>(2048, KEY) } }).size(), 12'290u);
    // A key intent: page key, event number, type 1, action, kind, value, modifiers, text flag, base.
    EXPECT_EQ(payload_of(terminal(key_intent('a'))),
        (Bytes { 0, 0, 0, 7, 0x01, 0x23, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0, 'a', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF }));
}

// Goes through all 256 values of the kind byte and skips those in the catalogue. Each of the rest
// must be named in its error.
TEST(ToCore, KindsOutsideTheCatalogueAreUnexpected)
{
    // Built from the catalogue itself, so a newly added kind leaves the refused set without a
    // change here.
    std::set<std::uint8_t> known;
    for (const KindInfo& info : KINDS) known.insert(std::to_underlying(info.kind));
    // The counter is wider than a byte on purpose: a std::uint8_t would wrap from 255 to 0 and
    // never reach 256.
    for (unsigned kind = 0; kind < 256; ++kind) {
        if (known.contains(static_cast<std::uint8_t>(kind))) continue;
        // The payload is empty, so the kind number is the one thing there is to refuse.
        const auto read = read_bytes(framed(static_cast<std::uint8_t>(kind), {}));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), ProtocolError::unexpected_kind(static_cast<std::uint8_t>(kind)));
    }
}

// An optional part has no flag of its own in these messages. No bytes left means it is missing,
// and any byte left means the whole part must follow.
TEST(ToCore, OptionalPartsArePresentExactlyWhenBytesRemain)
{
    // Exactly one page key, six bytes. It is a complete optional part for one kind and half a part
    // for others.
    Bytes six;
    put32(six, 7);
    put16(six, 0x123);
    EXPECT_EQ(read_bytes(framed(24, six)).error(), word("payload ends early")); // a page point cut short
    EXPECT_EQ(read_bytes(framed(95, six)).error(), word("payload ends early"));
    // For kind 21 the page key is the whole optional part, so the same six bytes are accepted and
    // read back as KEY.
    EXPECT_EQ(**read_bytes(framed(21, six)), (M { M::PageOption { KEY } }));
    // The page 0x100 and then the page key. The four bytes that should follow the key are left
    // out.
    Bytes page_and_key { 0x01, 0x00 };
    page_and_key.insert(page_and_key.end(), six.begin(), six.end());
    EXPECT_EQ(read_bytes(framed(25, page_and_key)).error(), word("payload ends early")); // no image version
    // Two bytes remain after the selector, too few for a four-byte number, and they must not be
    // taken for a missing one.
    EXPECT_EQ(read_bytes(framed(60, Bytes { 7, 0, 0 })).error(), word("payload ends early"));
    // The number 1 is complete after the selector, which leaves the 9 as a spare byte.
    EXPECT_EQ(read_bytes(framed(63, Bytes { 2, 0, 0, 0, 1, 9 })).error(), word("payload longer than its fields"));
}

// Three of the five header bytes arrive before the input ends. The reader reports the end, an
// empty optional, and not an error.
TEST(ToCore, AReadStopsCleanlyAtTheEndOfThePipe)
{
    const auto read = read_bytes(Bytes { 33, 0, 0 });
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->has_value());
}

// ---- refusals, each against the writer and the reader ----

using Case = RefusalCase<ToCore>;

// Lets the spoilers change a message in place. std::get throws when the message holds another
// body, so a spoiler used on the wrong message cannot pass unnoticed.
template <typename Body>
Body& body(ToCore& message)
{
    return std::get<Body>(message.value);
}

// Each case spoils one good message twice, as a value for the writer and as bytes for the reader.
// The errors often differ for terminal input: the writer checks the intent as a whole and answers
// "intent", while the reader names the field it stopped at, such as "cell" or "key action". A
// missing value spoiler marks a fault that exists only in bytes.
std::vector<Case> refusal_cases()
{
    // The checked at() makes a wrong place throw instead of changing memory outside the payload.
    const auto set_byte = [](std::size_t at, std::uint8_t v) { return [=](Bytes& p) { p.at(at) = v; }; };
    // High byte first, to match the wire: 2,049 is written as 0x08, 0x01.
    const auto set_u16 = [](std::size_t at, std::uint16_t v) {
        return [=](Bytes& p) {
            p.at(at) = static_cast<std::uint8_t>(v >> 8);
            p.at(at + 1) = static_cast<std::uint8_t>(v);
        };
    };
    // Shifts by 24, 16, 8 and 0 put the highest byte first: 0xD800 becomes 0, 0, 0xD8, 0.
    const auto set_u32 = [](std::size_t at, std::uint32_t v) {
        return [=](Bytes& p) {
            for (int i = 0; i < 4; ++i) p.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        };
    };
    // Adds a byte after the last field, to show that a payload longer than its fields is refused.
    const auto append = [](std::uint8_t v) { return [=](Bytes& p) { p.push_back(v); }; };
    // Shortens the payload from its end, and needs at least n bytes there because the subtraction
    // is unsigned.
    const auto cut = [](std::size_t n) { return [=](Bytes& p) { p.resize(p.size() - n); }; };
    using S = SettingChange;
    using H = HistoryRequest;
    using P = PageControl;
    // Byte 0 is the selector and byte 1 the percentage. It starts at 100, the highest accepted, so
    // 101 is the smallest value that fails.
    const M setting { M::SettingChange { { S::Volume { 100 } } } };
    // The selector is byte 0, the mode byte 1, x bytes 2 and 3, and y bytes 4 and 5.
    const M remote { M::SettingChange { { S::Remote { 2, 16'384, 16'384 } } } };
    // A key intent's value sits after page key (6), event number (4), type, action and kind.
    constexpr std::size_t KEY_VALUE_AT = 13;
    // A mouse intent's column sits after the head (10), type, action and button.
    constexpr std::size_t MOUSE_COLUMN_AT = 13;
    // Column 71 and row 24 are the last cell a pointer may have. The column takes 13 to 16 and the
    // row 17 to 20, so the pixels flag is at 21, which is the column's place plus 8.
    const M mouse = terminal(Intent { Intent::Mouse { MouseAction::Press, 1, { 71, 24, std::nullopt, 0 } } });

    // Kinds 17 and 78 have a fixed size and answer a wrong one with wrong_length, naming the kind
    // and the size. Kinds with a variable body say that the payload ends early or is too long.
    // Where a text is made too long, the length field and the text both grow, so the limit is the
    // one fault. For the key text the length is at 19, and the added letter goes in before the
    // last four bytes, which hold the base.
    std::vector<Case> cases {
        { "kind 17 of 11 bytes", M { M::FollowLink { POINT } }, nullptr, std::nullopt, cut(1),
            ProtocolError::wrong_length(17, 11) },
        { "kind 17 of 13 bytes", M { M::FollowLink { POINT } }, nullptr, std::nullopt, append(0),
            ProtocolError::wrong_length(17, 13) },
        { "kind 17 at column 40", M { M::FollowLink { POINT } }, [](M& m) { body<M::FollowLink>(m).point.cell.column = 40; },
            word("cell outside the page"), set_byte(10, 40), word("cell outside the page") },
        { "kind 17 at row 25", M { M::FollowLink { POINT } }, [](M& m) { body<M::FollowLink>(m).point.cell.row = 25; },
            word("cell outside the page"), set_byte(11, 25), word("cell outside the page") },
        { "kind 24 of 6 bytes", M { M::PointAt { POINT } }, nullptr, std::nullopt, cut(6), word("payload ends early") },
        { "kind 78 of 5 bytes", M { M::EndWait { KEY } }, nullptr, std::nullopt, cut(1), ProtocolError::wrong_length(78, 5) },
        { "kind 78 of 7 bytes", M { M::EndWait { KEY } }, nullptr, std::nullopt, append(0), ProtocolError::wrong_length(78, 7) },
        { "kind 78 with page 0x1A0", M { M::EndWait { KEY } }, [](M& m) { body<M::EndWait>(m).page.page = 0x1A0; },
            word("page number"), set_u16(4, 0x1A0), word("page number") },
        { "kind 16 of 2,049 keys", M { M::Visible { std::vector<PageKey>(2048, KEY) } },
            [](M& m) { body<M::Visible>(m).pages.push_back(KEY); }, word("too many pages"), set_u16(0, 2049),
            word("too many pages") },
        { "kind 16 with page 0x0FF", M { M::Visible { { KEY } } }, [](M& m) { body<M::Visible>(m).pages[0].page = 0x0FF; },
            word("page number"), set_u16(6, 0x0FF), word("page number") },
        { "kind 73 with tab 64", M { M::PlaceTab { 63, 63 } }, [](M& m) { body<M::PlaceTab>(m).tab = 64; },
            word("tab place"), set_byte(0, 64), word("tab place") },
        { "kind 73 with place 64", M { M::PlaceTab { 63, 63 } }, [](M& m) { body<M::PlaceTab>(m).place = 64; },
            word("tab place"), set_byte(1, 64), word("tab place") },
        { "kind 76 with place 65", M { M::TabToNewWindow { 63, 0, 64 } }, [](M& m) { body<M::TabToNewWindow>(m).place = 65; },
            word("tab place"), set_byte(5, 65), word("tab place") },
        { "kind 76 with tab 64", M { M::TabToNewWindow { 63, 0, 64 } }, [](M& m) { body<M::TabToNewWindow>(m).tab = 64; },
            word("tab place"), set_byte(0, 64), word("tab place") },
        { "kind 67 with 0 steps", M { M::GoSteps { true, 1 } }, [](M& m) { body<M::GoSteps>(m).steps = 0; },
            word("steps"), set_byte(1, 0), word("steps") },
        { "kind 67 with 50 steps", M { M::GoSteps { true, 49 } }, [](M& m) { body<M::GoSteps>(m).steps = 50; },
            word("steps"), set_byte(1, 50), word("steps") },
        { "kind 67 with direction 2", M { M::GoSteps { true, 1 } }, nullptr, std::nullopt, set_byte(0, 2), word("flag") },
        { "kind 74 with window 0", M { M::SelectWindow { 5 } }, [](M& m) { body<M::SelectWindow>(m).window = 0; },
            word("window number"), set_u32(0, 0), word("window number") },
        { "kind 69 with width 0", M { M::Geometry { { 0, 0, 800, 600, false } } },
            [](M& m) { body<M::Geometry>(m).window.width = 0; }, word("window"), set_u32(8, 0), word("window") },
        { "kind 69 with full screen 2", M { M::Geometry { { 0, 0, 800, 600, false } } }, nullptr, std::nullopt,
            set_byte(16, 2), word("flag") },
        { "kind 23 with 2", M { M::MuteAll { true } }, nullptr, std::nullopt, set_byte(0, 2), word("mute") },
        { "kind 25 with page 0x8A0", M { M::OpenPage { 0x899, std::nullopt } }, [](M& m) { body<M::OpenPage>(m).page = 0x8A0; },
            word("page number"), set_u16(0, 0x8A0), word("page number") },
        { "kind 95 with an area off the page", M { M::PagePressed { M::Press { KEY, { 24, 39, 1, 1 }, true } } },
            [](M& m) { body<M::PagePressed>(m).press->area.width = 2; }, word("area outside the page"), set_byte(8, 2),
            word("area outside the page") },
        { "kind 45 with first byte 8", setting, nullptr, std::nullopt, set_byte(0, 8), word("setting change") },
        { "kind 45 with volume 101", setting, [](M& m) { std::get<S::Volume>(body<M::SettingChange>(m).change.value).percent = 101; },
            word("volume"), set_byte(1, 101), word("volume") },
        { "kind 45 with remote mode 3", remote, [](M& m) { std::get<S::Remote>(body<M::SettingChange>(m).change.value).mode = 3; },
            word("remote mode"), set_byte(1, 3), word("remote mode") },
        { "kind 45 with remote x 16,385", remote, [](M& m) { std::get<S::Remote>(body<M::SettingChange>(m).change.value).x = 16'385; },
            word("remote place"), set_u16(2, 16'385), word("remote place") },
        { "kind 45 with cookie mode 3", M { M::SettingChange { { S::Cookies { interface_types::settings::CookieMode::Block } } } },
            [](M& m) { std::get<S::Cookies>(body<M::SettingChange>(m).change.value).mode = static_cast<interface_types::settings::CookieMode>(3); }, word("cookie mode"),
            set_byte(1, 3), word("cookie mode") },
        { "kind 45 with proxy kind 3", M { M::SettingChange { { S::Proxy { Proxy {} } } } },
            [](M& m) { std::get<S::Proxy>(body<M::SettingChange>(m).change.value).proxy.kind = static_cast<Proxy::Kind>(3); },
            word("proxy kind"), set_byte(1, 3), word("proxy kind") },
        { "kind 45 with a proxy host holding a tab", M { M::SettingChange { { S::Proxy { Proxy { Proxy::Kind::Http, "a b", 80 } } } } },
            [](M& m) { std::get<S::Proxy>(body<M::SettingChange>(m).change.value).proxy.host = "a\tb"; },
            word("text not cleaned"), set_byte(5, '\t'), word("text not cleaned") },
        { "kind 60 with first byte 5", M { M::HistoryRequest { { H::Shown { true } } } }, nullptr, std::nullopt,
            set_byte(0, 5), word("history request") },
        { "kind 60 with range 0", M { M::HistoryRequest { { H::Clear { ClearRange::AllTime } } } }, nullptr, std::nullopt,
            set_byte(1, 0), word("clear range") },
        { "kind 60 with range 7", M { M::HistoryRequest { { H::Clear { ClearRange::AllTime } } } },
            [](M& m) { std::get<H::Clear>(body<M::HistoryRequest>(m).request.value).range = static_cast<ClearRange>(6); },
            word("clear range"), set_byte(1, 7), word("clear range") },
        { "kind 60 with 101 rows", M { M::HistoryRequest { { H::Remove { std::vector<std::uint32_t>(100, 1) } } } },
            [](M& m) { std::get<H::Remove>(body<M::HistoryRequest>(m).request.value).rows.push_back(1); },
            word("too many rows"), set_u16(1, 101), word("too many rows") },
        { "kind 61 with first byte 15", M { M::BookmarkRequest { { BookmarkRequest::Sort {} } } }, nullptr, std::nullopt,
            set_byte(0, 15), word("bookmark request") },
        { "kind 62 with first byte 5", M { M::StarRequest { { StarRequest::Done {} } } }, nullptr, std::nullopt,
            set_byte(0, 5), word("star request") },
        { "kind 63 with first byte 4", M { M::BarRequest { { BarRequest::Folder {} } } }, nullptr, std::nullopt,
            set_byte(0, 4), word("bar request") },
        { "kind 70 with first byte 6", M { M::CookiesRequest { { CookiesRequest::DeleteAll {} } } }, nullptr, std::nullopt,
            set_byte(0, 6), word("cookies request") },
        { "kind 72 with first byte 9", M { M::PageControl { { P::Latest {} } } }, nullptr, std::nullopt, set_byte(0, 9),
            word("page control") },
        { "kind 72 with key 5", M { M::PageControl { { P::Fastext { 4 } } } },
            [](M& m) { std::get<P::Fastext>(body<M::PageControl>(m).control.value).key = 5; }, word("Fastext key"),
            set_byte(1, 5), word("Fastext key") },
        { "kind 72 with sub-code 0x3F80", M { M::PageControl { { P::SubPage { 0x100, 0x3F7F } } } },
            [](M& m) { std::get<P::SubPage>(body<M::PageControl>(m).control.value).subcode = 0x3F80; }, word("sub-code"),
            set_u16(3, 0x3F80), word("sub-code") },
        { "kind 32 with U+200B", M { M::OpenAddress { "abc" } },
            [](M& m) { body<M::OpenAddress>(m).text = "a\u200Bb"; }, word("text not cleaned"),
            [](Bytes& p) { p = { 0, 5, 'a', 0xE2, 0x80, 0x8B, 'b' }; }, word("text not cleaned") },
        { "kind 27 with intent type 8", terminal(Intent { Intent::Hover {} }), nullptr, std::nullopt, set_byte(10, 8),
            word("intent") },
        { "kind 27 with a character of 0xD800", terminal(key_intent('a')),
            [](M& m) { std::get<Intent::Key>(body<M::TerminalInput>(m).intent.value).value = 0xD800; }, word("intent"),
            set_u32(KEY_VALUE_AT, 0xD800), word("character") },
        { "kind 27 with a control character", terminal(key_intent('a')),
            [](M& m) { std::get<Intent::Key>(body<M::TerminalInput>(m).intent.value).value = 0x85; }, word("intent"),
            set_u32(KEY_VALUE_AT, 0x85), word("intent") },
        { "kind 27 with key action 3", terminal(key_intent('a')),
            [](M& m) { std::get<Intent::Key>(body<M::TerminalInput>(m).intent.value).action = static_cast<KeyAction>(3); },
            word("intent"), set_byte(11, 3), word("key action") },
        { "kind 27 with key kind 2", terminal(key_intent('a')), nullptr, std::nullopt, set_byte(12, 2), word("key kind") },
        { "kind 27 with a base of 0xD800", terminal(key_intent('a')),
            [](M& m) { std::get<Intent::Key>(body<M::TerminalInput>(m).intent.value).base = 0xD800; }, word("intent"),
            [](Bytes& p) { p.resize(p.size() - 4), put32(p, 0xD800); }, word("character") },
        { "kind 27 with typed text of 4,001 bytes", terminal(Intent { Intent::Text { std::string(4000, 't') } }),
            [](M& m) { std::get<Intent::Text>(body<M::TerminalInput>(m).intent.value).text.push_back('t'); },
            word("intent"), [=](Bytes& p) { set_u16(11, 4001)(p), p.push_back('t'); }, ProtocolError::too_long(4001) },
        { "kind 27 with empty typed text", terminal(Intent { Intent::Text { "t" } }),
            [](M& m) { std::get<Intent::Text>(body<M::TerminalInput>(m).intent.value).text.clear(); },
            word("intent"), [=](Bytes& p) { set_u16(11, 0)(p), p.pop_back(); }, word("intent") },
        { "kind 27 with a paste of 4,001 bytes", terminal(Intent { Intent::Paste { std::string(4000, 'p') } }),
            [](M& m) { std::get<Intent::Paste>(body<M::TerminalInput>(m).intent.value).text.push_back('p'); },
            word("intent"), [=](Bytes& p) { set_u16(11, 4001)(p), p.push_back('p'); }, ProtocolError::too_long(4001) },
        { "kind 27 with a key text of 33 bytes",
            terminal(Intent { Intent::Key { KeyAction::Press, false, 'a', 0, std::string(32, 'a'), std::nullopt } }),
            [](M& m) { std::get<Intent::Key>(body<M::TerminalInput>(m).intent.value).text->push_back('a'); },
            word("intent"), [=](Bytes& p) { set_u16(19, 33)(p), p.insert(p.end() - 4, 'a'); }, ProtocolError::too_long(33) },
        { "kind 27 with typed text not UTF-8", terminal(Intent { Intent::Text { "ab" } }), nullptr, std::nullopt,
            set_byte(13, 0xC0), word("text not UTF-8") },
        { "kind 27 with a pointer at column 72", mouse,
            [](M& m) { std::get<Intent::Mouse>(body<M::TerminalInput>(m).intent.value).pointer.column = 72; },
            word("intent"), set_u32(MOUSE_COLUMN_AT, 72), word("cell") },
        { "kind 27 with a pointer at row 25", mouse,
            [](M& m) { std::get<Intent::Mouse>(body<M::TerminalInput>(m).intent.value).pointer.row = 25; },
            word("intent"), set_u32(MOUSE_COLUMN_AT + 4, 25), word("cell") },
        { "kind 27 with mouse action 3", mouse,
            [](M& m) { std::get<Intent::Mouse>(body<M::TerminalInput>(m).intent.value).action = static_cast<MouseAction>(3); },
            word("intent"), set_byte(11, 3), word("mouse action") },
        { "kind 27 with pixels flag 2", mouse, nullptr, std::nullopt, set_byte(MOUSE_COLUMN_AT + 8, 2), word("pixels") },
        { "kind 27 with hover at column 72", terminal(Intent { Intent::Hover { false, 71, 24 } }),
            [](M& m) { std::get<Intent::Hover>(body<M::TerminalInput>(m).intent.value).column = 72; }, word("intent"),
            set_byte(12, 72), word("intent") },
        { "kind 27 with leave 2", terminal(Intent { Intent::Hover { false, 71, 24 } }), nullptr, std::nullopt,
            set_byte(11, 2), word("leave") },
        { "kind 27 with a compose cursor past its text", terminal(Intent { Intent::Compose { 2, "ab" } }),
            [](M& m) { std::get<Intent::Compose>(body<M::TerminalInput>(m).intent.value).cursor = 3; }, word("intent"),
            set_u32(11, 3), word("intent") },
    };
    // Kinds with an empty body refuse any payload byte.
    for (const M& empty : { M { M::NewTab {} }, M { M::PhoneFinish {} }, M { M::Back {} }, M { M::Forward {} },
             M { M::StarPressed {} }, M { M::Home {} }, M { M::NewPrivateTab {} }, M { M::Reload {} },
             M { M::CloseWindow {} }, M { M::FirstFrame {} }, M { M::InstallUpdate {} } })
        cases.push_back({ "empty kind " + std::to_string(kind_of(empty)) + " with one byte", empty, nullptr, std::nullopt,
            append(0), word("payload longer than its fields") });
    // The spoilers capture their values and helpers by copy, so the cases stay usable after the
    // local lambdas above are gone.
    return cases;
}

// A good message that does not round trip stops the check before its spoiled forms are tried, so a
// mistake in the table shows up as such.
TEST(ToCore, EachRefusalHasItsWordOnTheWriterAndTheReader)
{
    check_refusals(
        refusal_cases(), [](io::MemorySink& sink, const ToCore& m) { return write_to_core(sink, m); },
        [](io::MemorySource& source) { return read_from_interface(source); });
}

// Fixes the wording that a person reads for three sorts of error, where the other tests compare
// error values.
TEST(ToCore, RefusalsDisplayTheirText)
{
    // After the ten bytes of page key and event number, the type is at 10, the text length at 11
    // and 12, and the single letter at 13.
    Bytes payload = payload_of(terminal(Intent { Intent::Text { "x" } }));
    payload[11] = 0x0F;
    payload[12] = 0xA1; // 4,001
    // Drops the one letter, so that the payload then holds exactly the 4,001 bytes its length
    // field declares.
    payload.resize(payload.size() - 1);
    payload.insert(payload.end(), 4001, 'x');
    EXPECT_EQ(read_bytes(framed(27, payload)).error().display(), "payload of 4001 bytes exceeds 262144");
    // Eleven bytes are one short of a page point, so the size is refused whatever the bytes hold.
    EXPECT_EQ(read_bytes(framed(17, Bytes(11))).error().display(), "message kind 17 cannot be 11 bytes");
    EXPECT_EQ(read_bytes(framed(31, {})).error().display(), "message kind 31 is not accepted here");
}

// The system error must come back inside the protocol error unchanged, so a caller can still tell
// a closed pipe (EPIPE) from other failures.
TEST(ToCore, AWriterThatFailsReportsTheSinkError)
{
    io::MemorySink sink;
    sink.fail_writes(io::IoError::system(EPIPE));
    EXPECT_EQ(write_to_core(sink, M { M::Back {} }).error(), ProtocolError::io_failed(io::IoError::system(EPIPE)));
}

// Calls the check directly, without a frame around it, on values at the edge of what is accepted
// and just past it.
TEST(CheckIntent, AcceptsWhatTheCoreCanEncode)
{
    EXPECT_TRUE(check_intent(key_intent('a')));
    // 0x10FFFF is the last Unicode code point, and so the highest base a key can have.
    EXPECT_TRUE(check_intent(Intent { Intent::Key { KeyAction::Press, false, 'a', 0, std::nullopt, 0x10FFFF } }));
    // A tab is accepted inside typed text, although the cleaned texts of other messages refuse it.
    EXPECT_TRUE(check_intent(Intent { Intent::Text { "tab\there" } }));
    // A paste may be empty, whereas typed text may not.
    EXPECT_TRUE(check_intent(Intent { Intent::Paste { "" } }));
    // The last column and the last row together. Column 72 or row 25 is outside.
    EXPECT_TRUE(check_intent(Intent { Intent::Hover { false, 71, 24 } }));
    // A named key must be a key code that has a name.
    EXPECT_TRUE(check_intent(Intent { Intent::Key { KeyAction::Press, true, 128, 0, std::nullopt, std::nullopt } }));
    // Key code 56 fails as a named key, although the same number would not be a control character
    // as a plain one.
    EXPECT_EQ(check_intent(Intent { Intent::Key { KeyAction::Press, true, 56, 0, std::nullopt, std::nullopt } }).error(),
        word("intent"));
    // The cursor 0 lies inside the text, so the length of 257 bytes is what gets refused.
    EXPECT_EQ(check_intent(Intent { Intent::Compose { 0, std::string(257, 'c') } }).error(), word("intent"));
    // The column is fine and the row is one past the last, which shows that the row is checked by
    // itself.
    EXPECT_EQ(check_intent(Intent { Intent::Hover { false, 0, 25 } }).error(), word("intent"));
}

// Records each write and flush a writer makes.
class CountingSink final : public io::ByteSink {
public:
    // One entry for each call, including calls with no bytes, so the tests can see how a message
    // was split up.
    std::vector<Bytes> writes;
    // Counts calls, so that a writer which flushes by itself can be caught.
    int flushes = 0;
    // Reports success each time, so any refusal seen with this sink comes from the writer's own
    // checks.
    std::expected<void, io::IoError> write_all(std::span<const std::uint8_t> bytes) override
    {
        // Copies the bytes, because a span merely borrows them and the writer's buffer may be gone
        // when the test looks.
        writes.emplace_back(bytes.begin(), bytes.end());
        return {};
    }
    std::expected<void, io::IoError> flush() override
    {
        ++flushes;
        return {};
    }
};

// Flushing is left to the caller, who can then send several messages before one flush.
TEST(ToCore, HeaderAndPayloadGoOutAsTwoWritesAndNothingIsFlushed)
{
    CountingSink sink;
    ASSERT_TRUE(write_to_core(sink, M { M::NewTab {} }));
    ASSERT_TRUE(write_to_core(sink, M { M::TabToNewWindow { 63, 0, 64 } }));
    // Two messages of two writes each: entries 0 and 1 belong to the first, 2 and 3 to the second.
    // A failed count must stop the test here, as the lines below index into the list.
    ASSERT_EQ(sink.writes.size(), 4u);
    // Kind 20 is 0x14, followed by a four-byte length of 0.
    EXPECT_EQ(sink.writes[0], (Bytes { 0x14, 0, 0, 0, 0 }));
    // An empty payload still gets its own write, so the number of writes per message does not
    // depend on the kind.
    EXPECT_TRUE(sink.writes[1].empty());
    // The place is the last field of this message, after the tab and the four-byte window number.
    EXPECT_EQ(sink.writes[3].back(), 64);
    EXPECT_EQ(sink.flushes, 0);

    // A refusal writes nothing at all.
    EXPECT_EQ(write_to_core(sink, M { M::OpenAddress { "a\x07" "b" } }).error(), word("text not cleaned"));
    // Tab 64 is one past the last accepted, so the message is refused before its header goes out.
    EXPECT_EQ(write_to_core(sink, M { M::TabToNewWindow { 64, 0, 0 } }).error(), word("tab place"));
    // The count is still that of the two good messages, so neither refusal left even a header
    // behind, which would put the reader out of step.
    EXPECT_EQ(sink.writes.size(), 4u);
    EXPECT_EQ(sink.flushes, 0);
}

} // namespace

} // namespace interface_to_core_test
} // namespace protocol::interface::to_core
