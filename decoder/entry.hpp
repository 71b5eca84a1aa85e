// brimtal-decoder: one channel's decoder, started by the core for each open
// channel; or, with --bookmarks, the reader of another browser's bookmark
// file.
#pragma once

namespace decoder {

// The whole program; returns its exit status.
[[nodiscard]] int main(int argc, const char* const* argv);

} // namespace decoder
