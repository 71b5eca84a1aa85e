#include "brimtal_formats/detect/automatic.hpp"

#include "brimtal_formats/encode/page.hpp"

#include <algorithm>
#include <utility>

namespace brimtal_formats::detect::automatic {

AutoReader::AutoReader(const Options& options)
    : m_options(options)
{
    if (options.format == DETECT_FORMAT)
        return;
    m_reader.emplace(options.format, options.variant, 0, m_options);
    m_state = State::Reading;
}

AutoReader::AutoReader(const Options& options, const scoring::Found& found)
    : m_options(options)
{
    const bool t42 = found.format == Format::T42;
    m_reader.emplace(static_cast<std::uint8_t>(found.format), found.variant, t42 ? found.skip : 0, m_options);
    m_skip_left = t42 ? 0 : found.skip;
    m_state = State::Reading;
}

void AutoReader::deliver(const item::Item& item, item::Sink sink)
{
    sink(item);
    if (const auto* notice = std::get_if<item::Notice>(&item.value)) {
        m_page_opened_early = m_page_opened_early || notice->code == item::NoticeCode::CommandBeforePage;
        return;
    }
    const auto* page = std::get_if<item::Item::Page>(&item.value);
    if (!page)
        return;
    const bool unnamed = std::exchange(m_page_opened_early, false) && page->page->rows_given == 0;
    if (!m_options.encode_pages || unnamed)
        return;
    const brimtal_core::packet::PacketMeta meta {
        .time_us = std::nullopt,
        .line = std::nullopt,
        .field = brimtal_core::packet::Field::Unknown,
        .source_tag = m_options.source_tag,
    };
    encode::page::encode_page(*page->page, [&](const brimtal_core::packet::Packet& packet) {
        sink(item::Item { item::Item::Packet { .packet = packet, .meta = meta } });
    });
}

void AutoReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    while (m_state == State::Detecting && !bytes.empty()) {
        std::size_t taken = std::min(bytes.size(), m_buffer.size() - m_fill);
        std::ranges::copy(bytes.first(taken), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_fill));
        m_fill += taken;
        bytes = bytes.subspan(taken);
        detection_step(scoring::EndOfInput::No, sink);
        if (m_state == State::Detecting && m_fill == m_buffer.size())
            m_state = State::Undetected;
    }
    if (m_state != State::Reading)
        return;
    const std::size_t skipped = std::min(m_skip_left, bytes.size());
    m_skip_left -= skipped;
    bytes = bytes.subspan(skipped);
    if (bytes.empty())
        return;
    if (!encodes_pages()) {
        m_reader->feed(bytes, sink);
        return;
    }
    auto forward = [&](const item::Item& item) { deliver(item, sink); };
    m_reader->feed(bytes, forward);
}

bool AutoReader::encodes_pages() const
{
    return m_options.encode_pages && std::holds_alternative<tti::TtiReader>(m_reader->reader());
}

void AutoReader::finish(item::Sink sink)
{
    if (m_state == State::Detecting) {
        if (m_fill == 0)
            return;
        detection_step(scoring::EndOfInput::Yes, sink);
    }
    if (m_state != State::Reading)
        return;
    auto forward = [&](const item::Item& item) { deliver(item, sink); };
    m_reader->finish(forward);
}

void AutoReader::detection_step(scoring::EndOfInput end, item::Sink sink)
{
    scoring::Detection detection = scoring::detect(std::span(m_buffer).first(m_fill), end);
    if (const auto* found = std::get_if<scoring::Found>(&detection)) {
        start_reading(*found, sink);
        return;
    }
    if (std::holds_alternative<scoring::NeedMore>(detection))
        return;
    sink(item::Item { item::Notice {
        .line = std::nullopt,
        .code = item::NoticeCode::FormatUnknown,
        .data = {},
        .count = 0,
        .offset = 0,
    } });
    m_state = State::Undetected;
}

// The T42 reader drops the bytes before the start offset itself; the other
// readers are given the bytes after the skip (a byte-order mark).
void AutoReader::start_reading(const scoring::Found& found, item::Sink sink)
{
    sink(item::Item { item::Item::Format { .format = found.format, .variant = found.variant } });
    bool t42 = found.format == Format::T42;
    m_reader.emplace(static_cast<std::uint8_t>(found.format), found.variant, t42 ? found.skip : 0, m_options);
    m_state = State::Reading;
    auto buffered = std::span(m_buffer).first(m_fill).subspan(t42 ? 0 : found.skip);
    auto forward = [&](const item::Item& item) { deliver(item, sink); };
    m_reader->feed(buffered, forward);
}

} // namespace brimtal_formats::detect::automatic
