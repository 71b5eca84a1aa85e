// The range decoder of Opus (RFC 6716 section 4.1): symbols are read from the
// front of a frame, raw bits from its back. One decoder reads one frame; the
// SILK and CELT layers of a frame share it. Every symbol operation is inline
// and touches only the few words of the decoder itself.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace brimtal_opus::range {

// Sizes of the coder's words (RFC 6716 section 4.1).
inline constexpr unsigned symbol_bits = 8;
inline constexpr unsigned code_bits = 32;
inline constexpr unsigned code_extra_bits = (code_bits - 2) % symbol_bits + 1; // 7
inline constexpr std::uint32_t code_top = 1u << (code_bits - 1);
inline constexpr std::uint32_t code_bottom = code_top >> symbol_bits; // normalise while range <= this
inline constexpr std::uint32_t symbol_max = (1u << symbol_bits) - 1;
inline constexpr unsigned window_bits = 32;
// Above this many bits a uniform integer takes its low bits raw (RFC 6716 section 4.1.5).
inline constexpr unsigned uint_symbol_bits = 8;
// Bits counted in eighths by tell_frac.
inline constexpr unsigned eighth_bits_shift = 3;

// Number of significant bits of v (0 for 0).
constexpr int ilog(std::uint32_t v)
{
    return 32 - std::countl_zero(v);
}

// The decoder keeps a view of the frame's bytes: the caller owns them and
// keeps them alive while the decoder is used.
struct RangeDecoder {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t storage = 0;      // bytes the decoder may read; shrinks for a redundant frame
    std::uint32_t front_offset = 0; // next byte read at the front
    std::uint32_t back_offset = 0;  // bytes consumed from the back by raw bits
    std::uint32_t back_window = 0;  // raw bits read from the back, not yet used
    unsigned back_window_bits = 0;
    std::int32_t total_bits = 0; // bits consumed so far, for tell
    std::uint32_t range = 0;
    std::uint32_t value = 0;
    std::uint32_t quotient = 0; // range / total of the symbol being decoded
    int last_byte = 0;          // last byte read at the front

    // Starts decoding the frame held by `frame` (RFC 6716 section 4.1.1).
    static RangeDecoder over(std::span<const std::uint8_t> frame)
    {
        RangeDecoder d;
        d.bytes = frame.data();
        d.storage = static_cast<std::uint32_t>(frame.size());
        d.total_bits = code_bits + 1 - ((code_bits - code_extra_bits) / symbol_bits) * symbol_bits;
        d.range = 1u << code_extra_bits;
        d.last_byte = d.read_front();
        d.value = d.range - 1 - (static_cast<std::uint32_t>(d.last_byte) >> (symbol_bits - code_extra_bits));
        d.normalise();
        return d;
    }

    int read_front() { return front_offset < storage ? bytes[front_offset++] : 0; }
    int read_back() { return back_offset < storage ? bytes[storage - ++back_offset] : 0; }

    void normalise()
    {
        while (range <= code_bottom) {
            total_bits += symbol_bits;
            range <<= symbol_bits;
            int carried = last_byte;
            last_byte = read_front();
            carried = ((carried << symbol_bits) | last_byte) >> (symbol_bits - code_extra_bits);
            value = ((value << symbol_bits) + (symbol_max & ~static_cast<std::uint32_t>(carried)))
                & (code_top - 1);
        }
    }

    // The first half of decoding a symbol with frequencies summing to `total`:
    // gives the frequency the symbol's interval contains (RFC 6716 section 4.1.2).
    unsigned decode(unsigned total)
    {
        quotient = range / total;
        unsigned s = value / quotient;
        return total - (s + 1 < total ? s + 1 : total);
    }

    // As decode, with a total of 2^bits.
    unsigned decode_bin(unsigned bits)
    {
        quotient = range >> bits;
        unsigned s = value / quotient;
        unsigned total = 1u << bits;
        return total - (s + 1 < total ? s + 1 : total);
    }

    // The second half: the symbol covered [low, high) of `total`.
    void update(unsigned low, unsigned high, unsigned total)
    {
        std::uint32_t s = quotient * (total - high);
        value -= s;
        range = low > 0 ? quotient * (high - low) : range - s;
        if (range == 0) range = 1; // only a corrupt state gets here; keeps normalise finite
        normalise();
    }

    // One bit whose probability of being 1 is 1/2^logp (RFC 6716 section 4.1.3.1).
    bool bit_logp(unsigned logp)
    {
        std::uint32_t s = range >> logp;
        bool one = value < s;
        if (!one) value -= s;
        range = one ? s : range - s;
        if (range == 0) range = 1;
        normalise();
        return one;
    }

    // A symbol from an inverse cumulative table with total 2^ftb (RFC 6716 section 4.1.3.2).
    int icdf(std::span<const std::uint8_t> table, unsigned ftb)
    {
        std::uint32_t s = range;
        std::uint32_t r = s >> ftb;
        std::uint32_t t = 0;
        int symbol = -1;
        do {
            t = s;
            s = r * table[static_cast<std::size_t>(++symbol)];
        } while (value < s);
        value -= s;
        range = t - s;
        if (range == 0) range = 1;
        normalise();
        return symbol;
    }

    // `count` raw bits (at most 25) from the back of the frame, least significant first
    // (RFC 6716 section 4.1.4).
    std::uint32_t bits(unsigned count)
    {
        std::uint32_t window = back_window;
        unsigned available = back_window_bits;
        if (available < count) {
            do {
                window |= static_cast<std::uint32_t>(read_back()) << available;
                available += symbol_bits;
            } while (available <= window_bits - symbol_bits);
        }
        std::uint32_t result = window & ((std::uint32_t { 1 } << count) - 1u);
        back_window = count < 32 ? window >> count : 0;
        back_window_bits = available - count;
        total_bits += static_cast<std::int32_t>(count);
        return result;
    }

    // Whole bits used so far (ec_tell, RFC 6716 section 4.1.6).
    int tell() const { return total_bits - ilog(range); }

    // Bits used so far in eighths of a bit (ec_tell_frac); the same result as
    // the RFC's squaring loop, found from the top bits of the range.
    std::uint32_t tell_frac() const
    {
        static constexpr unsigned thresholds[8] = { 35733, 38967, 42495, 46340, 50535, 55109, 60097, 65535 };
        std::uint32_t whole = static_cast<std::uint32_t>(total_bits) << eighth_bits_shift;
        int l = ilog(range);
        std::uint32_t r = range >> (l - 16);
        unsigned b = (r >> 12) - 8;
        b += r > thresholds[b] ? 1u : 0u;
        return whole - ((static_cast<std::uint32_t>(l) << 3) + b);
    }

    // Gives up the last `n` bytes of the frame (they hold a redundant frame).
    void shrink_storage(std::uint32_t n)
    {
        storage = n < storage ? storage - n : 0;
        if (front_offset > storage) front_offset = storage;
        if (back_offset > storage) back_offset = storage;
    }

    // Counts the frame's `frame_bits` bits as all used (a silent CELT frame).
    void use_all_bits(std::int32_t frame_bits) { total_bits += frame_bits - tell(); }
};

// A uniform integer below `total` (RFC 6716 section 4.1.5). A total of 0 or 1
// gives 0; a value out of range in a corrupt frame gives total - 1.
std::uint32_t dec_uint(RangeDecoder& decoder, std::uint32_t total);

} // namespace brimtal_opus::range
