// The trusted core's handle on the launcher that started it. Everything the
// core's confinement forbids becomes one request on the broker link and one
// reply; one lock serves whole exchanges, so each caller gets its own reply.
#pragma once

#include "confine/broker/wire.hpp"
#include "confine/role.hpp"
#include "confine/unix/descriptors.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace confine::broker::client {

using error::Error;
using unix::descriptors::OwnedFd;
using unix::descriptors::Received;

// A reply frame as it arrived, with the descriptors that came beside it.
struct ReplyFrame {
    std::vector<std::uint8_t> payload;
    std::uint8_t kind = 0;
    Received descriptors;
};

// One reply frame. A length of more than 64 MiB and 64 KiB is "message too
// long". On any failure the descriptors that came are closed.
[[nodiscard]] std::expected<ReplyFrame, Error> read_reply_frame(int socket);

struct Exchanged {
    wire::Reply reply;
    Received descriptors;
};

struct LocalTime {
    std::uint64_t seconds = 0;       // since the Unix epoch
    std::int32_t offset_seconds = 0; // local time minus UTC
};

// The update state file is at most this long.
inline constexpr std::size_t MAX_UPDATE_STATE_BYTES = 4'096;

struct Spawned;

// A reply the launcher gives later: the descriptor it comes on, as one
// frame, once the launcher has it.
struct Later {
    OwnedFd fd;
};
// Waits for the reply on a later reply's descriptor and reads it. A
// descriptor that ends without one is the error "the launcher gave no
// answer"; a reply that is itself `Later` or `Spawned` is "an unexpected reply".
[[nodiscard]] std::expected<wire::Reply, Error> read_later(int fd);

using CookieKey = std::array<std::uint8_t, wire::COOKIE_KEY_BYTES>;
// What a later reply to a cookie key request says: the key or the reason.
[[nodiscard]] std::expected<CookieKey, std::string> cookie_key_of(std::expected<wire::Reply, Error> reply);
// What a later reply to a web opening says: opened, or the reason.
[[nodiscard]] std::expected<void, std::string> web_opened_of(std::expected<wire::Reply, Error> reply);

// What answers a broker made within its process: given a request frame as
// it would go on the link, the reply frame as it would come back.
using Answer = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> request)>;

class Broker : public std::enable_shared_from_this<Broker> {
    struct Private { };

public:
    Broker(Private, OwnedFd link)
        : m_link(std::move(link))
    {
    }
    Broker(Private, Answer answer)
        : m_answer(std::move(answer))
    {
    }

    // The link inherited as standard input. Anything but a connected Unix
    // stream socket is "this program is started by the browser's broker,
    // not directly". Standard input itself stays open.
    [[nodiscard]] static std::expected<std::shared_ptr<Broker>, Error> from_parent();
    // The same over any descriptor, which is duplicated, never taken.
    [[nodiscard]] static std::expected<std::shared_ptr<Broker>, Error> from_descriptor(int fd);
    // One answered within this process, each request encoded and each reply
    // decoded as on the link but with no socket and no thread: no
    // descriptors ever come with a reply. For programs that stand in for
    // the launcher, such as fuzz targets.
    [[nodiscard]] static std::shared_ptr<Broker> answered_by(Answer answer);

    // One request and its reply. A request that cannot be encoded fails
    // before the lock is taken. A reply that does not decode closes the
    // descriptors that came with it.
    [[nodiscard]] std::expected<Exchanged, Error> exchange(const wire::Request& request);

    // Starts a helper; its two pipe ends come with it. A refusal is an
    // error of kind Other holding the launcher's reason.
    [[nodiscard]] std::expected<Spawned, Error> spawn(
        wire::Program program, std::span<const std::string> arguments, bool allow_local);

    // The methods below give the launcher's refusal reason, or the link's
    // failure in words.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_source(
        std::span<const std::uint8_t> path);
    [[nodiscard]] std::expected<LocalTime, std::string> local_time();
    // The secret store and the web browser's opener may take their time:
    // the ask forms give the answer when the launcher had it at once, else
    // the descriptor it comes on (read it with read_later, off any thread
    // that must not wait). The plain forms wait for it here.
    [[nodiscard]] std::expected<std::variant<CookieKey, Later>, std::string> ask_cookie_key();
    [[nodiscard]] std::expected<CookieKey, std::string> cookie_key();
    // Nothing when the address was handed over at once.
    [[nodiscard]] std::expected<std::optional<Later>, std::string> ask_open_web(std::string_view address);
    [[nodiscard]] std::expected<void, std::string> open_web(std::string_view address);
    [[nodiscard]] std::expected<void, std::string> healthy();
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> update_state();

private:
    std::mutex m_lock; // held from writing a request to decoding its reply
    OwnedFd m_link;
    Answer m_answer; // instead of the link, when set
};

// A helper the launcher started for this process. Its id stays valid at the
// launcher until a wait for it has been answered; kill does not release it.
struct Helper {
    role::Report report; // the launcher's one text of how it is confined
    std::shared_ptr<Broker> broker;
    std::uint32_t id = 0;

    [[nodiscard]] std::expected<void, Error> kill() const;
    [[nodiscard]] std::expected<wire::Exit, Error> wait() const;
    // How long its threads, those that ended included, have been on a
    // processor since its start (see `wire::Reply::Busy`).
    [[nodiscard]] std::expected<std::chrono::nanoseconds, Error> busy() const;
};

struct Spawned {
    Helper helper;
    OwnedFd stdin_fd;  // the helper's standard input, for writing
    OwnedFd stdout_fd; // the helper's standard output, for reading
};

} // namespace confine::broker::client
