// Keeping the cookie jar across runs, as the cookie mode says: in mode keep
// the jar is read from and written to the sealed "cookies.bin" under the
// key the launcher holds; in mode close that file is removed; in mode block
// nothing is kept or removed.
#pragma once

#include "confine/broker/client.hpp"
#include "core/cookies/store.hpp"
#include "core/settings/settings.hpp"
#include "core/trusted_core/cookies_page.hpp"
#include "core/trusted_core/events.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/telling.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brimtal::trusted_core {

// The core's monotonic instants (core.hpp names them the same).
using Instant = std::chrono::steady_clock::time_point;
using confine::broker::client::Broker;

// Cookie changes are written this long after the first of them, once.
inline constexpr std::chrono::seconds COOKIE_KEEPING_DELAY { 1 };

// The key the launcher holds for the cookie file, or why there is none.
using CookieKeyAnswer = std::expected<std::array<std::uint8_t, 32>, std::string>;
// Asks the launcher for the cookie key: its answer when it gives it at
// once, or none when it comes later as the event CookieKey (or never).
using CookieKeyAsker = std::function<std::optional<CookieKeyAnswer>()>;

// What the core keeps of the cookie file across a run: the key it is
// sealed under, whether it was asked for, why the file stays closed, the
// deletions waiting for the key, when the jar is next written, and the
// cookies page, whose status tells what became of them.
struct CookieKeeping {
    // How the key is asked for: none in a core without a launcher (one of
    // tests), which never gets a key.
    CookieKeyAsker ask_key {};
    std::optional<std::array<std::uint8_t, 32>> cookie_key {};
    bool cookie_key_asked = false; // once a run: the answer may wait for the store's user
    bool no_keychain = false;
    std::optional<std::string> cookie_notice {};
    // Why the cookie file stays closed in this run: its key refused, or the
    // file unreadable under it (what cookie_notice tells).
    std::optional<std::string> cookie_file_closed {};
    // Kept cookies the user (or a channel) deleted while the cookie file was
    // still closed: deleted from its cookies too, and the file written, when
    // its key comes, before they join this run's; why they could not be,
    // when the key was refused meanwhile or the file could not be written.
    std::vector<cookies::Deletion> kept_deletions {};
    std::optional<std::string> kept_deletions_failed {};
    std::optional<Instant> cookies_due {};
    CookiesPage cookies_page {};
};

// The asker that goes through the broker: a later answer is sent to the
// core as the event CookieKey. None without a broker.
[[nodiscard]] CookieKeyAsker broker_key_asker(std::shared_ptr<Broker> broker, const EventSender& events);

// In the functions below, `folder` is the settings folder, which holds
// "cookies.bin" (none: nothing is kept or removed), and `now` the core's
// time, from which the keeping is made due. A key the launcher gives at
// once is taken at once (cookie_key_came).

// At start: the store takes the settings' mode and blocked channels, then
// the kept cookies are loaded (mode keep) or their file removed (mode close).
void open_cookie_jar(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const settings::Settings& settings, const std::optional<std::filesystem::path>& folder, Instant now);
// Asks the launcher for the key, once a run, when it is needed: at start
// when a cookie file is there to open, else when the first cookie is to
// be kept. The secret store may take its time (a locked keyring asks its
// user): until the key comes, cookies live in memory and the file is
// neither read nor written. With --no-keychain nothing is asked, and the
// cookie notice says cookies are kept for this run only.
void ask_for_cookie_key(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const std::optional<std::filesystem::path>& folder, Instant now);
// The key, or why there is none, once the launcher has it: the kept
// cookies are opened under it, less what the user deleted meanwhile, and
// join those of this run (which win), or the run keeps its cookies in
// memory only and says so in the cookie notice, and the deletions that
// waited could not be made; a file that could not be read is never
// overwritten.
void cookie_key_came(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const std::optional<std::filesystem::path>& folder, CookieKeyAnswer key, Instant now);
// Writes the jar when it changed and may be kept; clears the due time. A
// failed write is told once, as `failed_saves` keeps it.
void keep_cookies(cookies::Store& store, CookieKeeping& keeping, std::set<KeptFile>& failed_saves, Telling& telling,
    const std::optional<std::filesystem::path>& folder);
// At the end: the jar kept (mode keep) or its file removed (mode close);
// deletions still waiting for the key are told to have failed, and so are
// this run's cookies that were to be kept.
void cookies_at_exit(cookies::Store& store, CookieKeeping& keeping, std::set<KeptFile>& failed_saves, Telling& telling,
    const std::optional<std::filesystem::path>& folder);
// After the cookie mode changed in the settings to `mode`: the store takes
// it; mode close removes the kept file, mode keep opens the kept cookies
// when none are open yet and makes unsaved changes due.
void cookie_mode_changed(cookies::Store& store, CookieKeeping& keeping, Telling& telling, cookies::Mode mode,
    const std::optional<std::filesystem::path>& folder, Instant now);
// A channel's Set-Cookie, stored in the tab's jar by the store's rules. One
// that deletes a kept cookie (an expiry not after now) while the cookie file
// waits for its key is kept as a deletion of that cookie, made on the file's
// cookies when the key comes.
[[nodiscard]] std::expected<void, cookies::Refused> channel_sets_cookie(cookies::Store& store,
    CookieKeeping& keeping, const std::optional<std::filesystem::path>& folder, cookies::Jars jar,
    const cookies::Channel& channel, const cookies::Request& request, std::string_view set_cookie,
    cookies::Time now);
// After a cookie change: the jar is made due for keeping a second from now,
// when it has unsaved changes that may be kept and no keeping is due yet.
void schedule_cookie_keeping(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const std::optional<std::filesystem::path>& folder, Instant now);

// Where the cookie file stands when kept cookies are deleted.
enum class CookieFile : std::uint8_t {
    Absent,  // none in a settings folder: nothing kept to delete
    Open,    // opened under the key: the keeping writes the jar over it
    Waiting, // closed until the key asked for comes: a deletion waits for it
    Closed,  // closed for the run (no key, unreadable, or a mode that keeps
             // no cookies): it stays as it is
};
[[nodiscard]] CookieFile cookie_file(const CookieKeeping& keeping, const std::optional<std::filesystem::path>& folder);
// After kept cookies were deleted at the user's (or a channel's) word: a
// cookie file still closed gets the same deletion when its key comes,
// before anything is kept. The words the page's status adds to its own:
// none while the file is open or absent.
[[nodiscard]] std::string kept_cookies_deleted(
    CookieKeeping& keeping, const std::optional<std::filesystem::path>& folder, cookies::Deletion deletion);
// After every kept cookie was deleted at the user's word: the cookie file
// goes at once, whatever the mode and whether its key came (nothing in it
// is wanted any more, and a file still closed could not be rewritten);
// cookies set later are kept anew. Why it could not be removed.
[[nodiscard]] std::expected<void, std::string> all_kept_cookies_deleted(cookies::Store& store, CookieKeeping& keeping,
    Telling& telling, const std::optional<std::filesystem::path>& folder);
// What the cookies page says, when nothing newer, of kept cookies the user
// deleted while the cookie file was closed: that they wait for its key, or
// why they could not be deleted; nothing without any.
[[nodiscard]] std::optional<std::string> kept_deletions_words(const CookieKeeping& keeping);
// What the cookies page says under its top line while the key is awaited:
// that the kept cookies wait for the secret store and "Delete all" removes
// them now (while the cookie file waits), and that this run's cookies are
// kept only once it answers (while there are some to keep); empty when
// nothing waits.
[[nodiscard]] std::string awaited_words(const cookies::Store& store, const CookieKeeping& keeping,
    const std::optional<std::filesystem::path>& folder, cookies::Time now);

} // namespace brimtal::trusted_core
