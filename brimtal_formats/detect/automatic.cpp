#include "brimtal_formats/detect/automatic.hpp"

#include "brimtal_formats/encode/page.hpp"

#include <algorithm>

namespace brimtal_formats::detect::automatic {

AutoReader::AutoReader(const Options& options)
    : options_(options)
{
    if (options.format == DETECT_FORMAT)
        return;
    reader_.emplace(options.format, options.variant, 0, options_);
    state_ = State::Reading;
}

AutoReader::AutoReader(const Options& options, const scoring::Found& found)
    : options_(options)
{
    const bool t42 = found.format == Format::T42;
    reader_.emplace(static_cast<std::uint8_t>(found.format), found.variant, t42 ? found.skip : 0, options_);
    skip_left_ = t42 ? 0 : found.skip;
    state_ = State::Reading;
}

void AutoReader::deliver(const item::Item& item, item::Sink sink) const
{
    sink(item);
    const auto* page = std::get_if<item::Item::Page>(&item.value);
    if (!page || !options_.encode_pages)
        return;
    const brimtal_core::packet::PacketMeta meta {
        .time_us = std::nullopt,
        .line = std::nullopt,
        .field = brimtal_core::packet::Field::Unknown,
        .source_tag = options_.source_tag,
    };
    encode::page::encode_page(*page->page, [&](const brimtal_core::packet::Packet& packet) {
        sink(item::Item { item::Item::Packet { .packet = packet, .meta = meta } });
    });
}

void AutoReader::feed(std::span<const std::uint8_t> bytes, item::Sink sink)
{
    while (state_ == State::Detecting && !bytes.empty()) {
        std::size_t taken = std::min(bytes.size(), buffer_.size() - fill_);
        std::ranges::copy(bytes.first(taken), buffer_.begin() + static_cast<std::ptrdiff_t>(fill_));
        fill_ += taken;
        bytes = bytes.subspan(taken);
        detection_step(scoring::EndOfInput::No, sink);
        if (state_ == State::Detecting && fill_ == buffer_.size())
            state_ = State::Undetected;
    }
    if (state_ != State::Reading)
        return;
    const std::size_t skipped = std::min(skip_left_, bytes.size());
    skip_left_ -= skipped;
    bytes = bytes.subspan(skipped);
    if (bytes.empty())
        return;
    if (!encodes_pages()) {
        reader_->feed(bytes, sink);
        return;
    }
    auto forward = [&](const item::Item& item) { deliver(item, sink); };
    reader_->feed(bytes, forward);
}

bool AutoReader::encodes_pages() const
{
    return options_.encode_pages && std::holds_alternative<tti::TtiReader>(reader_->reader());
}

void AutoReader::finish(item::Sink sink)
{
    if (state_ == State::Detecting) {
        if (fill_ == 0)
            return;
        detection_step(scoring::EndOfInput::Yes, sink);
    }
    if (state_ != State::Reading)
        return;
    auto forward = [&](const item::Item& item) { deliver(item, sink); };
    reader_->finish(forward);
}

void AutoReader::detection_step(scoring::EndOfInput end, item::Sink sink)
{
    scoring::Detection detection = scoring::detect(std::span(buffer_).first(fill_), end);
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
    state_ = State::Undetected;
}

// The T42 reader drops the bytes before the start offset itself; the other
// readers are given the bytes after the skip (a byte-order mark).
void AutoReader::start_reading(const scoring::Found& found, item::Sink sink)
{
    sink(item::Item { item::Item::Format { .format = found.format, .variant = found.variant } });
    bool t42 = found.format == Format::T42;
    reader_.emplace(static_cast<std::uint8_t>(found.format), found.variant, t42 ? found.skip : 0, options_);
    state_ = State::Reading;
    auto buffered = std::span(buffer_).first(fill_).subspan(t42 ? 0 : found.skip);
    auto forward = [&](const item::Item& item) { deliver(item, sink); };
    reader_->feed(buffered, forward);
}

} // namespace brimtal_formats::detect::automatic
