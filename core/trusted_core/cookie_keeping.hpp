// Keeping the cookie jar across runs, as the cookie mode says: in mode keep
// the jar is read from and written to the sealed "cookies.bin" under the
// key the launcher holds; in mode close that file is removed; in mode block
// nothing is kept or removed.
#pragma once

#include "core/trusted_core/core.hpp"

#include <filesystem>

namespace brimtal::trusted_core {

// Cookie changes are written this long after the first of them, once.
inline constexpr std::chrono::seconds COOKIE_KEEPING_DELAY { 1 };

// At start: the store takes the settings' mode and blocked channels, then
// the kept cookies are loaded (mode keep) or their file removed (mode close).
void open_cookie_jar(Core& core);
// Asks the launcher for the key and imports the kept cookies under it; a
// run without a key, or whose file could not be read, keeps its cookies in
// memory only and says so in the cookie notice.
void load_kept_cookies(Core& core, const std::filesystem::path& folder);
// Writes the jar when it changed and may be kept; clears the due time.
void keep_cookies(Core& core);
// At the end: the jar kept (mode keep) or its file removed (mode close).
void cookies_at_exit(Core& core);
// After the cookie mode changed in the settings: the store takes it; mode
// close removes the kept file, mode keep opens the kept cookies when none
// are open yet and makes unsaved changes due.
void cookie_mode_changed(Core& core);
// After a cookie change: the jar is made due for keeping a second from now,
// when it has unsaved changes that may be kept and no keeping is due yet.
void schedule_cookie_keeping(Core& core, Instant now);

} // namespace brimtal::trusted_core
