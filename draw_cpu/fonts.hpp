// The painter's font collection: the built-in interface and monospace fonts
// and, for characters they lack, the system's fonts, each face ready for
// shaping (HarfBuzz) and for painting (Cairo over FreeType).
#pragma once

#include <array>
#include <cairo.h>
#include <cstdint>
#include <hb.h>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;

namespace draw_cpu::fonts {

// Vertical metrics of a face, as fractions of its em.
struct Metrics {
    float ascent = 0.0F;  // above the baseline
    float descent = 0.0F; // below the baseline, positive
    float gap = 0.0F;     // extra space between lines
};

struct Face {
    std::string name;                     // family and style, for diagnostics
    bool built_in = false;                // one of the interface fonts built into the program
    hb_font_t* shaper = nullptr;          // at the face's own units: scale by size / units_per_em
    cairo_font_face_t* painter = nullptr; // over a FreeType face of the same bytes
    float units_per_em = 1000.0F;
    Metrics metrics;

    [[nodiscard]] bool covers(char32_t c) const;
};

// Which face sets text by default.
enum class Family : std::uint8_t {
    Interface, // "Roboto", built in
    Mono,      // "DejaVu Sans Mono", built in
};

// Starts loading the system's font configuration and font list (the
// fallback faces come from it) on a thread of its own, so that the first
// text set with them need not wait for all of it.
void prepare_system_fonts();

class FontSet {
public:
    // Registers the built-in fonts: "Roboto" Regular and Bold, "Open Sans"
    // Regular, then "DejaVu Sans Mono" Regular and Bold, each used in place
    // from the program's data.
    FontSet();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The built-in face that sets text of the family and weight, the same on
    // every machine. Null only when the built-in fonts could not be read.
    [[nodiscard]] const Face* primary(Family family, bool bold);
    // A system face that has a glyph for the character, found through
    // fontconfig (in the family's generic kind first), or null.
    [[nodiscard]] const Face* fallback(char32_t c, Family family, bool bold);

    [[nodiscard]] const Face* roboto_regular() const { return m_built_in[0]; }
    [[nodiscard]] const Face* roboto_bold() const { return m_built_in[1]; }
    [[nodiscard]] const Face* open_sans_regular() const { return m_built_in[2]; }
    [[nodiscard]] const Face* mono_regular() const { return m_built_in[3]; }
    [[nodiscard]] const Face* mono_bold() const { return m_built_in[4]; }

private:
    const Face* from_memory(std::span<const unsigned char> bytes, std::string name);
    const Face* from_file(const std::string& path, int index);
    // Makes a face of the bytes, which it takes over; null when FreeType
    // cannot read them.
    const Face* adopt(hb_blob_t* blob, int index, std::string name, bool built_in);
    const Face* match(Family family, bool bold, char32_t covering);

    FT_LibraryRec_* m_library = nullptr;
    std::vector<std::unique_ptr<Face>> m_faces;
    std::array<const Face*, 5> m_built_in {};
    std::unordered_map<std::string, const Face*> m_by_file;
    std::unordered_map<std::uint64_t, const Face*> m_by_character;
};

} // namespace draw_cpu::fonts
