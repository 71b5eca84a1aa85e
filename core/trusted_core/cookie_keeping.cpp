#include "core/trusted_core/cookie_keeping.hpp"

#include "core/calendar.hpp"
#include "core/cookies/file.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/readers.hpp"
#include "core/trusted_core/timers.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <sodium.h>
#include <span>
#include <utility>

namespace brimtal::trusted_core {

namespace {

constexpr std::string_view NO_KEYCHAIN_OPTION = "--no-keychain";

cookies::Time utc_seconds()
{
    return static_cast<cookies::Time>(calendar::utc_now());
}

// Cookies live in memory for this run only: the line, and the notice the
// settings and cookies pages show. The cookie file stays closed.
void memory_only(CookieKeeping& keeping, Telling& telling, ConsoleLevel level, std::string_view reason)
{
    telling.report(std::nullopt, level, fmt::format("cookies are kept for this run only: {}", reason));
    keeping.cookie_notice = fmt::format("Cookies are kept for this run only: {}", reason);
    keeping.cookie_file_closed = std::string(reason);
}

// A channel's deletion of one of its cookies (a sign-out) is its own
// business, as setting one is: it is made on the cookie file, never told.
bool told_deletion(const cookies::Deletion& deletion)
{
    return deletion.kind != cookies::Deletion::Kind::Cookie;
}

bool any_told(std::span<const cookies::Deletion> deletions)
{
    return std::ranges::any_of(deletions, told_deletion);
}

// The kept cookies the waiting deletions that are told name, beginning in
// lower case: those of one site, of a site and more, or those the user
// cleared by time.
std::string deleted_kept_cookies(std::span<const cookies::Deletion> deletions)
{
    std::vector<std::string_view> sites;
    for (const cookies::Deletion& deletion : deletions)
        if (told_deletion(deletion) && deletion.kind != cookies::Deletion::Kind::Created
            && std::ranges::find(sites, deletion.text) == sites.end())
            sites.push_back(deletion.text);
    if (sites.empty()) return "the kept cookies you cleared";
    if (sites.size() == 1) return fmt::format("the kept cookies of {}", sites[0]);
    const std::size_t more = sites.size() - 1;
    return fmt::format("the kept cookies of {} and {} more {}", sites[0], more, more == 1 ? "site" : "sites");
}

std::string capitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The key was refused, or the file could not be read under it: the
// deletions that waited for it could not be made; the file stays as it was.
void deletions_failed(CookieKeeping& keeping, Telling& telling, std::string_view reason)
{
    if (keeping.kept_deletions.empty()) return;
    keeping.kept_deletions_failed = std::string(reason);
    if (!any_told(keeping.kept_deletions)) return;
    const std::string line
        = fmt::format("{} could not be deleted: {}", deleted_kept_cookies(keeping.kept_deletions), reason);
    telling.report(std::nullopt, ConsoleLevel::Error, line);
    // Told just now: the page, when it shows these words, tells them no more.
    keeping.cookies_page.told = capitalised(line);
    if (keeping.cookies_page.shown) keeping.cookies_page.status = keeping.cookies_page.told;
}

// The cookie file no longer holds what was deleted while it waited for its
// key: the page says so, and nothing waits any more.
void deletions_made(CookieKeeping& keeping)
{
    if (keeping.kept_deletions.empty()) return;
    if (keeping.cookies_page.shown && any_told(keeping.kept_deletions))
        keeping.cookies_page.status
            = capitalised(fmt::format("{} are deleted too", deleted_kept_cookies(keeping.kept_deletions)));
    keeping.kept_deletions.clear();
    keeping.kept_deletions_failed.reset();
}

// The kept jar's cookies that the cookie file would hold: those that
// expire, and not yet (session cookies end with the run).
std::uint64_t cookies_to_keep(const cookies::Store& store, cookies::Time now)
{
    const cookies::Jar* jar = store.jars[0].get();
    if (jar == nullptr) return 0;
    std::uint64_t count = 0;
    jar->for_each_used([&](std::size_t i) {
        const brimtal_web::cookie::Slot& slot = jar->slots[i];
        if (slot.state == brimtal_web::cookie::SlotState::Expiring && !slot.expired(now)) ++count;
    });
    return count;
}

// The key was asked for and neither came nor was refused: a locked
// keyring still waiting for its user, say.
bool key_awaited(const CookieKeeping& keeping)
{
    return keeping.cookie_key_asked && !keeping.cookie_key && !keeping.cookie_file_closed
        && !keeping.no_keychain;
}

// "1 cookie", "2 cookies".
std::string cookies_counted(std::uint64_t count)
{
    return fmt::format("{} {}", count, count == 1 ? "cookie" : "cookies");
}

// A channel's sign-outs kept for one channel at most while the key waits:
// the jar holds no more of a channel's cookies than this, so a channel
// that deletes more than this many loses its kept cookies all together.
constexpr std::size_t MAX_WAITING_COOKIE_DELETIONS = brimtal_web::cookie::PER_CHANNEL_LIMIT;

// The cookies of the file's inner text less what was deleted while it
// waited for its key.
cookies::Store without_deletions(
    std::span<const cookies::Deletion> deletions, Telling& telling, std::string_view inner, cookies::Time now)
{
    cookies::Store file;
    for (const std::string& line : file.import_text(inner, now).lines())
        telling.report(std::nullopt, ConsoleLevel::Warning, line);
    for (const cookies::Deletion& deletion : deletions)
        (void)file.delete_kept(deletion);
    return file;
}

// Removes "cookies.bin"; a failure is reported after `what_failed`.
void remove_kept_file(
    Telling& telling, const std::optional<std::filesystem::path>& folder, std::string_view what_failed)
{
    if (!folder) return;
    if (auto removed = cookies::file::remove(*folder); !removed)
        telling.report(
            std::nullopt, ConsoleLevel::Error, fmt::format("{}: {}", what_failed, removed.error().display(*folder)));
}

// Takes the cookie mode: the kept file is opened (its key asked for once a
// run, when there is a file to open) or removed. Whether cookies are now
// kept in a settings folder.
bool take_cookie_mode(cookies::Store& store, CookieKeeping& keeping, Telling& telling, cookies::Mode mode,
    const std::optional<std::filesystem::path>& folder, Instant now)
{
    store.mode = mode;
    if (!folder) return false;
    switch (store.mode) {
    case cookies::Mode::Keep:
        // Without a file there is nothing to open: the key is asked for
        // once a cookie is to be kept.
        if (keeping.no_keychain || cookies::file::exists(*folder))
            ask_for_cookie_key(store, keeping, telling, folder, now);
        return true;
    case cookies::Mode::Close:
        remove_kept_file(telling, folder, "the kept cookies could not be removed");
        return false;
    case cookies::Mode::Block:
        return false;
    }
    std::unreachable();
}

} // namespace

void open_cookie_jar(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const settings::Settings& settings, const std::optional<std::filesystem::path>& folder, Instant now)
{
    store.blocked = { settings.cookie_block.begin(), settings.cookie_block.end() };
    (void)take_cookie_mode(store, keeping, telling, settings.cookies, folder, now);
}

CookieKeyAsker broker_key_asker(std::shared_ptr<Broker> broker, const EventSender& events)
{
    if (!broker) return {};
    return [broker = std::move(broker), events] {
        std::optional<CookieKeyAnswer> answer;
        auto asked = broker->ask_cookie_key();
        if (!asked) {
            answer.emplace(std::unexpected(std::move(asked.error())));
        } else if (auto* key = std::get_if<confine::broker::client::CookieKey>(&*asked)) {
            answer.emplace(*key);
            sodium_memzero(key->data(), key->size());
        } else {
            await_later(std::move(std::get<confine::broker::client::Later>(*asked)), events, [](auto reply) {
                return CoreEvent { event::CookieKey { confine::broker::client::cookie_key_of(std::move(reply)) } };
            });
        }
        return answer;
    };
}

void ask_for_cookie_key(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const std::optional<std::filesystem::path>& folder, Instant now)
{
    if (keeping.cookie_key_asked) return;
    keeping.cookie_key_asked = true;
    if (keeping.no_keychain) {
        memory_only(keeping, telling, ConsoleLevel::Information, fmt::format("started with {}", NO_KEYCHAIN_OPTION));
        return;
    }
    if (!keeping.ask_key) return; // a core of tests: it never gets one
    std::optional<CookieKeyAnswer> answer = keeping.ask_key();
    if (!answer) return; // it comes as an event
    cookie_key_came(store, keeping, telling, folder, *answer, now);
    if (*answer) sodium_memzero((*answer)->data(), (*answer)->size());
}

void cookie_key_came(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const std::optional<std::filesystem::path>& settings_folder, CookieKeyAnswer key, Instant now)
{
    if (!key) {
        memory_only(keeping, telling, ConsoleLevel::Warning, key.error());
        deletions_failed(keeping, telling, key.error());
        return;
    }
    struct Wiped {
        std::array<std::uint8_t, 32>& bytes;
        ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
    } const wiped { *key };
    if (!settings_folder) return;
    const std::filesystem::path& folder = *settings_folder;
    auto bytes = cookies::file::load(folder);
    if (!bytes) {
        // A passing read error must not cost the kept cookies: without the
        // key nothing overwrites the file in this run.
        const std::string line
            = fmt::format("the kept cookies could not be read: {}", bytes.error().display(folder));
        telling.report(std::nullopt, ConsoleLevel::Error, line);
        keeping.cookie_notice = fmt::format("Cookies are kept for this run only: {}", line);
        keeping.cookie_file_closed = line;
        deletions_failed(keeping, telling, line);
        return;
    }
    keeping.cookie_key = *key;
    // Why the deletions that waited are not made on the file: none when
    // they are, or when there was no file to make them on.
    std::optional<std::string> not_deleted;
    if (*bytes) {
        if (auto inner = cookies::file::open(*keeping.cookie_key, **bytes); !inner) {
            telling.report(std::nullopt, ConsoleLevel::Error,
                "the kept cookies could not be opened with the key the secret store holds; they are replaced");
            // Till the next keeping writes over it, it holds what it held.
            if (!keeping.kept_deletions.empty()) {
                store.changed = true;
                not_deleted = "the cookie file could not be opened with the key the secret store holds";
            }
        } else {
            const cookies::Time seconds = utc_seconds();
            // What was deleted while the file was closed goes first, from the
            // file's cookies alone, never from those set since; the file is
            // written without them before that is told.
            if (!keeping.kept_deletions.empty()) {
                cookies::Store file = without_deletions(keeping.kept_deletions, telling, *inner, seconds);
                // Written at once, whatever the mode: a deletion the user or
                // a channel asked for holds in mode block too.
                if (auto saved = cookies::file::save(folder, *keeping.cookie_key, file, seconds); !saved) {
                    not_deleted = fmt::format(
                        "the cookie file could not be written: {}", saved.error().display(folder));
                    // The jar lacks them all the same: a later keeping writes it over the file.
                    store.changed = true;
                }
                *inner = file.export_text(seconds);
            }
            // The kept cookies join this run's; a cookie of this run wins.
            for (const std::string& line : store.import_text(*inner, seconds).lines())
                telling.report(std::nullopt, ConsoleLevel::Warning, line);
            // The store lists only channels with a cookie.
            const std::vector<cookies::Listed> listed = store.listed();
            std::uint64_t count = 0;
            for (const cookies::Listed& row : listed)
                count += row.cookies;
            const std::size_t channels = listed.size();
            telling.report(std::nullopt, ConsoleLevel::Information,
                fmt::format("the kept cookies are open: {} of {} {}", cookies_counted(count), channels,
                    channels == 1 ? "channel" : "channels"));
        }
    }
    if (not_deleted) {
        deletions_failed(keeping, telling, *not_deleted);
    } else {
        deletions_made(keeping);
    }
    schedule_cookie_keeping(store, keeping, telling, settings_folder, now);
}

void keep_cookies(cookies::Store& store, CookieKeeping& keeping, std::set<KeptFile>& failed_saves, Telling& telling,
    const std::optional<std::filesystem::path>& settings_folder)
{
    keeping.cookies_due.reset();
    if (!settings_folder || !keeping.cookie_key || store.mode != cookies::Mode::Keep || !store.changed) return;
    const std::filesystem::path& folder = *settings_folder;
    if (auto saved = cookies::file::save(folder, *keeping.cookie_key, store, utc_seconds()); !saved) {
        save_failed(failed_saves, telling, KeptFile::Cookies,
            fmt::format("the cookies could not be kept in {}: {}", folder.native(), saved.error().display(folder)));
        return;
    }
    save_succeeded(failed_saves, telling, KeptFile::Cookies);
    store.changed = false;
    // Deletions that the file could not be written without when the key
    // came were made on the jar, which it now holds.
    deletions_made(keeping);
}

void cookies_at_exit(cookies::Store& store, CookieKeeping& keeping, std::set<KeptFile>& failed_saves, Telling& telling,
    const std::optional<std::filesystem::path>& folder)
{
    switch (store.mode) {
    case cookies::Mode::Keep:
        keep_cookies(store, keeping, failed_saves, telling, folder);
        break;
    case cookies::Mode::Close:
        remove_kept_file(telling, folder, "the cookies could not be removed");
        break;
    case cookies::Mode::Block:
        break;
    }
    if (!keeping.kept_deletions.empty() && !keeping.kept_deletions_failed
        && cookie_file(keeping, folder) == CookieFile::Waiting) {
        if (any_told(keeping.kept_deletions))
            telling.report(std::nullopt, ConsoleLevel::Error,
                fmt::format("{} could not be deleted: the secret store did not answer",
                    deleted_kept_cookies(keeping.kept_deletions)));
        const auto signed_out = static_cast<std::uint64_t>(std::ranges::count_if(
            keeping.kept_deletions, [](const cookies::Deletion& deletion) { return !told_deletion(deletion); }));
        if (signed_out > 0)
            telling.report(std::nullopt, ConsoleLevel::Error,
                fmt::format("{} deleted by {} among the kept ones: the secret store did not answer",
                    cookies_counted(signed_out),
                    signed_out == 1 ? "its channel stays" : "their channels stay"));
    }
    // This run's cookies live in memory until the key comes: without it
    // none of them is kept.
    if (store.mode == cookies::Mode::Keep && key_awaited(keeping)) {
        const std::uint64_t lost = cookies_to_keep(store, utc_seconds());
        if (lost > 0)
            telling.report(std::nullopt, ConsoleLevel::Error,
                fmt::format("{} of this run {} not kept: the secret store did not answer",
                    cookies_counted(lost), lost == 1 ? "was" : "were"));
    }
    // Nothing is sealed after this: the key leaves no trace in memory.
    if (keeping.cookie_key) {
        sodium_memzero(keeping.cookie_key->data(), keeping.cookie_key->size());
        keeping.cookie_key.reset();
    }
}

void cookie_mode_changed(cookies::Store& store, CookieKeeping& keeping, Telling& telling, cookies::Mode mode,
    const std::optional<std::filesystem::path>& folder, Instant now)
{
    if (take_cookie_mode(store, keeping, telling, mode, folder, now))
        schedule_cookie_keeping(store, keeping, telling, folder, now);
}

std::expected<void, cookies::Refused> channel_sets_cookie(cookies::Store& store, CookieKeeping& keeping,
    const std::optional<std::filesystem::path>& folder, cookies::Jars jar, const cookies::Channel& channel,
    const cookies::Request& request, std::string_view set_cookie, cookies::Time now)
{
    auto stored = store.store(jar, channel, request, set_cookie, now);
    // The rules refuse a cookie already expired once it has deleted its
    // older copy: a deletion, which the file's copy waits for.
    const cookies::Refused deleted { cookies::Refused::Kind::Rules, brimtal_web::cookie::Refusal::Expired };
    if (stored || stored.error() != deleted || jar != cookies::Jars::Kept
        || cookie_file(keeping, folder) != CookieFile::Waiting)
        return stored;
    std::optional<cookies::Deletion> deletion = cookies::deletion_of(channel, request, set_cookie, now);
    if (!deletion) return stored;
    const auto of_channel = [&](const cookies::Deletion& waiting) {
        return waiting.kind == cookies::Deletion::Kind::Cookie && waiting.text == channel.key;
    };
    if (static_cast<std::size_t>(std::ranges::count_if(keeping.kept_deletions, of_channel))
        >= MAX_WAITING_COOKIE_DELETIONS) {
        std::erase_if(keeping.kept_deletions, of_channel);
        deletion = cookies::Deletion { .kind = cookies::Deletion::Kind::Channel, .text = channel.key };
    }
    (void)kept_cookies_deleted(keeping, folder, std::move(*deletion));
    return stored;
}

void schedule_cookie_keeping(cookies::Store& store, CookieKeeping& keeping, Telling& telling,
    const std::optional<std::filesystem::path>& folder, Instant now)
{
    if (!store.changed || store.mode != cookies::Mode::Keep || keeping.cookies_due) return;
    if (!keeping.cookie_key) {
        // The first cookie to keep: the key is asked for now, and the
        // keeping made due when it comes.
        if (folder) ask_for_cookie_key(store, keeping, telling, folder, now);
        return;
    }
    keeping.cookies_due = later(now, COOKIE_KEEPING_DELAY);
}

CookieFile cookie_file(const CookieKeeping& keeping, const std::optional<std::filesystem::path>& folder)
{
    if (keeping.cookie_key) return CookieFile::Open;
    if (!folder || !cookies::file::exists(*folder)) return CookieFile::Absent;
    if (keeping.cookie_key_asked && !keeping.cookie_file_closed) return CookieFile::Waiting;
    return CookieFile::Closed;
}

std::string kept_cookies_deleted(
    CookieKeeping& keeping, const std::optional<std::filesystem::path>& folder, cookies::Deletion deletion)
{
    switch (cookie_file(keeping, folder)) {
    case CookieFile::Absent:
    case CookieFile::Open:
        return {};
    case CookieFile::Waiting:
        // Once each: a channel's repeated deletions wait as one.
        if (std::ranges::find(keeping.kept_deletions, deletion) == keeping.kept_deletions.end())
            keeping.kept_deletions.push_back(std::move(deletion));
        return "; the kept ones are deleted once the secret store answers";
    case CookieFile::Closed:
        // Not asked for: the mode keeps no cookies, and leaves the file be.
        return fmt::format("; the kept ones could not be deleted: {}",
            keeping.cookie_file_closed.value_or("cookies are not kept in this run"));
    }
    std::unreachable();
}

std::expected<void, std::string> all_kept_cookies_deleted(cookies::Store& store, CookieKeeping& keeping,
    Telling& telling, const std::optional<std::filesystem::path>& settings_folder)
{
    if (!settings_folder) return {};
    const std::filesystem::path& folder = *settings_folder;
    if (auto removed = cookies::file::remove(folder); !removed) {
        const std::string error = removed.error().display(folder);
        telling.report(
            std::nullopt, ConsoleLevel::Error, fmt::format("the kept cookies could not be deleted: {}", error));
        // A file still closed loses them when its key comes.
        (void)kept_cookies_deleted(keeping, settings_folder,
            cookies::Deletion { .kind = cookies::Deletion::Kind::Created, .from = 0, .to = utc_seconds() + 1 });
        return std::unexpected(error);
    }
    keeping.kept_deletions.clear();
    keeping.kept_deletions_failed.reset();
    // An empty kept jar is what no file says: nothing is to be written.
    const cookies::Jar* kept = store.jars[0].get();
    if (kept == nullptr || kept->count() == 0) store.changed = false;
    return {};
}

std::optional<std::string> kept_deletions_words(const CookieKeeping& keeping)
{
    if (!any_told(keeping.kept_deletions)) return std::nullopt;
    const std::string cookies = capitalised(deleted_kept_cookies(keeping.kept_deletions));
    if (keeping.kept_deletions_failed)
        return fmt::format("{} could not be deleted: {}", cookies, *keeping.kept_deletions_failed);
    return fmt::format("{} are deleted once the secret store answers", cookies);
}

std::string awaited_words(const cookies::Store& store, const CookieKeeping& keeping,
    const std::optional<std::filesystem::path>& folder, cookies::Time now)
{
    const bool file_waits = cookie_file(keeping, folder) == CookieFile::Waiting;
    const bool run_waits = store.mode == cookies::Mode::Keep && key_awaited(keeping) && folder
        && cookies_to_keep(store, now) > 0;
    if (file_waits && run_waits)
        return "The kept cookies wait for the secret store, and Delete all removes them now; this run's "
               "cookies are "
               "kept only once it answers";
    if (file_waits) return "The kept cookies wait for the secret store, and Delete all removes them now";
    if (run_waits) return "This run's cookies are kept only once the secret store answers";
    return {};
}

} // namespace brimtal::trusted_core
