// What a decoded message of each child's catalogue is counted to hold on the
// heap (the reader's ticket for it) against what decoding it keeps, as the
// allocation counter sees: for every kind, with its texts past the room
// inside a string and its lists full, and with texts and lists empty.
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/keyboard.hpp"
#include "protocol/sound.hpp"

#include "brimtal_base/testing/heap_kept.hpp"
#include "channel_test_util.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace protocol {
namespace held_bytes_test {
namespace {

using brimtal_base::page::Area;
using brimtal_base::testing::counts_what_it_keeps;

// A frame of each sample, as its writer puts it.
template <typename Message, typename Write>
std::vector<std::uint8_t> frame_of(const Message& message, Write write)
{
    io::MemorySink sink;
    const auto written = write(sink, message);
    // A failed write is recorded but does not stop the test, because the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(written) << (written ? "" : written.error().display());
    return sink.bytes;
}

// Each frame decoded with `read` and counted with `held`; `kinds` kinds are
// sampled between them.
template <typename Read, typename Held>
void check_frames(const std::vector<std::vector<std::uint8_t>>& frames, std::size_t kinds, Read read, Held held)
{
    // Holds the variant index of each decoded message. Several samples of one kind count once, so
    // the size at the end is the number of different kinds.
    std::set<std::size_t> seen;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Adds the sample's position to any failure inside this pass, as the kinds share the same
        // checks.
        SCOPED_TRACE(testing::Message() << "sample " << i);
        // Reading uses up a source, so each call builds a new one over the same frame. It is gone
        // again when the call returns, which leaves the decoded message as the result to be
        // measured.
        const auto decode = [&] {
            io::MemorySource source(frames[i]);
            return read(source);
        };
        // This first decoding shows that the frame is valid and gives its kind; the comparison
        // below is handed the decoding itself to run.
        const auto message = decode();
        ASSERT_TRUE(message && *message) << (message ? "the end" : message.error().display());
        seen.insert((*message)->index());
        // The two stars go through the error level and then the optional, down to the message that
        // held takes.
        EXPECT_TRUE(counts_what_it_keeps(decode, [&](const auto& m) { return held(**m); }));
    }
    // The callers pass the size of the variant, so a kind added to a catalogue without a sample
    // here fails the test.
    EXPECT_EQ(seen.size(), kinds) << "kinds sampled";
}

const std::string LONG(40, 't'); // past the 15 bytes a string keeps inside itself
// Being one byte past the inside room, it catches a count that gets that boundary wrong.
const std::string SIXTEEN(16, 's'); // the shortest text with a block of its own

TEST(HeldBytes, EveryKindOfTheDecodersMessages)
{
    using namespace decoder;
    protocol::frame::Palette palette;
    // The Frame sample below fills its dots with 1, which stays under this size.
    palette.size = 2;
    from::Links full;
    full.page = 0x123;
    // The counters of these loops are single bytes, so each limit has to be at most 255; with a
    // larger one the counter would wrap to 0 and the loop would not end.
    for (std::uint8_t i = 0; i < MAX_LINKS; ++i) full.links.push_back({ i, 0, 5, 0, LONG });
    for (std::uint8_t i = 0; i < MAX_NUMBER_LINKS; ++i)
        full.number_links.push_back({ static_cast<std::uint16_t>(0x100 + i), SIXTEEN });
    // The first value goes round from 0 to 24, however many controls the limit allows: control 27
    // gets 2.
    for (std::uint8_t i = 0; i < MAX_CONTROLS; ++i) full.controls.push_back(Area { static_cast<std::uint8_t>(i % 25), 0, 40, 1 });
    for (std::uint8_t i = 0; i < MAX_POINTER_AREAS; ++i) full.pointer_areas.push_back(Area { 1, i, 1, 24 });
    // The lists keep their full length and just the texts are emptied. What is left to count is
    // the lists' own storage, so an error there shows apart from one in the texts.
    from::Links empty_texts = full;
    for (auto& link : empty_texts.links) link.target.clear();
    for (auto& link : empty_texts.number_links) link.text.clear();
    // The same split for contents entries: equal numbers of them, with a block for each title in
    // one list and none in the other.
    std::vector<from::ContentsEntry> titled;
    std::vector<from::ContentsEntry> untitled;
    for (std::uint16_t i = 0; i < MAX_SUBPAGES; ++i) {
        titled.push_back({ i, LONG });
        untitled.push_back({ i, "" });
    }
    const audio::Sound sound { 1, 2 };
    // Kinds with texts or lists appear at their limits and also empty where that changes what is
    // held. Bookmark and Audio each carry one of several inner types, but the tally of kinds sees
    // just the outer index. A new inner type therefore needs a sample added by hand, as its
    // absence would not fail the test.
    const std::vector<FromDecoder> messages {
        from::Started {},
        from::PageAdded { 0x100, std::string(MAX_TITLE_BYTES, 'n') },
        from::PageAdded { 0x100, "" },
        from::Frame { 0x899, palette, 1, std::vector<std::uint8_t>(protocol::frame::DOTS, 1) },
        from::PageUpdated { 0x456 },
        from::StoreFull {},
        from::Bookmark { bookmarks::Folder { LONG } },
        from::Bookmark { bookmarks::Bookmark { SIXTEEN, LONG } },
        from::Bookmark { bookmarks::EndFolder {} },
        from::Log { LogLevel::Warning, 0x199, std::string(MAX_LOG_LINE_BYTES, 'l') },
        from::BookmarksEnd { 7 },
        from::Audio { audio::Samples { sound, 0, std::vector<std::int16_t>(audio::MAX_BLOCK_SAMPLES, 3) } },
        from::Audio { audio::StreamSamples { sound, std::vector<std::int16_t>(1000, 3) } },
        from::Audio { audio::Define { sound, 48000, 96000 } },
        from::Links { full },
        from::Links { empty_texts },
        from::Links {},
        from::Subpages { 0x100, std::vector<std::uint16_t>(MAX_SUBPAGES, 1), 1 },
        from::Contents { 0x100, titled },
        from::Contents { 0x100, untitled },
        from::Cursor {},
        from::Control { std::vector<std::uint8_t>(MAX_CONTROL_BYTES, 1) },
    };
    std::vector<std::vector<std::uint8_t>> frames;
    // The samples go through the real writer, so what gets measured is a message built by the
    // decoder and not these hand-made objects with capacities of their own.
    for (const FromDecoder& m : messages)
        frames.push_back(frame_of(m, [](io::ByteSink& sink, const FromDecoder& m) { return write_to_core(sink, m); }));
    // A title of bytes that are no UTF-8: each becomes a three-byte U+FFFD,
    // so the decoded text is three times its bytes on the wire.
    std::vector<std::uint8_t> payload { 0x01, 0x00, 0x00, static_cast<std::uint8_t>(MAX_TITLE_BYTES) };
    // The cast above keeps the low byte of the limit, so this length is right only while
    // MAX_TITLE_BYTES fits in 255. A count taken from the wire length would come out at a third of
    // the decoded text: 10 bytes of 0xFF turn into 30.
    payload.resize(payload.size() + MAX_TITLE_BYTES, 0xFF);
    frames.push_back(channel_test::framed('@', payload));
    check_frames(frames, std::variant_size_v<FromDecoder>, read_from_decoder,
        [](const FromDecoder& m) { return held_bytes(m); });
}

TEST(HeldBytes, EveryKindOfTheFetchersMessages)
{
    using namespace fetcher;
    using namespace fetcher::from;
    // The first two Entries samples have equally long lists, but only the second adds a heap block
    // for each text. The Aliases pair does the same for two lists at once. In the second SetCookie
    // the texts are short enough to stay inside their strings and one is missing altogether, so an
    // optional has to be counted both filled and empty.
    const std::vector<FromFetcher> messages {
        Entries { std::vector<Entry>(MAX_ENTRIES, Entry { std::nullopt, "" }) },
        Entries { std::vector<Entry>(MAX_ENTRIES, Entry { 0x100, LONG }) },
        Entries {},
        Data { Origin::Origin1, std::vector<std::uint8_t>(65'536, 1) },
        Message { std::string(MAX_MESSAGE_BYTES, 'm') },
        Aliases { std::vector<Alias>(MAX_ALIASES, Alias { 0x100, "" }),
            std::vector<Service>(MAX_SERVICES, Service { "", "" }) },
        Aliases { std::vector<Alias>(MAX_ALIASES, Alias { 0x100, LONG }),
            std::vector<Service>(MAX_SERVICES, Service { SIXTEEN, LONG }) },
        InputFlags { true, true },
        Pushing { true },
        Exchange { "PROPFIND", LONG, 200, 1, 2 },
        ProxyRefused {},
        CookieRequest { 5, SIXTEEN, LONG, true, false },
        ReachedSecurely { 6, LONG },
        SetCookie { SIXTEEN, SIXTEEN, SET_COOKIE_THIRD_TEXT, SIXTEEN, SIXTEEN },
        SetCookie { "example.org", "/", 0, std::nullopt, "" },
        ClearSite { LONG },
        CertificateProblemMessage { CertificateProblem::Withdrawn },
        Notice93 {},
    };
    std::vector<std::vector<std::uint8_t>> frames;
    for (const FromFetcher& m : messages)
        frames.push_back(
            frame_of(m, [](io::ByteSink& sink, const FromFetcher& m) { return write_from_fetcher(sink, m); }));
    // Entries, Aliases and SetCookie are sampled more than once, so the kinds expected are fewer
    // than the frames.
    check_frames(frames, std::variant_size_v<FromFetcher>, read_from_fetcher,
        [](const FromFetcher& m) { return held_bytes(m); });
}

TEST(HeldBytes, EveryKindOfTheSoundHelpersMessages)
{
    std::vector<std::uint32_t> sources(sound::MAX_ACTIVE_SOURCES);
    // Numbers the sources from 1, so all are different and none is 0.
    for (std::uint32_t i = 0; i < sources.size(); ++i) sources[i] = i + 1;
    std::vector<std::vector<std::uint8_t>> frames;
    // A full list and an empty one. These writers take the list, or nothing at all, instead of a
    // message, so frame_of does not fit and the sinks are handled here.
    for (const auto& active : { sources, std::vector<std::uint32_t> {} }) {
        // A new sink for each round, or the second frame would be appended to the bytes of the
        // first.
        io::MemorySink sink;
        ASSERT_TRUE(sound::write_from_sound(sink, active));
        frames.push_back(sink.bytes);
    }
    io::MemorySink no_output;
    ASSERT_TRUE(sound::write_no_output(no_output));
    frames.push_back(no_output.bytes);
    check_frames(frames, std::variant_size_v<sound::FromSound>, sound::read_from_sound,
        [](const sound::FromSound& m) { return sound::held_bytes(m); });
}

TEST(HeldBytes, EveryKindOfThePhoneKeyboardsMessages)
{
    using namespace keyboard;
    // The module bytes are sized by qr_module_bytes, so that they match the side length given
    // beside them. 21 is the side of the smallest standard QR code, and that sample also leaves
    // out the optional text. The eight characters in the other one fit inside a string and add no
    // block.
    const std::vector<FromKeyboard> messages {
        from::Qr { MAX_QR_SIZE, std::vector<std::uint8_t>(qr_module_bytes(MAX_QR_SIZE), 0x55), "12345678" },
        from::Qr { 21, std::vector<std::uint8_t>(qr_module_bytes(21), 0xAA), std::nullopt },
        from::State { 6, 9 },
        from::Key { true, std::string(MAX_KEY_NAME_BYTES, 'k') },
        from::Text { std::string(MAX_PHONE_TEXT_BYTES, 't') },
        from::Text { "" },
    };
    std::vector<std::vector<std::uint8_t>> frames;
    for (const FromKeyboard& m : messages)
        frames.push_back(
            frame_of(m, [](io::ByteSink& sink, const FromKeyboard& m) { return write_from_keyboard(sink, m); }));
    // Six samples cover the kinds here, with Qr and Text taken twice.
    check_frames(frames, std::variant_size_v<FromKeyboard>, read_from_keyboard,
        [](const FromKeyboard& m) { return held_bytes(m); });
}

} // namespace
} // namespace held_bytes_test
} // namespace protocol
