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
void memory_only(Core& core, ConsoleLevel level, std::string_view reason)
{
    core.report(std::nullopt, level, fmt::format("cookies are kept for this run only: {}", reason));
    core.cookie_notice = fmt::format("Cookies are kept for this run only: {}", reason);
    core.cookie_file_closed = std::string(reason);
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
void deletions_failed(Core& core, std::string_view reason)
{
    if (core.kept_deletions.empty()) return;
    core.kept_deletions_failed = std::string(reason);
    const std::string line
        = fmt::format("{} could not be deleted: {}", deleted_kept_cookies(core.kept_deletions), reason);
    core.report(std::nullopt, ConsoleLevel::Error, line);
    if (core.cookies_page.shown) core.cookies_page.status = capitalised(line);
}

// Removes "cookies.bin"; a failure is reported after `what_failed`.
void remove_kept_file(Core& core, std::string_view what_failed)
{
    if (!core.settings_folder) return;
    if (auto removed = cookies::file::remove(*core.settings_folder); !removed)
        core.report(std::nullopt, ConsoleLevel::Error,
            fmt::format("{}: {}", what_failed, removed.error().display(*core.settings_folder)));
}

// Takes the settings' cookie mode: the kept file is opened (its key asked
// for once a run, when there is a file to open) or removed. Whether cookies
// are now kept in a settings folder.
bool take_cookie_mode(Core& core)
{
    core.cookies.mode = core.settings.cookies;
    if (!core.settings_folder) return false;
    switch (core.cookies.mode) {
    case cookies::Mode::Keep:
        // Without a file there is nothing to open: the key is asked for
        // once a cookie is to be kept.
        if (core.no_keychain || cookies::file::exists(*core.settings_folder)) ask_for_cookie_key(core);
        return true;
    case cookies::Mode::Close:
        remove_kept_file(core, "the kept cookies could not be removed");
        return false;
    case cookies::Mode::Block:
        return false;
    }
    std::unreachable();
}

} // namespace

void open_cookie_jar(Core& core)
{
    core.cookies.blocked = { core.settings.cookie_block.begin(), core.settings.cookie_block.end() };
    (void)take_cookie_mode(core);
}

void ask_for_cookie_key(Core& core)
{
    if (core.cookie_key_asked) return;
    core.cookie_key_asked = true;
    if (core.no_keychain) {
        memory_only(core, ConsoleLevel::Information, fmt::format("started with {}", NO_KEYCHAIN_OPTION));
        return;
    }
    if (!core.broker) return; // a core of tests: it never gets one
    auto asked = core.broker->ask_cookie_key();
    if (!asked) return cookie_key_came(core, std::unexpected(std::move(asked.error())));
    if (auto* key = std::get_if<confine::broker::client::CookieKey>(&*asked)) {
        cookie_key_came(core, *key);
        sodium_memzero(key->data(), key->size());
        return;
    }
    await_later(std::move(std::get<confine::broker::client::Later>(*asked)), core.events, [](auto reply) {
        return CoreEvent { event::CookieKey { confine::broker::client::cookie_key_of(std::move(reply)) } };
    });
}

void cookie_key_came(Core& core, std::expected<std::array<std::uint8_t, 32>, std::string> key)
{
    if (!key) {
        memory_only(core, ConsoleLevel::Warning, key.error());
        deletions_failed(core, key.error());
        return;
    }
    struct Wiped {
        std::array<std::uint8_t, 32>& bytes;
        ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
    } const wiped { *key };
    if (!core.settings_folder) return;
    const std::filesystem::path& folder = *core.settings_folder;
    auto bytes = cookies::file::load(folder);
    if (!bytes) {
        // A passing read error must not cost the kept cookies: without the
        // key nothing overwrites the file in this run.
        const std::string line
            = fmt::format("the kept cookies could not be read: {}", bytes.error().display(folder));
        core.report(std::nullopt, ConsoleLevel::Error, line);
        core.cookie_notice = fmt::format("Cookies are kept for this run only: {}", line);
        core.cookie_file_closed = line;
        deletions_failed(core, line);
        return;
    }
    core.cookie_key = *key;
    if (*bytes) {
        if (auto inner = cookies::file::open(*core.cookie_key, **bytes); !inner) {
            core.report(std::nullopt, ConsoleLevel::Error,
                "the kept cookies could not be opened with the key the secret store holds; they are replaced");
        } else {
            // What the user deleted while the file was closed goes first:
            // from the file's cookies alone, never from those set since.
            const cookies::Time now = utc_seconds();
            const auto tell = [&](const dropped::Dropped& dropped) {
                for (const std::string& line : dropped.lines())
                    core.report(std::nullopt, ConsoleLevel::Warning, line);
            };
            if (!core.kept_deletions.empty()) {
                cookies::Store file;
                tell(file.import_text(*inner, now));
                for (const cookies::Deletion& deletion : core.kept_deletions)
                    (void)file.delete_kept(deletion);
                *inner = file.export_text(now);
            }
            // The kept cookies join this run's; a cookie of this run wins.
            tell(core.cookies.import_text(*inner, now));
            // The store lists only channels with a cookie.
            const std::vector<cookies::Listed> listed = core.cookies.listed();
            std::uint64_t count = 0;
            for (const cookies::Listed& row : listed)
                count += row.cookies;
            const std::size_t channels = listed.size();
            core.report(std::nullopt, ConsoleLevel::Information,
                fmt::format("the kept cookies are open: {} {} of {} {}", count, count == 1 ? "cookie" : "cookies",
                    channels, channels == 1 ? "channel" : "channels"));
        }
    }
    if (!core.kept_deletions.empty()) {
        // The file still holds what was deleted: it is written anew.
        if (*bytes) core.cookies.changed = true;
        if (core.cookies_page.shown)
            core.cookies_page.status
                = capitalised(fmt::format("{} are deleted too", deleted_kept_cookies(core.kept_deletions)));
        core.kept_deletions.clear();
    }
    schedule_cookie_keeping(core, core.now());
}

void keep_cookies(Core& core)
{
    core.cookies_due.reset();
    if (!core.settings_folder || !core.cookie_key || core.cookies.mode != cookies::Mode::Keep
        || !core.cookies.changed)
        return;
    const std::filesystem::path& folder = *core.settings_folder;
    if (auto saved = cookies::file::save(folder, *core.cookie_key, core.cookies, utc_seconds()); !saved) {
        save_failed(core, KeptFile::Cookies,
            fmt::format("the cookies could not be kept in {}: {}", folder.native(), saved.error().display(folder)));
        return;
    }
    save_succeeded(core, KeptFile::Cookies);
    core.cookies.changed = false;
}

void cookies_at_exit(Core& core)
{
    switch (core.cookies.mode) {
    case cookies::Mode::Keep:
        keep_cookies(core);
        break;
    case cookies::Mode::Close:
        remove_kept_file(core, "the cookies could not be removed");
        break;
    case cookies::Mode::Block:
        break;
    }
    if (!core.kept_deletions.empty() && !core.kept_deletions_failed && cookie_file(core) == CookieFile::Waiting)
        core.report(std::nullopt, ConsoleLevel::Error,
            fmt::format("{} could not be deleted: the secret store did not answer",
                deleted_kept_cookies(core.kept_deletions)));
    // Nothing is sealed after this: the key leaves no trace in memory.
    if (core.cookie_key) {
        sodium_memzero(core.cookie_key->data(), core.cookie_key->size());
        core.cookie_key.reset();
    }
}

void cookie_mode_changed(Core& core)
{
    if (take_cookie_mode(core)) schedule_cookie_keeping(core, core.now());
}

void schedule_cookie_keeping(Core& core, Instant now)
{
    if (!core.cookies.changed || core.cookies.mode != cookies::Mode::Keep || core.cookies_due) return;
    if (!core.cookie_key) {
        // The first cookie to keep: the key is asked for now, and the
        // keeping made due when it comes.
        if (core.settings_folder) ask_for_cookie_key(core);
        return;
    }
    core.cookies_due = later(now, COOKIE_KEEPING_DELAY);
}

CookieFile cookie_file(const Core& core)
{
    if (core.cookie_key) return CookieFile::Open;
    if (!core.settings_folder || !cookies::file::exists(*core.settings_folder)) return CookieFile::Absent;
    if (core.cookie_key_asked && !core.cookie_file_closed) return CookieFile::Waiting;
    return CookieFile::Closed;
}

std::string kept_cookies_deleted(Core& core, cookies::Deletion deletion)
{
    switch (cookie_file(core)) {
    case CookieFile::Absent:
    case CookieFile::Open:
        return {};
    case CookieFile::Waiting:
        // Once each: a channel's repeated deletions wait as one.
        if (std::ranges::find(core.kept_deletions, deletion) == core.kept_deletions.end())
            core.kept_deletions.push_back(std::move(deletion));
        return "; the kept ones are deleted once the secret store answers";
    case CookieFile::Closed:
        // Not asked for: the mode keeps no cookies, and leaves the file be.
        return fmt::format("; the kept ones could not be deleted: {}",
            core.cookie_file_closed.value_or("cookies are not kept in this run"));
    }
    std::unreachable();
}

std::expected<void, std::string> all_kept_cookies_deleted(Core& core)
{
    if (!core.settings_folder) return {};
    const std::filesystem::path& folder = *core.settings_folder;
    if (auto removed = cookies::file::remove(folder); !removed) {
        const std::string error = removed.error().display(folder);
        core.report(std::nullopt, ConsoleLevel::Error, fmt::format("the kept cookies could not be deleted: {}", error));
        // A file still closed loses them when its key comes.
        (void)kept_cookies_deleted(core,
            cookies::Deletion { .kind = cookies::Deletion::Kind::Created, .from = 0, .to = utc_seconds() + 1 });
        return std::unexpected(error);
    }
    core.kept_deletions.clear();
    core.kept_deletions_failed.reset();
    // An empty kept jar is what no file says: nothing is to be written.
    const cookies::Jar* kept = core.cookies.jars[0].get();
    if (kept == nullptr || kept->count() == 0) core.cookies.changed = false;
    return {};
}

std::optional<std::string> kept_deletions_words(const Core& core)
{
    if (core.kept_deletions.empty()) return std::nullopt;
    const std::string cookies = capitalised(deleted_kept_cookies(core.kept_deletions));
    if (core.kept_deletions_failed)
        return fmt::format("{} could not be deleted: {}", cookies, *core.kept_deletions_failed);
    return fmt::format("{} are deleted once the secret store answers", cookies);
}

} // namespace brimtal::trusted_core
