// A window's events pushed through SDL's queue on the offscreen driver:
// keys with and without a page that takes them, text, the pointer, the
// wheel, the window's own events, and the redraw with its first-frame
// notice and trace lines.
#include "app_fixture.hpp"
#include "interface/loop.hpp"

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace brimtal_interface::testing {
namespace window_test {
namespace {

using interface_core::browser::TypingState;
using protocol::interface::to_core::Intent;

// Standard error while it lives, read back with text().
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        EXPECT_EQ(pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK), 0);
        dup2(m_pipe[1], STDERR_FILENO);
    }
    ~StderrCapture()
    {
        restore();
        close(m_pipe[0]);
    }
    std::string text()
    {
        restore();
        std::string out;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(m_pipe[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }

private:
    void restore()
    {
        if (m_saved < 0) return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        close(m_pipe[1]);
        m_saved = -1;
    }
    int m_saved = -1;
    int m_pipe[2] { -1, -1 };
};

class WindowEvents : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        if (IsSkipped()) return;
        open_first_window();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    std::uint32_t id() const { return SDL_GetWindowID(app->active->window->window.get()); }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    void push_window(SDL_WindowEventID what)
    {
        SDL_Event e {};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id();
        e.window.event = static_cast<Uint8>(what);
        push(e);
    }

    // A key press with the text input that follows it, or a release.
    void push_key(SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod, const char* text = nullptr,
        bool down = true, bool repeat = false)
    {
        SDL_Event e {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id();
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym = SDL_Keysym { scancode, sym, mod, 0 };
        push(e);
        if (text == nullptr) return;
        SDL_Event t {};
        t.type = SDL_TEXTINPUT;
        t.text.windowID = id();
        std::snprintf(t.text.text, sizeof t.text.text, "%s", text);
        push(t);
    }

    // Hands every queued event to the App; the App's own redraw requests are dropped.
    void pump()
    {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (const auto window = loop::window_of(e)) app->window_event(*loop, *window, e);
    }

    // Page 100 of channel 1 zoomed.
    void zoomed_page()
    {
        auto& browser = app->active->browser;
        interface_types::channel::Channel channel = interface_types::channel::Channel::empty();
        channel.number = 1;
        channel.slots[0] = { "page", 2 };
        browser.set_channel(std::move(channel));
        browser.wall_map.wall.max_width = 900;
        browser.wall_map.wall.zoom(1, 0x100, 0);
    }

    // Page 100 of channel 1 zoomed and drawn over 480 by 500 pixels, typing on it.
    void typing_page()
    {
        zoomed_page();
        auto& browser = app->active->browser;
        browser.wall_map.wall.page_area = interface_core::wall::PageArea { { 1, 0x100 }, { 0, 0, 480, 500 } };
        TypingState state;
        state.page = { 1, 0x100 };
        state.active = true;
        browser.set_typing(state, 0);
        browser.pointer = interface_core::geometry::Point { 30, 45 };
        browser.outputs.clear();
        ASSERT_TRUE(browser.typing_target());
    }

    // The intents of the terminal inputs written since the last look.
    std::vector<Intent> intents()
    {
        std::vector<Intent> found;
        for (auto& m : written())
            if (auto* input = std::get_if<ToCore::TerminalInput>(&m.value)) found.push_back(input->intent);
        return found;
    }
};

TEST_F(WindowEvents, KeysOfAPageThatTakesKeys)
{
    typing_page();
    // Plain "c" goes to the page as its key parts; Ctrl+C is Copy.
    push_key(SDLK_c, SDL_SCANCODE_C, KMOD_NONE, "c");
    push_key(SDLK_c, SDL_SCANCODE_C, KMOD_NONE, nullptr, false);
    push_key(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL);
    pump();
    auto sent = intents();
    ASSERT_EQ(sent.size(), 2U); // the press and the release
    const auto& press = std::get<Intent::Key>(sent[0].value);
    EXPECT_EQ(press.value, U'c');
    EXPECT_EQ(press.text, std::optional<std::string>("c"));
    EXPECT_EQ(std::get<Intent::Key>(sent[1].value).action, brimtal_input::event::KeyAction::Release);

    // Ctrl+V and Ctrl+Shift+V paste into the page.
    ASSERT_EQ(SDL_SetClipboardText("pasted"), 0);
    push_key(SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
    push_key(SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL | KMOD_LSHIFT);
    pump();
    sent = intents();
    ASSERT_EQ(sent.size(), 2U);
    for (const auto& intent : sent)
        EXPECT_EQ(std::get<Intent::Paste>(intent.value).text, "pasted");
}

TEST_F(WindowEvents, KeysWithNoPageTakingThem)
{
    auto& browser = app->active->browser;
    // F2 gives Fastext key 1 whatever the modifiers.
    zoomed_page();
    interface_core::browser::PageControls controls;
    controls.page = 0x100;
    browser.page_controls.controls = controls;
    for (const int mod : { 0, KMOD_LCTRL | 0, KMOD_LSHIFT | KMOD_LALT, KMOD_LCTRL | KMOD_RSHIFT }) {
        push_key(SDLK_F2, SDL_SCANCODE_F2, static_cast<Uint16>(mod));
        pump();
        auto messages = written();
        std::erase_if(
            messages, [](const ToCore& m) { return !std::holds_alternative<ToCore::PageControl>(m.value); });
        ASSERT_EQ(messages.size(), 1U) << mod;
        const auto& control = std::get<ToCore::PageControl>(messages[0].value).control;
        EXPECT_EQ(std::get<protocol::interface::to_core::PageControl::Fastext>(control.value).key, 1U) << mod;
    }

    // Space types " " through the model's keys; Ctrl+Space and a release do nothing.
    push_key(SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LCTRL);
    push_key(SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, nullptr, false);
    pump();
    EXPECT_EQ(browser.typed_number, "");
    push_key(SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, " ");
    pump();
    EXPECT_EQ(browser.typed_number, " ");

    // Ctrl+T opens a tab; Ctrl+Shift+W closes the window; Ctrl+H opens the history.
    push_key(SDLK_t, SDL_SCANCODE_T, KMOD_LCTRL);
    push_key(SDLK_w, SDL_SCANCODE_W, KMOD_LCTRL | KMOD_LSHIFT);
    pump();
    EXPECT_EQ(
        written(), (std::vector<ToCore> { ToCore { ToCore::NewTab {} }, ToCore { ToCore::CloseWindow {} } }));
    push_key(SDLK_h, SDL_SCANCODE_H, KMOD_RCTRL);
    pump();
    EXPECT_TRUE(browser.history.history_open);

    // F11 toggles the model's full screen.
    push_key(SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE);
    pump();
    EXPECT_NE(browser.screen.full_screen, interface_core::browser::WINDOWED);
    EXPECT_TRUE(app->active->full_screen_applied.has_value());
}

// Ctrl+Tab and Ctrl+PageDown show the next tab, Ctrl+Shift+Tab and
// Ctrl+PageUp the previous one, wrapping at either end as the menu's
// Alt+Ctrl+arrows do; also while a page takes keys. Shift or Alt with the
// page keys, and Tab without Ctrl, choose no tab.
TEST_F(WindowEvents, CtrlTabAndCtrlPageKeysShowTheNextAndPreviousTab)
{
    struct Case {
        SDL_Keycode sym;
        SDL_Scancode scancode;
        Uint16 mod;
        std::uint8_t active;
        std::optional<std::uint8_t> shown;
    };
    const Case cases[] = {
        { SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LCTRL, 0, 1 },
        { SDLK_TAB, SDL_SCANCODE_TAB, KMOD_RCTRL, 2, 0 },
        { SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LCTRL | KMOD_LSHIFT, 1, 0 },
        { SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LCTRL | KMOD_RSHIFT, 0, 2 },
        { SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_LCTRL, 1, 2 },
        { SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_LCTRL, 2, 0 },
        { SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_LCTRL, 2, 1 },
        { SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_LCTRL, 0, 2 },
        { SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_LCTRL | KMOD_LALT, 0, 2 },
        { SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_LCTRL | KMOD_LALT, 2, 0 },
        { SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_LCTRL | KMOD_LSHIFT, 1, std::nullopt },
        { SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_LCTRL | KMOD_LALT, 1, std::nullopt },
        { SDLK_TAB, SDL_SCANCODE_TAB, KMOD_LCTRL | KMOD_LALT, 1, std::nullopt },
        { SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, 1, std::nullopt },
    };
    for (const bool typing : { false, true }) {
        if (typing) typing_page();
        for (const Case& c : cases) {
            event(tabs(3, c.active));
            (void)written();
            push_key(c.sym, c.scancode, c.mod);
            push_key(c.sym, c.scancode, c.mod, nullptr, false);
            pump();
            auto sent = written();
            std::erase_if(sent, [](const ToCore& m) { return !std::holds_alternative<ToCore::SelectTab>(m.value); });
            const auto wanted = c.shown ? std::vector<ToCore> { ToCore { ToCore::SelectTab { *c.shown } } }
                                        : std::vector<ToCore> {};
            EXPECT_EQ(sent, wanted) << SDL_GetKeyName(c.sym) << " with modifiers " << c.mod << " from tab "
                                    << int { c.active } << (typing ? " on a page that takes keys" : "");
        }
    }
}

TEST_F(WindowEvents, CutWithNothingSelectedAsksForNoRedraw)
{
    app->active->window->redraw_requested = false;
    push_key(SDLK_x, SDL_SCANCODE_X, KMOD_LCTRL);
    pump();
    EXPECT_FALSE(app->active->window->redraw_requested);
    EXPECT_TRUE(written().empty());
}

TEST_F(WindowEvents, CtrlVPastesIntoTheFocusedAddressField)
{
    auto& browser = app->active->browser;
    browser.start_editing();
    ASSERT_EQ(SDL_SetClipboardText("teefax"), 0);
    push_key(SDLK_v, SDL_SCANCODE_V, KMOD_LCTRL);
    pump();
    EXPECT_EQ(browser.address_field.address.text, "teefax");
}

TEST_F(WindowEvents, WheelTurns)
{
    using app::WheelDelta;
    // A page that takes the wheel gets whole lines, down as negative.
    typing_page();
    app->wheel(*loop, WheelDelta { false, 0, 0.25 });
    auto sent = intents();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<Intent::Wheel>(sent[0].value).dy, -120);
    EXPECT_EQ(std::get<Intent::Wheel>(sent[0].value).dx, 0);

    // Pixels: 21 logical pixels a line.
    app->wheel(*loop, WheelDelta { true, 0, 42 });
    sent = intents();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<Intent::Wheel>(sent[0].value).dy, -240);
    // A turn too small to send is still the page's: nothing scrolls.
    app->active->window->redraw_requested = false;
    app->wheel(*loop, WheelDelta { true, 0, 0.01 });
    EXPECT_TRUE(intents().empty());
    EXPECT_FALSE(app->active->window->redraw_requested);

    // At scale 2 a pixel delta of (0, 42) is one line for the page, or 21
    // logical pixels of scrolling.
    const app::WheelTurn pixels = app::wheel_turn(WheelDelta { true, 0, 42 }, 2);
    EXPECT_EQ(pixels.page_x, 0);
    EXPECT_EQ(pixels.page_y, -1);
    EXPECT_TRUE(pixels.scroll_pixels);
    EXPECT_EQ(pixels.scroll, -21);
    const app::WheelTurn lines = app::wheel_turn(WheelDelta { false, -0.5, 0.25 }, 2);
    EXPECT_EQ(lines.page_x, -1);
    EXPECT_EQ(lines.page_y, -1);
    EXPECT_FALSE(lines.scroll_pixels);
    EXPECT_EQ(lines.scroll, -0.25);
    EXPECT_EQ(app::wheel_turn(WheelDelta { false, 0, -3 }, 1).page_y, 3);
}

TEST_F(WindowEvents, SdlWheelReachesAPageAsLines)
{
    typing_page();
    SDL_Event e {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id();
    e.wheel.y = 1;
    e.wheel.preciseY = 0.25F;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    push(e);
    pump();
    const auto sent = intents();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<Intent::Wheel>(sent[0].value).dy, 120); // flipped back
}

TEST_F(WindowEvents, PointerMovesAndLeaves)
{
    SDL_Event e {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id();
    e.motion.x = 300;
    e.motion.y = 200;
    push(e);
    pump();
    EXPECT_EQ(app->active->browser.pointer, (interface_core::geometry::Point { 300, 200 }));
    EXPECT_EQ(app->active->pointer_x, 300);
    push_window(SDL_WINDOWEVENT_LEAVE);
    pump();
    EXPECT_EQ(app->active->browser.pointer, (interface_core::geometry::Point { -1, -1 }));
    EXPECT_EQ(app->active->pointer_y, -1);
}

// The window's pointer takes the model's shape as the pointer moves: the
// hand over a link of the page drawn large, the column arrows over the side
// list's divider. In full screen it hides once it has rested 2,000 ms: the
// loop sleeps until then, and the turn that wakes it hides the pointer.
TEST_F(WindowEvents, ThePointerTakesTheModelsShapeAndHidesAtRestInFullScreen)
{
    const auto move_to = [&](int x, int y) {
        SDL_Event e {};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = id();
        e.motion.x = x;
        e.motion.y = y;
        push(e);
        pump();
    };
    zoomed_page();
    auto& browser = app->active->browser;
    browser.wall_map.wall.page_area = interface_core::wall::PageArea { { 1, 0x100 }, { 0, 0, 480, 500 } };
    browser.frame_version(1, 0x100, 3);
    interface_core::links::PageLinks links;
    links.version = 3;
    links.runs = { { 0, 0, 1, 2, 3, 4 } }; // row 2, columns 3 to 6
    browser.set_links(1, 0x100, std::move(links));
    browser.regions.list_splitter = { 600, 0, 606, 800 };

    // (The offscreen driver has no system cursors to set: the shape told
    // to the window is what is seen here.)
    move_to(12 * 4, 20 * 2 + 5);
    EXPECT_EQ(app->active->cursor_shape, 1U);
    move_to(602, 300);
    EXPECT_EQ(app->active->cursor_shape, 3U);
    move_to(12 * 20, 20 * 20);
    EXPECT_EQ(app->active->cursor_shape, 0U);

    // Windowed, the pointer never hides.
    clock_ms = 60'000;
    app->about_to_wait(*loop);
    EXPECT_FALSE(app->active->pointer_hidden);

    ASSERT_TRUE(browser.toggle_full_screen(clock_ms));
    app->apply_outputs(*loop);
    clock_ms = 62'000;
    move_to(300, 400);
    clock_ms = 63'999;
    app->about_to_wait(*loop);
    EXPECT_FALSE(app->active->pointer_hidden);
    ASSERT_TRUE(loop->deadline());
    EXPECT_LE(*loop->deadline(), app->start + std::chrono::milliseconds(64'000));
    clock_ms = 64'000;
    app->about_to_wait(*loop);
    EXPECT_TRUE(app->active->pointer_hidden);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // A move shows it again.
    move_to(301, 400);
    EXPECT_FALSE(app->active->pointer_hidden);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(WindowEvents, FocusCloseAndOtherWindows)
{
    push_window(SDL_WINDOWEVENT_FOCUS_GAINED);
    push_window(SDL_WINDOWEVENT_FOCUS_LOST);
    push_window(SDL_WINDOWEVENT_CLOSE);
    pump();
    EXPECT_EQ(written_bytes(),
        (std::vector<std::uint8_t> { 0x1A, 0, 0, 0, 1, 1, 0x1A, 0, 0, 0, 1, 0, 0x4D, 0, 0, 0, 0 }));
    EXPECT_TRUE(app->active->window); // the core closes windows

    // An event of a window the App does not know is dropped.
    SDL_Event e {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    app->window_event(*loop, id() + 100, e);
    EXPECT_TRUE(written().empty());
}

TEST_F(WindowEvents, ComposingForAPage)
{
    typing_page();
    // The cursor counts characters before its byte position; one inside a
    // character or beyond the text counts none.
    const std::string text = "a\u00f1b";
    const std::vector<std::pair<std::optional<std::pair<std::size_t, std::size_t>>, std::uint32_t>> cases {
        { std::pair<std::size_t, std::size_t> { 3, 3 }, 2 },
        { std::pair<std::size_t, std::size_t> { 2, 2 }, 0 },
        { std::pair<std::size_t, std::size_t> { 9, 9 }, 0 },
        { std::nullopt, 3 },
    };
    for (const auto& [cursor, want] : cases) {
        app->ime_compose(*loop, text, cursor);
        const auto sent = intents();
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(std::get<Intent::Compose>(sent[0].value).cursor, want);
    }
    // SDL's composition gives its cursor in characters.
    SDL_Event e {};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = id();
    std::snprintf(e.edit.text, sizeof e.edit.text, "%s", text.c_str());
    e.edit.start = 2;
    push(e);
    pump();
    const auto sent = intents();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(std::get<Intent::Compose>(sent[0].value), (Intent::Compose { 2, text }));
}

TEST_F(WindowEvents, CommittedTextWithoutAPageTypes)
{
    SDL_Event e {};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = id();
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "1");
    push(e);
    pump();
    EXPECT_EQ(app->active->browser.typed_number, "1");
}

// A new window asks for no frame of its own: shown is not yet on the
// screen, and the system's expose that follows asks for the one frame.
TEST_F(WindowEvents, ANewWindowIsDrawnWhenTheSystemExposesIt)
{
    EXPECT_FALSE(app->active->window->redraw_requested);
    push_window(SDL_WINDOWEVENT_SHOWN);
    pump();
    EXPECT_FALSE(app->active->window->redraw_requested);
    push_window(SDL_WINDOWEVENT_EXPOSED);
    pump();
    EXPECT_TRUE(app->active->window->redraw_requested);
}

TEST_F(WindowEvents, TheFirstFrameIsAnnouncedOnceAndAtOnce)
{
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
    app->out = std::make_unique<protocol::io::FdSink>(pipe_fds[1]);
    const auto read_all = [&] {
        std::vector<std::uint8_t> bytes(64);
        const ssize_t n = read(pipe_fds[0], bytes.data(), bytes.size());
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    };
    app->frame_trace = true;
    std::string trace;
    {
        StderrCapture capture;
        clock_ms = 40;
        app->redraw(*loop);
        EXPECT_EQ(read_all(), (std::vector<std::uint8_t> { 0x79, 0, 0, 0, 0 }));
        EXPECT_EQ(app->first_present_at, 40U);
        clock_ms = 50;
        app->request_redraw();
        app->redraw(*loop); // unchanged: nothing presented
        trace = capture.text();
    }
    EXPECT_TRUE(read_all().empty());
    const auto first_end = trace.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    const std::string first = trace.substr(0, first_end + 1);
    const std::string second = trace.substr(first_end + 1);
    EXPECT_TRUE(first.starts_with("brimtal-interface: frame at 40 ms: drawn ")) << first;
    // The default window made to fit the offscreen driver's display.
    EXPECT_NE(first.find(", 1024x768, damage 1 boxes, 786432 pixels, age 0\n"), std::string::npos) << first;
    EXPECT_TRUE(second.starts_with("brimtal-interface: frame at 50 ms: drawn ")) << second;
    EXPECT_TRUE(second.ends_with(", unchanged\n")) << second;
    close(pipe_fds[0]);
}

TEST_F(WindowEvents, AResizeReportsTheGeometryUnlessTheModelIsFullScreen)
{
    SDL_Window* window = app->active->window->window.get();
    SDL_SetWindowSize(window, 1200, 800);
    push_window(SDL_WINDOWEVENT_SIZE_CHANGED);
    pump();
    auto messages = written();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(std::get<ToCore::Geometry>(messages[0].value).window.width, 1200U);
    EXPECT_TRUE(app->active->painter.full_redraw);

    // In the model's full screen no geometry is reported.
    zoomed_page();
    ASSERT_TRUE(app->active->browser.toggle_full_screen(app->now()));
    app->apply_outputs(*loop);
    ASSERT_TRUE(app->active->full_screen_applied);
    written();
    SDL_SetWindowSize(window, 1100, 700);
    push_window(SDL_WINDOWEVENT_SIZE_CHANGED);
    push_window(SDL_WINDOWEVENT_MOVED);
    pump();
    EXPECT_TRUE(written().empty());
}

TEST(PresentRects, OneRectangleABoxInOrderEmptyOnesLeftOut)
{
    const std::vector<draw_cpu::damage::DeviceBox> boxes { { 10, 20, 30, 60 }, { 5, 5, 5, 9 },
        { 0, 0, 1440, 1 }, { 7, 9, 8, 3 } };
    const auto rects = app::present_rects(boxes);
    ASSERT_EQ(rects.count, 2U);
    EXPECT_EQ(rects.held[0].x, 10);
    EXPECT_EQ(rects.held[0].y, 20);
    EXPECT_EQ(rects.held[0].w, 20);
    EXPECT_EQ(rects.held[0].h, 40);
    EXPECT_EQ(rects.held[1].w, 1440);
    EXPECT_EQ(rects.held[1].h, 1);
}

TEST(TraceDuration, TheLargestUnitAtLeastOne)
{
    using namespace std::chrono_literals;
    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases {
        { 0ns, "0ns" },
        { 999ns, "999ns" },
        { 1500us, "1.5ms" },
        { 1000us, "1ms" },
        { 2s + 50ms, "2.05s" },
        { 1234ns, "1.234\u00b5s" },
        { 12345678ns, "12.345678ms" },
        { -5ns, "0ns" },
    };
    for (const auto& [duration, text] : cases)
        EXPECT_EQ(app::trace_duration(duration), text);
}

} // namespace

} // namespace window_test
} // namespace brimtal_interface::testing
