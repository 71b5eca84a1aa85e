// Reader of sliced VBI streams: 64-byte records laid out like the Linux V4L2
// sliced VBI data record, every 32-bit word in the byte order of the
// variant. Teletext records give packets; other services and empty slots
// are passed over silently.
#pragma once

#include "brimtal_formats/detect.hpp"
#include "brimtal_formats/item.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace brimtal_formats::sliced::reader {

inline constexpr std::size_t RECORD_BYTES = 64;

// Record layout: byte offsets of its fields.
inline constexpr std::size_t SERVICE_OFFSET = 0; // u32: 1 teletext, 0 empty slot
inline constexpr std::size_t FIELD_OFFSET = 4;   // u32: 0 first, 1 second, else unknown
inline constexpr std::size_t LINE_OFFSET = 8;    // u32: VBI line number
inline constexpr std::size_t DATA_OFFSET = 16;   // 48 bytes; teletext uses the first 42
inline constexpr std::uint32_t SERVICE_TELETEXT = 1;

struct SlicedOptions {
    detect::SlicedVariant byte_order = detect::SlicedVariant::LittleEndian;
    std::uint16_t source_tag = 0; // copied into every packet's meta
};

class SlicedReader final : public item::Reader {
public:
    explicit SlicedReader(SlicedOptions options);

    void feed(std::span<const std::uint8_t> bytes, item::Sink sink) override;
    void finish(item::Sink sink) override;

private:
    void take_record(std::span<const std::uint8_t, RECORD_BYTES> record, item::Sink sink) const;
    [[nodiscard]] std::uint32_t read_u32(std::span<const std::uint8_t, RECORD_BYTES> record,
                                         std::size_t offset) const;

    detect::SlicedVariant m_byte_order;
    std::uint16_t m_source_tag;
    std::array<std::uint8_t, RECORD_BYTES> m_record {};
    std::size_t m_fill = 0;
    std::uint64_t m_record_start = 0; // input offset of m_record[0]
    std::uint64_t m_total_fed = 0;
};

} // namespace brimtal_formats::sliced::reader
