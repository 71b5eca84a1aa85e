// Keeping the cookie jar across runs, as the cookie mode says: in mode keep
// the jar is read from and written to the sealed "cookies.bin" under the
// key the launcher holds; in mode close that file is removed; in mode block
// nothing is kept or removed.
#pragma once

#include "core/trusted_core/core.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace brimtal::trusted_core {

// Cookie changes are written this long after the first of them, once.
inline constexpr std::chrono::seconds COOKIE_KEEPING_DELAY { 1 };

// At start: the store takes the settings' mode and blocked channels, then
// the kept cookies are loaded (mode keep) or their file removed (mode close).
void open_cookie_jar(Core& core);
// Asks the launcher for the key, once a run, when it is needed: at start
// when a cookie file is there to open, else when the first cookie is to
// be kept. The secret store may take its time (a locked keyring asks its
// user): until the key comes, cookies live in memory and the file is
// neither read nor written. With --no-keychain nothing is asked, and the
// cookie notice says cookies are kept for this run only.
void ask_for_cookie_key(Core& core);
// The key, or why there is none, once the launcher has it: the kept
// cookies are opened under it, less what the user deleted meanwhile, and
// join those of this run (which win), or the run keeps its cookies in
// memory only and says so in the cookie notice, and the deletions that
// waited could not be made; a file that could not be read is never
// overwritten.
void cookie_key_came(Core& core, std::expected<std::array<std::uint8_t, 32>, std::string> key);
// Writes the jar when it changed and may be kept; clears the due time.
void keep_cookies(Core& core);
// At the end: the jar kept (mode keep) or its file removed (mode close);
// deletions still waiting for the key are told to have failed.
void cookies_at_exit(Core& core);
// After the cookie mode changed in the settings: the store takes it; mode
// close removes the kept file, mode keep opens the kept cookies when none
// are open yet and makes unsaved changes due.
void cookie_mode_changed(Core& core);
// After a cookie change: the jar is made due for keeping a second from now,
// when it has unsaved changes that may be kept and no keeping is due yet.
void schedule_cookie_keeping(Core& core, Instant now);

// Where the cookie file stands when kept cookies are deleted.
enum class CookieFile : std::uint8_t {
    Absent,  // none in a settings folder: nothing kept to delete
    Open,    // opened under the key: the keeping writes the jar over it
    Waiting, // closed until the key asked for comes: a deletion waits for it
    Closed,  // closed for the run (no key, unreadable, or a mode that keeps
             // no cookies): it stays as it is
};
[[nodiscard]] CookieFile cookie_file(const Core& core);
// After kept cookies were deleted at the user's (or a channel's) word: a
// cookie file still closed gets the same deletion when its key comes,
// before anything is kept. The words the page's status adds to its own:
// none while the file is open or absent.
[[nodiscard]] std::string kept_cookies_deleted(Core& core, cookies::Deletion deletion);
// After every kept cookie was deleted at the user's word: the cookie file
// goes at once, whatever the mode and whether its key came (nothing in it
// is wanted any more, and a file still closed could not be rewritten);
// cookies set later are kept anew. Why it could not be removed.
[[nodiscard]] std::expected<void, std::string> all_kept_cookies_deleted(Core& core);
// What the cookies page says, when nothing newer, of kept cookies deleted
// while the cookie file was closed: that they wait for its key, or why
// they could not be deleted; nothing without any.
[[nodiscard]] std::optional<std::string> kept_deletions_words(const Core& core);

} // namespace brimtal::trusted_core
