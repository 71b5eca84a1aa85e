// A range encoder for tests (RFC 6716 section 5.1): it writes the symbols
// the decoder is then checked to read back.
#pragma once

#include "brimtal_opus/range.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace brimtal_opus::test_support {

// Narrows an interval, held as m_value and m_range, for each range-coded symbol and writes its
// settled bytes from the front of a fixed buffer, while raw bits are packed from the back. encode,
// bit_logp and icdf change the interval and then call normalise, which passes top bytes to
// carry_out; uint splits large values between encode and bits. The two ends share one size check,
// and a byte that does not fit is dropped and sets m_error for good. finish must come once, after
// the last symbol; the vector it returns belongs to the encoder.
class RangeEncoder {
public:
    explicit RangeEncoder(std::size_t storage)
        : m_buffer(storage, 0)
    {
    }

    void encode(unsigned low, unsigned high, unsigned total)
    {
        // The division's remainder goes to the symbol with low = 0: for a range of 2^31 and a
        // total of 3, r is 715827882 and the first symbol keeps 715827884. A decoder has to give
        // it to the same symbol, or the ranges drift apart.
        std::uint32_t r = m_range / total;
        if (low > 0) {
            m_value += m_range - r * (total - low);
            m_range = r * (high - low);
        } else {
            m_range -= r * (total - high);
        }
        normalise();
    }

    void bit_logp(bool one, unsigned logp)
    {
        std::uint32_t s = m_range >> logp;
        std::uint32_t r = m_range - s;
        if (one) m_value += r;
        m_range = one ? s : r;
        normalise();
    }

    void icdf(int symbol, std::span<const std::uint8_t> table, unsigned ftb)
    {
        std::uint32_t r = m_range >> ftb;
        auto s = static_cast<std::size_t>(symbol);
        if (s > 0) {
            m_value += m_range - r * table[s - 1];
            m_range = r * static_cast<std::uint32_t>(table[s - 1] - table[s]);
        } else {
            m_range -= r * table[s];
        }
        normalise();
    }

    void uint(std::uint32_t value, std::uint32_t total)
    {
        // When total - 1 needs more than 8 bits, the high part is range coded and the rest sent
        // raw. Value 256 of 257 leaves 1 raw bit: 128 of 129 is coded, then a raw 0.
        std::uint32_t top = total - 1;
        int top_bits = range::ilog(top);
        if (top_bits > 8) {
            unsigned raw = static_cast<unsigned>(top_bits) - 8;
            unsigned coded_total = (top >> raw) + 1;
            unsigned coded = value >> raw;
            encode(coded, coded + 1, coded_total);
            bits(value & ((1u << raw) - 1u), raw);
        } else {
            encode(value, value + 1, total);
        }
    }

    void bits(std::uint32_t value, unsigned count)
    {
        std::uint32_t window = m_end_window;
        unsigned used = m_end_bits;
        // Whole bytes leave only when the new bits would overflow the 32-bit window. At most 7
        // bits stay behind, so count must not exceed 25.
        if (used + count > 32) {
            do {
                write_at_end(window & 0xFF);
                window >>= 8;
                used -= 8;
            } while (used >= 8);
        }
        window |= value << used;
        used += count;
        m_end_window = window;
        m_end_bits = used;
        m_total_bits += static_cast<int>(count);
    }

    int tell() const { return m_total_bits - range::ilog(m_range); }

    std::uint32_t tell_frac() const
    {
        // The RFC's bit-by-bit definition (RFC 6716 section 4.1.6).
        std::uint32_t whole = static_cast<std::uint32_t>(m_total_bits) << 3;
        int l = range::ilog(m_range);
        // Each squaring of the 16-bit mantissa yields one more bit of the range's log2, three in
        // all, so the result is in eighths of a bit: a fresh encoder gives 33 * 8 - 256 = 8.
        std::uint32_t r = m_range >> (l - 16);
        for (int i = 3; i-- > 0;) {
            r = r * r >> 15;
            int b = static_cast<int>(r >> 16);
            l = l << 1 | b;
            r >>= b;
        }
        return whole - static_cast<std::uint32_t>(l);
    }

    std::uint32_t range() const { return m_range; }
    bool failed() const { return m_error; }

    // Flushes the state; gives the frame (the whole storage).
    const std::vector<std::uint8_t>& finish()
    {
        // Look for the value with the fewest bits that stays inside the final interval whatever
        // bits follow it; if l bits are too few, one more is taken.
        int l = 32 - range::ilog(m_range);
        std::uint32_t mask = (code_top - 1) >> l;
        std::uint32_t end = (m_value + mask) & ~mask;
        if ((end | mask) >= m_value + m_range) {
            ++l;
            mask >>= 1;
            end = (m_value + mask) & ~mask;
        }
        while (l > 0) {
            carry_out(static_cast<int>(end >> code_shift));
            end = (end << 8) & (code_top - 1);
            l -= 8;
        }
        if (m_rem >= 0 || m_ext > 0) carry_out(0);
        std::uint32_t window = m_end_window;
        unsigned used = m_end_bits;
        while (used >= 8) {
            write_at_end(window & 0xFF);
            window >>= 8;
            used -= 8;
        }
        if (!m_error) {
            for (std::size_t i = m_offset; i < m_buffer.size() - m_end_offset; ++i)
                m_buffer[i] = 0;
            if (used > 0) {
                if (m_end_offset >= m_buffer.size()) {
                    m_error = true;
                } else {
                    // The last range-coded byte has -l unused low bits, which the remaining raw
                    // bits may share.
                    int left = -l;
                    if (m_offset + m_end_offset >= m_buffer.size() && left < static_cast<int>(used)) {
                        window &= (1u << left) - 1;
                        m_error = true;
                    }
                    m_buffer[m_buffer.size() - m_end_offset - 1] |= static_cast<std::uint8_t>(window);
                }
            }
        }
        return m_buffer;
    }

private:
    static constexpr std::uint32_t code_top = 1u << 31;
    static constexpr std::uint32_t code_bottom = code_top >> 8;
    static constexpr int code_shift = 32 - 8 - 1;

    void write(unsigned byte)
    {
        if (m_offset + m_end_offset >= m_buffer.size()) {
            m_error = true;
            return;
        }
        m_buffer[m_offset++] = static_cast<std::uint8_t>(byte);
    }

    void write_at_end(unsigned byte)
    {
        if (m_offset + m_end_offset >= m_buffer.size()) {
            m_error = true;
            return;
        }
        m_buffer[m_buffer.size() - ++m_end_offset] = static_cast<std::uint8_t>(byte);
    }

    void carry_out(int c)
    {
        // A byte is held back while a later carry could still change it. With m_rem at 0x12 and
        // two 0xFF counted, c = 0x134 writes 13 00 00 and holds 34; c = 0x34 would write 12 FF FF.
        if (c != 0xFF) {
            int carry = c >> 8;
            if (m_rem >= 0) write(static_cast<unsigned>(m_rem + carry));
            if (m_ext > 0) {
                unsigned sym = static_cast<unsigned>(0xFF + carry) & 0xFF;
                do
                    write(sym);
                while (--m_ext > 0);
            }
            m_rem = c & 0xFF;
        } else {
            ++m_ext;
        }
    }

    void normalise()
    {
        while (m_range <= code_bottom) {
            carry_out(static_cast<int>(m_value >> code_shift));
            m_value = (m_value << 8) & (code_top - 1);
            m_range <<= 8;
            m_total_bits += 8;
        }
    }

    std::vector<std::uint8_t> m_buffer;
    std::size_t m_offset = 0;
    std::size_t m_end_offset = 0;
    std::uint32_t m_end_window = 0;
    unsigned m_end_bits = 0;
    int m_total_bits = 33;
    std::uint32_t m_range = code_top;
    std::uint32_t m_value = 0;
    int m_rem = -1;
    unsigned m_ext = 0;
    bool m_error = false;
};

} // namespace brimtal_opus::test_support
