// The phone keyboard card through the recording canvas (every character 10
// wide, every line 20 high), and presses on its buttons.
#include "interface_core/browser/draw/frame.hpp"
#include "interface_core/browser/draw/phone.hpp"
#include "interface_core/testing/recording_canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace interface_core::browser::draw {
namespace draw_phone_test {
namespace {

using testing::RecordingCanvas;
namespace call = testing::call;

const Rect AREA { 500, 100, 1000, 800 }; // centre (750, 450)
// The card is 460 x 560 around the centre of AREA: 750 - 230 = 520 and 450 - 280 = 170.
const Rect CARD { 520, 170, 980, 730 };

// Returns the texts in drawing order. The tests below rely on that order: title, close sign, then
// the PIN or the words for the state.
std::vector<std::string> texts_of(const RecordingCanvas& canvas)
{
    std::vector<std::string> texts;
    for (const call::Text& t : canvas.of<call::Text>())
        texts.push_back(t.text);
    return texts;
}

// A 21-module code with only its first module set.
interface_core::browser::phone::QrCode code_21()
{
    // The modules are packed one bit each: 21 x 21 = 441 bits need 56 bytes.
    interface_core::browser::phone::QrCode qr { 21, std::vector<std::uint8_t>(56, 0) };
    // The highest bit of the first byte is the module in the top left corner, so a single module
    // is set.
    qr.modules[0] = 0x80;
    return qr;
}

// Puts the state into the browser directly and opens the panel. An empty optional means that no
// state is known yet, which differs from a state with a status of 0.
Browser open_card(std::optional<PhoneState> state)
{
    Browser browser = Browser::create(true, 0);
    browser.phone_keyboard.phone = std::move(state);
    browser.phone_keyboard.phone_panel_open = true;
    return browser;
}

TEST(DrawPhone, NoStateIsPreparingWithoutFinish)
{
    Browser browser = open_card(std::nullopt);
    RecordingCanvas canvas;
    draw_phone_panel(browser, canvas, AREA);
    const auto fills = canvas.of<call::Fill>();
    // The card has to be the first fill, since all that follows is drawn over it.
    EXPECT_EQ(fills[0], (call::Fill { CARD, 8, BLACK }));
    // The close button is 32 square and keeps 20 from the card's right and top edges.
    EXPECT_EQ(browser.overlays.phone_close, (Rect { 928, 190, 960, 222 }));
    // Without a state there is nothing to finish, so the button's area must be empty and cannot be
    // pressed.
    EXPECT_EQ(browser.overlays.phone_finish, Rect {});
    EXPECT_EQ(texts_of(canvas),
        (std::vector<std::string> { "Phone keyboard", "\u00d7", "Preparing...", "Scan with your phone camera to type here.",
            "Anyone who can see this code can type." }));
    // The code box is dark with the state in grey.
    EXPECT_TRUE(std::ranges::any_of(
        fills, [](const call::Fill& f) { return f.rect == Rect { 600, 243, 900, 543 } && f.colour == rgb(0x0C0C10); }));
    EXPECT_EQ(canvas.of<call::Text>()[2].colour, rgb(0xA8ABB3));
}

TEST(DrawPhone, WrongPinKeepsTheCodeThenPinThenTriesLeft)
{
    // Status 4 is a wrong PIN with 2 tries left. The code and the PIN are still given, and both
    // must stay visible.
    Browser browser = open_card(PhoneState { 4, 2, code_21(), "1234" });
    RecordingCanvas canvas;
    draw_phone_panel(browser, canvas, AREA);
    const auto texts = canvas.of<call::Text>();
    ASSERT_EQ(texts.size(), 7U);
    EXPECT_EQ(texts[2].text, "PIN: 1234");
    EXPECT_EQ(texts[2].colour, rgb(0xFFBF40));
    EXPECT_EQ(texts[3].text, "Wrong PIN: 2 tries left.");
    // The message needs a row of its own below the PIN, more than 30 further down.
    EXPECT_GT(texts[3].rect.y0, texts[2].rect.y0 + 30);
    EXPECT_EQ(texts[4].text, "Scan with your phone camera to type here.");
    EXPECT_EQ(texts[5].text, "Anyone who can see this code can type.");
    EXPECT_EQ(texts[6].text, "Finish");
    // The Finish button ends at 960 like the close button above it, and keeps 20 from the card's
    // bottom at 730.
    EXPECT_EQ(browser.overlays.phone_finish, (Rect { 864, 678, 960, 710 }));
    // The code: white box, 29 modules a side, the one set module black.
    const auto fills = canvas.of<call::Fill>();
    // The 21 modules have a margin of 4 on each side, which makes 29 across the 300 wide box,
    // about 10.34 each. The first module therefore starts 4 modules in from the left and the top.
    const double m = 300.0 / 29;
    EXPECT_TRUE(std::ranges::any_of(fills, [](const call::Fill& f) { return f.rect == Rect { 600, 243, 900, 543 } && f.colour == WHITE; }));
    EXPECT_TRUE(std::ranges::any_of(fills, [&](const call::Fill& f) {
        return f.rect == Rect { 600 + 4 * m, 243 + 4 * m, 600 + 5 * m, 243 + 5 * m } && f.colour == BLACK;
    }));
}

TEST(DrawPhone, StatesWithoutCodeShowTheirWords)
{
    struct Case {
        std::uint8_t status;
        const char* words;
        bool finish;
    };
    // Each of these states is given a code as well, to show that the status alone decides whether
    // it is drawn. Only status 6, already finished, goes without the Finish button.
    for (const Case& c : { Case { 2, "Your phone is the keyboard.", true },
             Case { 3, "Waiting for the phone to come back.", true },
             Case { 5, "Too many wrong PINs. Finish, then start again.", true }, Case { 6, "Finished.", false } }) {
        Browser browser = open_card(PhoneState { c.status, 0, code_21(), std::nullopt });
        RecordingCanvas canvas;
        draw_phone_panel(browser, canvas, AREA);
        const auto texts = texts_of(canvas);
        // The status is a byte, which a stream would print as a character. The conversion to int
        // makes a failure show the number.
        EXPECT_EQ(texts[2], c.words) << int { c.status };
        EXPECT_EQ(browser.overlays.phone_finish != Rect {}, c.finish) << int { c.status };
        // The box behind a code is white, so no white fill at all means that neither the box nor
        // the code was drawn.
        EXPECT_FALSE(std::ranges::any_of(canvas.of<call::Fill>(), [](const call::Fill& f) { return f.colour == WHITE; }))
            << int { c.status };
    }
    // Ready without a PIN asks for a key on the phone.
    Browser ready = open_card(PhoneState { 1, 0, code_21(), std::nullopt });
    RecordingCanvas canvas;
    draw_phone_panel(ready, canvas, AREA);
    EXPECT_EQ(texts_of(canvas)[2], "Then press a key on the phone to connect.");
}

TEST(DrawPhone, ClosedCardDrawsNothingAndCloseActs)
{
    Browser browser = open_card(PhoneState { 1, 0, code_21(), "1234" });
    browser.phone_keyboard.phone_panel_open = false;
    // Stands for an area left from an earlier drawing. Drawing the closed card must clear it, or
    // an invisible button would still take presses.
    browser.overlays.phone_close = Rect { 1, 1, 5, 5 };
    RecordingCanvas canvas;
    draw_phone_panel(browser, canvas, AREA);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_EQ(browser.overlays.phone_close, Rect {});

    // Through the whole window: the close button sends the card away.
    browser.phone_keyboard.phone_panel_open = true;
    RecordingCanvas window;
    draw_browser(browser, window, 1000, 1440, 900);
    const Rect close = browser.overlays.phone_close;
    // Stops the test when no button was recorded, since the press below would otherwise land near
    // the window's corner and say nothing about the card.
    ASSERT_NE(close, Rect {});
    browser.pointer_moved(1000, close.x0 + 5, close.y0 + 5);
    // Moving the pointer may queue outputs of its own, so they are dropped to leave only those of
    // the press.
    browser.outputs.clear();
    browser.pointer_pressed(window, 0, 1000);
    ASSERT_EQ(browser.outputs.size(), 1U);
    EXPECT_EQ(browser.outputs[0], (Output { Output::PhonePanel { false } }));
    // The panel is closed at once by the press as well as reported in the output.
    EXPECT_FALSE(browser.phone_keyboard.phone_panel_open);
}

} // namespace

} // namespace draw_phone_test
} // namespace interface_core::browser::draw
