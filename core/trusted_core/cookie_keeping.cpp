#include "core/trusted_core/cookie_keeping.hpp"

#include "core/calendar.hpp"
#include "core/cookies/file.hpp"
#include "core/trusted_core/kept_files.hpp"
#include "core/trusted_core/readers.hpp"
#include "core/trusted_core/timers.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace brimtal::trusted_core {

namespace {

constexpr std::string_view NO_KEYCHAIN_OPTION = "--no-keychain";

cookies::Time utc_seconds()
{
    return static_cast<cookies::Time>(calendar::utc_now());
}

// Cookies live in memory for this run only: the line, and the notice the
// settings and cookies pages show.
void memory_only(Core& core, ConsoleLevel level, std::string_view reason)
{
    core.report(std::nullopt, level, fmt::format("cookies are kept for this run only: {}", reason));
    core.cookie_notice = fmt::format("Cookies are kept for this run only: {}", reason);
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
        return;
    }
    core.cookie_key = *key;
    if (*bytes) {
        if (auto inner = cookies::file::open(*core.cookie_key, **bytes); !inner) {
            core.report(std::nullopt, ConsoleLevel::Error,
                "the kept cookies could not be opened with the key the secret store holds; they are replaced");
        } else {
            // The kept cookies join this run's; a cookie of this run wins.
            const dropped::Dropped dropped = core.cookies.import_text(*inner, utc_seconds());
            for (const std::string& line : dropped.lines())
                core.report(std::nullopt, ConsoleLevel::Warning, line);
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

} // namespace brimtal::trusted_core
