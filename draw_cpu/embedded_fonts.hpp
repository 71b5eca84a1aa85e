// The interface fonts, built into the program as data (see fonts/interface).
#pragma once

#include <span>

namespace draw_cpu::embedded_fonts {

std::span<const unsigned char> roboto_regular();
std::span<const unsigned char> roboto_bold();
std::span<const unsigned char> open_sans_regular();
std::span<const unsigned char> dejavu_sans_mono();
std::span<const unsigned char> dejavu_sans_mono_bold();

} // namespace draw_cpu::embedded_fonts
