/*
 * Checks the encoding of the panel messages sent to the interface, from three sides. A table of
 * good messages, each spoiled as a value and as bytes, goes through the shared refusal check,
 * which compares the exact error of writer and reader. Fixed byte lists pin the layout, which a
 * round trip cannot do when both sides change alike. A last test counts the heap allocations of
 * one read. The table's byte places depend on the exact texts and rows of its good messages, so
 * changing one of those means counting its places again.
 */
#include "protocol/interface/to_interface.hpp"

#include "brimtal_base/testing/allocation_counter.hpp"
#include "interface_panel_samples.hpp"
#include "interface_support.hpp"

#include <gtest/gtest.h>

namespace protocol::interface::to_interface {
namespace interface_panels_test {
namespace {

using namespace interface_test;
using M = ToInterface;

// Gives a reference into the message, so a spoiler changes it in place. std::get throws if the
// message holds another body, which exposes a spoiler paired with the wrong message.
template <typename Body>
Body& body(ToInterface& message)
{
    return std::get<Body>(message.value);
}

using Case = RefusalCase<ToInterface>;

// Each case gives a name, a good message, a value spoiler with the writer's error, and a payload
// spoiler with the reader's error. A null spoiler with no error marks a fault the value cannot
// hold, such as 2 in a bool. The two errors may differ: a PIN of 9 bytes is "text not cleaned" to
// the writer and "text too long" to the reader.
std::vector<Case> panel_refusals()
{
    // Overwrites one payload byte. With at(), a place past the end throws instead of writing
    // outside the payload.
    const auto set_byte = [](std::size_t at, std::uint8_t v) { return [=](Bytes& p) { p.at(at) = v; }; };
    // Writes the high byte first, as the wire does: 201 becomes 0x00, 0xC9.
    const auto set_u16 = [](std::size_t at, std::uint16_t v) {
        return [=](Bytes& p) {
            p.at(at) = static_cast<std::uint8_t>(v >> 8);
            p.at(at + 1) = static_cast<std::uint8_t>(v);
        };
    };
    // Drops the last n bytes. The payload must hold at least n, or the unsigned subtraction wraps.
    const auto cut = [](std::size_t n) { return [=](Bytes& p) { p.resize(p.size() - n); }; };
    // Swaps the whole payload, for faults that need a different length or several changed bytes.
    const auto replace = [](Bytes with) { return [=](Bytes& p) { p = with; }; };

    // Byte places are those of each good message's payload.
    const M phone { full_phone() }; // state 0, detail 1, flags 2, QR size 3, modules 4 to 59, PIN 60
    // Without a PIN the modules are the last bytes, so cutting one byte leaves 55 of the 56. In
    // the full phone message the same cut would shorten the PIN.
    const M qr_only { panels::Phone { 1, 0, panels::QrCode { 21, qr_modules(56) }, std::nullopt } };
    const M key { panels::PhoneKey { panels::PhoneKey::Key { "Enter", false } } };
    const M typed { panels::PhoneKey { panels::PhoneKey::Text { std::string(995, 't') } } };
    // Short texts keep the byte places easy to count: "h" takes two length bytes and one letter,
    // and the default proxy takes just its kind byte.
    panels::Settings few;
    few.home = "h";
    few.volume = 50;
    few.local_addresses = { "10.0.0.1" };
    few.cookie_mode = interface_types::settings::CookieMode::OnClose;
    // home 0 to 2, sound 3, volume 4, proxy kind 5, address count 6, address 7 to 16, restore 17,
    // cookie mode 18, notice flag 19
    const M settings { few };
    // The version takes bytes 0 to 6 and the text 7 to 9. With no offered version, the updates
    // flag follows the offered flag directly.
    const M update { panels::Update { "1.2.3", "u", std::nullopt, false } }; // offered flag 10, updates 11
    // channel 0 to 3, reset 4, count 5, entry tab 7, level 8, time 9, text 17 to 25, figures flag 26, count 27
    const M console { panels::ConsoleUpdate { 1, false, console_entries(1), figures(1) } };
    // search 0 to 2, first 3, total 7, count 11, row number 13, day flag 17, day 18 to 44, time 45 to 51,
    // title 52 to 59, page 60
    const M history { panels::History { "s", 0, 1, history_rows(1), {}, "" } };
    // The empty search takes 2 bytes, first and total 4 each, and the empty row list 2, which puts
    // the closed count at 12.
    const M closed { panels::History { "", 0, 0, {}, closed_rows(1), "" } }; // closed count 12
    // query 0 to 2, completion 3 to 5, count 6, number 8, address 12 to 14, title 15 to 17, link flags 18
    const M suggestions { panels::Suggestions { "q", "c", { { 1, "a", "t", 3 } } } };
    // The direction is byte 0, so the near count fills 1 and 2 and the first row starts at 3.
    const M near { panels::TabList { false, step_rows(1, 1), {} } }; // near count 1, steps 3, page 4
    // The empty near list still sends its count in bytes 1 and 2, ahead of the far count.
    const M far { panels::TabList { true, {}, step_rows(1, 49) } };  // far count 3
    // The path count takes bytes 0 and 1 and the row's number 2 to 5, so the depth is at 6.
    const M path { panels::Bookmarks { folder_rows(1), {}, 0, 0, "", {}, 0, 0, "", "" } }; // depth 6
    // With both folder lists empty, two 4-byte numbers and an empty search text lie between the
    // folder count and the item count: 4 + 8 + 2 = 14.
    const M bookmarks { panels::Bookmarks {} }; // folder count 2, item count 14
    // The shown flag, an empty text of 2 bytes and a 4-byte number come first: 1 + 2 + 4 = 7.
    const M star { panels::Star {} };           // folder count 7
    // The open folder is present but empty, so its count has a place in the payload: the flag at
    // 3, the folder's number at 4 to 7, the count at 8.
    const M bar { panels::Bar { false, {}, panels::OpenFolder { 1, {} } } }; // count 1, open flag 3, open count 8
    // An empty search, two 4-byte numbers and the row count fill bytes 0 to 11. The row's number
    // takes 12 to 15, and its flags follow.
    const M cookies { panels::Cookies { "", 0, 0, cookie_rows(1), 0, 0, "", "" } }; // count 10, row flags 16
    // The mode is byte 0, x is 1 and 2, y is 3 and 4. Both places are at the highest accepted
    // value, so adding one to either is refused.
    const M remote { panels::Remote { 16'384, 16'384, interface_types::remote::Mode::Floating } };

    // The expected words also pin the order of the reader's checks. The payload 9, 0, 4 has a bad
    // state and bad flags and must be refused for its flags. A lone mode byte 3 is refused for the
    // mode, before the missing place is noticed. Counts are raised without adding rows, so "too
    // many rows" shows that the count is checked before the rows are read.
    return {
        { "phone state 7", phone, [](M& m) { body<M::Phone>(m).state = 7; }, word("phone state"), set_byte(0, 7),
            word("phone state") },
        { "phone flags 4 with state 9", phone, nullptr, std::nullopt, replace({ 9, 0, 4 }), word("phone flags") },
        { "phone head of two bytes", phone, nullptr, std::nullopt, replace({ 0, 0 }), word("payload ends early") },
        { "QR size 0", phone, [](M& m) { body<M::Phone>(m).qr->size = 0; }, word("QR"), set_byte(3, 0), word("QR") },
        { "QR size 178", phone, [](M& m) { body<M::Phone>(m).qr->size = 178; }, word("QR"), set_byte(3, 178),
            word("QR") },
        { "55 module bytes for size 21", qr_only, [](M& m) { body<M::Phone>(m).qr->modules.resize(55); }, word("QR"),
            cut(1), word("payload ends early") },
        { "a PIN of 9 bytes", phone, [](M& m) { body<M::Phone>(m).pin = "123456789"; }, word("text not cleaned"),
            set_u16(60, 9), word("text too long") },
        { "a typed text of 996 bytes", typed,
            [](M& m) { std::get<panels::PhoneKey::Text>(body<M::PhoneKey>(m).value).text += 't'; },
            word("text not cleaned"),
            [](Bytes& p) {
                // Byte 0 tells a key from a text, so the length is in bytes 1 and 2: 996 goes in
                // as 0x03, 0xE4.
                p[1] = 996 >> 8;
                p[2] = 996 & 0xFF;
                // The extra letter makes the payload match its new length, so the length limit is
                // the one fault left.
                p.push_back('t');
            },
            word("text too long") },
        { "an empty key name", key, [](M& m) { std::get<panels::PhoneKey::Key>(body<M::PhoneKey>(m).value).name.clear(); },
            word("phone key"), replace({ 0, 0, 0 }), word("phone key") },
        { "a key name with a control character", key,
            [](M& m) { std::get<panels::PhoneKey::Key>(body<M::PhoneKey>(m).value).name = "a\x01"; }, word("phone key"),
            set_byte(3, 1), word("text not cleaned") },
        { "a key name of 33 bytes", key,
            [](M& m) { std::get<panels::PhoneKey::Key>(body<M::PhoneKey>(m).value).name = std::string(33, 'k'); },
            word("phone key"), set_u16(1, 33), word("text too long") },
        { "phone key byte 3", key, nullptr, std::nullopt, set_byte(0, 3), word("phone key") },
        { "volume 101", settings, [](M& m) { body<M::Settings>(m).volume = 101; }, word("settings"), set_byte(4, 101),
            word("volume") },
        { "17 local addresses", settings,
            [](M& m) { body<M::Settings>(m).local_addresses.assign(17, "10.0.0.1"); }, word("settings"),
            set_byte(6, 17), word("too many local addresses") },
        { "cookie mode 3", settings, [](M& m) { body<M::Settings>(m).cookie_mode = static_cast<interface_types::settings::CookieMode>(3); }, word("cookie mode"),
            set_byte(18, 3), word("cookie mode") },
        { "proxy kind 3", settings, nullptr, std::nullopt, set_byte(5, 3), word("proxy kind") },
        { "sound flag 2", settings, nullptr, std::nullopt, set_byte(3, 2), word("flag") },
        { "notice flag 2", settings, nullptr, std::nullopt, set_byte(19, 2), word("flag") },
        { "a local address of 46 bytes", settings,
            [](M& m) { body<M::Settings>(m).local_addresses[0] = std::string(46, '1'); }, word("text not cleaned"),
            set_u16(7, 46), word("text too long") },
        { "update offered flag 2", update, nullptr, std::nullopt, set_byte(10, 2), word("flag") },
        { "update flag 2", update, nullptr, std::nullopt, set_byte(11, 2), word("flag") },
        { "a version of 18 bytes", update, [](M& m) { body<M::Update>(m).version = std::string(18, '1'); },
            word("text not cleaned"), set_u16(0, 18), word("text too long") },
        { "201 console entries", console, [](M& m) { body<M::ConsoleUpdate>(m).entries = console_entries(201); },
            word("too many console entries"), set_u16(5, 201), word("too many console entries") },
        { "console tab 4", console, [](M& m) { body<M::ConsoleUpdate>(m).entries[0].entry.tab = 4; }, word("console tab"),
            set_byte(7, 4), word("console tab") },
        { "log level 3", console, [](M& m) { body<M::ConsoleUpdate>(m).entries[0].entry.level = interface_types::console::Level { 3 }; }, word("log level"),
            set_byte(8, 3), word("log level") },
        { "25 figures", console, [](M& m) { body<M::ConsoleUpdate>(m).figures = figures(25); },
            word("too many figures"), set_u16(27, 25), word("too many figures") },
        { "console reset 2", console, nullptr, std::nullopt, set_byte(4, 2), word("flag") },
        { "101 history rows", history, [](M& m) { body<M::History>(m).rows = history_rows(101); },
            word("too many rows"), set_u16(11, 101), word("too many rows") },
        { "26 closed rows", closed, [](M& m) { body<M::History>(m).closed = closed_rows(26); }, word("too many rows"),
            set_u16(12, 26), word("too many rows") },
        { "a history page 0x900", history, [](M& m) { body<M::History>(m).rows[0].page = 0x900; },
            word("page number"), set_u16(60, 0x900), word("page number") },
        { "a day flag 2", history, nullptr, std::nullopt, set_byte(17, 2), word("flag") },
        { "9 suggestions", suggestions,
            [](M& m) { body<M::Suggestions>(m).rows.assign(9, panels::SuggestionRow { 1, "a", "t", 0 }); },
            word("too many rows"), set_u16(6, 9), word("too many rows") },
        { "suggestion link flags 4", suggestions, [](M& m) { body<M::Suggestions>(m).rows[0].link_flags = 4; },
            word("link flags"), set_byte(18, 4), word("link flags") },
        { "13 near steps", near, [](M& m) { body<M::TabList>(m).near = step_rows(13, 1); }, word("too many rows"),
            set_u16(1, 13), word("too many rows") },
        { "6 far steps", far, [](M& m) { body<M::TabList>(m).far = step_rows(6, 40); }, word("too many rows"),
            set_u16(3, 6), word("too many rows") },
        { "steps 0", near, [](M& m) { body<M::TabList>(m).near[0].steps = 0; }, word("steps"), set_byte(3, 0),
            word("steps") },
        { "steps 50", near, [](M& m) { body<M::TabList>(m).near[0].steps = 50; }, word("steps"), set_byte(3, 50),
            word("steps") },
        { "a step page 0x1A0", near, [](M& m) { body<M::TabList>(m).near[0].page = 0x1A0; }, word("page number"),
            set_u16(4, 0x1A0), word("page number") },
        { "a tab list direction 2", near, nullptr, std::nullopt, set_byte(0, 2), word("flag") },
        { "a path of 18 folders", path, [](M& m) { body<M::Bookmarks>(m).path = folder_rows(18); },
            word("too many rows"), set_u16(0, 18), word("too many rows") },
        { "a folder of depth 17", path, [](M& m) { body<M::Bookmarks>(m).path[0].depth = 17; }, word("folder depth"),
            set_byte(6, 17), word("folder depth") },
        { "101 folders", bookmarks, [](M& m) { body<M::Bookmarks>(m).folders = folder_rows(101); },
            word("too many rows"), set_u16(2, 101), word("too many rows") },
        { "101 bookmark items", bookmarks, [](M& m) { body<M::Bookmarks>(m).items = item_rows(101); },
            word("too many rows"), set_u16(14, 101), word("too many rows") },
        { "101 star folders", star, [](M& m) { body<M::Star>(m).folders = folder_rows(101); }, word("too many rows"),
            set_u16(7, 101), word("too many rows") },
        { "a star shown flag 2", star, nullptr, std::nullopt, set_byte(0, 2), word("flag") },
        { "101 bar entries", bar, [](M& m) { body<M::Bar>(m).entries = item_rows(101); }, word("too many rows"),
            set_u16(1, 101), word("too many rows") },
        { "101 open folder entries", bar, [](M& m) { body<M::Bar>(m).open->entries = item_rows(101); },
            word("too many rows"), set_u16(8, 101), word("too many rows") },
        { "a bar open flag 2", bar, nullptr, std::nullopt, set_byte(3, 2), word("flag") },
        { "101 cookie rows", cookies, [](M& m) { body<M::Cookies>(m).rows = cookie_rows(101); }, word("too many rows"),
            set_u16(10, 101), word("too many rows") },
        { "cookie row flags 4", cookies, [](M& m) { body<M::Cookies>(m).rows[0].flags = 4; }, word("cookie row flags"),
            set_byte(16, 4), word("cookie row flags") },
        { "remote mode 3", remote, [](M& m) { body<M::Remote>(m).mode = interface_types::remote::Mode { 3 }; }, word("remote mode"), set_byte(0, 3),
            word("remote mode") },
        { "remote mode 3 too short for the place", remote, nullptr, std::nullopt, replace({ 3 }), word("remote mode") },
        { "remote without its place", remote, nullptr, std::nullopt, replace({ 1, 0, 0 }), word("payload ends early") },
        { "remote x 16,385", remote, [](M& m) { body<M::Remote>(m).x = 16'385; }, word("remote place"),
            set_u16(1, 16'385), word("remote place") },
        { "remote y 16,385", remote, [](M& m) { body<M::Remote>(m).y = 16'385; }, word("remote place"),
            set_u16(3, 16'385), word("remote place") },
        { "a remote with a trailing byte", remote, nullptr, std::nullopt, [](Bytes& p) { p.push_back(0); },
            word("payload longer than its fields") },
    };
}

// The shared check first round trips each good message, then wants the exact error for each
// spoiled form and an untouched sink after a writer's refusal.
TEST(Panels, EachRefusalHasItsWordOnTheWriterAndTheReader)
{
    check_refusals(
        panel_refusals(), [](io::MemorySink& sink, const ToInterface& m) { return write_to_interface(sink, m); },
        [](io::MemorySource& source) { return read_from_core(source); });
}

// Literal bytes fix the order and width of the fields. A round trip would still pass if writer and
// reader both changed in the same way.
TEST(Panels, CanonicalBytes)
{
    // The detail byte goes out only in state 4; the flags follow from what is present.
    EXPECT_EQ(payload_of(M { panels::Phone { 2, 9, std::nullopt, std::nullopt } }), (Bytes { 2, 0, 0 }));
    // Flags 2 announces the PIN, which follows as a two-byte length and its characters.
    EXPECT_EQ(payload_of(M { panels::Phone { 4, 9, std::nullopt, "12" } }), (Bytes { 4, 9, 2, 0, 2, '1', '2' }));
    // The head of 3 bytes, the code's size, 56 module bytes, the PIN's length and its 8 characters
    // make 70.
    EXPECT_EQ(payload_of(M { full_phone() }).size(), 3U + 1 + 56 + 2 + 8);
    // One leading byte serves for both the form and the key's flag: 1 is a key with the flag set,
    // 0 a key without it, 2 a text.
    EXPECT_EQ(payload_of(M { panels::PhoneKey { panels::PhoneKey::Key { "A", true } } }), (Bytes { 1, 0, 1, 'A' }));
    EXPECT_EQ(payload_of(M { panels::PhoneKey { panels::PhoneKey::Text { "hi" } } }), (Bytes { 2, 0, 2, 'h', 'i' }));
    // The mode goes first although the struct holds it last. The place 16,384 is 0x4000, sent as
    // 0x40, 0x00.
    EXPECT_EQ(payload_of(M { panels::Remote { 16'384, 1, interface_types::remote::Mode::Floating } }), (Bytes { 2, 0x40, 0x00, 0x00, 0x01 }));
    // A u64 goes out high half first; a page number 0 means no page.
    const Bytes cookies
        = payload_of(M { panels::Cookies { "", 0, 0, {}, 1, 0x0102'0304'0506'0708ULL, "", "w" } });
    // The first fifteen zeros are the empty search (2), two numbers (4 each), the row count (2)
    // and the top three bytes of the 32-bit 1.
    EXPECT_EQ(cookies,
        (Bytes { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 'w' }));
    // The zeros after 49 are the page, two empty texts and the count of the empty far list, 2
    // bytes each.
    const Bytes step = payload_of(M { panels::TabList { true, { { 49, 0, "", "" } }, {} } });
    EXPECT_EQ(step, (Bytes { 1, 0, 1, 49, 0, 0, 0, 0, 0, 0, 0, 0 }));

    // The kind numbers are literal here, so renumbering a kind fails even if both directions still
    // agree.
    EXPECT_EQ(kind_of(M { panels::Update {} }), 120);
    EXPECT_EQ(kind_of(M { panels::Remote {} }), 59);
    EXPECT_EQ(kind_of(M { panels::Cookies {} }), 57);
    // 2^32 is one more than 32 bits hold. It stops at the largest value, where a plain cast would
    // give 0.
    EXPECT_EQ(panels::saturated(0x1'0000'0000ULL), 4'294'967'295U);
    EXPECT_EQ(panels::saturated(12), 12U);
}

// This depends on std::string keeping short texts inside itself. A longer text in the message
// below would add allocations and fail the count.
TEST(Panels, ReadingAHistoryAllocatesOnlyItsRowsAndLongTexts)
{
    // Short texts stay inside their strings: the payload, the two row lists.
    const ToInterface history { panels::History { "s", 0, 2, { { 1, std::nullopt, "10:00", "t", 0, "", "a", false } },
        closed_rows(1), "" } };
    // The frame and its source are built before counting starts, so their own memory stays out of
    // the result.
    const Bytes bytes = framed(kind_of(history), payload_of(history));
    io::MemorySource source(bytes);
    const std::size_t before = brimtal_base::testing::allocation_count();
    const auto read = read_from_core(source);
    // The difference is taken before any assertion runs, as the test library may allocate too.
    const std::size_t allocations = brimtal_base::testing::allocation_count() - before;
    ASSERT_TRUE(read);
    // One allocation for the payload and one for each of the two row lists.
    EXPECT_EQ(allocations, 3U);
}

} // namespace

} // namespace interface_panels_test
} // namespace protocol::interface::to_interface
