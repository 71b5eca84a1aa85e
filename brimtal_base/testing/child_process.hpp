// A program run as a process for the tests: its standard input, output and
// error on pipes, with a deadline on every read. The programs' own test
// children add how their messages are written and read.
#pragma once

#include "brimtal_base/frame_header.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <span>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brimtal_base::testing {

class ChildProcess {
public:
    // Starts `program` with no arguments and exactly this environment, and
    // with the `passed` descriptors at 3, 4, ... beside its standard three.
    ChildProcess(const char* program, const std::vector<std::string>& environment, std::string_view name,
        std::span<const int> passed = {})
        : m_name(name)
    {
        std::signal(SIGPIPE, SIG_IGN);
        int in[2];
        int out[2];
        int err[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        for (std::size_t i = 0; i < passed.size(); ++i)
            posix_spawn_file_actions_adddup2(&actions, passed[i], 3 + static_cast<int>(i));
        std::vector<char*> env;
        for (const auto& entry : environment)
            env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        std::string path(program);
        char* argv[] = { path.data(), nullptr };
        EXPECT_EQ(posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_in = in[1];
        m_out = out[0];
        m_err = err[0];
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess()
    {
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
        close(m_err);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    void write_bytes(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_in, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ASSERT_GT(n, 0) << m_name << " stopped reading";
            done += static_cast<std::size_t>(n);
        }
    }

    void close_input()
    {
        close(m_in);
        m_in = -1;
    }

    // The parent stops reading what the child writes.
    void close_output()
    {
        close(m_out);
        m_out = -1;
    }

    // Exactly count bytes of standard output, or fewer if it ends or the
    // deadline passes.
    std::vector<std::uint8_t> read_output(
        std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        return read_from(m_out, count, deadline);
    }

    // Standard output up to its end.
    std::vector<std::uint8_t> all_output() { return read_from(m_out, SIZE_MAX, std::chrono::seconds(20)); }

    // One frame of standard output, header and payload: a kind byte, then
    // the payload's length in four big-endian bytes. Fewer bytes when the
    // output ends or the deadline passes first.
    std::vector<std::uint8_t> read_frame(std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        auto bytes = read_output(frame_header::HEADER_BYTES, deadline);
        if (bytes.size() < frame_header::HEADER_BYTES) return bytes;
        const auto payload = read_output(
            frame_header::read(std::span(bytes).first<frame_header::HEADER_BYTES>()).length, deadline);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    // Waits for the exit; the status, or -1 after a signal or the deadline.
    int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(5'000);
        }
        return -1;
    }

    // Standard error up to its end (call after the exit), with what was
    // read of it before.
    std::string error_text()
    {
        const auto bytes = read_from(m_err, SIZE_MAX, std::chrono::seconds(5));
        m_err_seen.append(bytes.begin(), bytes.end());
        return m_err_seen;
    }

    // Reads standard error until it holds `needle` after byte `from`, or
    // the deadline passes; everything read of it so far.
    const std::string& error_until(std::string_view needle, std::size_t from = 0,
        std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (m_err_seen.find(needle, std::min(from, m_err_seen.size())) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const auto bytes = read_from(m_err, 4096, std::min(left, std::chrono::milliseconds(50)), true);
            m_err_seen.append(bytes.begin(), bytes.end());
        }
        return m_err_seen;
    }

    // Reads standard error until it holds `needle` after byte `from` and
    // then nothing more comes for `quiet` (the program has settled, as a
    // window whose last frame is drawn), or the deadline passes; everything
    // read of it so far.
    const std::string& error_settled(std::string_view needle, std::size_t from, std::chrono::milliseconds quiet,
        std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        error_until(needle, from, deadline);
        while (true) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const auto bytes = read_from(m_err, 4096, std::min(left, quiet), true);
            if (bytes.empty()) break;
            m_err_seen.append(bytes.begin(), bytes.end());
        }
        return m_err_seen;
    }

private:
    // With `some`, returns as soon as anything was read.
    static std::vector<std::uint8_t> read_from(
        int fd, std::size_t count, std::chrono::milliseconds deadline, bool some = false)
    {
        std::vector<std::uint8_t> bytes;
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::uint8_t buffer[4096];
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p { fd, POLLIN, 0 };
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
            if (some) break;
        }
        return bytes;
    }

    std::string m_name;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_err_seen;
};

} // namespace brimtal_base::testing
