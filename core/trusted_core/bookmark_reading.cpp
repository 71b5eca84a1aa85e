/*
 * Feeds a file in chunks to a decoder helper, then gathers the bookmarks it sends back.
 * relay_bookmarks runs the two steps in order: feed writes the data and the end mark, then collect
 * reads messages until the closing one. An error in either step becomes the result, which goes
 * through the channel to await_bookmarks. That function turns a missing result into a timeout
 * text, stops the helper and posts the event.
 */
#include "core/trusted_core/bookmark_reading.hpp"

#include "core/trusted_core/children.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include <unistd.h>

namespace brimtal::trusted_core {

namespace {

constexpr std::string_view SAID_WHAT_IT_MAY_NOT = "the bookmark reader said what it may not";
constexpr std::string_view NOT_A_BOOKMARK_FILE = "it is not a bookmark file the reader can read";
constexpr std::string_view TOOK_TOO_LONG = "the bookmark reader took too long";

BookmarkReading fail(std::string_view text)
{
    return std::unexpected(std::string(text));
}

// An empty file sends End alone; one of 150,000 bytes goes out as chunks of 65,536, 65,536 and
// 18,928 bytes before End.
BookmarkReading feed(std::span<const std::uint8_t> file, int input)
{
    namespace to = protocol::decoder::to;
    protocol::io::FdSink sink(input);
    for (std::size_t at = 0; at < file.size(); at += BOOKMARK_CHUNK_BYTES) {
        const auto chunk = file.subspan(at, std::min(BOOKMARK_CHUNK_BYTES, file.size() - at));
        auto written = protocol::decoder::write_to_decoder(sink, to::Data { { chunk.begin(), chunk.end() } });
        if (!written) return std::unexpected(written.error().display());
    }
    auto ended = protocol::decoder::write_to_decoder(sink, to::End {});
    if (!ended) return std::unexpected(ended.error().display());
    auto flushed = sink.flush();
    if (!flushed)
        return std::unexpected(protocol::error::ProtocolError::io_failed(flushed.error()).display());
    // This empty value only tells the relay that feeding succeeded; collect's reading replaces it.
    return BookmarksFound {};
}

BookmarkReading collect(int output)
{
    protocol::io::FdSource source(output);
    BookmarksFound found;
    while (true) {
        auto message = protocol::decoder::read_from_decoder(source);
        if (!message) return std::unexpected(message.error().display());
        // The read worked but gave no message before BookmarksEnd, so the entries gathered so far
        // are dropped.
        if (!*message) return fail(NOT_A_BOOKMARK_FILE);
        if (auto* bookmark = std::get_if<protocol::decoder::from::Bookmark>(&**message)) {
            // Checked before adding, so 20,000 entries pass and the 20,001st fails the whole
            // reading.
            if (found.entries.size() >= MAX_FOREIGN_BOOKMARKS) return fail(SAID_WHAT_IT_MAY_NOT);
            found.entries.push_back(std::move(bookmark->entry));
        } else if (auto* end = std::get_if<protocol::decoder::from::BookmarksEnd>(&**message)) {
            found.count = end->count;
            return found;
        } else {
            return fail(SAID_WHAT_IT_MAY_NOT);
        }
    }
}

} // namespace

void relay_bookmarks(std::vector<std::uint8_t> file, int input, int output,
    std::shared_ptr<channel::Sender<BookmarkReading>> result)
{
    BookmarkReading reading = feed(file, input);
    file = {};
    if (reading) reading = collect(output);
    ::close(input);
    ::close(output);
    (void)result->send(std::move(reading));
}

void await_bookmarks(std::unique_ptr<channel::Receiver<BookmarkReading>> result,
    std::chrono::steady_clock::duration time_limit, confine::broker::client::Spawned child,
    EventSender events)
{
    // The limit runs from this call, not from the start of the relay.
    auto received = result->receive(std::chrono::steady_clock::now() + time_limit);
    BookmarkReading reading = received ? std::move(*received) : fail(TOOK_TOO_LONG);
    stop_helper(child);
    (void)events.send(CoreEvent { event::BookmarksRead { std::move(reading) } });
}

} // namespace brimtal::trusted_core
