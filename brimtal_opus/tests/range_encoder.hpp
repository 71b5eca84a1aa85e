// A range encoder for tests (RFC 6716 section 5.1): it writes the symbols
// the decoder is then checked to read back.
#pragma once

#include "brimtal_opus/range.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace brimtal_opus::test_support {

class RangeEncoder {
public:
    explicit RangeEncoder(std::size_t storage)
        : buffer_(storage, 0)
    {
    }

    void encode(unsigned low, unsigned high, unsigned total)
    {
        std::uint32_t r = range_ / total;
        if (low > 0) {
            value_ += range_ - r * (total - low);
            range_ = r * (high - low);
        } else {
            range_ -= r * (total - high);
        }
        normalise();
    }

    void bit_logp(bool one, unsigned logp)
    {
        std::uint32_t s = range_ >> logp;
        std::uint32_t r = range_ - s;
        if (one) value_ += r;
        range_ = one ? s : r;
        normalise();
    }

    void icdf(int symbol, std::span<const std::uint8_t> table, unsigned ftb)
    {
        std::uint32_t r = range_ >> ftb;
        auto s = static_cast<std::size_t>(symbol);
        if (s > 0) {
            value_ += range_ - r * table[s - 1];
            range_ = r * static_cast<std::uint32_t>(table[s - 1] - table[s]);
        } else {
            range_ -= r * table[s];
        }
        normalise();
    }

    void uint(std::uint32_t value, std::uint32_t total)
    {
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
        std::uint32_t window = end_window_;
        unsigned used = end_bits_;
        if (used + count > 32) {
            do {
                write_at_end(window & 0xFF);
                window >>= 8;
                used -= 8;
            } while (used >= 8);
        }
        window |= value << used;
        used += count;
        end_window_ = window;
        end_bits_ = used;
        total_bits_ += static_cast<int>(count);
    }

    int tell() const { return total_bits_ - range::ilog(range_); }

    std::uint32_t tell_frac() const
    {
        // The RFC's bit-by-bit definition (RFC 6716 section 4.1.6).
        std::uint32_t whole = static_cast<std::uint32_t>(total_bits_) << 3;
        int l = range::ilog(range_);
        std::uint32_t r = range_ >> (l - 16);
        for (int i = 3; i-- > 0;) {
            r = r * r >> 15;
            int b = static_cast<int>(r >> 16);
            l = l << 1 | b;
            r >>= b;
        }
        return whole - static_cast<std::uint32_t>(l);
    }

    std::uint32_t range() const { return range_; }
    bool failed() const { return error_; }

    // Flushes the state; gives the frame (the whole storage).
    const std::vector<std::uint8_t>& finish()
    {
        int l = 32 - range::ilog(range_);
        std::uint32_t mask = (code_top - 1) >> l;
        std::uint32_t end = (value_ + mask) & ~mask;
        if ((end | mask) >= value_ + range_) {
            ++l;
            mask >>= 1;
            end = (value_ + mask) & ~mask;
        }
        while (l > 0) {
            carry_out(static_cast<int>(end >> code_shift));
            end = (end << 8) & (code_top - 1);
            l -= 8;
        }
        if (rem_ >= 0 || ext_ > 0) carry_out(0);
        std::uint32_t window = end_window_;
        unsigned used = end_bits_;
        while (used >= 8) {
            write_at_end(window & 0xFF);
            window >>= 8;
            used -= 8;
        }
        if (!error_) {
            for (std::size_t i = offset_; i < buffer_.size() - end_offset_; ++i)
                buffer_[i] = 0;
            if (used > 0) {
                if (end_offset_ >= buffer_.size()) {
                    error_ = true;
                } else {
                    int left = -l;
                    if (offset_ + end_offset_ >= buffer_.size() && left < static_cast<int>(used)) {
                        window &= (1u << left) - 1;
                        error_ = true;
                    }
                    buffer_[buffer_.size() - end_offset_ - 1] |= static_cast<std::uint8_t>(window);
                }
            }
        }
        return buffer_;
    }

private:
    static constexpr std::uint32_t code_top = 1u << 31;
    static constexpr std::uint32_t code_bottom = code_top >> 8;
    static constexpr int code_shift = 32 - 8 - 1;

    void write(unsigned byte)
    {
        if (offset_ + end_offset_ >= buffer_.size()) {
            error_ = true;
            return;
        }
        buffer_[offset_++] = static_cast<std::uint8_t>(byte);
    }

    void write_at_end(unsigned byte)
    {
        if (offset_ + end_offset_ >= buffer_.size()) {
            error_ = true;
            return;
        }
        buffer_[buffer_.size() - ++end_offset_] = static_cast<std::uint8_t>(byte);
    }

    void carry_out(int c)
    {
        if (c != 0xFF) {
            int carry = c >> 8;
            if (rem_ >= 0) write(static_cast<unsigned>(rem_ + carry));
            if (ext_ > 0) {
                unsigned sym = static_cast<unsigned>(0xFF + carry) & 0xFF;
                do
                    write(sym);
                while (--ext_ > 0);
            }
            rem_ = c & 0xFF;
        } else {
            ++ext_;
        }
    }

    void normalise()
    {
        while (range_ <= code_bottom) {
            carry_out(static_cast<int>(value_ >> code_shift));
            value_ = (value_ << 8) & (code_top - 1);
            range_ <<= 8;
            total_bits_ += 8;
        }
    }

    std::vector<std::uint8_t> buffer_;
    std::size_t offset_ = 0;
    std::size_t end_offset_ = 0;
    std::uint32_t end_window_ = 0;
    unsigned end_bits_ = 0;
    int total_bits_ = 33;
    std::uint32_t range_ = code_top;
    std::uint32_t value_ = 0;
    int rem_ = -1;
    unsigned ext_ = 0;
    bool error_ = false;
};

} // namespace brimtal_opus::test_support
