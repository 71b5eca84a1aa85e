// What reaches the engine besides page packets: the input records and sound
// frames that ride in data-line packets, and the links and cursor that a
// page file gives with each page.
#pragma once

#include "brimtal_formats/page.hpp"
#include "decoder/engine.hpp"
#include "protocol/decoder/from_decoder.hpp"

#include <span>

namespace decoder::engine {

// Takes a packet before acquisition: input records are queued (or dropped
// when invalid), data-line fragments go to the sound receiver.
// True when the packet was taken here and must not reach acquisition.
// Allocates nothing.
[[nodiscard]] bool take_data_line(Engine& engine, std::span<const std::uint8_t, 42> packet);

// Takes the links and cursor a page file gives with one page: the link
// lines and the link row of (page, sub-code) are set or removed, and a
// cursor is queued.
void take_page_file(Engine& engine, const brimtal_formats::page::Page& page);

// The links of a page as the core compares them: links, number links,
// controls, pointer areas and the five Fastext keys.
[[nodiscard]] bool same_links(const protocol::decoder::from::Links& a, const protocol::decoder::from::Links& b);

} // namespace decoder::engine
