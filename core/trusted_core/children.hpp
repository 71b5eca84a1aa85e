// The core's children: the table of programs it can start through its
// broker, the one start routine, the starts of a channel's decoder and
// fetcher, the interface's reader, the reading of another browser's
// bookmark file, the handle of each kind of child and the ways a child is
// ended. Everything here runs on the core's main thread.
#pragma once

#include "confine/broker/client.hpp"
#include "core/pipes/outbox.hpp"
#include "core/trusted_core/events.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brimtal::trusted_core {

using confine::broker::client::Broker;
using confine::broker::client::Spawned;
using Program = confine::broker::wire::Program;

// The program table: index, executable and the name used in texts.
struct ProgramEntry {
    Program program;
    std::string_view executable;
    std::string_view name;
};
inline constexpr std::array<ProgramEntry, 6> PROGRAMS { {
    { Program::Decoder, "brimtal-decoder", "decoder" },
    { Program::Fetcher, "brimtal-fetcher", "fetcher" },
    { Program::Interface, "brimtal-interface", "interface" },
    { Program::PhoneKeyboard, "brimtal-keyboard", "phone keyboard" },
    { Program::SoundHelper, "brimtal-sound", "sound helper" },
    { Program::Updater, "brimtal-updater", "updater" },
} };
[[nodiscard]] std::string_view program_name(Program program);

// The time a bookmark reader has to read a file.
inline constexpr std::chrono::seconds BOOKMARKS_TIME_LIMIT { 10 };

// The interface, the sound helper or the phone keyboard.
struct ProcessHelper {
    Spawned child;
    std::unique_ptr<outbox::Outbox> outbox;
};

// One look at how long a decoder has been busy, and when it was taken.
struct BusySample {
    std::chrono::steady_clock::time_point at {};
    std::chrono::nanoseconds busy {};
};

struct DecoderHelper {
    Spawned child;
    std::unique_ptr<outbox::Outbox> outbox;
    std::uint64_t id = 0;
    bool started = false;
    // The looks at its busy time since its input was last faster than
    // paced (see the decoder watch).
    std::deque<BusySample> busy_samples {};
};

struct FetcherHelper {
    Spawned child;
    std::unique_ptr<outbox::Outbox> outbox; // none when the broker gave no input pipe
    std::uint64_t id = 0;
    bool started = false;
};

struct FetcherArguments {
    std::vector<std::string> allowed;
    std::optional<std::string> proxy;
};

// Starts a program and writes its confinement to standard error.
[[nodiscard]] std::expected<Spawned, std::string> start_helper(
    Broker& broker, Program program, std::span<const std::string> arguments, bool allow_local);

[[nodiscard]] std::expected<DecoderHelper, std::string> start_decoder(Broker& broker, std::uint32_t channel,
    std::uint64_t id, std::uint32_t store_pages, const EventSender& events);

// The core's own allowed local addresses, then the settings' (already
// written as text), and the settings' proxy as an address, if any.
[[nodiscard]] FetcherArguments fetcher_arguments(std::span<const std::string> core_allowed,
    std::span<const std::string> settings_allowed, std::optional<std::string> proxy);
// The fetcher's argument list: the address, each allowed address after
// "--allow-local", then "--proxy" and the proxy.
[[nodiscard]] std::vector<std::string> fetcher_command(
    std::string_view address, const FetcherArguments& arguments);

[[nodiscard]] std::expected<FetcherHelper, std::string> start_fetcher(Broker& broker,
    std::string_view address, const FetcherArguments& arguments, std::uint32_t channel, std::uint64_t id,
    const EventSender& events);

// Starts the interface's reader thread on its output, which it takes out
// of the child record.
[[nodiscard]] std::expected<void, std::string> start_interface_reader(Spawned& interface, const EventSender& events);

// Reads another browser's bookmark file with a decoder; the result comes
// later as a BookmarksRead event. The time limit is for tests.
[[nodiscard]] std::expected<void, std::string> read_foreign_bookmarks(Broker& broker,
    std::vector<std::uint8_t> file, const EventSender& events,
    std::chrono::steady_clock::duration time_limit = BOOKMARKS_TIME_LIMIT);

// Kill, then wait. Failures are dropped: ending a child never fails.
void stop_helper(Spawned& child);
// A decoder still running: Quit is queued, the input closes once written,
// and the decoder is killed and waited for at once.
void stop_decoder(DecoderHelper helper);
// A decoder whose output has ended: killed and waited for; how it ended,
// when the broker could tell.
std::optional<confine::broker::wire::Exit> reap_decoder(DecoderHelper helper);
void stop_fetcher(FetcherHelper helper);
// A fetcher whose output has ended. It is killed before the wait too: one
// that closed its output but stays alive would block the wait forever.
void reap_fetcher(FetcherHelper helper);

} // namespace brimtal::trusted_core
