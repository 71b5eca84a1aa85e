// An App in this process on SDL's offscreen video driver, writing to memory,
// on a clock the test drives; and page-image frames made with the core's
// frame encoder.
#pragma once

#include "brimtal_base/testing/testdata.hpp"
#include "interface/app.hpp"
#include "protocol/frame_image.hpp"
#include "support.hpp"

#include <SDL2/SDL.h>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brimtal_interface::testing {

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        loop = loop::EventLoop::open();
        if (!loop) SKIP_FOR_MISSING("SDL's offscreen video driver cannot start: " << SDL_GetError());
        auto sink = std::make_unique<protocol::io::MemorySink>();
        out = sink.get();
        app.emplace(app::App::create(false, std::move(sink)));
        app->clock = [this] { return loop::Clock::time_point(std::chrono::milliseconds(clock_ms)); };
        app->start = loop::Clock::time_point {};
    }

    void TearDown() override
    {
        app.reset();
        loop.reset();
    }

    // Opens window 1 and forgets what it wrote.
    void open_first_window()
    {
        app->resumed(*loop);
        event(incoming::Incoming { incoming::Incoming::WindowNumber { 1 } });
        out->bytes.clear();
    }

    void event(incoming::Incoming e) { app->user_event(*loop, std::move(e)); }

    std::vector<ToCore> written()
    {
        auto m = messages_in(out->bytes);
        out->bytes.clear();
        return m;
    }

    std::vector<std::uint8_t> written_bytes() { return std::exchange(out->bytes, {}); }

    // The active window's browser on page 100 of channel 3, which takes keys.
    void typing_on_page_100()
    {
        auto& browser = app->active->browser;
        browser.channel.number = 3;
        browser.page_list.selected = 0;
        interface_core::browser::TypingState typing;
        typing.page = { 3, 0x100 };
        typing.active = true;
        browser.typing = typing;
    }

    std::uint64_t clock_ms = 0;
    std::unique_ptr<loop::EventLoop> loop;
    std::optional<app::App> app;
    protocol::io::MemorySink* out = nullptr;
};

inline const std::vector<protocol::frame::Rgb> TWO_COLOURS { { 0, 0, 0 }, { 255, 255, 255 } };

// A frame of the dots against the held ones, if any.
inline std::vector<std::uint8_t> encoded(const std::vector<std::uint8_t>& dots,
    std::optional<protocol::frame::Held> held = std::nullopt,
    const std::vector<protocol::frame::Rgb>& palette = TWO_COLOURS, std::uint8_t screen = 0)
{
    auto out = std::make_unique<std::array<std::uint8_t, protocol::frame::MAX_FRAME_BYTES>>();
    const auto frame = protocol::frame::encode(palette, screen, dots, held, *out);
    EXPECT_TRUE(frame);
    return { frame->bytes.begin(), frame->bytes.end() };
}

// Dots with the pixel row `row` in colour 1, the rest 0.
inline std::vector<std::uint8_t> dots_with_row(std::size_t row)
{
    std::vector<std::uint8_t> dots(protocol::frame::DOTS, 0);
    std::fill_n(dots.begin() + static_cast<std::ptrdiff_t>(row * protocol::frame::PAGE_WIDTH_DOTS),
        protocol::frame::PAGE_WIDTH_DOTS, std::uint8_t { 1 });
    return dots;
}

// The window's tabs: `count` of them, "Tab 0" onwards on channels 7
// onwards, tab `active` shown.
inline incoming::Incoming tabs(std::size_t count, std::uint8_t active)
{
    incoming::Incoming::Tabs t;
    t.active = active;
    for (std::size_t i = 0; i < count; ++i) {
        protocol::interface::to_interface::TabRow row;
        row.channel = static_cast<std::uint32_t>(7 + i);
        row.title = "Tab " + std::to_string(i);
        t.rows.push_back(row);
    }
    return incoming::Incoming { t };
}

inline incoming::Incoming page_image(
    interface_core::canvas::PageKey key, std::uint32_t version, std::vector<std::uint8_t> frame)
{
    return incoming::Incoming { incoming::Incoming::PageImage { key, version, std::move(frame) } };
}

} // namespace brimtal_interface::testing
