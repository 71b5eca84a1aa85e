// The interpolation table against its generating rule, evaluated afresh in
// double precision, and the rows it is known by.
#include "brimtal_audio_mix/mixer_filter.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace filter_test {

namespace {

using brimtal_audio_mix::mixer::FILTER;
using brimtal_audio_mix::mixer::FilterRow;

// Sums the power series of the modified Bessel function I0, each term being the last times (x/2)^2
// / k^2. It stops once a term is too small to change a double sum.
double bessel_i0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; term > 1e-20 * sum; ++k) {
        term *= (x / 2) * (x / 2) / (double(k) * k);
        sum += term;
    }
    return sum;
}

double sinc(double x)
{
    // The limit at 0 is 1; the formula itself would divide 0 by 0.
    return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

double kaiser(double x)
{
    // Outside the window the root would be of a negative number, so the edge and beyond give 0.
    // Row 0's last tap, at d = 8, is 0 for this reason.
    return std::abs(x) < 1 ? bessel_i0(6 * std::sqrt(1 - x * x)) / bessel_i0(6) : 0.0;
}

FilterRow generated_row(int r)
{
    std::array<double, 16> h {};
    double sum = 0;
    for (int k = 0; k < 16; ++k) {
        // Row r stands for a position r/64 past tap 7. At r = 32, taps 7 and 8 lie at -0.5 and 0.5
        // and tie.
        const double d = (k - 7) - r / 64.0;
        h[k] = 0.9 * sinc(0.9 * d) * kaiser(d / 8);
        sum += h[k];
    }
    FilterRow row {};
    int taps_sum = 0;
    int largest = 0;
    for (int k = 0; k < 16; ++k) {
        row[k] = static_cast<std::int16_t>(std::lround(h[k] / sum * 16384));
        taps_sum += row[k];
        // The strict comparison keeps the first of equal taps.
        if (std::abs(h[k]) > std::abs(h[largest])) largest = k;
    }
    // Rounding can leave the sum a little off 16,384. The largest tap takes the difference, so a
    // constant input keeps its level.
    row[largest] = static_cast<std::int16_t>(row[largest] + 16384 - taps_sum);
    return row;
}

TEST(Filter, EveryRowIsItsRuleInDoublePrecision)
{
    for (int r = 0; r < 64; ++r)
        EXPECT_EQ(FILTER[r], generated_row(r)) << "row " << r;
}

TEST(Filter, KnownRows)
{
    EXPECT_EQ(FILTER[0],
        (FilterRow {
            40, -135, 319, -598, 944, -1288, 1543, 14734, 1543, -1288, 944, -598, 319, -135, 40, 0 }));
    EXPECT_EQ(FILTER[1],
        (FilterRow {
            41, -135, 315, -584, 904, -1196, 1310, 14736, 1782, -1380, 983, -613, 322, -135, 40, -6 }));
    EXPECT_EQ(FILTER[32],
        (FilterRow { 18, -40, 34, 71, -391, 1122, -2810, 10187, 10189, -2810, 1122, -391, 71, 34, -40, 18 }));
    EXPECT_EQ(FILTER[63],
        (FilterRow {
            -6, 40, -135, 322, -613, 983, -1380, 1782, 14736, 1310, -1196, 904, -584, 315, -135, 41 }));
}

TEST(Filter, RowsMirrorAroundTheMiddleApartFromRow32sCorrection)
{
    // Row 0 is left out because its mirror would be row 64, one past the last.
    for (int r = 1; r < 64; ++r) {
        FilterRow reversed = FILTER[64 - r];
        std::ranges::reverse(reversed);
        if (r == 32) {
            // The two middle taps tie; tap 7 alone takes the rounding correction.
            EXPECT_EQ(reversed[8] - FILTER[32][8], FILTER[32][7] - FILTER[32][8]);
            continue;
        }
        EXPECT_EQ(FILTER[r], reversed) << "row " << r;
    }
}

} // namespace

} // namespace filter_test
