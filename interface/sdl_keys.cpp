#include "interface/sdl_keys.hpp"

#include "brimtal_base/utf8.hpp"

#include <utility>

namespace brimtal_interface::sdl_keys {

namespace {

struct ScancodeName {
    SDL_Scancode scancode;
    std::string_view name;
};

// Physical keys beside the letters and digits, which are found by range.
constexpr ScancodeName SCANCODE_NAMES[] = {
    { SDL_SCANCODE_RETURN, "Enter" }, { SDL_SCANCODE_ESCAPE, "Escape" },
    { SDL_SCANCODE_BACKSPACE, "Backspace" }, { SDL_SCANCODE_TAB, "Tab" }, { SDL_SCANCODE_SPACE, "Space" },
    { SDL_SCANCODE_MINUS, "Minus" }, { SDL_SCANCODE_EQUALS, "Equal" },
    { SDL_SCANCODE_LEFTBRACKET, "BracketLeft" }, { SDL_SCANCODE_RIGHTBRACKET, "BracketRight" },
    { SDL_SCANCODE_BACKSLASH, "Backslash" }, { SDL_SCANCODE_NONUSHASH, "Backslash" },
    { SDL_SCANCODE_SEMICOLON, "Semicolon" }, { SDL_SCANCODE_APOSTROPHE, "Quote" },
    { SDL_SCANCODE_GRAVE, "Backquote" }, { SDL_SCANCODE_COMMA, "Comma" }, { SDL_SCANCODE_PERIOD, "Period" },
    { SDL_SCANCODE_SLASH, "Slash" }, { SDL_SCANCODE_CAPSLOCK, "CapsLock" },
    { SDL_SCANCODE_F1, "F1" }, { SDL_SCANCODE_F2, "F2" }, { SDL_SCANCODE_F3, "F3" }, { SDL_SCANCODE_F4, "F4" },
    { SDL_SCANCODE_F5, "F5" }, { SDL_SCANCODE_F6, "F6" }, { SDL_SCANCODE_F7, "F7" }, { SDL_SCANCODE_F8, "F8" },
    { SDL_SCANCODE_F9, "F9" }, { SDL_SCANCODE_F10, "F10" }, { SDL_SCANCODE_F11, "F11" },
    { SDL_SCANCODE_F12, "F12" }, { SDL_SCANCODE_PRINTSCREEN, "PrintScreen" },
    { SDL_SCANCODE_SCROLLLOCK, "ScrollLock" }, { SDL_SCANCODE_PAUSE, "Pause" },
    { SDL_SCANCODE_INSERT, "Insert" }, { SDL_SCANCODE_HOME, "Home" }, { SDL_SCANCODE_PAGEUP, "PageUp" },
    { SDL_SCANCODE_DELETE, "Delete" }, { SDL_SCANCODE_END, "End" }, { SDL_SCANCODE_PAGEDOWN, "PageDown" },
    { SDL_SCANCODE_RIGHT, "ArrowRight" }, { SDL_SCANCODE_LEFT, "ArrowLeft" }, { SDL_SCANCODE_DOWN, "ArrowDown" },
    { SDL_SCANCODE_UP, "ArrowUp" }, { SDL_SCANCODE_NUMLOCKCLEAR, "NumLock" },
    { SDL_SCANCODE_KP_DIVIDE, "NumpadDivide" }, { SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply" },
    { SDL_SCANCODE_KP_MINUS, "NumpadSubtract" }, { SDL_SCANCODE_KP_PLUS, "NumpadAdd" },
    { SDL_SCANCODE_KP_ENTER, "NumpadEnter" }, { SDL_SCANCODE_KP_1, "Numpad1" }, { SDL_SCANCODE_KP_2, "Numpad2" },
    { SDL_SCANCODE_KP_3, "Numpad3" }, { SDL_SCANCODE_KP_4, "Numpad4" }, { SDL_SCANCODE_KP_5, "Numpad5" },
    { SDL_SCANCODE_KP_6, "Numpad6" }, { SDL_SCANCODE_KP_7, "Numpad7" }, { SDL_SCANCODE_KP_8, "Numpad8" },
    { SDL_SCANCODE_KP_9, "Numpad9" }, { SDL_SCANCODE_KP_0, "Numpad0" },
    { SDL_SCANCODE_KP_PERIOD, "NumpadDecimal" }, { SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash" },
    { SDL_SCANCODE_APPLICATION, "ContextMenu" }, { SDL_SCANCODE_POWER, "Power" },
    { SDL_SCANCODE_KP_EQUALS, "NumpadEqual" }, { SDL_SCANCODE_F13, "F13" }, { SDL_SCANCODE_F14, "F14" },
    { SDL_SCANCODE_F15, "F15" }, { SDL_SCANCODE_F16, "F16" }, { SDL_SCANCODE_F17, "F17" },
    { SDL_SCANCODE_F18, "F18" }, { SDL_SCANCODE_F19, "F19" }, { SDL_SCANCODE_F20, "F20" },
    { SDL_SCANCODE_F21, "F21" }, { SDL_SCANCODE_F22, "F22" }, { SDL_SCANCODE_F23, "F23" },
    { SDL_SCANCODE_F24, "F24" }, { SDL_SCANCODE_HELP, "Help" }, { SDL_SCANCODE_MENU, "ContextMenu" },
    { SDL_SCANCODE_AGAIN, "Again" }, { SDL_SCANCODE_UNDO, "Undo" }, { SDL_SCANCODE_CUT, "Cut" },
    { SDL_SCANCODE_COPY, "Copy" }, { SDL_SCANCODE_PASTE, "Paste" }, { SDL_SCANCODE_FIND, "Find" },
    { SDL_SCANCODE_MUTE, "AudioVolumeMute" }, { SDL_SCANCODE_VOLUMEUP, "AudioVolumeUp" },
    { SDL_SCANCODE_VOLUMEDOWN, "AudioVolumeDown" }, { SDL_SCANCODE_KP_COMMA, "NumpadComma" },
    { SDL_SCANCODE_INTERNATIONAL1, "IntlRo" }, { SDL_SCANCODE_INTERNATIONAL3, "IntlYen" },
    { SDL_SCANCODE_LCTRL, "ControlLeft" }, { SDL_SCANCODE_LSHIFT, "ShiftLeft" }, { SDL_SCANCODE_LALT, "AltLeft" },
    { SDL_SCANCODE_LGUI, "MetaLeft" }, { SDL_SCANCODE_RCTRL, "ControlRight" },
    { SDL_SCANCODE_RSHIFT, "ShiftRight" }, { SDL_SCANCODE_RALT, "AltRight" }, { SDL_SCANCODE_RGUI, "MetaRight" },
    { SDL_SCANCODE_AUDIONEXT, "MediaTrackNext" }, { SDL_SCANCODE_AUDIOPREV, "MediaTrackPrevious" },
};

constexpr std::array<std::string_view, 26> LETTER_NAMES { "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG",
    "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT",
    "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ" };
// SDL numbers the digit row 1 to 9, then 0.
constexpr std::array<std::string_view, 10> DIGIT_NAMES { "Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
    "Digit6", "Digit7", "Digit8", "Digit9", "Digit0" };

struct KeycodeName {
    SDL_Keycode keycode;
    std::string_view name;
};

// Named keys by their key value.
constexpr KeycodeName NAMED_KEYS[] = {
    { SDLK_RETURN, "Enter" }, { SDLK_ESCAPE, "Escape" }, { SDLK_BACKSPACE, "Backspace" }, { SDLK_TAB, "Tab" },
    { SDLK_SPACE, "Space" }, { SDLK_DELETE, "Delete" }, { SDLK_CAPSLOCK, "CapsLock" },
    { SDLK_F1, "F1" }, { SDLK_F2, "F2" }, { SDLK_F3, "F3" }, { SDLK_F4, "F4" }, { SDLK_F5, "F5" },
    { SDLK_F6, "F6" }, { SDLK_F7, "F7" }, { SDLK_F8, "F8" }, { SDLK_F9, "F9" }, { SDLK_F10, "F10" },
    { SDLK_F11, "F11" }, { SDLK_F12, "F12" }, { SDLK_F13, "F13" }, { SDLK_F14, "F14" }, { SDLK_F15, "F15" },
    { SDLK_F16, "F16" }, { SDLK_F17, "F17" }, { SDLK_F18, "F18" }, { SDLK_F19, "F19" }, { SDLK_F20, "F20" },
    { SDLK_F21, "F21" }, { SDLK_F22, "F22" }, { SDLK_F23, "F23" }, { SDLK_F24, "F24" },
    { SDLK_PRINTSCREEN, "PrintScreen" }, { SDLK_SCROLLLOCK, "ScrollLock" }, { SDLK_PAUSE, "Pause" },
    { SDLK_INSERT, "Insert" }, { SDLK_HOME, "Home" }, { SDLK_PAGEUP, "PageUp" }, { SDLK_END, "End" },
    { SDLK_PAGEDOWN, "PageDown" }, { SDLK_RIGHT, "ArrowRight" }, { SDLK_LEFT, "ArrowLeft" },
    { SDLK_DOWN, "ArrowDown" }, { SDLK_UP, "ArrowUp" }, { SDLK_NUMLOCKCLEAR, "NumLock" },
    { SDLK_KP_ENTER, "Enter" }, { SDLK_APPLICATION, "ContextMenu" }, { SDLK_MENU, "ContextMenu" },
    { SDLK_POWER, "Power" }, { SDLK_HELP, "Help" }, { SDLK_AGAIN, "Again" }, { SDLK_UNDO, "Undo" },
    { SDLK_CUT, "Cut" }, { SDLK_COPY, "Copy" }, { SDLK_PASTE, "Paste" }, { SDLK_FIND, "Find" },
    { SDLK_MUTE, "AudioVolumeMute" }, { SDLK_VOLUMEUP, "AudioVolumeUp" }, { SDLK_VOLUMEDOWN, "AudioVolumeDown" },
    { SDLK_LCTRL, "Control" }, { SDLK_LSHIFT, "Shift" }, { SDLK_LALT, "Alt" }, { SDLK_LGUI, "Meta" },
    { SDLK_RCTRL, "Control" }, { SDLK_RSHIFT, "Shift" }, { SDLK_RALT, "Alt" }, { SDLK_RGUI, "Meta" },
    { SDLK_MODE, "AltGraph" }, { SDLK_AUDIONEXT, "MediaTrackNext" }, { SDLK_AUDIOPREV, "MediaTrackPrevious" },
    { SDLK_AUDIOSTOP, "MediaStop" }, { SDLK_AUDIOPLAY, "MediaPlayPause" }, { SDLK_AC_BACK, "BrowserBack" },
    { SDLK_AC_FORWARD, "BrowserForward" }, { SDLK_AC_HOME, "BrowserHome" }, { SDLK_AC_REFRESH, "BrowserRefresh" },
    { SDLK_AC_SEARCH, "BrowserSearch" }, { SDLK_AC_STOP, "BrowserStop" }, { SDLK_AC_BOOKMARKS, "BrowserFavorites" },
    { SDLK_CLEAR, "Clear" },
};

struct KeypadKey {
    SDL_Keycode keycode;
    std::string_view text;     // with Num Lock on
    std::string_view navigation; // with Num Lock off; empty: the text either way
};

constexpr KeypadKey KEYPAD[] = {
    { SDLK_KP_0, "0", "Insert" }, { SDLK_KP_1, "1", "End" }, { SDLK_KP_2, "2", "ArrowDown" },
    { SDLK_KP_3, "3", "PageDown" }, { SDLK_KP_4, "4", "ArrowLeft" }, { SDLK_KP_5, "5", "Clear" },
    { SDLK_KP_6, "6", "ArrowRight" }, { SDLK_KP_7, "7", "Home" }, { SDLK_KP_8, "8", "ArrowUp" },
    { SDLK_KP_9, "9", "PageUp" }, { SDLK_KP_PERIOD, ".", "Delete" }, { SDLK_KP_DIVIDE, "/", "" },
    { SDLK_KP_MULTIPLY, "*", "" }, { SDLK_KP_MINUS, "-", "" }, { SDLK_KP_PLUS, "+", "" },
    { SDLK_KP_EQUALS, "=", "" }, { SDLK_KP_COMMA, ",", "" },
};

} // namespace

std::optional<std::string_view> physical_name(SDL_Scancode scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return LETTER_NAMES[static_cast<std::size_t>(scancode - SDL_SCANCODE_A)];
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
        return DIGIT_NAMES[static_cast<std::size_t>(scancode - SDL_SCANCODE_1)];
    for (const auto& [code, name] : SCANCODE_NAMES)
        if (code == scancode)
            return name;
    return std::nullopt;
}

keys::LogicalKey logical_key(SDL_Keycode keycode, bool num_lock, std::array<char, 4>& text)
{
    using keys::LogicalKey;
    for (const auto& [code, name] : NAMED_KEYS)
        if (code == keycode)
            return LogicalKey::named(name);
    for (const auto& key : KEYPAD)
        if (key.keycode == keycode) {
            if (!num_lock && !key.navigation.empty())
                return LogicalKey::named(key.navigation);
            return LogicalKey::character(key.text);
        }
    // Printable keys have the character they type as keycode.
    if ((keycode & SDLK_SCANCODE_MASK) == 0 && brimtal_base::utf8::is_printable_scalar(static_cast<std::uint32_t>(keycode))) {
        const std::size_t n = brimtal_base::utf8::encode(static_cast<char32_t>(keycode), text);
        return LogicalKey::character(std::string_view(text.data(), n));
    }
    // SDL names no dead keys: they come as unknown keys.
    return LogicalKey::unidentified();
}

keys::ModifierState modifiers(std::uint16_t mod)
{
    return keys::ModifierState {
        .shift = (mod & KMOD_SHIFT) != 0,
        .control = false,
        .option = (mod & KMOD_ALT) != 0,
        .command = (mod & KMOD_CTRL) != 0,
    };
}

} // namespace brimtal_interface::sdl_keys
