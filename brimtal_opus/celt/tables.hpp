// Constant data of CELT's one 48 kHz mode, carried over from RFC 6716 and its
// reference implementation. The small tables are here; the pulse cache and the
// transform tables are in static_tables.cpp.
#pragma once

#include <array>
#include <cstdint>

namespace brimtal_opus::celt::tables {

inline constexpr int band_count = 21;
inline constexpr int short_mdct_size = 120; // bins of a 2.5 ms frame
inline constexpr int overlap = 120;
inline constexpr int max_lm = 3;

// Band edges in bins of a 2.5 ms frame, 200 Hz each (RFC 6716 Table 55).
inline constexpr std::array<std::int16_t, band_count + 1> band_edges = {
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    10,
    12,
    14,
    16,
    20,
    24,
    28,
    34,
    40,
    48,
    60,
    78,
    100,
};

constexpr int band_width(int band)
{
    return band_edges[band + 1] - band_edges[band];
}

// Mean energy of each band, Q4 log2 (RFC 6716 section 4.3.2, e_means).
inline constexpr std::array<std::int8_t, 25> e_means = {
    103,
    100,
    92,
    85,
    81,
    77,
    72,
    70,
    78,
    75,
    73,
    71,
    78,
    74,
    69,
    72,
    70,
    74,
    76,
    71,
    60,
    60,
    60,
    60,
    60,
};

// Coarse energy prediction per LM, Q15 (RFC 6716 section 4.3.2.1): alpha 0.9, 0.8, 0.65, 0.5
// and beta; an intra frame predicts with alpha 0 and beta 0.15.
inline constexpr std::array<std::int16_t, 4> alpha_q15 = { 29440, 26112, 21248, 16384 };
inline constexpr std::array<std::int16_t, 4> beta_q15 = { 30147, 22282, 12124, 6554 };
inline constexpr std::int16_t beta_intra_q15 = 4915;

// Laplace parameters of the coarse energy per LM, inter/intra and band: pairs of the
// probability of 0 and the decay, Q8 (RFC 6716 section 4.3.2.1, e_prob_model).
inline constexpr std::uint8_t e_prob_model[4][2][42] = {
    // 2.5 ms
    { { 72, 127, 65, 129, 66, 128, 65, 128, 64, 128, 62, 128, 64, 128, 64, 128, 92, 78, 92, 79, 92, 78, 90,
          79, 116, 41, 115, 40, 114, 40, 132, 26, 132, 26, 145, 17, 161, 12, 176, 10, 177, 11 },
        { 24, 179, 48, 138, 54, 135, 54, 132, 53, 134, 56, 133, 55, 132, 55, 132, 61, 114, 70, 96, 74, 88, 75,
            88, 87, 74, 89, 66, 91, 67, 100, 59, 108, 50, 120, 40, 122, 37, 97, 43, 78, 50 } },
    // 5 ms
    { { 83, 78, 84, 81, 88, 75, 86, 74, 87, 71, 90, 73, 93, 74, 93, 74, 109, 40, 114, 36, 117, 34, 117, 34,
          143, 17, 145, 18, 146, 19, 162, 12, 165, 10, 178, 7, 189, 6, 190, 8, 177, 9 },
        { 23, 178, 54, 115, 63, 102, 66, 98, 69, 99, 74, 89, 71, 91, 73, 91, 78, 89, 86, 80, 92, 66, 93, 64,
            102, 59, 103, 60, 104, 60, 117, 52, 123, 44, 138, 35, 133, 31, 97, 38, 77, 45 } },
    // 10 ms
    { { 61, 90, 93, 60, 105, 42, 107, 41, 110, 45, 116, 38, 113, 38, 112, 38, 124, 26, 132, 27, 136, 19, 140,
          20, 155, 14, 159, 16, 158, 18, 170, 13, 177, 10, 187, 8, 192, 6, 175, 9, 159, 10 },
        { 21, 178, 59, 110, 71, 86, 75, 85, 84, 83, 91, 66, 88, 73, 87, 72, 92, 75, 98, 72, 105, 58, 107, 54,
            115, 52, 114, 55, 112, 56, 129, 51, 132, 40, 150, 33, 140, 29, 98, 35, 77, 42 } },
    // 20 ms
    { { 42, 121, 96, 66, 108, 43, 111, 40, 117, 44, 123, 32, 120, 36, 119, 33, 127, 33, 134, 34, 139, 21, 147,
          23, 152, 20, 158, 25, 154, 26, 166, 21, 173, 16, 184, 13, 184, 10, 150, 13, 139, 15 },
        { 22, 178, 63, 114, 74, 82, 84, 83, 92, 82, 103, 62, 96, 72, 96, 67, 101, 73, 107, 72, 113, 55, 118,
            52, 125, 52, 118, 52, 117, 55, 135, 49, 137, 39, 157, 32, 145, 29, 97, 33, 77, 40 } },
};

// Inverse cumulative distributions (RFC 6716 Table 56).
inline constexpr std::array<std::uint8_t, 3> small_energy_icdf = { 2, 1, 0 }; // {2, 1, 1}/4
inline constexpr std::array<std::uint8_t, 3> tapset_icdf = { 2, 1, 0 };       // {2, 1, 1}/4
inline constexpr std::array<std::uint8_t, 4> spread_icdf = { 25, 23, 2, 0 };  // {7, 2, 21, 2}/32
inline constexpr std::array<std::uint8_t, 11> trim_icdf = { 126, 124, 119, 109, 87, 41, 19, 9, 4, 2, 0 };

// tf_change per LM for (transient, tf_select, per-band flag) (RFC 6716 section 4.3.4.5).
inline constexpr std::int8_t tf_select_table[4][8] = {
    { 0, -1, 0, -1, 0, -1, 0, -1 }, // 2.5 ms
    { 0, -1, 0, -2, 1, 0, 1, -1 },  // 5 ms
    { 0, -2, 0, -3, 2, 0, 1, -1 },  // 10 ms
    { 0, -2, 0, -3, 3, 0, 1, -1 },  // 20 ms
};

// Allocation table: 11 rows of bits per bin in 1/32 bit (RFC 6716 section 4.3.3).
inline constexpr int allocation_rows = 11;
inline constexpr std::uint8_t allocation[allocation_rows][band_count] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 90, 80, 75, 69, 63, 56, 49, 40, 34, 29, 20, 18, 10, 0, 0, 0, 0, 0, 0, 0, 0 },
    { 110, 100, 90, 84, 78, 71, 65, 58, 51, 45, 39, 32, 26, 20, 12, 0, 0, 0, 0, 0, 0 },
    { 118, 110, 103, 93, 86, 80, 75, 70, 65, 59, 53, 47, 40, 31, 23, 15, 4, 0, 0, 0, 0 },
    { 126, 119, 112, 104, 95, 89, 83, 78, 72, 66, 60, 54, 47, 39, 32, 25, 17, 12, 1, 0, 0 },
    { 134, 127, 120, 114, 103, 97, 91, 85, 78, 72, 66, 60, 54, 47, 41, 35, 29, 23, 16, 10, 1 },
    { 144, 137, 130, 124, 113, 107, 101, 95, 88, 82, 76, 70, 64, 57, 51, 45, 39, 33, 26, 15, 1 },
    { 152, 145, 138, 132, 123, 117, 111, 105, 98, 92, 86, 80, 74, 67, 61, 55, 49, 43, 36, 20, 1 },
    { 162, 155, 148, 142, 133, 127, 121, 115, 108, 102, 96, 90, 84, 77, 71, 65, 59, 53, 46, 30, 1 },
    { 172, 165, 158, 152, 143, 137, 131, 125, 118, 112, 106, 100, 94, 87, 81, 75, 69, 63, 56, 45, 20 },
    { 200, 200, 200, 200, 200, 200, 200, 200, 198, 193, 188, 183, 178, 173, 168, 163, 158, 153, 148, 129,
        104 },
};

// log2 of each band's width in eighth bits (reference mode's logN).
inline constexpr std::array<std::int16_t, band_count> log_width = {
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    8,
    8,
    8,
    8,
    16,
    16,
    16,
    21,
    21,
    24,
    29,
    34,
    36,
};

// log2 of small integers in eighth bits, for the intensity reservation (RFC 6716 section 4.3.3).
inline constexpr std::array<std::uint8_t, 24> log2_frac = {
    0,
    8,
    13,
    16,
    19,
    21,
    23,
    24,
    26,
    27,
    28,
    29,
    30,
    31,
    32,
    32,
    33,
    34,
    34,
    35,
    36,
    36,
    37,
    37,
};

// Post-filter tap gains per tapset, Q15 (RFC 6716 section 4.3.7.1).
inline constexpr std::int16_t postfilter_taps[3][3] = {
    { 10048, 7112, 4248 },
    { 15200, 8784, 0 },
    { 26208, 3280, 0 },
};

// Order of the Hadamard-interleaved short blocks, for 2, 4, 8 and 16 blocks.
inline constexpr std::array<int, 30> hadamard_order = {
    1,
    0,
    3,
    0,
    2,
    1,
    7,
    0,
    4,
    3,
    6,
    1,
    5,
    2,
    15,
    0,
    8,
    7,
    12,
    3,
    11,
    4,
    14,
    1,
    9,
    6,
    13,
    2,
    10,
    5,
};

// De-emphasis coefficient 0.85, Q15.
inline constexpr std::int16_t deemphasis_q15 = 27853;

struct Twiddle {
    std::int16_t r;
    std::int16_t i;
};

extern const std::array<std::int16_t, 105> cache_index;
extern const std::array<std::uint8_t, 392> cache_bits;
extern const std::array<std::uint8_t, 168> cache_caps;
extern const std::array<std::int16_t, 120> window;
extern const std::array<Twiddle, 480> fft_twiddles;
extern const std::array<std::int16_t, 480> fft_bitrev480;
extern const std::array<std::int16_t, 120> fft_bitrev120;
extern const std::array<std::int16_t, 60> fft_bitrev60;
extern const std::array<std::int16_t, 1800> mdct_twiddles;

} // namespace brimtal_opus::celt::tables
