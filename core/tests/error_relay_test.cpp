// The relay of the children's standard error: lines cut and cleaned as
// they pass, and an end that never waits without a bound.
#include "core/launcher/error_relay.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace error_relay_test {

namespace {

namespace relay = brimtal::launcher::error_relay;
using relay::MAX_LINE_BYTES;

// Everything written so far to the pipe's write end, once it is closed.
std::string drain(int read_end)
{
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
        ::fcntl(write, F_SETPIPE_SZ, 1 << 20);
    }
    ~Pipe()
    {
        if (write >= 0) ::close(write);
        ::close(read);
    }
    std::string all()
    {
        ::close(write);
        write = -1;
        return drain(read);
    }
};

TEST(ErrorRelay, LinesAreCutAndCleaned)
{
    const std::string full(MAX_LINE_BYTES, 'x');
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases {
        { "one\ntwo\n", "one\ntwo\n" },
        { "half", "half\n" }, // the last line without its end still comes
        { "\n", "\n" },
        { "crlf\r\n", "crlf\n" },
        { "title\x1b]0;owned\x07 copy\x1b]52;c;aGk=\x07 clear\x1b[2J\n",
            "title]0;owned copy]52;c;aGk= clear[2J\n" },
        { "bad \xff byte, tab\there, \xe2\x80\xae right-to-left\n", "bad  byte, tabhere,  right-to-left\n" },
        { "caf\xc3\xa9 kept\n", "caf\xc3\xa9 kept\n" },
        { full + "y\n", full + "\ny\n" },
        // A character that would be cut at the limit waits for the next line.
        { full.substr(1) + "\xc3\xa9\n", full.substr(1) + "\n\xc3\xa9\n" },
        { full.substr(2) + "\xe2\x82\xac!\n", full.substr(2) + "\n\xe2\x82\xac!\n" },
        { full + full + full, full + "\n" + full + "\n" + full + "\n" },
    };
    for (const Case& c : cases) {
        // Whole, and a byte at a time: the same lines.
        for (const bool bytewise : { false, true }) {
            Pipe pipe;
            relay::Lines lines;
            if (bytewise)
                for (const char byte : c.in)
                    relay::take(lines, std::span(&byte, 1), pipe.write);
            else
                relay::take(lines, c.in, pipe.write);
            relay::flush(lines, pipe.write);
            EXPECT_EQ(pipe.all(), c.out) << c.in.substr(0, 80) << (bytewise ? " a byte at a time" : "");
        }
    }
}

TEST(ErrorRelay, EndsWhenEveryWriterHasClosedOrAfterItsLimit)
{
    for (const bool held : { false, true }) {
        Pipe out;
        brimtal::launcher::threads::Owner owner;
        auto started = relay::start(out.write, owner);
        ASSERT_TRUE(started.has_value());
        relay::Relay running = std::move(*started);
        const std::string text = "from a child\x1b[2J\nno line end";
        ASSERT_EQ(
            ::write(running.write_end.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // A process that keeps its copy of the write end holds the relay
        // for its drain limit at most.
        const int kept = held ? ::dup(running.write_end.get()) : -1;
        relay::finish(running);
        EXPECT_EQ(owner.stop(brimtal::launcher::threads::END_LIMIT), 0u);
        EXPECT_EQ(owner.running(), 0u);
        if (kept >= 0) ::close(kept);
        EXPECT_EQ(out.all(), "from a child[2J\nno line end\n");
    }
}

} // namespace

} // namespace error_relay_test
