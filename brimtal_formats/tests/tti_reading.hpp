// Test helpers for page files: read a text through the page-file reader and
// keep copies of its pages, notices and log lines.
#pragma once

#include "brimtal_formats/tti/reader.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal_formats::testing {

struct LogCopy {
    std::string text;
    log::Level level = log::Level::Information;
    std::uint32_t line = 0;
    std::optional<tti::PageNumber> page;
};

struct TtiRead {
    std::vector<page::Page> pages;
    std::vector<item::Notice> notices;
    std::vector<LogCopy> logs;
    std::vector<std::string> order; // "page", "notice", "log" in delivery order
};

// Feeds the text in chunks of the given size (all at once by default), then
// finishes.
inline TtiRead read_tti(std::string_view text, std::size_t chunk_bytes = SIZE_MAX)
{
    TtiRead read;
    tti::TtiReader reader;
    auto sink = [&](const item::Item& item) {
        if (const auto* p = std::get_if<item::Item::Page>(&item.value)) {
            read.pages.push_back(*p->page);
            read.order.push_back("page");
        } else if (const auto* n = std::get_if<item::Notice>(&item.value)) {
            read.notices.push_back(*n);
            read.order.push_back("notice");
        } else if (const auto* l = std::get_if<item::Item::Log>(&item.value)) {
            read.logs.push_back({ std::string(l->text), l->level, l->line, l->page });
            read.order.push_back("log");
        }
    };
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (std::size_t at = 0; at < bytes.size(); at += std::min(chunk_bytes, bytes.size() - at))
        reader.feed(bytes.subspan(at, std::min(chunk_bytes, bytes.size() - at)), sink);
    reader.finish(sink);
    return read;
}

inline item::Notice tti_notice(item::NoticeCode code, std::uint32_t line, std::uint64_t offset,
                               std::array<std::uint16_t, 3> data = {})
{
    return item::Notice { .line = line, .code = code, .data = data, .count = 0, .offset = offset };
}

inline std::array<std::uint16_t, 3> letters(std::string_view two)
{
    return { static_cast<std::uint8_t>(two[0]), static_cast<std::uint8_t>(two[1]), 0 };
}

// Offset of the first byte of line n (from 1) of a text.
inline std::uint64_t line_offset(std::string_view text, std::uint32_t n)
{
    std::uint64_t offset = 0;
    for (std::uint32_t line = 1; line < n; ++line)
        offset = text.find('\n', offset) + 1;
    return offset;
}

inline std::array<std::uint16_t, 3> one(std::uint16_t value) { return { value, 0, 0 }; }

inline std::string row_text(const page::Page& page, std::size_t row)
{
    return { page.rows[row].begin(), page.rows[row].end() };
}

} // namespace brimtal_formats::testing
