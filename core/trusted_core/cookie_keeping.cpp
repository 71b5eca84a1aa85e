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

// The kept cookies the waiting deletions name, beginning in lower case:
// those of one site, of a site and more, or those the user cleared by time.
std::string deleted_kept_cookies(std::span<const cookies::Deletion> deletions)
{
    std::vector<std::string_view> sites;
    for (const cookies::Deletion& deletion : deletions)
        if (deletion.kind != cookies::Deletion::Kind::Created && std::ranges::find(sites, deletion.text) == sites.end())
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
    const std::string line
        = fmt::format("{} could not be deleted: {}", deleted_kept_cookies(keeping.kept_deletions), reason);
    telling.report(std::nullopt, ConsoleLevel::Error, line);
    if (keeping.cookies_page.shown) keeping.cookies_page.status = capitalised(line);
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
    if (*bytes) {
        if (auto inner = cookies::file::open(*keeping.cookie_key, **bytes); !inner) {
            telling.report(std::nullopt, ConsoleLevel::Error,
                "the kept cookies could not be opened with the key the secret store holds; they are replaced");
        } else {
            // What the user deleted while the file was closed goes first:
            // from the file's cookies alone, never from those set since.
            const cookies::Time seconds = utc_seconds();
            const auto tell = [&](const dropped::Dropped& dropped) {
                for (const std::string& line : dropped.lines())
                    telling.report(std::nullopt, ConsoleLevel::Warning, line);
            };
            if (!keeping.kept_deletions.empty()) {
                cookies::Store file;
                tell(file.import_text(*inner, seconds));
                for (const cookies::Deletion& deletion : keeping.kept_deletions)
                    (void)file.delete_kept(deletion);
                *inner = file.export_text(seconds);
            }
            // The kept cookies join this run's; a cookie of this run wins.
            tell(store.import_text(*inner, seconds));
            // The store lists only channels with a cookie.
            const std::vector<cookies::Listed> listed = store.listed();
            std::uint64_t count = 0;
            for (const cookies::Listed& row : listed)
                count += row.cookies;
            const std::size_t channels = listed.size();
            telling.report(std::nullopt, ConsoleLevel::Information,
                fmt::format("the kept cookies are open: {} {} of {} {}", count, count == 1 ? "cookie" : "cookies",
                    channels, channels == 1 ? "channel" : "channels"));
        }
    }
    if (!keeping.kept_deletions.empty()) {
        // The file still holds what was deleted: it is written anew.
        if (*bytes) store.changed = true;
        if (keeping.cookies_page.shown)
            keeping.cookies_page.status
                = capitalised(fmt::format("{} are deleted too", deleted_kept_cookies(keeping.kept_deletions)));
        keeping.kept_deletions.clear();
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
        && cookie_file(keeping, folder) == CookieFile::Waiting)
        telling.report(std::nullopt, ConsoleLevel::Error,
            fmt::format("{} could not be deleted: the secret store did not answer",
                deleted_kept_cookies(keeping.kept_deletions)));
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
    if (keeping.kept_deletions.empty()) return std::nullopt;
    const std::string cookies = capitalised(deleted_kept_cookies(keeping.kept_deletions));
    if (keeping.kept_deletions_failed)
        return fmt::format("{} could not be deleted: {}", cookies, *keeping.kept_deletions_failed);
    return fmt::format("{} are deleted once the secret store answers", cookies);
}

} // namespace brimtal::trusted_core
