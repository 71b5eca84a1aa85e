// The interface applying what the core sends it, and the text typed or
// pasted into it: an App on SDL's offscreen video driver, each message
// read with the interface's own reader and handed on as its reader thread
// hands it. The input is a run of items, each a selector byte and what
// follows it:
//     selector % 4  0 one message of the core, read from the bytes after
//                     it (a message the reader refuses ends the input, as
//                     it ends the reader);
//                   1 text typed: a length byte and that many bytes;
//                   2 text pasted: a length byte (times 16 when bit 2 is
//                     set) and that many bytes, through the clipboard;
//                   3 the clock moves on (selector / 4 times 40 ms) and the
//                     loop's turn ends (the model's timers settle).
// Nothing is drawn: drawing reads the model, and takes most of the time.
// Promises checked: nothing crashes, and the model stays within its
// limits: every text field within its byte limit in whole UTF-8 characters
// with its caret and anchor inside, the active tab inside the strip, the
// arrivals and echoes within their counts, every held picture whole, the
// console within its ring and its held entries, the volume within 0 to 100.
#include "fuzz/support/check.hpp"
#include "interface/app.hpp"
#include "interface/loop.hpp"
#include "interface/reader.hpp"
#include "interface_core/browser/browser.hpp"
#include "interface_core/browser/console_panel.hpp"
#include "interface_core/browser/settings_panel.hpp"
#include "protocol/frame_image.hpp"
#include "protocol/interface/to_interface.hpp"
#include "protocol/io.hpp"

#include <SDL2/SDL.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace app = brimtal_interface::app;
namespace browser = interface_core::browser;
namespace incoming = brimtal_interface::incoming;
namespace loop = brimtal_interface::loop;

// Items an input may hold before the rest is left unread.
constexpr std::size_t MAX_ITEMS = 64;

void check_editor(const interface_core::editor::Editor& field, const char* what)
{
    if (field.text.size() > field.limit || !fuzz::valid_utf8(field.text) || field.caret > field.text.size()
        || field.anchor > field.text.size())
        std::fprintf(stderr, "fuzz: the %s field: %zu bytes of %zu, caret %zu, anchor %zu\n", what,
            field.text.size(), field.limit, field.caret, field.anchor);
    FUZZ_CHECK(field.text.size() <= field.limit, "a text field holds more than its limit");
    FUZZ_CHECK(fuzz::valid_utf8(field.text), "a text field holds broken UTF-8");
    FUZZ_CHECK(field.caret <= field.text.size() && field.anchor <= field.text.size(),
        "a text field's caret or anchor is past its text");
}

void check_model(const app::App& app)
{
    const app::WindowState& window = *app.active;
    const browser::Browser& model = window.browser;
    check_editor(model.address_field.address, "address");
    check_editor(model.star.star_name, "bookmark name");
    check_editor(model.history.history_search, "history search");
    check_editor(model.bookmarks.bookmark_search, "bookmark search");
    check_editor(model.bookmarks.bookmark_name, "bookmark editor's name");
    check_editor(model.bookmarks.bookmark_address, "bookmark editor's address");
    check_editor(model.cookies_tab.cookie_search, "cookie search");
    check_editor(model.console.search, "console search");
    for (const auto& field : model.settings_panel.settings_fields)
        check_editor(field, "settings");
    FUZZ_CHECK(model.tab_strip.tabs.empty() || model.tab_strip.active_tab < model.tab_strip.tabs.size(),
        "the active tab is past the strip");
    FUZZ_CHECK(model.arrivals.size() <= browser::MAX_ARRIVALS, "more arrivals than pages");
    FUZZ_CHECK(model.echoes.size() <= browser::MAX_ECHOES, "more echoes than a caret can count");
    for (const auto& ring : model.console.rings)
        FUZZ_CHECK(ring.size() <= browser::console_panel::RING_ENTRIES, "a console tab past its ring");
    FUZZ_CHECK(model.console.held.size() <= browser::console_panel::HELD_ENTRIES, "too many console entries held");
    FUZZ_CHECK(!model.settings_panel.settings
            || model.settings_panel.settings->volume <= browser::settings_panel::MAX_VOLUME,
        "a volume past its range");
    for (const auto& [key, held] : window.held_frames)
        FUZZ_CHECK(held.indices.size() == protocol::frame::DOTS, "a held picture is not whole");
}

loop::EventLoop& event_loop()
{
    static const std::unique_ptr<loop::EventLoop> made = [] {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        auto opened = loop::EventLoop::open();
        if (!opened) std::fprintf(stderr, "fuzz: SDL's offscreen video cannot start: %s\n", SDL_GetError());
        FUZZ_CHECK(opened != nullptr, "no event loop");
        return opened;
    }();
    return *made;
}

} // namespace

// The font and desktop libraries keep caches made on first use for the
// life of the process: not leaks of the interface's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    loop::EventLoop& events = event_loop();
    std::uint64_t clock_ms = 0;
    app::App app = app::App::create(false, std::make_unique<protocol::io::MemorySink>());
    auto* const written = static_cast<protocol::io::MemorySink*>(app.out.get());
    app.clock = [&clock_ms] { return loop::Clock::time_point(std::chrono::milliseconds(clock_ms)); };
    app.start = loop::Clock::time_point {};
    // Before the loop's first turn, so that no window is made: a window's
    // 5 MB of pixels would take most of an input's time, and the messages
    // apply to the model with or without it.
    app.user_event(events, incoming::Incoming { incoming::Incoming::WindowNumber { 1 } });
    check_model(app);

    std::span<const std::uint8_t> bytes(data, size);
    for (std::size_t item = 0; item < MAX_ITEMS && !bytes.empty() && !events.exiting(); ++item) {
        const std::uint8_t selector = bytes[0];
        bytes = bytes.subspan(1);
        switch (selector % 4) {
        case 0: {
            protocol::io::MemorySource source(bytes);
            auto message = protocol::interface::to_interface::read_from_core(source);
            bytes = bytes.subspan(source.consumed());
            if (!message || !*message) {
                bytes = {};
                break;
            }
            auto event = brimtal_interface::reader::convert(std::move(**message));
            if (event) app.user_event(events, std::move(*event));
            break;
        }
        case 1:
        case 2: {
            if (bytes.empty()) break;
            const std::size_t wanted = bytes[0] * ((selector & 0x04) != 0 && selector % 4 == 2 ? 16U : 1U);
            const std::size_t length = std::min(wanted, bytes.size() - 1);
            const std::string text(reinterpret_cast<const char*>(bytes.data()) + 1, length);
            bytes = bytes.subspan(1 + length);
            if (selector % 4 == 1) {
                app.text_input(events, text);
            } else if (app.set_clipboard_text(text) && app.edit_action(dock_menu::EditAction::Paste)) {
                app.request_redraw();
            }
            break;
        }
        default:
            clock_ms += 40U * (selector / 4);
            app.about_to_wait(events);
            break;
        }
        check_model(app);
        written->bytes.clear();
    }
    (void)app::ended(std::move(app));
    events.cancel_exit();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return 0;
}
