// Page-image frames: how the core sends a rendered page to the interface.
//
// A frame is the page's palette, its screen colour and the 240,000 dots of
// the 480 x 500 raster, in one of three forms: raw, runs of equal dots, or
// the changes against the frame the receiver holds for the same page key.
// The core encodes with `encode` against the last frame it sent for that
// page key; the interface decodes with `decode` against the frame it holds
// under the id that came with the frame. One codec serves both ends.
//
// Neither function allocates: the caller owns the output buffer, and
// typically keeps two dot buffers per page key (held and next) and swaps
// them after each frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace protocol::frame {

// The raster: 40 cell columns of 12 pixels by 25 cell rows of 20 pixels,
// row after row from the top, one palette index (a dot) per pixel.
inline constexpr std::size_t PAGE_WIDTH_DOTS = 480;
inline constexpr std::size_t PAGE_HEIGHT_DOTS = 500;
inline constexpr std::size_t DOTS = PAGE_WIDTH_DOTS * PAGE_HEIGHT_DOTS; // 240,000

// A palette has 1 to 32 colours of three bytes (red, green, blue).
inline constexpr std::size_t MAX_COLOURS = 32;

// The longest frame the encoder writes: the raw form with a full palette
// (size byte, 96 colour bytes, screen colour, form byte, 240,000 dots). A
// runs or changes form longer than this is replaced by the raw form.
inline constexpr std::size_t MAX_FRAME_BYTES = 1 + 3 * MAX_COLOURS + 1 + 1 + DOTS; // 240,099

using Rgb = std::array<std::uint8_t, 3>;

// The form byte that follows the screen colour.
enum class Form : std::uint8_t {
    Raw = 0,     // the 240,000 dots as they are
    Runs = 1,    // pairs of dot value and count (1 to 255)
    Changes = 2, // held frame's id, then groups of skip, length and new dots
};

// Why a frame was refused; the receiver's error.
enum class FrameError : std::uint8_t {
    BadPalette,          // "palette of no colours or more than 32"
    IndexOutsidePalette, // "an index outside the palette"
    UnknownForm,         // "an unknown form"
    NotFilled,           // "dots that do not fill the page"
    EmptyRun,            // "an empty run or group"
    NotHeld,             // "changes against a frame not held"
};

[[nodiscard]] std::string_view display(FrameError error);

// Why an image could not be encoded; the sender's error, a fault of the
// image it was given.
enum class EncodeError : std::uint8_t {
    BadPalette,           // "palette of no colours or more than 32"
    ScreenOutsidePalette, // "screen colour outside the palette"
    NotFilled,            // "dots that do not fill the page"
};

[[nodiscard]] std::string_view display(EncodeError error);

// The last frame of one page key: its id and its dots. Owned by the caller;
// the codec only reads it. Dots of any other count than 240,000 count as no
// frame held.
struct Held {
    std::uint32_t id = 0;
    std::span<const std::uint8_t> dots;
};

// An encoded frame: a view of the front of the caller's output buffer.
struct Encoded {
    Form form = Form::Raw;
    std::span<const std::uint8_t> bytes;
    bool runs_measured = false; // the changes form came to 1,885 bytes or more
};

struct Palette {
    std::uint8_t size = 0;
    std::array<Rgb, MAX_COLOURS> colours {};

    [[nodiscard]] std::span<const Rgb> view() const { return std::span(colours).first(size); }
    friend bool operator==(const Palette&, const Palette&) = default;
};

// A decoded frame; the dots went into the caller's buffer.
struct Decoded {
    Palette palette;
    std::uint8_t screen = 0;
    Form form = Form::Raw;
};

// Encodes a page image against the previous frame of its page key, if any.
// Takes the shortest of the changes and runs forms (runs on a tie; runs is
// only measured when changes come to 1,885 bytes or more), and the raw form
// when the chosen one would be longer than MAX_FRAME_BYTES. The dots are not
// checked against the palette; the receiver checks them.
[[nodiscard]] std::expected<Encoded, EncodeError> encode(std::span<const Rgb> palette, std::uint8_t screen,
    std::span<const std::uint8_t> dots, std::optional<Held> previous,
    std::span<std::uint8_t, MAX_FRAME_BYTES> out);

// Decodes a frame against the frame held for its page key, if any, writing
// all 240,000 dots into `dots`, which must not overlap the held dots. The
// held frame is never changed; on success the caller makes `dots` its held
// frame under the id that came with the frame. On an error the contents of
// `dots` are unspecified.
[[nodiscard]] std::expected<Decoded, FrameError> decode(
    std::span<const std::uint8_t> frame, std::optional<Held> held, std::span<std::uint8_t, DOTS> dots);

} // namespace protocol::frame
