// Test helpers: bytes made of texts and parts, a reader run over bytes in
// chunks of chosen sizes, and its items shown as text so that sequences
// compare and print readably.
#pragma once

#include "brimtal_formats/item.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal_formats::testing {

// The text's bytes.
inline std::vector<std::uint8_t> text(std::string_view s)
{
    return { s.begin(), s.end() };
}

// The parts' bytes one after another.
template <typename... Parts>
std::vector<std::uint8_t> join(const Parts&... parts)
{
    std::vector<std::uint8_t> all;
    (all.insert(all.end(), std::begin(parts), std::end(parts)), ...);
    return all;
}

struct Shower {
    std::string operator()(const item::Item::Packet& p) const
    {
        std::string hex;
        for (std::uint8_t b : p.packet.bytes)
            hex += fmt::format("{:02x}", b);
        return fmt::format("packet {} line={} field={} tag={}", hex,
                           p.meta.line ? int(*p.meta.line) : -1, int(p.meta.field), p.meta.source_tag);
    }
    std::string operator()(const item::Notice& n) const
    {
        return fmt::format("notice {} count={} offset={}", item::notice_name(n.code), n.count, n.offset);
    }
    std::string operator()(const auto&) const { return "other item"; }
};

inline std::string show(const item::Item& item)
{
    return std::visit(Shower {}, item.value);
}

// Feeds the bytes in chunks whose sizes cycle through the list, then
// finishes; every item goes to `sink`, while the reader lends it.
inline void feed_in_chunks(item::Reader& reader, std::span<const std::uint8_t> bytes,
                           const std::vector<std::size_t>& chunk_sizes, item::Sink sink)
{
    std::size_t next = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t size = std::min(chunk_sizes[next++ % chunk_sizes.size()], bytes.size() - at);
        reader.feed(bytes.subspan(at, size), sink);
        at += size;
    }
    reader.finish(sink);
}

// The same, giving every item as a value (a lent page is not valid after).
inline std::vector<item::Item> collect(item::Reader& reader, std::span<const std::uint8_t> bytes,
                                       std::vector<std::size_t> chunk_sizes = { SIZE_MAX })
{
    std::vector<item::Item> items;
    auto sink = [&](const item::Item& item) { items.push_back(item); };
    feed_in_chunks(reader, bytes, chunk_sizes, sink);
    return items;
}

// The same, with every item shown.
inline std::vector<std::string> read_all(item::Reader& reader, std::span<const std::uint8_t> bytes,
                                         std::vector<std::size_t> chunk_sizes = { SIZE_MAX })
{
    std::vector<std::string> shown;
    for (const item::Item& item : collect(reader, bytes, std::move(chunk_sizes)))
        shown.push_back(show(item));
    return shown;
}

// The items of one kind, in order.
template <typename T>
std::vector<T> all_of(const std::vector<item::Item>& items)
{
    std::vector<T> found;
    for (const item::Item& item : items)
        if (auto* x = std::get_if<T>(&item.value))
            found.push_back(*x);
    return found;
}

// Only the packets a reader delivers, in order.
inline std::vector<brimtal_core::packet::Packet> packets_of(item::Reader& reader, std::span<const std::uint8_t> bytes)
{
    std::vector<brimtal_core::packet::Packet> packets;
    reader.feed(bytes, [&](const item::Item& item) {
        if (auto* p = std::get_if<item::Item::Packet>(&item.value))
            packets.push_back(p->packet);
    });
    reader.finish([](const item::Item&) {});
    return packets;
}

inline std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline std::string testdata(const std::string& name) { return std::string(BRIMTAL_TESTDATA_DIR) + "/" + name; }

} // namespace brimtal_formats::testing
