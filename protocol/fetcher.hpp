// The channel between the core and a network channel's fetcher (a program
// outside this repository): input for the channel's server and cookie
// answers one way; stream data, contents, aliases, exchanges and cookie
// questions the other.
#pragma once

#include "interface_types/states.hpp"
#include "protocol/error.hpp"
#include "protocol/io.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol::fetcher {

using error::ProtocolError;

inline constexpr std::size_t MAX_INPUT_BYTES = 4096;
inline constexpr std::size_t MAX_COOKIE_HEADER_BYTES = 16'384;
inline constexpr std::size_t MAX_SET_COOKIE_BYTES = 16'384;
inline constexpr std::size_t MAX_ENTRIES = 1000;
inline constexpr std::size_t MAX_ENTRY_TEXT_BYTES = 160;
inline constexpr std::size_t MAX_MESSAGE_BYTES = 512;
inline constexpr std::size_t MAX_ALIASES = 16;
inline constexpr std::size_t MAX_SERVICES = 16;
inline constexpr std::size_t MAX_SERVICE_NAME_BYTES = 32;
inline constexpr std::size_t MAX_ADDRESS_BYTES = 2048;
inline constexpr std::size_t MAX_METHOD_BYTES = 8;

enum class ToKind : std::uint8_t {
    Input = 96,
    CookieHeader = 'a',
    CookieAnswer = 'b',
};

enum class FromKind : std::uint8_t {
    Entries = 'P',
    Data = 'Q',
    Message = 'R',
    Aliases = 'S',
    InputFlags = 'T',
    Pushing = 'U',
    Exchange = 'V',
    ProxyRefused = 'W',
    CookieRequest = 'X',
    ReachedSecurely = 'Y',
    SetCookie = 'Z',
    ClearSite = '[',
    CertificateProblem = 92,
    Notice93 = ']',
};

template <typename Kind>
struct KindInfo {
    Kind kind;
    std::string_view name;
    std::size_t min_len;
    std::size_t max_len;
};

inline constexpr std::array<KindInfo<ToKind>, 3> TO_FETCHER_KINDS { {
    { ToKind::Input,        "input",         0, MAX_INPUT_BYTES },
    { ToKind::CookieHeader, "cookie header", 4, 4 + MAX_COOKIE_HEADER_BYTES },
    { ToKind::CookieAnswer, "cookie answer", 5, 5 },
} };

inline constexpr std::array<KindInfo<FromKind>, 14> FROM_FETCHER_KINDS { {
    { FromKind::Entries,            "entries",             2,  error::MAX_PAYLOAD_BYTES },
    { FromKind::Data,               "data",                1,  error::MAX_PAYLOAD_BYTES },
    { FromKind::Message,            "message",             2,  2 + MAX_MESSAGE_BYTES },
    { FromKind::Aliases,            "aliases",             2,  error::MAX_PAYLOAD_BYTES },
    { FromKind::InputFlags,         "input flags",         1,  1 },
    { FromKind::Pushing,            "pushing",             1,  1 },
    { FromKind::Exchange,           "exchange",            23, 2 + MAX_METHOD_BYTES + 2 + MAX_ADDRESS_BYTES + 18 },
    { FromKind::ProxyRefused,       "proxy refused",       0,  0 },
    { FromKind::CookieRequest,      "cookie request",      10, 4 + 4 + 2 * MAX_ADDRESS_BYTES + 2 },
    { FromKind::ReachedSecurely,    "reached securely",    6,  4 + 2 + MAX_ADDRESS_BYTES },
    { FromKind::SetCookie,          "set cookie",          5,  error::MAX_PAYLOAD_BYTES },
    { FromKind::ClearSite,          "clear site",          2,  2 + MAX_ADDRESS_BYTES },
    { FromKind::CertificateProblem, "certificate problem", 1,  1 },
    { FromKind::Notice93,           "notice 93",           0,  0 },
} };

namespace to {

// One input message as the channel's input session made it.
struct Input {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Input&, const Input&) = default;
};

// The Cookie header to send with a request (may be empty).
struct CookieHeader {
    std::uint32_t request = 0;
    std::string header;
    friend bool operator==(const CookieHeader&, const CookieHeader&) = default;
};

// The cookie store's one-byte answer to a ReachedSecurely.
struct CookieAnswer {
    std::uint32_t request = 0;
    std::uint8_t answer = 0;
    friend bool operator==(const CookieAnswer&, const CookieAnswer&) = default;
};

} // namespace to

using ToFetcher = std::variant<to::Input, to::CookieHeader, to::CookieAnswer>;

// One contents entry: a text, with or without a page.
struct Entry {
    std::optional<std::uint16_t> page;
    std::string text;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Where received stream data came from; five values the console tells apart.
enum class Origin : std::uint8_t { Origin0 = 0, Origin1 = 1, Origin2 = 2, Origin3 = 3, Origin4 = 4 };

struct Alias {
    std::uint16_t page = 0x100;
    std::string address;
    friend bool operator==(const Alias&, const Alias&) = default;
};

struct Service {
    std::string name;
    std::string address;
    friend bool operator==(const Service&, const Service&) = default;
};

// Why a secure connection failed, codes 1 to 7 on the wire (None is never
// sent).
using CertificateProblem = interface_types::states::CertificateProblem;

namespace from {

struct Entries {
    std::vector<Entry> entries;
    friend bool operator==(const Entries&, const Entries&) = default;
};

struct Data {
    Origin origin = Origin::Origin0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Data&, const Data&) = default;
};

struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
};

struct Aliases {
    std::vector<Alias> aliases;
    std::vector<Service> services;
    friend bool operator==(const Aliases&, const Aliases&) = default;
};

struct InputFlags {
    bool takes_input = false; // bit 0: the channel takes input
    bool second = false;      // bit 1: passed on to the interface
    friend bool operator==(const InputFlags&, const InputFlags&) = default;
};

struct Pushing {
    bool connected = false;
    friend bool operator==(const Pushing&, const Pushing&) = default;
};

struct Exchange {
    std::string method;
    std::string address;
    std::uint16_t status = 200;
    std::uint64_t received_bytes = 0;
    std::uint64_t duration_us = 0;
    friend bool operator==(const Exchange&, const Exchange&) = default;
};

struct ProxyRefused {
    friend bool operator==(const ProxyRefused&, const ProxyRefused&) = default;
};

struct CookieRequest {
    std::uint32_t request = 0;
    std::string host;
    std::string path;
    bool secure = false;
    bool site = false;
    friend bool operator==(const CookieRequest&, const CookieRequest&) = default;
};

struct ReachedSecurely {
    std::uint32_t request = 0;
    std::string text;
    friend bool operator==(const ReachedSecurely&, const ReachedSecurely&) = default;
};

inline constexpr std::uint8_t SET_COOKIE_THIRD_TEXT = 0x01;
inline constexpr std::uint8_t SET_COOKIE_SECURE = 0x02;

struct SetCookie {
    std::string host;
    std::string path;
    std::uint8_t flags = 0; // below 4
    std::optional<std::string> third; // present exactly when flag bit 0 is set
    std::string header;               // the Set-Cookie header bytes
    friend bool operator==(const SetCookie&, const SetCookie&) = default;
};

struct ClearSite {
    std::string host;
    friend bool operator==(const ClearSite&, const ClearSite&) = default;
};

struct CertificateProblemMessage {
    CertificateProblem problem = CertificateProblem::NotValid;
    friend bool operator==(const CertificateProblemMessage&, const CertificateProblemMessage&) = default;
};

struct Notice93 {
    friend bool operator==(const Notice93&, const Notice93&) = default;
};

} // namespace from

using FromFetcher = std::variant<from::Entries, from::Data, from::Message, from::Aliases, from::InputFlags,
    from::Pushing, from::Exchange, from::ProxyRefused, from::CookieRequest, from::ReachedSecurely, from::SetCookie,
    from::ClearSite, from::CertificateProblemMessage, from::Notice93>;

// The core's writer. Input must decode as an input message first.
[[nodiscard]] std::expected<void, ProtocolError> write_to_fetcher(io::ByteSink& sink, const ToFetcher& message);

// The core's reader: texts read leniently, every count, range and page checked.
[[nodiscard]] std::expected<std::optional<FromFetcher>, ProtocolError> read_from_fetcher(io::ByteSource& source);

// The writer and reader of a fetcher: the other end, for test peers.
[[nodiscard]] std::expected<void, ProtocolError> write_from_fetcher(io::ByteSink& sink, const FromFetcher& message);

// What a decoded message holds on the heap beyond the value itself (its
// texts and lists), counted as the allocator's blocks: what it costs the
// core while it waits to be handled. Allocates nothing.
[[nodiscard]] std::uint64_t held_bytes(const FromFetcher& message);

} // namespace protocol::fetcher
