/*
 * Moves bytes over a socket, with descriptors as SCM_RIGHTS control data beside them. receive
 * makes one successful recvmsg, takes ownership of the descriptors that came with it, and has
 * read_exact fill the rest of the buffer; send makes one successful sendmsg and has write_all
 * finish the bytes. Descriptors therefore travel only with the first chunk. No length is sent
 * here, so the two ends must already agree on the byte count.
 */
#include "confine/unix/descriptors.hpp"

#include "brimtal_base/try.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace confine::unix::descriptors {

void Received::clear()
{
    for (auto& fd : fds)
        fd.reset();
    count = 0;
}

namespace {

// Every descriptor any one control buffer of CONTROL_BUFFER_BYTES can carry.
constexpr std::size_t MAX_IN_CONTROL = CONTROL_BUFFER_BYTES / sizeof(int);

struct Collected {
    std::array<OwnedFd, MAX_IN_CONTROL> fds;
    std::size_t count = 0;
    bool unexpected = false;
};

// Takes every descriptor out of the control data, so that none can leak
// whatever is wrong with the rest of it.
Collected collect(msghdr& message)
{
    Collected out;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            out.unexpected = true;
            continue;
        }
        // cmsg_len counts the header too, which CMSG_LEN(0) takes off: with 4-byte ints, 12 bytes
        // of payload give n = 3.
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const auto* data = CMSG_DATA(c);
        for (std::size_t i = 0; i < n; ++i) {
            int fd;
            // Copied bytewise because CMSG_DATA is not guaranteed to be aligned for an int.
            std::memcpy(&fd, data + i * sizeof(int), sizeof(int));
            if (out.count < out.fds.size())
                out.fds[out.count++] = OwnedFd(fd);
            else
                ::close(fd);
        }
    }
    return out;
}

std::expected<void, Error> ensure_close_on_exec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return std::unexpected(Error::system(errno));
    // Usually set already by MSG_CMSG_CLOEXEC in receive; otherwise the bit is added to the flags
    // just read, keeping the others.
    if ((flags & FD_CLOEXEC) != 0) return {};
    if (::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) return std::unexpected(Error::system(errno));
    return {};
}

} // namespace

std::expected<void, Error> read_exact(int fd, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    // An empty buffer succeeds without a read, which receive relies on when recvmsg has filled
    // everything. Ten bytes arriving as 4 and 6 move done from 0 to 4 to 10.
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::system(errno));
        }
        if (n == 0) return std::unexpected(Error::unexpected_end());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<Received, Error> receive(int socket, std::span<std::uint8_t> buffer)
{
    // A zero-length receive could return 0, which the check below would take for the end of the
    // stream.
    if (buffer.empty()) return Received {};
    alignas(cmsghdr) std::array<std::uint8_t, CONTROL_BUFFER_BYTES> control {};
    iovec part { .iov_base = buffer.data(), .iov_len = buffer.size() };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();

    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(Error::system(errno));

    // Runs before the checks, so that an early return finds the descriptors in OwnedFd objects and
    // not as bare numbers in the control buffer.
    Collected collected = collect(message);
    if (n == 0) return std::unexpected(Error::unexpected_end());
    // Truncation means some control data was dropped, so the descriptors in hand may be an
    // incomplete set.
    if ((message.msg_flags & MSG_CTRUNC) != 0)
        return std::unexpected(Error::invalid_data("the control message was truncated"));
    if (collected.unexpected || collected.count > MAX_RECEIVED)
        return std::unexpected(Error::invalid_data("unexpected control message"));

    Received received;
    for (std::size_t i = 0; i < collected.count; ++i) {
        TRY(ensure_close_on_exec(collected.fds[i].get()));
        received.push(std::move(collected.fds[i]));
    }
    TRY(read_exact(socket, buffer.subspan(static_cast<std::size_t>(n))));
    return received;
}

std::expected<void, Error> write_all(int fd, std::span<const std::uint8_t> bytes)
{
    bool socket = true;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n;
        if (socket) {
            n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            // Nothing was sent by the failed call, so done stands and the same bytes go out
            // through write, which serves pipes and files.
            if (n < 0 && errno == ENOTSOCK) {
                socket = false;
                continue;
            }
        } else {
            n = ::write(fd, bytes.data() + done, bytes.size() - done);
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::system(errno));
        }
        // Without this a call that makes no progress would repeat forever.
        if (n == 0) return std::unexpected(Error::other("failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::expected<void, Error> send(int socket, std::span<const std::uint8_t> bytes, std::span<OwnedFd> fds)
{
    BRIMTAL_ASSERT(fds.size() <= MAX_SENT);
    // A stream socket needs at least one byte of real data to carry descriptors.
    BRIMTAL_ASSERT(!bytes.empty());
    // The sender's copies go whatever happens below.
    struct CloseAll {
        // Views the caller's own OwnedFds, so those are emptied even on success; the kernel holds
        // its own references once sendmsg accepts them.
        std::span<OwnedFd> fds;
        ~CloseAll()
        {
            for (auto& fd : fds)
                fd.reset();
        }
    } close_all { fds };

    alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(MAX_SENT * sizeof(int))> control {};
    iovec part { .iov_base = const_cast<std::uint8_t*>(bytes.data()), .iov_len = bytes.size() };
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!fds.empty()) {
        message.msg_control = control.data();
        // Must be set before CMSG_FIRSTHDR, which returns null when the length cannot hold a
        // header. CMSG_SPACE includes trailing padding and CMSG_LEN does not: one descriptor on
        // 64-bit Linux gives 24 and 20.
        message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        for (std::size_t i = 0; i < fds.size(); ++i) {
            const int fd = fds[i].get();
            std::memcpy(CMSG_DATA(c) + i * sizeof(int), &fd, sizeof(int));
        }
    }

    ssize_t n;
    do {
        n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(Error::system(errno));
    // The rest goes without control data, so descriptors are not sent twice: if 60 of 100 bytes
    // were accepted, write_all sends the last 40.
    return write_all(socket, bytes.subspan(static_cast<std::size_t>(n)));
}

} // namespace confine::unix::descriptors
