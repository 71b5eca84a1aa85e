// Small builders shared by the links model's tests.
#pragma once

#include "core/links/links.hpp"

#include <gtest/gtest.h>

namespace links_testing {

namespace from = protocol::decoder::from;
using brimtal::links::Links;
using brimtal::links::PageKey;
using brimtal::links::destination::Destination;
using interface_core::links::Area;
using interface_core::links::LinkRun;

// ASSERT cannot be used in a function that returns a value, so a text that does not parse records
// a failure and the test goes on with an empty address.
inline brimtal::address::Address address_of(const char* text)
{
    auto parsed = brimtal::address::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(brimtal::address::Address {});
}

// The flags come last so that they can be left out, although from::Link stores them before the
// target.
inline from::Link link(
    std::uint8_t row, std::uint8_t column, std::uint8_t width, const char* target, std::uint8_t flags = 0)
{
    return from::Link { row, column, width, flags, target };
}

// Everything but the page and its links keeps its default value.
inline from::Links report_with(std::uint16_t page, std::vector<from::Link> links)
{
    from::Links report;
    report.page = page;
    report.links = std::move(links);
    return report;
}

inline Destination page_destination(std::uint16_t page)
{
    return Destination { Destination::Page { page } };
}

// The channel every test's tab shows, and its address.
inline constexpr std::uint32_t CHANNEL = 7;
inline const char* const CHANNEL_TEXT = "https://h.example/tv/";

} // namespace links_testing
