// The broker link's messages: the trusted core's requests to the launcher
// and the launcher's replies, one reply per request, in order. A service
// that takes its time (the secret store, the web browser's opener) answers
// at once with `Reply::Later` and one descriptor beside it, on which its
// real reply comes as one frame whenever it is ready; the link serves the
// next request meanwhile.
//
// Frame: a kind byte, the payload length as a big-endian u32, the payload.
// Text field: a big-endian u16 byte length, then that many bytes of UTF-8.
#pragma once

#include "brimtal_base/byte_cursor.hpp"
#include "brimtal_base/frame_header.hpp"
#include "brimtal_base/utf8.hpp"
#include "confine/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace confine::broker::wire {

using error::Error;

inline constexpr std::size_t HEADER_BYTES = brimtal_base::frame_header::HEADER_BYTES;
// Every text on the link is at most this long.
inline constexpr std::size_t MAX_TEXT_BYTES = 4'096;
// A spawn request names at most this many arguments.
inline constexpr std::size_t MAX_ARGUMENTS = 64;
// A local source the broker reads is at most 64 MiB and 64 KiB.
inline constexpr std::size_t MAX_SOURCE_BYTES = 67'174'400;
// The widest offset of any time zone from UTC: 18 hours either side.
inline constexpr std::int32_t MAX_UTC_OFFSET_SECONDS = 64'800;
inline constexpr std::size_t COOKIE_KEY_BYTES = 32;
// The executable name's ending on this platform.
inline constexpr std::string_view EXECUTABLE_SUFFIX = "";

// What a spawn request starts; on the wire as its index + 1.
enum class Program : std::uint8_t {
    Decoder = 0,
    Fetcher = 1,
    Interface = 2,
    PhoneKeyboard = 3,
    SoundHelper = 4,
    Updater = 5,
};

struct ProgramEntry {
    Program program;
    std::uint8_t wire_byte;
    std::string_view display_name;
    std::string_view executable;
};

// clang-format off
inline constexpr std::array<ProgramEntry, 6> PROGRAMS { {
    { Program::Decoder,       1, "decoder",        "brimtal-decoder" },
    { Program::Fetcher,       2, "fetcher",        "brimtal-fetcher" },
    { Program::Interface,     3, "interface",      "brimtal-interface" },
    { Program::PhoneKeyboard, 4, "phone keyboard", "brimtal-keyboard" },
    { Program::SoundHelper,   5, "sound helper",   "brimtal-sound" },
    { Program::Updater,       6, "updater",        "brimtal-updater" },
} };
// clang-format on

static_assert([] {
    for (std::size_t i = 0; i < PROGRAMS.size(); ++i)
        if (static_cast<std::size_t>(PROGRAMS[i].program) != i || PROGRAMS[i].wire_byte != i + 1)
            return false;
    return true;
}());

[[nodiscard]] constexpr const ProgramEntry& entry(Program p)
{
    return PROGRAMS[static_cast<std::size_t>(p)];
}
[[nodiscard]] constexpr std::uint8_t wire_byte(Program p)
{
    return entry(p).wire_byte;
}
[[nodiscard]] constexpr std::string_view display_name(Program p)
{
    return entry(p).display_name;
}
// The executable's file name, with the platform's suffix.
[[nodiscard]] std::string executable_name(Program p);
[[nodiscard]] std::optional<Program> program_from_wire(std::uint8_t byte);

// How a helper ended. Its display form is the description alone.
struct Exit {
    bool success = false;
    std::string description; // the exit code or the signal, in the system's words

    [[nodiscard]] const std::string& display() const { return description; }
    friend bool operator==(const Exit&, const Exit&) = default;
};

struct Request {
    enum class Kind : std::uint8_t {
        Spawn = 1,
        Kill = 2,
        Wait = 3,
        ReadSource = 4,
        OpenWeb = 5,
        LocalTime = 6,
        CookieKey = 7,
        Healthy = 8,
        UpdateState = 9,
        Busy = 10,
    };

    struct Spawn {
        Program program = Program::Decoder;
        bool allow_local = false; // may a network helper reach this machine
        std::vector<std::string> arguments;
        friend bool operator==(const Spawn&, const Spawn&) = default;
    };
    struct Kill {
        std::uint32_t helper = 0;
        friend bool operator==(const Kill&, const Kill&) = default;
    };
    struct Wait {
        std::uint32_t helper = 0;
        friend bool operator==(const Wait&, const Wait&) = default;
    };
    struct ReadSource {
        std::string path;
        friend bool operator==(const ReadSource&, const ReadSource&) = default;
    };
    struct OpenWeb {
        std::string address;
        friend bool operator==(const OpenWeb&, const OpenWeb&) = default;
    };
    struct LocalTime {
        friend bool operator==(const LocalTime&, const LocalTime&) = default;
    };
    struct CookieKey {
        friend bool operator==(const CookieKey&, const CookieKey&) = default;
    };
    struct Healthy {
        friend bool operator==(const Healthy&, const Healthy&) = default;
    };
    struct UpdateState {
        friend bool operator==(const UpdateState&, const UpdateState&) = default;
    };
    // How long a helper has been busy so far (answered by `Reply::Busy`).
    struct Busy {
        std::uint32_t helper = 0;
        friend bool operator==(const Busy&, const Busy&) = default;
    };

    // Alternatives in the order of their kinds.
    using Variant
        = std::variant<Spawn, Kill, Wait, ReadSource, OpenWeb, LocalTime, CookieKey, Healthy, UpdateState, Busy>;
    Variant value;

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(value.index() + 1); }
    friend bool operator==(const Request&, const Request&) = default;
};

struct Reply {
    enum class Kind : std::uint8_t {
        Spawned = 11,
        Done = 12,
        Exited = 13,
        Source = 14,
        Refused = 15,
        Time = 16,
        Key = 17,
        Busy = 18,
        Later = 19,
    };

    // Two descriptors travel beside it: the helper's standard input, then
    // its standard output.
    struct Spawned {
        std::uint32_t helper = 0;
        std::string report; // the child's confinement report
        friend bool operator==(const Spawned&, const Spawned&) = default;
    };
    struct Done {
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct Exited {
        Exit exit;
        friend bool operator==(const Exited&, const Exited&) = default;
    };
    // The whole payload, with no length of its own.
    struct Source {
        std::vector<std::uint8_t> bytes;
        friend bool operator==(const Source&, const Source&) = default;
    };
    struct Refused {
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct Time {
        std::uint64_t seconds = 0;       // since the Unix epoch
        std::int32_t offset_seconds = 0; // local time minus UTC
        friend bool operator==(const Time&, const Time&) = default;
    };
    // Every copy of a key wipes its bytes as it goes.
    struct Key {
        std::array<std::uint8_t, COOKIE_KEY_BYTES> bytes {};
        friend bool operator==(const Key&, const Key&) = default;
        ~Key() { ::explicit_bzero(bytes.data(), bytes.size()); }
    };
    // The reply comes later, as one frame on the one descriptor that
    // travels beside this one (never itself a `Later` or a `Spawned`).
    struct Later {
        friend bool operator==(const Later&, const Later&) = default;
    };

    // The time, in nanoseconds, every thread of a helper has spent on a
    // processor since its start, those that ended included: it never
    // falls while the helper lasts. Time waiting in the run queue is not
    // in it: a helper starved of a processor by a busy machine does not
    // look busy.
    struct Busy {
        std::uint64_t nanoseconds = 0;
        friend bool operator==(const Busy&, const Busy&) = default;
    };

    // Alternatives in the order of their kinds.
    using Variant = std::variant<Spawned, Done, Exited, Source, Refused, Time, Key, Busy, Later>;
    Variant value;

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(value.index() + 11); }
    friend bool operator==(const Reply&, const Reply&) = default;
};

// The error of a field the cursor could not take: "message ends early" or
// "message longer than its fields".
[[nodiscard]] Error from_cursor(const brimtal_base::wire_error::ProtocolError& error);

// Takes a payload's fields in order; every field is checked as it is taken.
using Cursor = brimtal_base::byte_cursor::Translated<Error, &from_cursor>;

[[nodiscard]] inline bool is_utf8(std::span<const std::uint8_t> bytes) { return brimtal_base::utf8::is_valid(bytes); }

// One text field; its view points into the cursor's payload.
[[nodiscard]] std::expected<std::string_view, Error> read_text(Cursor& cursor);
// `count` text fields; the first failing field's error drops the rest.
[[nodiscard]] std::expected<std::vector<std::string>, Error> decode_arguments(
    Cursor& cursor, std::size_t count);

// The whole frame (header and payload) in one buffer.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> encode_request(const Request& request);
[[nodiscard]] std::expected<Request, Error> decode_request(
    std::uint8_t kind, std::span<const std::uint8_t> payload);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> encode_reply(const Reply& reply);
// The header of a `Reply::Source` of `size_bytes` bytes, for sending the
// bytes from where they lie; "source too large" past the limit.
[[nodiscard]] std::expected<std::array<std::uint8_t, HEADER_BYTES>, Error> source_header(
    std::size_t size_bytes);
// Takes the payload over: a source keeps this very buffer as its bytes.
// On an error the buffer is released.
[[nodiscard]] std::expected<Reply, Error> decode_reply(
    std::uint8_t kind, std::vector<std::uint8_t>&& payload);

} // namespace confine::broker::wire
