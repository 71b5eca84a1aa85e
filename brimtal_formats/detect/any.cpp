#include "brimtal_formats/detect/any.hpp"

#include "brimtal_formats/detect/automatic.hpp"

namespace brimtal_formats::detect::any {

NotCompiledReader::NotCompiledReader(std::uint8_t format, std::uint8_t variant)
    : m_format(format)
    , m_variant(variant)
{
}

void NotCompiledReader::feed(std::span<const std::uint8_t>, item::Sink sink) { report(sink); }

void NotCompiledReader::finish(item::Sink sink) { report(sink); }

void NotCompiledReader::report(item::Sink sink)
{
    if (m_reported)
        return;
    m_reported = true;
    sink(item::Item { item::Notice {
        .line = std::nullopt,
        .code = item::NoticeCode::FormatNotBuilt,
        .data = { m_format, m_variant, 0 },
        .count = 0,
        .offset = 0,
    } });
}

namespace {

// Variant bytes that name a framing, packet size or byte order; any other
// would index past the readers' tables.
bool is_t42_variant(std::uint8_t variant) { return variant <= static_cast<std::uint8_t>(T42Variant::RunIn); }

bool is_ts_variant(std::uint8_t variant)
{
    return variant <= static_cast<std::uint8_t>(TsVariant::Packets204)
        || variant == static_cast<std::uint8_t>(TsVariant::Search);
}

bool is_sliced_variant(std::uint8_t variant) { return variant <= static_cast<std::uint8_t>(SlicedVariant::BigEndian); }

Readers not_compiled(std::uint8_t format, std::uint8_t variant)
{
    return Readers { std::in_place_type<NotCompiledReader>, format, variant };
}

Readers make_reader(std::uint8_t format, std::uint8_t variant, std::size_t skip, const automatic::Options& options)
{
    switch (format) {
    case static_cast<std::uint8_t>(Format::T42):
        if (!is_t42_variant(variant))
            return not_compiled(format, variant);
        return Readers { std::in_place_type<t42::T42Reader>,
                         t42::T42Options {
                             .variant = static_cast<T42Variant>(variant),
                             .skip_bytes = skip,
                             .source_tag = options.source_tag,
                         } };
    case static_cast<std::uint8_t>(Format::Ts):
        if (!is_ts_variant(variant))
            return not_compiled(format, variant);
        return Readers { std::in_place_type<transport::reader::TsReader>,
                         transport::reader::TsOptions {
                             .variant = static_cast<TsVariant>(variant),
                             .source_tag = options.source_tag,
                             .pid = options.pid,
                             .service = options.service,
                         } };
    case static_cast<std::uint8_t>(Format::Pes):
        return Readers { std::in_place_type<pes::PesReader>, pes::PesOptions { .source_tag = options.source_tag } };
    case static_cast<std::uint8_t>(Format::Sliced):
        if (!is_sliced_variant(variant))
            return not_compiled(format, variant);
        return Readers { std::in_place_type<sliced::reader::SlicedReader>,
                         sliced::reader::SlicedOptions {
                             .byte_order = static_cast<SlicedVariant>(variant),
                             .source_tag = options.source_tag,
                         } };
    case static_cast<std::uint8_t>(Format::Tti):
        return Readers { std::in_place_type<tti::TtiReader> };
    default:
        return not_compiled(format, variant);
    }
}

} // namespace

AnyReader::AnyReader(std::uint8_t format, std::uint8_t variant, std::size_t skip, const automatic::Options& options)
    : m_reader(make_reader(format, variant, skip, options))
{
}

void AnyReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    std::visit([&](item::Reader& reader) { reader.feed(bytes, sink); }, m_reader);
}

void AnyReader::finish(item::Sink sink)
{
    std::visit([&](item::Reader& reader) { reader.finish(sink); }, m_reader);
}

} // namespace brimtal_formats::detect::any
