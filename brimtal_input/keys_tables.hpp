// The two fixed tables that number named keys the same way in core,
// interface and decoder: slots 0 to 127 by key code, and the key values of
// the W3C UI Events key list; the key values that no slot names take the
// codes 128 onwards, in their order.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace brimtal_input::keys {

// Key names by code 0 to 127; an empty view is an empty slot.
inline constexpr std::array<std::string_view, 128> CODE_NAMES = {
    "", // 0
    "Escape", "Enter", "Tab", "Backspace", "Insert", "Delete", "ArrowLeft", "ArrowRight", "ArrowUp",
    "ArrowDown", "PageUp", "PageDown", "Home", "End", "CapsLock", "ScrollLock", "NumLock", "PrintScreen",
    "Pause", "ContextMenu", // 1 to 20
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16",
    "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31",
    "F32", "F33", "F34", "F35", // 21 to 55
    "", "", "", "", // 56 to 59
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7", "Numpad8",
    "Numpad9", "NumpadDecimal", "NumpadDivide", "NumpadMultiply", "NumpadSubtract", "NumpadAdd",
    "NumpadEnter", "NumpadEqual", // 60 to 76
    "", "", "", // 77 to 79
    "ShiftLeft", "ControlLeft", "AltLeft", "SuperLeft", "HyperLeft", "MetaLeft", "ShiftRight", "ControlRight",
    "AltRight", "SuperRight", "HyperRight", "MetaRight", // 80 to 91
    "ColorF0Red", "ColorF1Green", "ColorF2Yellow", "ColorF3Blue", "ColorF4Grey", "ColorF5Brown", "Teletext",
    "ChannelUp", "ChannelDown", "Exit", "Info", "Guide", "BrowserBack", "BrowserHome", "AudioVolumeUp",
    "AudioVolumeDown", // 92 to 107
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", // 108 to 127
};

// The key values, in the order of the standard's key list.
inline constexpr std::array<std::string_view, 168> KEY_VALUES = {
    "Unidentified", // special
    "Alt", "AltGraph", "CapsLock", "Control", "Fn", "FnLock", "Meta", "NumLock", "ScrollLock", "Shift",
    "Symbol", "SymbolLock", "Hyper", "Super", // modifiers
    "Enter", "Tab", // white space
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "End", "Home", "PageDown", "PageUp", // navigation
    "Backspace", "Clear", "Copy", "CrSel", "Cut", "Delete", "EraseEof", "ExSel", "Insert", "Paste", "Redo",
    "Undo", // editing
    "Accept", "Again", "Attn", "Cancel", "ContextMenu", "Escape", "Execute", "Find", "Help", "Pause", "Play",
    "Props", "Select", "ZoomIn", "ZoomOut", // user interface
    "BrightnessDown", "BrightnessUp", "Eject", "LogOff", "Power", "PowerOff", "PrintScreen", "Hibernate",
    "Standby", "WakeUp", // device
    "AllCandidates", "Alphanumeric", "CodeInput", "Compose", "Convert", "Dead", "FinalMode", "GroupFirst",
    "GroupLast", "GroupNext", "GroupPrevious", "ModeChange", "NextCandidate", "NonConvert",
    "PreviousCandidate", "Process", "SingleCandidate", // input method
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16",
    "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", // function keys
    "ChannelDown", "ChannelUp", "Close", "MailForward", "MailReply", "MailSend", "MediaClose",
    "MediaFastForward", "MediaPause", "MediaPlay", "MediaPlayPause", "MediaRecord", "MediaRewind",
    "MediaStop", "MediaTrackNext", "MediaTrackPrevious", "New", "Open", "Print", "Save", "SpellCheck", // multimedia
    "AudioVolumeDown", "AudioVolumeUp", "AudioVolumeMute", // audio
    "BrowserBack", "BrowserFavorites", "BrowserForward", "BrowserHome", "BrowserRefresh", "BrowserSearch",
    "BrowserStop", // browser
    "ClosedCaptionToggle", "ColorF0Red", "ColorF1Green", "ColorF2Yellow", "ColorF3Blue", "ColorF4Grey",
    "ColorF5Brown", "Dimmer", "DVR", "Exit", "Guide", "Info", "InstantReplay", "MediaApps", "MediaAudioTrack",
    "MediaLast", "MediaSkipBackward", "MediaSkipForward", "MediaStepBackward", "MediaStepForward",
    "MediaTopMenu", "NavigateIn", "NavigateNext", "NavigateOut", "NavigatePrevious", "PinPToggle",
    "RandomToggle", "Settings", "Subtitle", "Teletext", "TV", "VideoModeNext", "Wink", "ZoomToggle", // media controller
};
// Named keys: 100 slots filled; 60 key values share a slot's name, the
// other 108 take the codes 128 to 235.
inline constexpr std::size_t FILLED_SLOTS = 100;
inline constexpr std::size_t SHARED_NAMES = 60;
inline constexpr std::size_t EXTRA_NAMES = KEY_VALUES.size() - SHARED_NAMES;

namespace detail {

constexpr bool in_code_names(std::string_view name)
{
    for (const std::string_view slot : CODE_NAMES)
        if (!slot.empty() && slot == name)
            return true;
    return false;
}

constexpr std::size_t count_filled()
{
    std::size_t n = 0;
    for (const std::string_view slot : CODE_NAMES)
        n += !slot.empty();
    return n;
}

constexpr std::size_t count_shared()
{
    std::size_t n = 0;
    for (const std::string_view name : KEY_VALUES)
        n += in_code_names(name);
    return n;
}

// The key values not among the slots, in order: the names of codes 128 on.
constexpr std::array<std::string_view, EXTRA_NAMES> extra_names()
{
    std::array<std::string_view, EXTRA_NAMES> out {};
    std::size_t k = 0;
    for (const std::string_view name : KEY_VALUES)
        if (!in_code_names(name) && k < out.size())
            out[k++] = name;
    return out;
}

} // namespace detail

static_assert(detail::count_filled() == FILLED_SLOTS);
static_assert(detail::count_shared() == SHARED_NAMES);

// The names of codes 128 to 235, derived once from the two tables.
inline constexpr std::array<std::string_view, EXTRA_NAMES> NAMES_FROM_128 = detail::extra_names();

static_assert(EXTRA_NAMES == 108);
static_assert(NAMES_FROM_128.front() == "Unidentified" && NAMES_FROM_128[1] == "Alt");
static_assert(NAMES_FROM_128.back() == "ZoomToggle");

} // namespace brimtal_input::keys
