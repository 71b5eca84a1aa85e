/*
 * Turns each thing the core asks of the launcher into one request frame and one reply frame. A
 * method builds a `Request`, `exchange` encodes it, sends it and decodes the answer under the
 * lock, and the method then picks out the one reply kind it wants. Any other kind becomes the
 * launcher's refusal reason or "an unexpected reply". Spawn and the helper methods report an
 * `Error`, the other requests a plain text. An answer that comes later arrives on a descriptor of
 * its own and is read by `read_later` outside the lock.
 */
#include "confine/broker/client.hpp"

#include "brimtal_base/frame_header.hpp"
#include "brimtal_base/try.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace confine::broker::client {

namespace descriptors = unix::descriptors;
using wire::Reply;
using wire::Request;

namespace {

// The rest of a reply frame whose header has been read: its kind, and its
// payload read from `fd` once its length is known to fit.
std::expected<void, Error> read_payload(
    int fd, std::span<const std::uint8_t, wire::HEADER_BYTES> header, ReplyFrame& frame)
{
    const auto [kind, length] = brimtal_base::frame_header::read(header);
    // Checked before the resize, so a header announcing too much costs no memory; a length of
    // exactly MAX_SOURCE_BYTES still passes.
    if (length > wire::MAX_SOURCE_BYTES) return std::unexpected(Error::invalid_data("message too long"));
    frame.kind = kind;
    frame.payload.resize(length);
    auto read = descriptors::read_exact(fd, frame.payload);
    // Part of a key that came is wiped with the frame it could not finish.
    if (!read && kind == static_cast<std::uint8_t>(Reply::Kind::Key) && !frame.payload.empty())
        ::explicit_bzero(frame.payload.data(), frame.payload.size());
    return read;
}

} // namespace

std::expected<ReplyFrame, Error> read_reply_frame(int socket)
{
    std::array<std::uint8_t, wire::HEADER_BYTES> header {};
    ReplyFrame frame;
    // Descriptors sent beside a frame arrive with its first bytes, so the header is read with
    // `receive`; the payload after it needs only a plain read.
    frame.descriptors = TRY(descriptors::receive(socket, header));
    // From here every failure leaves `frame`, whose descriptors close.
    TRY(read_payload(socket, header, frame));
    return frame;
}

namespace {

constexpr error::Text NOT_FROM_BROKER = "this program is started by the browser's broker, not directly";

// A descriptor that is no socket fails the first query, one of another family or type fails the
// comparisons, and a socket without a peer fails `getpeername`.
[[nodiscard]] bool is_connected_unix_stream(int fd)
{
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX) return false;
    // The call writes the length it used back into `length`, so it is set again before the second
    // query.
    length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage peer {};
    socklen_t peer_length = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

Error unexpected_reply()
{
    return Error::invalid_data("an unexpected reply");
}

// What a method that answers with a reason makes of a reply it did not want.
std::string reason_for(const Reply& reply)
{
    // Only a refusal carries a reason of its own; every other kind that ends up here gets the one
    // fixed text.
    if (const auto* refused = std::get_if<Reply::Refused>(&reply.value)) return refused->reason;
    return unexpected_reply().display();
}

// What spawn, kill and wait make of a reply they did not want.
Error error_for(Reply&& reply)
{
    // The reply is given up by the caller, so the reason is moved out of it, not copied.
    if (auto* refused = std::get_if<Reply::Refused>(&reply.value))
        return Error::refused(std::move(refused->reason));
    return unexpected_reply();
}

} // namespace

std::expected<std::shared_ptr<Broker>, Error> Broker::from_parent()
{
    return from_descriptor(STDIN_FILENO);
}

std::expected<std::shared_ptr<Broker>, Error> Broker::from_descriptor(int fd)
{
    // The duplicate is marked close-on-exec in the same step, so no program started in between can
    // inherit it. The caller keeps `fd`; the broker owns only the duplicate.
    OwnedFd link(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!link.is_open()) return std::unexpected(Error::system(errno));
    if (!is_connected_unix_stream(link.get())) return std::unexpected(Error::other(NOT_FROM_BROKER));
    // The broker must live in a shared_ptr, because `spawn` hands each helper a share of it
    // through `shared_from_this`.
    return std::make_shared<Broker>(Private {}, std::move(link));
}

std::shared_ptr<Broker> Broker::answered_by(Answer answer)
{
    // `m_link` stays unopened here; `exchange` looks at `m_answer` first and so never touches it.
    return std::make_shared<Broker>(Private {}, std::move(answer));
}

namespace {

// A reply frame given whole, as `read_reply_frame` reads one from the link.
std::expected<ReplyFrame, Error> split_reply_frame(std::span<const std::uint8_t> bytes)
{
    // Comes first because taking a fixed-size header from a shorter span is undefined.
    if (bytes.size() < wire::HEADER_BYTES)
        return std::unexpected(Error::invalid_data("a reply frame cut short"));
    const auto [kind, length] = brimtal_base::frame_header::read(bytes.first<wire::HEADER_BYTES>());
    if (length > wire::MAX_SOURCE_BYTES) return std::unexpected(Error::invalid_data("message too long"));
    const auto payload = bytes.subspan(wire::HEADER_BYTES);
    // The length must match exactly: a header announcing 5 bytes with 4 behind it is cut short,
    // and with 6 behind it has bytes after the frame.
    if (payload.size() < length) return std::unexpected(Error::invalid_data("a reply frame cut short"));
    if (payload.size() > length) return std::unexpected(Error::invalid_data("bytes after a reply frame"));
    ReplyFrame frame;
    frame.kind = kind;
    // A copy, so the caller can wipe its own buffer and still decode this frame.
    frame.payload.assign(payload.begin(), payload.end());
    return frame;
}

} // namespace

std::expected<Exchanged, Error> Broker::exchange(const Request& request)
{
    const auto frame = TRY(wire::encode_request(request));
    // Replies are matched to requests by order alone, so the lock spans the whole exchange. The
    // mutex is not recursive: an `Answer` function must not call back into the same broker.
    std::lock_guard lock(m_lock);
    if (m_answer) {
        std::vector<std::uint8_t> answered = m_answer(frame);
        // The result is held untested until the buffer is wiped; a TRY on this line would return
        // early on a bad frame and skip the wipe.
        auto split = split_reply_frame(answered);
        if (!answered.empty()) ::explicit_bzero(answered.data(), answered.size()); // a key's bytes among them
        ReplyFrame received = TRY(std::move(split));
        Reply reply = TRY(wire::decode_reply(received.kind, std::move(received.payload)));
        return Exchanged { std::move(reply), {} };
    }
    TRY(descriptors::write_all(m_link.get(), frame));
    ReplyFrame received = TRY(read_reply_frame(m_link.get()));
    // A reply that does not decode takes its descriptors with it.
    Reply reply = TRY(wire::decode_reply(received.kind, std::move(received.payload)));
    // The descriptors stay apart from the decoded reply, and each caller checks that the number it
    // needs has come.
    return Exchanged { std::move(reply), std::move(received.descriptors) };
}

std::expected<Spawned, Error> Broker::spawn(
    wire::Program program, std::span<const std::string> arguments, bool allow_local)
{
    Request::Spawn request { program, allow_local, { arguments.begin(), arguments.end() } };
    Exchanged answer = TRY(exchange(Request { std::move(request) }));
    auto* spawned = std::get_if<Reply::Spawned>(&answer.reply.value);
    if (!spawned) return std::unexpected(error_for(std::move(answer.reply)));
    // Built before the descriptors are counted, because the clean-up below needs a helper to kill
    // and wait for. The lock is free again by now, so those calls can each make their own
    // exchange.
    Helper helper { role::Report { { std::move(spawned->report) } }, shared_from_this(), spawned->helper };
    if (answer.descriptors.count != 2) {
        // The launcher started it and keeps it in its table: end it there,
        // or it would run on with nobody to end it. Failures are dropped,
        // the missing pipes are the error to report.
        answer.descriptors.clear();
        (void)helper.kill();
        (void)helper.wait();
        return std::unexpected(Error::invalid_data("a helper without its two pipes"));
    }
    // The order is the one `send_spawned` uses: first the helper's standard input, then its
    // standard output.
    return Spawned { std::move(helper), std::move(answer.descriptors.fds[0]),
        std::move(answer.descriptors.fds[1]) };
}

std::expected<void, Error> Helper::kill() const
{
    Exchanged answer = TRY(broker->exchange(Request { Request::Kill { id } }));
    if (!std::holds_alternative<Reply::Done>(answer.reply.value))
        return std::unexpected(error_for(std::move(answer.reply)));
    return {};
}

std::expected<wire::Exit, Error> Helper::wait() const
{
    // The lock stays held until the launcher answers, so other requests on this broker queue
    // behind the wait. Once it is answered the id is spent and must not be used again.
    Exchanged answer = TRY(broker->exchange(Request { Request::Wait { id } }));
    auto* exited = std::get_if<Reply::Exited>(&answer.reply.value);
    if (!exited) return std::unexpected(error_for(std::move(answer.reply)));
    return std::move(exited->exit);
}

std::expected<std::chrono::nanoseconds, Error> Helper::busy() const
{
    Exchanged answer = TRY(broker->exchange(Request { Request::Busy { id } }));
    const auto* busy = std::get_if<Reply::Busy>(&answer.reply.value);
    if (!busy) return std::unexpected(error_for(std::move(answer.reply)));
    // The wire's count is unsigned and the result signed: a count of 2^63 would turn negative in
    // the cast, so it is capped at 2^63 - 1 first.
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(
        std::min<std::uint64_t>(busy->nanoseconds, std::numeric_limits<std::int64_t>::max())));
}

namespace {

// One exchange for a method that answers with a reason text.
std::expected<Exchanged, std::string> ask(Broker& broker, Request&& request)
{
    // Puts the link's failure into words, so that callers whose errors are texts can pass it on
    // with TRY.
    auto answer = broker.exchange(request);
    if (!answer) return std::unexpected(answer.error().display());
    return std::move(*answer);
}

// A `Reply::Later` with its one descriptor taken out; nothing for any
// other reply. A `Later` without exactly one descriptor reads as
// "an unexpected reply" (its descriptors are closed with the answer).
std::optional<Later> later_of(Exchanged& answer)
{
    if (!std::holds_alternative<Reply::Later>(answer.reply.value) || answer.descriptors.count != 1)
        return std::nullopt;
    return Later { std::move(answer.descriptors.fds[0]) };
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> Broker::read_source(std::span<const std::uint8_t> path)
{
    // Tested before anything is sent, as the request carries the path as text; a path that fails
    // costs no exchange.
    if (!wire::is_utf8(path)) return std::unexpected(std::string("the path is not text"));
    Exchanged answer
        = TRY(ask(*this, Request { Request::ReadSource { std::string(path.begin(), path.end()) } }));
    auto* source = std::get_if<Reply::Source>(&answer.reply.value);
    if (!source) return std::unexpected(reason_for(answer.reply));
    return std::move(source->bytes);
}

std::expected<std::optional<Later>, std::string> Broker::ask_open_web(std::string_view address)
{
    Exchanged answer = TRY(ask(*this, Request { Request::OpenWeb { std::string(address) } }));
    // Looked for before `Done`, since the test below would turn a `Later` into an error. An empty
    // optional is success, not failure.
    if (auto later = later_of(answer)) return std::optional<Later>(std::move(*later));
    if (!std::holds_alternative<Reply::Done>(answer.reply.value))
        return std::unexpected(reason_for(answer.reply));
    return std::optional<Later> {};
}

std::expected<void, std::string> Broker::open_web(std::string_view address)
{
    auto asked = TRY(ask_open_web(address));
    if (!asked) return {};
    // The exchange is over and its lock released, so other threads can use the link while this one
    // waits. `asked` keeps the descriptor open until the read ends.
    return web_opened_of(read_later(asked->fd.get()));
}

std::expected<LocalTime, std::string> Broker::local_time()
{
    Exchanged answer = TRY(ask(*this, Request { Request::LocalTime {} }));
    const auto* time = std::get_if<Reply::Time>(&answer.reply.value);
    if (!time) return std::unexpected(reason_for(answer.reply));
    return LocalTime { time->seconds, time->offset_seconds };
}

std::expected<std::variant<CookieKey, Later>, std::string> Broker::ask_cookie_key()
{
    // The wire admits a key of exactly 32 bytes only, so its length needs
    // no second look here.
    Exchanged answer = TRY(ask(*this, Request { Request::CookieKey {} }));
    // Without this test first, a store that needs time would look like a refusal to the key lookup
    // below.
    if (auto later = later_of(answer)) return std::variant<CookieKey, Later>(std::move(*later));
    const auto* key = std::get_if<Reply::Key>(&answer.reply.value);
    if (!key) return std::unexpected(reason_for(answer.reply));
    return std::variant<CookieKey, Later>(key->bytes);
}

std::expected<CookieKey, std::string> Broker::cookie_key()
{
    auto asked = TRY(ask_cookie_key());
    if (auto* key = std::get_if<CookieKey>(&asked)) {
        // The result is filled before the wipe, which then clears the copy left in `asked`.
        std::expected<CookieKey, std::string> given(*key);
        ::explicit_bzero(key->data(), key->size());
        return given;
    }
    return cookie_key_of(read_later(std::get<Later>(asked).fd.get()));
}

std::expected<Reply, Error> read_later(int fd)
{
    std::array<std::uint8_t, wire::HEADER_BYTES> header {};
    // An end before the header is complete means no answer was given and gets its own text; an end
    // inside the payload keeps the error of the read. `fd` stays the caller's to close.
    if (auto read = descriptors::read_exact(fd, header); !read) {
        if (read.error().kind == Error::Kind::UnexpectedEnd)
            return std::unexpected(Error::other("the launcher gave no answer"));
        return std::unexpected(read.error());
    }
    ReplyFrame frame;
    TRY(read_payload(fd, header, frame));
    Reply reply = TRY(wire::decode_reply(frame.kind, std::move(frame.payload)));
    // Both kinds need descriptors beside them, and this path reads none.
    if (std::holds_alternative<Reply::Later>(reply.value) || std::holds_alternative<Reply::Spawned>(reply.value))
        return std::unexpected(unexpected_reply());
    return reply;
}

std::expected<CookieKey, std::string> cookie_key_of(std::expected<Reply, Error> reply)
{
    // Takes the result of `read_later` whole, so a failed read and a refusal both come out as one
    // text.
    if (!reply) return std::unexpected(reply.error().display());
    const auto* key = std::get_if<Reply::Key>(&reply->value);
    if (!key) return std::unexpected(reason_for(*reply));
    return key->bytes;
}

std::expected<void, std::string> web_opened_of(std::expected<Reply, Error> reply)
{
    if (!reply) return std::unexpected(reply.error().display());
    if (!std::holds_alternative<Reply::Done>(reply->value)) return std::unexpected(reason_for(*reply));
    return {};
}

std::expected<void, std::string> Broker::healthy()
{
    Exchanged answer = TRY(ask(*this, Request { Request::Healthy {} }));
    if (!std::holds_alternative<Reply::Done>(answer.reply.value))
        return std::unexpected(reason_for(answer.reply));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> Broker::update_state()
{
    Exchanged answer = TRY(ask(*this, Request { Request::UpdateState {} }));
    auto* source = std::get_if<Reply::Source>(&answer.reply.value);
    // The reply kind is shared with `read_source`, so the smaller limit is applied here: 4,096
    // bytes pass, while 4,097 give "an unexpected reply".
    if (!source || source->bytes.size() > MAX_UPDATE_STATE_BYTES)
        return std::unexpected(reason_for(answer.reply));
    return std::move(source->bytes);
}

} // namespace confine::broker::client
