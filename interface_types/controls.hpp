// The page controls of the page in view: what the core tells the window of
// them, and what the window asks of them (a Fastext key, reveal, hold, mix
// and the sub-page steps).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace interface_types::controls {

// The display switches of the controls' flags.
inline constexpr std::uint8_t REVEAL = 0x02;
inline constexpr std::uint8_t HOLD = 0x04;
inline constexpr std::uint8_t MIX = 0x08;
inline constexpr std::uint8_t SWITCHES = REVEAL | HOLD | MIX;

struct Controls {
    std::optional<std::uint16_t> page; // the page they belong to
    std::uint8_t subpage_count = 0;     // at most 64
    std::optional<std::uint8_t> chosen; // the chosen sub-page, below the count
    std::uint8_t fastext_keys = 0;      // bit 0 red to bit 4 index
    std::uint8_t flags = 0;             // REVEAL, HOLD, MIX
    std::uint16_t subcode = 0;

    friend bool operator==(const Controls&, const Controls&) = default;
};

// One press of a page control.
struct PageControl {
    struct Fastext {
        std::uint8_t key = 0; // 0 red, 1 green, 2 yellow, 3 cyan, 4 index
        friend bool operator==(const Fastext&, const Fastext&) = default;
    };
    struct Reveal { friend bool operator==(const Reveal&, const Reveal&) = default; };
    struct Hold { friend bool operator==(const Hold&, const Hold&) = default; };
    struct Mix { friend bool operator==(const Mix&, const Mix&) = default; };
    struct Step { bool forward = true; friend bool operator==(const Step&, const Step&) = default; };
    struct Latest { friend bool operator==(const Latest&, const Latest&) = default; }; // back to the live sub-pages
    struct SubPage {
        std::uint16_t page = 0x100;
        std::uint16_t subcode = 0; // at most 0x3F7F
        friend bool operator==(const SubPage&, const SubPage&) = default;
    };

    // The selector byte of each control: a step names its direction in it.
    enum class Kind : std::uint8_t {
        Fastext = 1, Reveal = 2, Hold = 3, Mix = 4, StepForward = 5, StepBackward = 6, Latest = 7, SubPage = 8
    };
    static constexpr std::array<Kind, 8> KINDS { Kind::Fastext, Kind::Reveal, Kind::Hold, Kind::Mix,
        Kind::StepForward, Kind::StepBackward, Kind::Latest, Kind::SubPage };

    std::variant<Fastext, Reveal, Hold, Mix, Step, Latest, SubPage> value;
    friend bool operator==(const PageControl&, const PageControl&) = default;
};

} // namespace interface_types::controls
