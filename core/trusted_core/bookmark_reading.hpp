// Reading another browser's bookmark file with a decoder: a relay thread
// feeds it the file and collects the entries, a waiter thread holds it to
// its time limit, ends it, and reports the result to the main loop.
#pragma once

#include "confine/broker/client.hpp"
#include "core/trusted_core/event_channel.hpp"
#include "core/trusted_core/events.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace brimtal::trusted_core {

inline constexpr std::size_t BOOKMARK_CHUNK_BYTES = 65'536;
inline constexpr std::size_t MAX_FOREIGN_BOOKMARKS = 20'000;

// Writes the file as Data messages and End to `input`, reads the entries
// from `output` and sends the result. Owns and closes both descriptors.
void relay_bookmarks(std::vector<std::uint8_t> file, int input, int output,
    std::shared_ptr<channel::Sender<BookmarkReading>> result);

// Waits for the relay's result up to the time limit, ends the reader
// either way, and sends the result to the main loop.
void await_bookmarks(std::unique_ptr<channel::Receiver<BookmarkReading>> result,
    std::chrono::steady_clock::duration time_limit, confine::broker::client::Spawned child,
    EventSender events);

} // namespace brimtal::trusted_core
