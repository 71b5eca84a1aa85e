#include "brimtal_opus/range.hpp"

namespace brimtal_opus::range {

std::uint32_t dec_uint(RangeDecoder& decoder, std::uint32_t total)
{
    if (total <= 1) return 0;
    std::uint32_t top = total - 1;
    int top_bits = ilog(top);
    if (top_bits <= static_cast<int>(uint_symbol_bits)) {
        unsigned s = decoder.decode(total);
        decoder.update(s, s + 1, total);
        return s;
    }
    // The top 8 bits are range coded, the rest are raw.
    unsigned raw_bits = static_cast<unsigned>(top_bits) - uint_symbol_bits;
    unsigned coded_total = (top >> raw_bits) + 1;
    unsigned s = decoder.decode(coded_total);
    decoder.update(s, s + 1, coded_total);
    std::uint32_t value = (static_cast<std::uint32_t>(s) << raw_bits) | decoder.bits(raw_bits);
    return value <= top ? value : top;
}

} // namespace brimtal_opus::range
