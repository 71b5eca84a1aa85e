// brimtal-decoder run as a process for the tests: its standard input fed
// from a thread, its standard output and error read to their end, then its
// exit status.
#pragma once

#include "protocol/decoder/from_decoder.hpp"
#include "protocol/decoder/to_decoder.hpp"
#include "protocol/io.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace decoder::testing {

struct ChildRun {
    std::vector<std::uint8_t> out;
    std::string err;
    int status = -1; // exit status, or -1 when it did not exit normally
};

enum class Output : std::uint8_t { Pipe, Closed };

// Runs the decoder with `arguments` (after the program name), feeding it
// `input` and then the end of input.
inline ChildRun run_decoder(const std::vector<std::string>& arguments, std::vector<std::uint8_t> input,
                            Output output = Output::Pipe)
{
    std::signal(SIGPIPE, SIG_IGN);
    unsetenv("BRIMTAL_CONFINEMENT");
    int in[2];
    int out[2];
    int err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    if (output == Output::Closed) {
        close(out[0]);
        out[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> args { BRIMTAL_DECODER_EXE };
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, BRIMTAL_DECODER_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    close(err[1]);

    std::thread feeder([fd = in[1], bytes = std::move(input)] {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break; // the decoder stopped reading
            at += static_cast<std::size_t>(n);
        }
        close(fd);
    });

    ChildRun run;
    std::vector<pollfd> fds;
    if (out[0] >= 0) fds.push_back({ out[0], POLLIN, 0 });
    fds.push_back({ err[0], POLLIN, 0 });
    std::vector<std::uint8_t> buffer(65'536);
    while (!fds.empty()) {
        if (poll(fds.data(), fds.size(), 60'000) <= 0) {
            ADD_FAILURE() << "the decoder did not finish";
            kill(pid, SIGKILL);
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                if (fds[i].fd == out[0]) run.out.insert(run.out.end(), buffer.begin(), buffer.begin() + n);
                else run.err.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
                continue;
            }
            close(fds[i].fd);
            fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The core's messages as the bytes of standard input.
inline std::vector<std::uint8_t> to_decoder_bytes(const std::vector<protocol::decoder::ToDecoder>& messages)
{
    protocol::io::MemorySink sink;
    for (const auto& message : messages) EXPECT_TRUE(protocol::decoder::write_to_decoder(sink, message));
    return std::move(sink.bytes);
}

// The decoder's messages read back; fails the test on a message the core's
// reader refuses.
inline std::vector<protocol::decoder::FromDecoder> from_decoder_messages(std::span<const std::uint8_t> bytes)
{
    std::vector<protocol::decoder::FromDecoder> messages;
    protocol::io::MemorySource source(bytes);
    for (;;) {
        auto read = protocol::decoder::read_from_decoder(source);
        if (!read) {
            ADD_FAILURE() << "unreadable output: " << read.error().display();
            break;
        }
        if (!*read) break;
        messages.push_back(std::move(**read));
    }
    return messages;
}

// The first line of a text.
inline std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace decoder::testing
