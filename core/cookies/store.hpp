// The cookie store of the trusted core: it answers every cookie question
// of the fetchers per channel, under the user's cookie mode and blocked
// channels, and serves the cookies panel. Ordinary windows share the kept
// jar, whose persistent cookies go into the sealed cookie file; private
// windows share the private jar, which is never written anywhere.
#pragma once

#include "brimtal_web/cookie/jar.hpp"
#include "core/cookies/channel.hpp"
#include "core/dropped.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::cookies {

using Jar = brimtal_web::cookie::SystemCookieJar;
using Time = brimtal_web::cookie::Time; // seconds since 1970, UTC
using brimtal_web::cookie::Site;

// The Cookie header value a request gets at most.
inline constexpr std::size_t MAX_HEADER_BYTES = 16384;
// The inner text of the cookie file at most.
inline constexpr std::size_t MAX_INNER_BYTES = 33'554'432;
inline constexpr std::string_view INNER_FIRST_LINE = "brimtal-cookie-file 1\n";
// Channel lines an import accepts at most.
inline constexpr std::size_t MAX_IMPORTED_CHANNELS = 3000;

// A new empty jar on the heap; nothing when there is no memory for it.
[[nodiscard]] std::unique_ptr<Jar> new_jar();

// The user's cookie setting. Keep and close behave alike here; they differ
// in what the core does with the cookie file.
enum class Mode : std::uint8_t { Keep = 0, Close = 1, Block = 2 };

// Which jar a tab uses.
enum class Jars : std::uint8_t { Kept = 0, Private = 1 };

// A request as the store sees it.
struct Request {
    std::string_view host;
    std::string_view path;
    bool secure = false; // https
};

// One row of the cookies panel.
struct Listed {
    std::string key;
    std::string origin;
    std::uint64_t cookies = 0; // in the kept jar, expired ones included
    std::uint64_t bytes = 0;   // channel names, names, values and paths
    Time last_used = 0;

    friend bool operator==(const Listed&, const Listed&) = default;
};

// Why Store::store kept nothing.
struct Refused {
    enum class Kind : std::uint8_t { Blocked, NotTheChannel, Rules, NoJar };
    Kind kind = Kind::Blocked;
    brimtal_web::cookie::Refusal rules {}; // Rules only

    // "Blocked", "NotTheChannel", "NoJar", or "Rules(Prefix)".
    [[nodiscard]] std::string display() const;

    friend bool operator==(const Refused&, const Refused&) = default;
};

// A deletion of kept cookies the user (or a channel) asked for, as it can
// be made again on cookies that join the kept jar later (those of the
// cookie file, when its key comes).
struct Deletion {
    enum class Kind : std::uint8_t {
        Channel, // the cookies of one channel key (`text`)
        Origin,  // the cookies of every channel of one origin (`text`)
        Created, // the cookies created at or after `from` and before `to`
        Cookie,  // one cookie of one channel key (`text`): its `name` and `path`, as a replacement matches it
    };
    Kind kind = Kind::Channel;
    std::string text {};
    Time from = 0;
    Time to = 0;
    std::string name {};
    std::string path {};
    // Cookie only: asked for by a plain (http) request, which may not
    // remove a Secure cookie of that name whose path its own path lies
    // under; the rules drop such a deletion whole.
    bool plain = false;

    friend bool operator==(const Deletion&, const Deletion&) = default;
};

// The kept cookie a Set-Cookie text of the channel's request deletes: one
// whose expiry is not after now (Max-Age=0, or an Expires in the past),
// named as the jar matches the cookie it replaces (the channel, the name
// and the path the cookie would take), and whether the request was plain.
// Nothing for a text that sets a cookie or is none.
[[nodiscard]] std::optional<Deletion> deletion_of(
    const Channel& channel, const Request& request, std::string_view set_cookie, Time now);

struct Store {
    std::array<std::unique_ptr<Jar>, 2> jars;              // index 0 the kept jar, 1 the private jar
    std::map<std::string, std::string, std::less<>> names; // channel key to channel name
    std::map<std::string, Channel, std::less<>> channels;  // channel name to channel
    std::uint64_t next_number = 0;
    std::set<std::string, std::less<>> blocked; // channel keys
    Mode mode = Mode::Keep;
    bool changed = false; // the kept jar gained or lost cookies since the core last saved it

    // The Cookie header value of a request of the tab's channel; empty when
    // nothing is to be sent.
    [[nodiscard]] std::string header_for(
        Jars jar, const Channel& channel, const Request& request, Site site, Time now);
    [[nodiscard]] std::expected<void, Refused> store(
        Jars jar, const Channel& channel, const Request& request, std::string_view set_cookie, Time now);
    [[nodiscard]] bool reached_securely(Jars jar, const Channel& channel, std::string_view host, Time now);
    // Clear-Site-Data, honoured over https only; whether it was.
    bool clear_site(Jars jar, const Channel& channel, std::string_view host);

    std::uint64_t delete_channel(std::string_view key);
    std::uint64_t delete_origin(std::string_view origin);
    void delete_all();
    // Back to a new store's state, the jars made so far kept empty rather
    // than freed (each is 4 MiB).
    void reset();
    // Deletes the kept cookies created at or after `from` and before `to`.
    std::uint64_t delete_created(Time from, Time to);
    // Makes the deletion in the kept jar; gives the number deleted.
    std::uint64_t delete_kept(const Deletion& deletion);
    // Deletes the kept cookie of a channel key with this name and path;
    // gives the number deleted (0 or 1). A plain request's deletion deletes
    // nothing while a Secure cookie of that name has a path that `path`
    // lies under, as the jar refuses such a Set-Cookie whole.
    std::uint64_t delete_cookie(
        std::string_view key, std::string_view name, std::string_view path, bool plain = false);
    void close_private();
    void block(std::string_view key, bool on);
    [[nodiscard]] std::vector<Listed> listed() const;

    // The inner text of the cookie file ("export" is a keyword of the language).
    [[nodiscard]] std::string export_text(Time now);
    // Fills the store from an inner text; reports what it left out.
    [[nodiscard]] dropped::Dropped import_text(std::string_view text, Time now);

    // The channel's name, given anew when the channel has none.
    const std::string& channel_name(const Channel& channel);
    // Deletes the cookies of one channel key in one jar; gives their number.
    std::uint64_t delete_of(Jars jar, std::string_view key);

private:
    // The tab's jar, made when missing; nothing when it cannot be made.
    Jar* jar_of(Jars jar);
};

} // namespace brimtal::cookies
