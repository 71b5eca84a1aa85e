/*
 * Gathers one file from the data messages on its input and, at the end message, parses it and
 * writes back what was found. `read_bookmarks_on` holds the bytes until then and passes them to
 * `answer`, which writes one message per entry, then the count of skipped ones, and flushes.
 * Another kind of message, or too many bytes, ends the run with an error.
 */
#include "decoder/process/bookmarks.hpp"

#include "brimtal_base/try.hpp"
#include "decoder/netscape.hpp"
#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace decoder::process {

namespace {

namespace from = protocol::decoder::from;
namespace to = protocol::decoder::to;

std::expected<void, ProtocolError> written(std::expected<void, protocol::io::IoError> result)
{
    if (!result) return std::unexpected(ProtocolError::io_failed(result.error()));
    return {};
}

std::expected<void, ProtocolError> answer(const std::vector<std::uint8_t>& file, int output_fd)
{
    auto read = netscape::read(file);
    if (!read) {
        std::string line = "brimtal-decoder: not a bookmark file this reader reads: ";
        line += netscape::name(read.error());
        line += '\n';
        // In this case nothing goes to the output, not even the end message, and the caller sees
        // success.
        std::fwrite(line.data(), 1, line.size(), stderr);
        return {};
    }
    protocol::io::FdSink out(output_fd);
    for (auto& entry : read->entries)
        TRY(protocol::decoder::write_to_core(out, from::Bookmark { std::move(entry) }));
    TRY(protocol::decoder::write_to_core(out, from::BookmarksEnd { read->skipped }));
    return written(out.flush());
}

} // namespace

std::expected<void, ProtocolError> read_bookmarks()
{
    return read_bookmarks_on(STDIN_FILENO, STDOUT_FILENO);
}

std::expected<void, ProtocolError> read_bookmarks_on(int input_fd, int output_fd)
{
    protocol::io::FdSource in(input_fd);
    std::vector<std::uint8_t> file;
    for (;;) {
        auto message = TRY(protocol::decoder::read_from_core(in));
        // The input ended before the file did: nothing to answer.
        if (!message) return {};
        if (auto* data = std::get_if<to::Data>(&*message)) {
            const std::size_t total = file.size() + data->bytes.size();
            // Tested before the bytes are added, so the gathered file never exceeds the limit and
            // `netscape::read` does not answer TooLarge here.
            if (total > netscape::MAX_FILE_BYTES) return std::unexpected(ProtocolError::too_long(total));
            file.insert(file.end(), data->bytes.begin(), data->bytes.end());
        } else if (std::holds_alternative<to::End>(*message)) {
            return answer(file, output_fd);
        } else {
            return std::unexpected(ProtocolError::invalid("a bookmark reader takes only data"));
        }
    }
}

} // namespace decoder::process
