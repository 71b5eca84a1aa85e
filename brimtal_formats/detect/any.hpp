// The reader of one stream format, chosen by format and variant: T42,
// transport stream, PES, sliced VBI or page file, held by value; and the
// reader that stands in for a format or variant without a reader of its
// own, which says so once.
#pragma once

#include "brimtal_formats/item.hpp"
#include "brimtal_formats/pes.hpp"
#include "brimtal_formats/sliced/reader.hpp"
#include "brimtal_formats/t42.hpp"
#include "brimtal_formats/transport/reader.hpp"
#include "brimtal_formats/tti/reader.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace brimtal_formats::detect::automatic {
struct Options;
} // namespace brimtal_formats::detect::automatic

namespace brimtal_formats::detect::any {

// Reads nothing; its first feed or finish gives one FormatNotBuilt notice
// naming the format and variant asked for.
class NotCompiledReader final : public item::Reader {
public:
    NotCompiledReader(std::uint8_t format, std::uint8_t variant);

    void feed(std::span<const std::uint8_t> bytes, item::Sink sink) override;
    void finish(item::Sink sink) override;

    [[nodiscard]] std::uint8_t format() const { return m_format; }
    [[nodiscard]] std::uint8_t variant() const { return m_variant; }

private:
    void report(item::Sink sink);

    std::uint8_t m_format;
    std::uint8_t m_variant;
    bool m_reported = false;
};

using Readers = std::variant<t42::T42Reader, transport::reader::TsReader, pes::PesReader,
                             sliced::reader::SlicedReader, tti::TtiReader, NotCompiledReader>;

class AnyReader final : public item::Reader {
public:
    // `format` and `variant` are the bytes of Format and its variant enums.
    // Skip is the T42 start offset (ignored by the other formats). A format
    // or variant that names no reader gives a NotCompiledReader.
    AnyReader(std::uint8_t format, std::uint8_t variant, std::size_t skip, const automatic::Options& options);

    void feed(std::span<const std::uint8_t> bytes, item::Sink sink) override;
    void finish(item::Sink sink) override;

    [[nodiscard]] const Readers& reader() const { return m_reader; }

private:
    Readers m_reader;
};

} // namespace brimtal_formats::detect::any
