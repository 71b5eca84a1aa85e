#include "brimtal_opus/celt/energy.hpp"

#include <algorithm>

namespace brimtal_opus::celt::energy {

namespace {

// Least probability of any energy step, and how many steps are sure to be codable each way.
constexpr unsigned laplace_min_p = 1;
constexpr unsigned laplace_n_min = 16;

unsigned laplace_first_frequency(unsigned fs0, int decay)
{
    unsigned ft = 32768 - laplace_min_p * (2 * laplace_n_min) - fs0;
    return (ft * static_cast<unsigned>(16384 - decay)) >> 15;
}

} // namespace

int laplace_decode(range::RangeDecoder& decoder, unsigned fs, int decay)
{
    int value = 0;
    unsigned fm = decoder.decode_bin(15);
    unsigned fl = 0;
    if (fm >= fs) {
        ++value;
        fl = fs;
        fs = laplace_first_frequency(fs, decay) + laplace_min_p;
        // The decaying part of the distribution.
        while (fs > laplace_min_p && fm >= fl + 2 * fs) {
            fs *= 2;
            fl += fs;
            fs = ((fs - 2 * laplace_min_p) * static_cast<unsigned>(decay)) >> 15;
            fs += laplace_min_p;
            ++value;
        }
        // Beyond it every value has the least probability.
        if (fs <= laplace_min_p) {
            unsigned steps = (fm - fl) >> 1;
            value += static_cast<int>(steps);
            fl += 2 * steps * laplace_min_p;
        }
        if (fm < fl + fs)
            value = -value;
        else
            fl += fs;
    }
    decoder.update(fl, std::min(fl + fs, 32768u), 32768);
    return value;
}

void decode_coarse(
    Energies& energies, int start, int end, Prediction prediction, range::RangeDecoder& decoder, int lm)
{
    bool intra = prediction == Prediction::Intra;
    const std::uint8_t* model = tables::e_prob_model[lm][intra ? 1 : 0];
    std::int32_t alpha = intra ? 0 : tables::alpha_q15[static_cast<std::size_t>(lm)];
    std::int32_t beta = intra ? tables::beta_intra_q15 : tables::beta_q15[static_cast<std::size_t>(lm)];
    std::int32_t budget = static_cast<std::int32_t>(decoder.storage * 8);
    std::int32_t predicted_q17 = 0;
    for (int band = start; band < end; ++band) {
        std::int32_t left = budget - decoder.tell();
        int q = 0;
        if (left >= 15) {
            int pi = 2 * std::min(band, 20);
            q = laplace_decode(decoder, static_cast<unsigned>(model[pi]) << 7, model[pi + 1] << 6);
        } else if (left >= 2) {
            int v = decoder.icdf(tables::small_energy_icdf, 2);
            q = (v >> 1) ^ -(v & 1);
        } else if (left >= 1) {
            q = -static_cast<int>(decoder.bit_logp(1));
        } else {
            q = -1;
        }
        std::int32_t q_q10 = q * 1024;
        auto& e = energies[static_cast<std::size_t>(band)];
        std::int32_t previous = std::max<std::int32_t>(prediction_floor_q10, e);
        std::int32_t value = ((alpha * previous + 128) >> 8) + predicted_q17 + (q_q10 << 7);
        value = std::max(value, std::int32_t { floor_q10 } * 128);
        e = static_cast<std::int16_t>((value + 64) >> 7);
        predicted_q17 = predicted_q17 + (q_q10 << 7) - beta * (q << 2);
    }
}

void decode_fine(
    Energies& energies, int start, int end, const PerBand& fine_bits, range::RangeDecoder& decoder)
{
    for (int band = start; band < end; ++band) {
        int f = fine_bits[static_cast<std::size_t>(band)];
        if (f <= 0) continue;
        auto v = static_cast<std::int32_t>(decoder.bits(static_cast<unsigned>(f)));
        std::int32_t offset = (((v << 10) + 512) >> f) - 512;
        auto& e = energies[static_cast<std::size_t>(band)];
        e = static_cast<std::int16_t>(e + offset);
    }
}

void decode_final(Energies& energies, int start, int end, const PerBand& fine_bits,
    const PerBand& fine_priority, int bits_left, range::RangeDecoder& decoder)
{
    for (int priority = 0; priority < 2; ++priority) {
        for (int band = start; band < end && bits_left >= 1; ++band) {
            auto i = static_cast<std::size_t>(band);
            if (fine_bits[i] >= max_fine_bits || fine_priority[i] != priority) continue;
            std::int32_t q = static_cast<std::int32_t>(decoder.bits(1));
            std::int32_t offset = ((q << 10) - 512) >> (fine_bits[i] + 1);
            energies[i] = static_cast<std::int16_t>(energies[i] + offset);
            --bits_left;
        }
    }
}

void limit_after_loss(Energies& energies, const Energies& last, const Energies& before_last, int start,
    int end, int lm, int loss_duration)
{
    constexpr std::int32_t lowest_q10 = -20 * 1024;
    const int missing = std::min(10, loss_duration >> lm);
    const std::int32_t lower = lm == 0 ? 1536 : lm == 1 ? 512 : 0;
    for (int band = start; band < end; ++band) {
        auto i = static_cast<std::size_t>(band);
        std::int32_t e0 = energies[i];
        std::int32_t e1 = last[i];
        std::int32_t e2 = before_last[i];
        if (e0 < std::max(e1, e2)) {
            // Rising: extrapolate the rise over the frames lost.
            std::int32_t slope = std::max(e1 - e0, (e2 - e0) >> 1);
            e0 = std::max(lowest_q10, e0 - std::max(0, (1 + missing) * slope));
        } else {
            e0 = std::min(e1, e2);
        }
        energies[i] = static_cast<std::int16_t>(e0 - lower);
    }
}

} // namespace brimtal_opus::celt::energy
