#include "draw_cpu/fonts.hpp"

#include "draw_cpu/embedded_fonts.hpp"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstdlib>
#include <mutex>
#include <thread>

namespace draw_cpu::fonts {

namespace {

// What a Cairo font face keeps alive: Cairo may hold its faces in its own
// caches after the font set is gone, so each one releases its FreeType face,
// the bytes under it and its reference on the FreeType library itself.
struct FreeTypeOwner {
    FT_Face face = nullptr;
    FT_Library library = nullptr;
    hb_blob_t* bytes = nullptr;
};

void release_free_type(void* data)
{
    auto* owner = static_cast<FreeTypeOwner*>(data);
    FT_Done_Face(owner->face);
    hb_blob_destroy(owner->bytes);
    FT_Done_Library(owner->library);
    delete owner;
}

const cairo_user_data_key_t owner_key {};

// FreeType's memory functions, the plain C heap. A library made with
// FT_Init_FreeType owns its memory record and frees it only through
// FT_Done_FreeType, which does not wait for the faces Cairo may still hold;
// with this record, made once for the program, the library's last reference
// can go with FT_Done_Library, whoever drops it.
void* ft_alloc(FT_Memory, long size)
{
    return std::malloc(static_cast<std::size_t>(size));
}
void ft_free(FT_Memory, void* block)
{
    std::free(block);
}
void* ft_realloc(FT_Memory, long, long new_size, void* block)
{
    return std::realloc(block, static_cast<std::size_t>(new_size));
}
FT_MemoryRec_ heap_memory { nullptr, ft_alloc, ft_free, ft_realloc };

FT_Library new_library()
{
    FT_Library library = nullptr;
    if (FT_New_Library(&heap_memory, &library) != 0) return nullptr;
    FT_Add_Default_Modules(library);
    FT_Set_Default_Properties(library);
    return library;
}

// Largest number of characters whose fallback face is remembered; past it the
// memory starts again (the faces themselves stay loaded).
constexpr std::size_t FALLBACK_MEMORY_LIMIT = 8192;

std::uint64_t character_key(char32_t c, Family family, bool bold)
{
    return (std::uint64_t { c } << 8) | (static_cast<std::uint64_t>(family) << 1) | (bold ? 1U : 0U);
}

// fontconfig's configuration and font list, loaded once for the process;
// a caller that comes while another loads them waits for that load.
bool load_system_fonts()
{
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = FcInit() == FcTrue; });
    return loaded;
}

} // namespace

void prepare_system_fonts()
{
    // A thread of its own while the window opens; it ends with the load.
    std::thread(load_system_fonts).detach();
}

bool Face::covers(char32_t c) const
{
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(shaper, c, &glyph) != 0;
}

FontSet::FontSet()
{
    m_library = new_library();
    m_built_in[0] = from_memory(embedded_fonts::roboto_regular(), "Roboto Regular");
    m_built_in[1] = from_memory(embedded_fonts::roboto_bold(), "Roboto Bold");
    m_built_in[2] = from_memory(embedded_fonts::open_sans_regular(), "Open Sans Regular");
    m_built_in[3] = from_memory(embedded_fonts::dejavu_sans_mono(), "DejaVu Sans Mono");
    m_built_in[4] = from_memory(embedded_fonts::dejavu_sans_mono_bold(), "DejaVu Sans Mono Bold");
}

FontSet::~FontSet()
{
    for (auto& face : m_faces) {
        hb_font_destroy(face->shaper);
        cairo_font_face_destroy(face->painter);
    }
    if (m_library != nullptr) FT_Done_Library(m_library);
}

const Face* FontSet::from_memory(std::span<const unsigned char> bytes, std::string name)
{
    // The built-in bytes live as long as the program: no copy is made.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
        static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    return adopt(blob, 0, std::move(name), true);
}

const Face* FontSet::from_file(const std::string& path, int index)
{
    const std::string key = path + '\n' + std::to_string(index);
    if (const auto found = m_by_file.find(key); found != m_by_file.end()) return found->second;
    // The file is mapped once and both libraries read the same bytes.
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    const Face* made = blob == nullptr ? nullptr : adopt(blob, index, path, false);
    m_by_file.emplace(key, made);
    return made;
}

const Face* FontSet::adopt(hb_blob_t* blob, int index, std::string name, bool built_in)
{
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    FT_Face ft = nullptr;
    if (m_library == nullptr
        || FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(data), length, index, &ft) != 0) {
        hb_blob_destroy(blob);
        return nullptr;
    }
    hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(index));
    auto face = std::make_unique<Face>();
    face->name = std::move(name);
    face->built_in = built_in;
    face->shaper = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    face->units_per_em = static_cast<float>(hb_face_get_upem(hb_font_get_face(face->shaper)));

    face->painter = cairo_ft_font_face_create_for_ft_face(ft, 0);
    FT_Reference_Library(m_library);
    auto* owner = new FreeTypeOwner { ft, m_library, blob };
    if (cairo_font_face_set_user_data(face->painter, &owner_key, owner, release_free_type)
        != CAIRO_STATUS_SUCCESS)
        release_free_type(owner);

    hb_font_extents_t extents {};
    hb_font_get_h_extents(face->shaper, &extents);
    face->metrics = Metrics { static_cast<float>(extents.ascender) / face->units_per_em,
        static_cast<float>(-extents.descender) / face->units_per_em,
        static_cast<float>(extents.line_gap) / face->units_per_em };
    m_faces.push_back(std::move(face));
    return m_faces.back().get();
}

const Face* FontSet::match(Family family, bool bold, char32_t covering)
{
    if (!load_system_fonts()) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    const char* generic = family == Family::Mono ? "monospace" : "sans-serif";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, covering);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    const Face* chosen = nullptr;
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    for (int i = 0; sorted != nullptr && i < sorted->nfont && chosen == nullptr; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* has = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || has == nullptr) continue;
        if (FcCharSetHasChar(has, covering) == FcFalse) continue;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        const Face* face = from_file(reinterpret_cast<const char*>(file), index);
        if (face != nullptr && face->covers(covering)) chosen = face;
    }
    if (sorted != nullptr) FcFontSetDestroy(sorted);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return chosen;
}

const Face* FontSet::primary(Family family, bool bold)
{
    switch (family) {
    case Family::Interface:
        return bold ? m_built_in[1] : m_built_in[0];
    case Family::Mono: {
        const Face* mono = bold ? m_built_in[4] : m_built_in[3];
        return mono != nullptr ? mono : primary(Family::Interface, bold);
    }
    }
    return nullptr;
}

const Face* FontSet::fallback(char32_t c, Family family, bool bold)
{
    const std::uint64_t key = character_key(c, family, bold);
    if (const auto found = m_by_character.find(key); found != m_by_character.end()) return found->second;
    if (m_by_character.size() >= FALLBACK_MEMORY_LIMIT) m_by_character.clear();
    const Face* face = match(family, bold, c);
    if (face == nullptr && family == Family::Mono) face = match(Family::Interface, bold, c);
    m_by_character.emplace(key, face);
    return face;
}

} // namespace draw_cpu::fonts
