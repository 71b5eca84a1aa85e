// The trusted core's event handling: what its peers send it, read with each
// peer's own reader and handled as the main loop handles it, with the
// timers and the flush after every event. The core is made as its tests
// make one: no processes, a broker of the target's own, answered within
// the process, that refuses to start anything or read any file and answers
// kills and waits, and helpers placed in the core's tables with outboxes
// the target empties. One core, broker and settings folder serve every
// input: after each input the core is reset to a new core's state and the
// folder emptied.
//
// The input is a run of items, each a selector byte and what follows it:
//     selector % 8   0 the interface, 1 a decoder (channel 1, or 3 when bit 3
//                    is set), 2 the fetcher of channel 2, 3 the phone
//                    keyboard, 4 the sound helper, 5 the updater: one
//                    message read from the bytes after it;
//                    6 the clock moves on (selector / 8 times 100 ms);
//                    7 the output of peer (selector / 8) % 6 ends, cleanly
//                    or (bit 6) with an error; for the interface with
//                    bit 7 set, its end told ahead instead, as its reader
//                    tells it while its messages still wait (they may
//                    follow).
// A peer whose reader refuses its bytes ends with that error, as its reader
// thread would end it. Promises checked: the core never crashes; it ends
// with a fault only when the interface broke the protocol; what it writes to
// the interface and to its helpers reads back with their readers; its
// session, saved, reads back whole to the same value; and (with a settings
// folder) the session file holds what it last kept. An input whose first
// byte is 0xFE runs with a settings folder where the core keeps its files;
// 0xFF adds a cookie key from the broker (any other input's request for
// the key is refused, as a desktop without a secret store refuses it).
// A first byte 0xFD, which 0xFE or 0xFF may follow, lets its decoders send
// page images in short: a decoder's message that starts with the image's
// kind byte is then that byte, the page (2 bytes), the palette's size
// (1), its colours (3 each), the screen colour (1), a count n (1) and n
// dots repeated over the page's 240,000 (none: every dot 0), made whole as
// the decoder writes it before its reader reads it.
#include "brimtal_base/frame_header.hpp"
#include "confine/broker/client.hpp"
#include "confine/broker/server.hpp"
#include "confine/broker/wire.hpp"
#include "confine/unix/descriptors.hpp"
#include "core/restore/session.hpp"
#include "core/trusted_core/core.hpp"
#include "core/trusted_core/readers.hpp"
#include "core/trusted_core/run.hpp"
#include "fuzz/support/check.hpp"
#include "fuzz/support/kept_file.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/fetcher.hpp"
#include "protocol/frame_image.hpp"
#include "protocol/interface/to_core.hpp"
#include "protocol/interface/to_interface.hpp"
#include "protocol/io.hpp"
#include "protocol/keyboard.hpp"
#include "protocol/sound.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace tc = brimtal::trusted_core;
namespace wire = confine::broker::wire;
using confine::unix::descriptors::OwnedFd;
using Bytes = std::vector<std::uint8_t>;

// Items an input may hold before the rest is left unread.
constexpr std::size_t MAX_ITEMS = 96;

tc::Instant g_now {};
// Inputs whose kept session file was checked, printed at the end of a run
// when BRIMTAL_FUZZ_VERBOSE is set.
std::uint64_t g_kept_checked = 0;
tc::Instant now()
{
    return g_now;
}

// The first bytes of an input that ask for a settings folder, and for one
// with a cookie key.
constexpr std::uint8_t WITH_FOLDER = 0xFE;
constexpr std::uint8_t WITH_FOLDER_AND_KEY = 0xFF;
// The first byte that lets decoders send page images in short.
constexpr std::uint8_t SHORT_PICTURES = 0xFD;
constexpr std::uint8_t PICTURE_KIND = static_cast<std::uint8_t>(protocol::decoder::FromKind::Frame);

// Whether the broker gives the cookie key to the input being run.
bool g_key_given = false;

// The broker's side: nothing is started, every kill and wait succeeds, web
// addresses are handed on, the cookie key is given when the input asked.
wire::Reply answer(const wire::Request& request)
{
    if (std::holds_alternative<wire::Request::CookieKey>(request.value)) {
        if (!g_key_given) return { wire::Reply::Refused { "no secret store here" } };
        wire::Reply::Key key;
        for (std::size_t i = 0; i < key.bytes.size(); ++i)
            key.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        return { key };
    }
    if (std::holds_alternative<wire::Request::Kill>(request.value)) return { wire::Reply::Done {} };
    if (std::holds_alternative<wire::Request::Wait>(request.value))
        return { wire::Reply::Exited { { true, "ended" } } };
    if (std::holds_alternative<wire::Request::OpenWeb>(request.value)) return { wire::Reply::Done {} };
    return { wire::Reply::Refused { "nothing is started here" } };
}

// A request frame answered as the launcher's server answers one read from
// its link: decoded, answered, the reply encoded. A frame that does not
// decode gets no reply, which the core sees as a broken link.
std::vector<std::uint8_t> serve(std::span<const std::uint8_t> frame)
{
    if (frame.size() < wire::HEADER_BYTES) return {};
    const auto [kind, length] = brimtal_base::frame_header::read(frame.first<wire::HEADER_BYTES>());
    const auto payload = frame.subspan(wire::HEADER_BYTES);
    if (length > confine::broker::server::REQUEST_PAYLOAD_LIMIT_BYTES || payload.size() != length) return {};
    auto request = wire::decode_request(kind, { payload.begin(), payload.end() });
    if (!request) return {};
    auto encoded = wire::encode_reply(answer(*request));
    if (!encoded) return {};
    return std::move(*encoded);
}

// The broker is answered within the process: the requests and replies are
// encoded and decoded as on the link, with no socket or thread to cross.
const std::shared_ptr<confine::broker::client::Broker>& broker()
{
    static const std::shared_ptr<confine::broker::client::Broker> made
        = confine::broker::client::Broker::answered_by(serve);
    return made;
}

confine::broker::client::Spawned child(std::uint32_t id, int input = -1)
{
    return { .helper = { .report = {}, .broker = broker(), .id = id },
        .stdin_fd = OwnedFd(input),
        .stdout_fd = OwnedFd() };
}

// The queues of every outbox the core writes to, read back with the reader
// of the peer at the other end.
struct Outboxes {
    std::shared_ptr<brimtal::outbox::Shared> interface = std::make_shared<brimtal::outbox::Shared>();
    std::shared_ptr<brimtal::outbox::Shared> decoder_1 = std::make_shared<brimtal::outbox::Shared>();
    std::shared_ptr<brimtal::outbox::Shared> decoder_3 = std::make_shared<brimtal::outbox::Shared>();
    std::shared_ptr<brimtal::outbox::Shared> fetcher = std::make_shared<brimtal::outbox::Shared>();
    std::shared_ptr<brimtal::outbox::Shared> keyboard = std::make_shared<brimtal::outbox::Shared>();
    std::shared_ptr<brimtal::outbox::Shared> sound = std::make_shared<brimtal::outbox::Shared>();
};

// The queue's bytes into `bytes` (what it held is dropped); none kept when
// `bytes` is nullptr. The caller keeps `bytes` from one input to the next: a
// queue that holds a page image is a large block, and a fresh one each time
// costs page faults.
void take_queue(brimtal::outbox::Shared& shared, Bytes* bytes)
{
    if (bytes != nullptr) bytes->clear();
    auto state = shared.lock();
    if (bytes != nullptr)
        for (auto& buffer : state->queue)
            bytes->insert(bytes->end(), buffer.begin(), buffer.end());
    state->queue.clear();
    state->queued = 0;
}

template <typename Read> void check_written(brimtal::outbox::Shared& shared, Read read, const char* what)
{
    static Bytes bytes;
    take_queue(shared, &bytes);
    protocol::io::MemorySource source(bytes);
    while (true) {
        auto message = read(source);
        if (!message) {
            std::fprintf(stderr, "fuzz: %s: %s\n", what, message.error().display().c_str());
            FUZZ_CHECK(false, "the core wrote a message its peer cannot read");
        }
        if (!*message) break;
    }
    FUZZ_CHECK(source.consumed() == bytes.size(), "the core wrote a message cut short");
}

void check_outboxes(Outboxes& boxes)
{
    check_written(*boxes.interface, protocol::interface::to_interface::read_from_core, "to the interface");
    check_written(*boxes.decoder_1, protocol::decoder::read_from_core, "to decoder 1");
    check_written(*boxes.decoder_3, protocol::decoder::read_from_core, "to decoder 3");
    check_written(*boxes.sound, protocol::sound::read_to_sound, "to the sound helper");
    // The fetcher's and the keyboard's own programs read what they are sent.
    take_queue(*boxes.fetcher, nullptr);
    take_queue(*boxes.keyboard, nullptr);
}

// The session of every input: two windows, channels 1 and 2 in the active
// one, channel 3 in the parked one.
brimtal::session::Session first_session()
{
    brimtal::session::Session session;
    // Local files are asked of the broker, as the program asks them; this
    // broker refuses them.
    session.source_reader = [](std::string_view path) { return tc::read_local_source(*broker(), path); };
    FUZZ_CHECK(session.open_tab("https://one.example/", false).has_value(), "no first tab");
    FUZZ_CHECK(session.open_tab("https://two.example/news#100", false).has_value(), "no second tab");
    FUZZ_CHECK(session.new_window(false).has_value(), "no second window");
    FUZZ_CHECK(session.open_tab("https://three.example/", false).has_value(), "no third tab");
    FUZZ_CHECK(session.select_window(1), "no first window");
    FUZZ_CHECK(session.tabs.size() == 2 && session.tabs[1].record.number == 2 && session.windows.size() == 1
            && session.windows[0].tabs.size() == 1 && session.windows[0].tabs[0].record.number == 3,
        "the session is not the one made");
    return session;
}

// Every helper running, in the core's tables: decoders of channels 1 and
// 3, the fetcher of channel 2, the keyboard, the sound helper, the updater.
void place_helpers(tc::Core& core, Outboxes& boxes)
{
    core.channels.add_decoder(1,
        tc::DecoderHelper { child(1), std::make_unique<brimtal::outbox::Outbox>(boxes.decoder_1),
            tc::next_helper_id(core.channels), true });
    core.channels.add_decoder(3,
        tc::DecoderHelper { child(2), std::make_unique<brimtal::outbox::Outbox>(boxes.decoder_3),
            tc::next_helper_id(core.channels), true });
    core.channels.add_fetcher(2,
        tc::FetcherHelper { child(3), std::make_unique<brimtal::outbox::Outbox>(boxes.fetcher),
            tc::next_helper_id(core.channels), true });
    core.keyboard_link.keyboard
        = tc::ProcessHelper { child(4), std::make_unique<brimtal::outbox::Outbox>(boxes.keyboard) };
    core.keyboard_link.keyboard_serial = 1;
    core.sound = tc::ProcessHelper { child(5), std::make_unique<brimtal::outbox::Outbox>(boxes.sound) };
    // The updater's input is written directly: here it goes nowhere.
    core.update.updater = tc::UpdaterLink { child(6, ::open("/dev/null", O_WRONLY | O_CLOEXEC)), 1 };
    core.update.updater_serial = 1;
}

// What every input starts from, made once: the session, a core with its
// helpers made from it, their outboxes, and the settings folder (empty).
struct Fixture {
    brimtal::session::Session session = first_session();
    Outboxes boxes;
    std::filesystem::path folder;
    std::optional<tc::Core> core;
};

tc::Instant start_time()
{
    return tc::Instant {} + std::chrono::hours(1000);
}

// The core writes a line to standard error for much of what its peers do
// wrong, each a write of its own when unbuffered: a tenth of an input's
// time. They are buffered and written once an input (and before a failed
// promise aborts); with BRIMTAL_FUZZ_TRACE each is written as it comes,
// between the events traced.
void buffer_standard_error(bool trace)
{
    static char buffer[64 * 1024];
    if (!trace) std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
}

Fixture& fixture()
{
    static Fixture* made = [] {
        static auto events = tc::channel::make<tc::CoreEvent>();
        auto* fixture = new Fixture;
        fixture->folder = fuzz::scratch_folder() / "settings";
        std::filesystem::create_directories(fixture->folder);
        g_now = start_time();
        fixture->core.emplace(tc::Core::make(fixture->session, {}, {}, std::nullopt, *events.sender,
            std::make_unique<brimtal::outbox::Outbox>(fixture->boxes.interface), broker(), &now));
        place_helpers(*fixture->core, fixture->boxes);
        return fixture;
    }();
    return *made;
}

// After an input: the core as new, its helpers placed again with new
// outboxes, and the settings folder emptied.
void reset_fixture(Fixture& fixture)
{
    g_now = start_time();
    // An outbox's queue may have been closed: each input has new ones.
    fixture.boxes = Outboxes {};
    fixture.core->reset(
        fixture.session, {}, std::nullopt, std::make_unique<brimtal::outbox::Outbox>(fixture.boxes.interface));
    place_helpers(*fixture.core, fixture.boxes);
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator(fixture.folder, e))
        std::filesystem::remove_all(entry.path(), e);
}

// The ids the core's tables hold now: an ended or replaced helper's events
// carry an id the core no longer knows, as they would.
std::uint64_t decoder_id(const tc::Core& core, std::uint32_t channel)
{
    const tc::DecoderHelper* decoder = core.channels.decoder(channel);
    return decoder ? decoder->id : 99;
}
std::uint64_t fetcher_id(const tc::Core& core)
{
    const tc::FetcherHelper* fetcher = core.channels.fetcher(2);
    return fetcher ? fetcher->id : 99;
}

// A session saved and its text, as last read back whole.
struct ReadBack {
    brimtal::restore::Saved saved;
    std::string text;
};

// The core's session saved, read back: the same, nothing dropped. Reading
// back is a function of the text alone, so a session saved to the same
// value and text as the one last read back (most events leave the session
// as it was) is not read again.
void check_session(const tc::Core& core)
{
    static std::optional<ReadBack> last;
    brimtal::restore::Saved saved = core.session.saved();
    std::string text = saved.text();
    // A window of private tabs only is saved with none, and the file leaves it out.
    std::erase_if(saved.windows, [](const brimtal::restore::Window& window) { return window.tabs.empty(); });
    FUZZ_CHECK(core.session.tab_count() <= brimtal::session::MAX_TABS, "too many tabs");
    FUZZ_CHECK(core.session.windows.size() <= brimtal::session::MAX_PARKED_WINDOWS, "too many windows");
    FUZZ_CHECK(core.session.tabs.empty() || core.session.active < core.session.tabs.size(),
        "the active tab is past the strip");
    if (last && last->text == text && last->saved == saved) return;
    const brimtal::restore::Saved::Read again = brimtal::restore::Saved::read(text);
    if (again.dropped.count() != 0) {
        for (const std::string& message : again.dropped.messages())
            std::fprintf(stderr, "fuzz: dropped: %s\n", message.c_str());
        std::fprintf(stderr, "fuzz: the session:\n%s\n", text.c_str());
    }
    FUZZ_CHECK(again.dropped.count() == 0, "the core's session does not read back whole");
    FUZZ_CHECK(again.saved.has_value(), "the core's session does not read back");
    FUZZ_CHECK_SAME_TEXT(again.saved->text(), text, "the core's session reads back to another text");
    FUZZ_CHECK(*again.saved == saved, "the core's session reads back to another value");
    last = ReadBack { std::move(saved), std::move(text) };
}

// One message read from the front of `bytes`, which then starts after it;
// an error ends the peer.
template <typename Read>
auto read_one(std::span<const std::uint8_t>& bytes, Read read)
    -> decltype(read(std::declval<protocol::io::MemorySource&>()))
{
    protocol::io::MemorySource source(bytes);
    auto message = read(source);
    bytes = bytes.subspan(source.consumed());
    return message;
}

// A page image given in short (see the top) written out whole into `room`
// as the decoder writes it; false, `bytes` untouched, when the short form
// is cut short.
bool whole_picture(std::span<const std::uint8_t>& bytes, Bytes& room)
{
    if (bytes.size() < 5) return false;
    const std::size_t colours = bytes[3];
    const std::size_t head = 1 + 2 + 1 + 3 * colours + 1;
    if (bytes.size() < head + 1) return false;
    const std::size_t count = bytes[head];
    if (bytes.size() < head + 1 + count) return false;
    const std::size_t payload = head - 1 + protocol::frame::DOTS;
    room.clear();
    room.push_back(PICTURE_KIND);
    for (const int shift : { 24, 16, 8, 0 })
        room.push_back(static_cast<std::uint8_t>(payload >> shift));
    room.insert(room.end(), bytes.begin() + 1, bytes.begin() + static_cast<std::ptrdiff_t>(head));
    const std::span<const std::uint8_t> dots = bytes.subspan(head + 1, count);
    const std::size_t start = room.size();
    room.resize(start + protocol::frame::DOTS, 0);
    if (!dots.empty())
        for (std::size_t i = 0; i < protocol::frame::DOTS; ++i)
            room[start + i] = dots[i % dots.size()];
    bytes = bytes.subspan(head + 1 + count);
    return true;
}

// A decoder's message, a page image in short when the input allows it.
auto read_decoder_message(std::span<const std::uint8_t>& bytes, bool short_pictures)
    -> decltype(protocol::decoder::read_from_decoder(std::declval<protocol::io::MemorySource&>()))
{
    static Bytes room;
    if (short_pictures && !bytes.empty() && bytes[0] == PICTURE_KIND && whole_picture(bytes, room)) {
        protocol::io::MemorySource source(room);
        return protocol::decoder::read_from_decoder(source);
    }
    return read_one(bytes, protocol::decoder::read_from_decoder);
}

// The peers whose output has ended: the interface, the decoders, the
// fetcher, the keyboard, the sound helper, the updater.
struct Ends {
    std::array<bool, 6> peer {};
};

// The event a peer's end makes, as its reader thread sends it.
std::optional<tc::CoreEvent> end_of(const tc::Core& core, std::size_t peer, tc::EndReason reason, bool high)
{
    switch (peer) {
    case 0:
        return tc::CoreEvent { tc::event::InterfaceEnded { std::move(reason) } };
    case 1: {
        const std::uint32_t channel = high ? 3 : 1;
        return tc::CoreEvent { tc::event::DecoderEnded {
            std::move(reason), channel, decoder_id(core, channel) } };
    }
    case 2:
        return tc::CoreEvent { tc::event::FetcherEnded { std::move(reason), 2, fetcher_id(core) } };
    case 3:
        return tc::CoreEvent { tc::event::KeyboardEnded {
            std::move(reason), core.keyboard_link.keyboard_serial } };
    case 4:
        return tc::CoreEvent { tc::event::SoundEnded { std::move(reason) } };
    default:
        return tc::CoreEvent { tc::event::UpdaterEnded { std::move(reason), core.update.updater_serial } };
    }
}

template <typename Message, typename Error, typename Make>
std::optional<tc::CoreEvent> message_or_end(const tc::Core& core, Ends& ends, std::size_t peer, bool high,
    std::expected<std::optional<Message>, Error> read, Make make)
{
    if (ends.peer[peer]) return std::nullopt;
    if (!read) {
        ends.peer[peer] = true;
        return end_of(core, peer, read.error().display(), high);
    }
    if (!*read) return std::nullopt;
    return make(std::move(**read));
}

// With BRIMTAL_FUZZ_TRACE set, each event is printed before it is handled:
// its place in the event variant and, for the interface's, its bytes.
void print_event(const tc::CoreEvent& event)
{
    std::fprintf(stderr, "fuzz: event %zu", event.value.index());
    if (const auto* request = std::get_if<tc::event::Interface>(&event.value)) {
        protocol::io::MemorySink sink;
        (void)protocol::interface::to_core::write_to_core(sink, request->message);
        for (const std::uint8_t b : sink.bytes)
            std::fprintf(stderr, " %02x", b);
    }
    std::fprintf(stderr, "\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool trace = std::getenv("BRIMTAL_FUZZ_TRACE") != nullptr;
    static const bool verbose = [] {
        if (std::getenv("BRIMTAL_FUZZ_VERBOSE") == nullptr) return false;
        std::atexit([] {
            std::fprintf(stderr, "kept session files checked: %llu\n",
                static_cast<unsigned long long>(g_kept_checked));
        });
        return true;
    }();
    (void)verbose;
    static const bool buffered = (buffer_standard_error(trace), true);
    (void)buffered;
    Fixture& fixture = ::fixture();
    std::optional<tc::Core>& core = fixture.core;
    Outboxes& boxes = fixture.boxes;
    // An input may ask for page images in short, and for a settings folder,
    // where the core keeps its files; the session file must then hold what
    // the core last kept.
    std::span<const std::uint8_t> bytes(data, size);
    const bool short_pictures = !bytes.empty() && bytes[0] == SHORT_PICTURES;
    if (short_pictures) bytes = bytes.subspan(1);
    const bool wants_folder = !bytes.empty() && (bytes[0] == WITH_FOLDER || bytes[0] == WITH_FOLDER_AND_KEY);
    g_key_given = wants_folder && bytes[0] == WITH_FOLDER_AND_KEY;
    std::optional<std::filesystem::path> folder;
    if (wants_folder) {
        folder = fixture.folder;
        core->settings_folder = folder;
        bytes = bytes.subspan(1);
    }
    Ends ends;
    for (std::size_t item = 0; item < MAX_ITEMS && !bytes.empty(); ++item) {
        const std::uint8_t selector = bytes[0];
        bytes = bytes.subspan(1);
        const bool high = (selector & 0x08) != 0;
        std::optional<tc::CoreEvent> event;
        bool from_interface = false;
        switch (selector % 8) {
        case 0:
            from_interface = true;
            event = message_or_end(*core, ends, 0, high,
                read_one(bytes, protocol::interface::to_core::read_from_interface),
                [](auto m) { return tc::CoreEvent { tc::event::Interface { std::move(m) } }; });
            break;
        case 1: {
            const std::uint32_t channel = high ? 3 : 1;
            event = message_or_end(
                *core, ends, 1, high, read_decoder_message(bytes, short_pictures), [&](auto m) {
                    return tc::CoreEvent { tc::event::Decoder {
                        std::move(m), channel, decoder_id(*core, channel) } };
                });
            break;
        }
        case 2:
            event = message_or_end(
                *core, ends, 2, high, read_one(bytes, protocol::fetcher::read_from_fetcher), [&](auto m) {
                    return tc::CoreEvent { tc::event::Fetcher { std::move(m), 2, fetcher_id(*core) } };
                });
            break;
        case 3:
            event = message_or_end(
                *core, ends, 3, high, read_one(bytes, protocol::keyboard::read_from_keyboard), [&](auto m) {
                    return tc::CoreEvent { tc::event::Keyboard {
                        std::move(m), core->keyboard_link.keyboard_serial } };
                });
            break;
        case 4:
            event = message_or_end(*core, ends, 4, high, read_one(bytes, protocol::sound::read_from_sound),
                [](auto m) { return tc::CoreEvent { tc::event::Sound { std::move(m) } }; });
            break;
        case 5:
            event = message_or_end(*core, ends, 5, high, read_one(bytes, tc::read_from_updater), [&](auto m) {
                return tc::CoreEvent { tc::event::Updater { std::move(m), core->update.updater_serial } };
            });
            break;
        case 6:
            g_now += std::chrono::milliseconds(100) * (selector / 8);
            break;
        default: {
            const std::size_t peer = (selector / 8) % 6;
            if (peer == 0 && (selector & 0x80) != 0) {
                event = tc::CoreEvent { tc::event::InterfaceQuit {} };
                break;
            }
            if (ends.peer[peer]) break;
            ends.peer[peer] = true;
            from_interface = peer == 0;
            event = end_of(*core, peer,
                (selector & 0x40) != 0 ? tc::EndReason { "the peer sent a broken message" } : std::nullopt,
                high);
            break;
        }
        }
        if (event && trace) print_event(*event);
        if (event) {
            const bool interface_broke = std::holds_alternative<tc::event::InterfaceEnded>(event->value)
                && std::get<tc::event::InterfaceEnded>(event->value).reason.has_value();
            const tc::Handled handled = core->handle(std::move(*event));
            if (!handled) {
                if (!interface_broke)
                    std::fprintf(stderr, "fuzz: the core failed: %s\n", handled.error().c_str());
                FUZZ_CHECK(interface_broke, "the core failed on its peer's input");
                FUZZ_CHECK(!handled.error().empty(), "the core failed without a reason");
                break;
            }
            (void)from_interface;
            if (!*handled) break;
        }
        // The main loop's own turn: the timers (the paced tellings among
        // them), then the flush.
        const tc::Done turned = tc::end_turn(*core);
        if (!turned) std::fprintf(stderr, "fuzz: the turn failed: %s\n", turned.error().c_str());
        FUZZ_CHECK(turned.has_value(), "the core's timers or flush failed after its peer's input");
        check_outboxes(boxes);
        check_session(*core);
    }
    check_session(*core);
    if (folder && core->kept_session_changes) {
        const auto loaded = brimtal::restore::Saved::load(*folder);
        FUZZ_CHECK(loaded && loaded->saved, "the kept session file does not load");
        FUZZ_CHECK(loaded->dropped.count() == 0, "the kept session file does not read back whole");
        FUZZ_CHECK_SAME_TEXT(
            loaded->saved->text(), core->kept_session, "the kept session file is not what was kept");
        ++g_kept_checked;
    }
    reset_fixture(fixture);
    std::fflush(stderr);
    return 0;
}
