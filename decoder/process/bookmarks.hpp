// The decoder's bookmark-reading mode: one bookmark file in data messages,
// then the end message; the entries found go back, then the end with the
// count left out. Parsing happens here, in the confined decoder, never in
// the trusted core.
#pragma once

#include "protocol/error.hpp"

#include <expected>

namespace decoder::process {

using protocol::error::ProtocolError;

// Reads standard input and writes standard output. A file that is not a
// bookmark file is said on standard error and is no failure.
[[nodiscard]] std::expected<void, ProtocolError> read_bookmarks();
[[nodiscard]] std::expected<void, ProtocolError> read_bookmarks_on(int input_fd, int output_fd);

} // namespace decoder::process
