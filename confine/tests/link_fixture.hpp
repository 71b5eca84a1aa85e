// Small pieces the broker link's tests share: socket pairs, pipes, open
// descriptor counts and a scripted server thread.
#pragma once

#include "brimtal_base/testing/spawn.hpp"
#include "brimtal_base/try.hpp"
#include "confine/broker/server.hpp"
#include "confine/broker/wire.hpp"
#include "confine/unix/descriptors.hpp"

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace confine::testing {

using unix::descriptors::OwnedFd;

// This process's open descriptors, as the system lists them.
inline int open_descriptor_count()
{
    DIR* dir = ::opendir("/proc/self/fd");
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count - 1; // the listing's own descriptor
}

struct Pair {
    OwnedFd a;
    OwnedFd b;
};

inline Pair socket_pair(int type = SOCK_STREAM)
{
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds), 0);
    return { OwnedFd(fds[0]), OwnedFd(fds[1]) };
}

// read end first, then write end
inline Pair pipe_pair()
{
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return { OwnedFd(fds[0]), OwnedFd(fds[1]) };
}

// True when a read on `fd` sees the end of input at once.
inline bool at_end(int fd)
{
    char byte;
    return ::read(fd, &byte, 1) == 0;
}

inline std::span<const std::uint8_t> bytes_of(std::string_view s)
{
    return { reinterpret_cast<const std::uint8_t*>(s.data()), s.size() };
}

// What the scripted server answers to one request: a reply, and the
// descriptors to send beside it.
struct Answer {
    broker::wire::Reply reply;
    std::vector<OwnedFd> fds;
};

// A program started as the broker starts a helper: its standard input and
// output on pipes, whose other ends go to the one that asked for it.
struct PipedChild {
    pid_t pid = -1; // -1 when it could not be started
    OwnedFd input;  // writes to its standard input
    OwnedFd output; // reads its standard output
};

// Starts `arguments[0]` with the arguments and exactly this environment.
inline PipedChild spawn_piped(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    auto in = pipe_pair();
    auto out = pipe_pair();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.a.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out.b.get(), 1);
    const pid_t pid = brimtal_base::testing::spawn_process(arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return { pid, std::move(in.b), std::move(out.a) };
}

// Serves requests on its end of a socket pair until the link ends, each
// answered by `script`.
class ScriptedServer {
public:
    using Script = std::function<Answer(const broker::wire::Request&)>;

    ScriptedServer(OwnedFd end, Script script)
        : m_end(std::move(end))
        , m_thread([this, script = std::move(script)] { serve(script); })
    {
    }
    ~ScriptedServer() { join(); }
    void join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    int requests() const { return m_requests; }

private:
    void serve(const Script& script)
    {
        while (true) {
            auto frame = broker::server::read_request_frame(
                m_end.get(), broker::server::REQUEST_PAYLOAD_LIMIT_BYTES);
            if (!frame) return;
            auto request = broker::wire::decode_request(frame->kind, frame->payload);
            if (!request) return;
            ++m_requests;
            Answer answer = script(*request);
            auto encoded = broker::wire::encode_reply(answer.reply);
            if (!encoded) return;
            if (answer.fds.empty()) {
                if (!unix::descriptors::write_all(m_end.get(), *encoded)) return;
            } else if (!unix::descriptors::send(m_end.get(), *encoded, answer.fds)) {
                return;
            }
        }
    }

    OwnedFd m_end;
    std::atomic<int> m_requests = 0;
    std::thread m_thread;
};

} // namespace confine::testing
