/*
 * Turns a start request into a running confined child with its pipes attached, and takes such
 * children down again. Each start goes through the broker, checks the pipe ends it needs, then
 * releases them from the child record to a reader or an outbox, so that one owner remains for
 * each. A child started here that lacks a needed pipe is stopped before the error is returned.
 * Endings differ by whether the child is still wanted to run: the stop functions close its input
 * before the kill, the reap functions kill first and clear the record after the wait.
 */
#include "core/trusted_core/children.hpp"

#include "core/trusted_core/bookmark_reading.hpp"
#include "core/trusted_core/readers.hpp"
#include "protocol/decoder/to_decoder.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <thread>

namespace brimtal::trusted_core {

namespace {

// Zero is a valid descriptor, so only a negative one counts as missing.
bool present(const confine::broker::client::OwnedFd& fd)
{
    return fd.get() >= 0;
}

} // namespace

std::string_view program_name(Program program)
{
    for (const ProgramEntry& entry : PROGRAMS)
        if (entry.program == program) return entry.name;
    // A value missing from the table still gets a usable word, since the result goes straight into
    // messages.
    return "helper";
}

std::expected<Spawned, std::string> start_helper(
    Broker& broker, Program program, std::span<const std::string> arguments, bool allow_local)
{
    auto spawned = broker.spawn(program, arguments, allow_local);
    if (!spawned) {
        // The launcher's refusal of a start that failed says so already.
        const std::string prefix = fmt::format("cannot start the {}: ", program_name(program));
        // A refusal that already begins with, say, "cannot start the decoder: " is passed on as it
        // is; otherwise the reader would see those words twice.
        std::string refusal = spawned.error().display();
        if (refusal.starts_with(prefix)) return std::unexpected(std::move(refusal));
        return std::unexpected(prefix + refusal);
    }
    fmt::print(stderr, "brimtal: the {} started confined: {}\n", program_name(program),
        spawned->helper.report.display());
    return std::move(*spawned);
}

std::expected<DecoderHelper, std::string> start_decoder(Broker& broker, std::uint32_t channel,
    std::uint64_t id, std::uint32_t store_pages, const EventSender& events)
{
    const std::vector<std::string> arguments { "--store-pages", std::to_string(store_pages) };
    auto spawned = start_helper(broker, Program::Decoder, arguments, false);
    if (!spawned) return std::unexpected(std::move(spawned.error()));
    Spawned child = std::move(*spawned);
    // Both pipes are checked before either is released, so an error return leaves no reader or
    // outbox behind.
    if (!present(child.stdout_fd)) {
        stop_helper(child);
        return std::unexpected(std::string("the decoder has no output"));
    }
    if (!present(child.stdin_fd)) {
        stop_helper(child);
        return std::unexpected(std::string("the decoder has no input"));
    }
    auto outbox = outbox::open(child.stdin_fd.release());
    // The reader gets the same id as the returned helper, so an end reported for this channel can
    // be told from that of another decoder started for it.
    read_decoder(child.stdout_fd.release(), channel, id, events);
    return DecoderHelper { std::move(child), std::move(outbox), id, false };
}

FetcherArguments fetcher_arguments(std::span<const std::string> core_allowed,
    std::span<const std::string> settings_allowed, std::optional<std::string> proxy)
{
    FetcherArguments out;
    out.allowed.assign(core_allowed.begin(), core_allowed.end());
    out.allowed.insert(out.allowed.end(), settings_allowed.begin(), settings_allowed.end());
    out.proxy = std::move(proxy);
    return out;
}

// Two allowed addresses and a proxy give seven entries: the address, two pairs and one pair.
std::vector<std::string> fetcher_command(std::string_view address, const FetcherArguments& arguments)
{
    std::vector<std::string> out { std::string(address) };
    for (const std::string& allowed : arguments.allowed) {
        out.emplace_back("--allow-local");
        out.push_back(allowed);
    }
    if (arguments.proxy) {
        out.emplace_back("--proxy");
        out.push_back(*arguments.proxy);
    }
    return out;
}

std::expected<FetcherHelper, std::string> start_fetcher(Broker& broker, std::string_view address,
    const FetcherArguments& arguments, std::uint32_t channel, std::uint64_t id, const EventSender& events)
{
    const std::vector<std::string> command = fetcher_command(address, arguments);
    // Local access is asked of the broker only when the command names an allowed address, so the
    // two agree.
    auto spawned = start_helper(broker, Program::Fetcher, command, !arguments.allowed.empty());
    if (!spawned) return std::unexpected(std::move(spawned.error()));
    Spawned child = std::move(*spawned);
    if (!present(child.stdout_fd)) {
        stop_helper(child);
        return std::unexpected(std::string("the fetcher has no output"));
    }
    read_fetcher(child.stdout_fd.release(), channel, id, events);
    std::unique_ptr<outbox::Outbox> outbox;
    // Unlike a decoder, a fetcher may run without an input; its outbox then stays null.
    if (present(child.stdin_fd)) outbox = outbox::open(child.stdin_fd.release());
    return FetcherHelper { std::move(child), std::move(outbox), id, false };
}

// On failure the interface is left running, as the caller still owns it.
std::expected<void, std::string> start_interface_reader(Spawned& interface, const EventSender& events)
{
    if (!present(interface.stdout_fd)) return std::unexpected(std::string("the interface has no output"));
    read_interface(interface.stdout_fd.release(), events);
    return {};
}

// Success means only that the reading has begun.
std::expected<void, std::string> read_foreign_bookmarks(Broker& broker, std::vector<std::uint8_t> file,
    const EventSender& events, std::chrono::steady_clock::duration time_limit)
{
    const std::vector<std::string> arguments { "--bookmarks" };
    auto spawned = start_helper(broker, Program::Decoder, arguments, false);
    if (!spawned) return std::unexpected(std::move(spawned.error()));
    Spawned child = std::move(*spawned);
    if (!present(child.stdout_fd)) {
        stop_helper(child);
        return std::unexpected(std::string("the bookmark reader has no output"));
    }
    if (!present(child.stdin_fd)) {
        stop_helper(child);
        return std::unexpected(std::string("the bookmark reader has no input"));
    }
    auto result = channel::make<BookmarkReading>();
    // The pipe ends must leave the record here, before the next thread takes the child itself.
    std::thread(relay_bookmarks, std::move(file), child.stdin_fd.release(), child.stdout_fd.release(),
        std::move(result.sender))
        .detach();
    std::thread(
        await_bookmarks, std::move(result.receiver), time_limit, std::move(child), EventSender(events))
        .detach();
    return {};
}

void stop_helper(Spawned& child)
{
    (void)child.helper.kill();
    (void)child.helper.wait();
}

void stop_decoder(DecoderHelper helper)
{
    // Quit has to be queued before the outbox is dropped; a failed write doesn't matter, because
    // the kill follows anyway.
    if (helper.outbox)
        (void)protocol::decoder::write_to_decoder(*helper.outbox, protocol::decoder::to::Quit {});
    helper.outbox.reset();
    stop_helper(helper.child);
}

std::optional<confine::broker::wire::Exit> reap_decoder(DecoderHelper helper)
{
    // One that ended by itself has its status already; the kill only ends
    // one that closed its output but stays alive.
    (void)helper.child.helper.kill();
    // The status is taken before the record is cleared, since the clearing gives up the handle
    // that the wait uses.
    auto exit = helper.child.helper.wait();
    helper.child = {};
    helper.outbox.reset();
    if (!exit) return std::nullopt;
    return std::move(*exit);
}

void stop_fetcher(FetcherHelper helper)
{
    helper.child.stdin_fd.reset();
    helper.outbox.reset();
    stop_helper(helper.child);
}

void reap_fetcher(FetcherHelper helper)
{
    stop_helper(helper.child);
    helper.child = {};
    helper.outbox.reset();
}

} // namespace brimtal::trusted_core
