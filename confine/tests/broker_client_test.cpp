/*
 * Exercises the client end of the broker link with real sockets, pipes and descriptor counts. An
 * exchange usually runs from a Broker or Helper call, through an encoded request on a socket pair,
 * to a ScriptedServer callback whose reply and attached descriptors the client accepts or refuses.
 * Lower-level tests send frames by hand or call read_reply_frame directly, and one swaps the
 * socket for a callback. Leaks show in two ways: the open-descriptor count must return to its
 * start, and a kept read end must reach its end. Where a broker and a server share a scope, the
 * broker is declared later, so its link closes first.
 */
#include "brimtal_base/frame_header.hpp"
#include "brimtal_base/testing/allocation_counter.hpp"
#include "brimtal_base/testing/testdata.hpp"
#include "brimtal_base/try.hpp"
#include "confine/broker/client.hpp"
#include "link_fixture.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>

namespace confine::broker::client {
namespace broker_client_test {
namespace {

using testing::Answer;
using testing::open_descriptor_count;
using testing::ScriptedServer;
using wire::Program;
using wire::Reply;
using wire::Request;
using Bytes = std::vector<std::uint8_t>;

// Resetting the caller's end leaves the broker as the sole holder of this side of the link. Tests
// that wait for the server to see the link close depend on that: a forgotten copy here would keep
// the link open.
std::shared_ptr<Broker> broker_over(OwnedFd& end)
{
    auto broker = MUST(Broker::from_descriptor(end.get()));
    end.reset(); // the broker holds its own duplicate
    return broker;
}

// Leaves the descriptor list empty. A callback that has descriptors to pass pushes them onto the
// answer's fds afterwards, in the order the client is to receive them.
Answer reply(Reply r)
{
    return { std::move(r), {} };
}

// ---- descriptors and reply frames ----

TEST(Descriptors, ThreeDescriptorsAreRefusedAndAllClosed)
{
    // Counted outside the inner block, so that the sockets and pipes declared in it are destroyed
    // before the second count is compared with this one.
    const int open_before = open_descriptor_count();
    {
        auto [sender, receiver] = testing::socket_pair();
        std::vector<testing::Pair> pipes;
        std::array<OwnedFd, 3> write_ends;
        for (std::size_t i = 0; i < 3; ++i) {
            pipes.push_back(testing::pipe_pair());
            // Just the write end moves out. The read end stays in pipes, where it reports the end
            // of the stream once the last copy of its write end is closed, wherever that copy was.
            write_ends[i] = std::move(pipes[i].b);
        }
        // The frame itself is a well-formed Done, so the refusal below can come only from the
        // three descriptors sent with it. The next test shows two being taken.
        const auto frame = MUST(wire::encode_reply({ Reply::Done {} }));
        MUST(unix::descriptors::send(sender.get(), frame, write_ends));
        for (const auto& fd : write_ends)
            EXPECT_FALSE(fd.is_open()); // the sender's copies are gone

        auto read = read_reply_frame(receiver.get());
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), Error::invalid_data("unexpected control message"));
        // No copy of any write end is left: the read ends see the end.
        for (auto& p : pipes)
            EXPECT_TRUE(testing::at_end(p.a.get()));
    }
    EXPECT_EQ(open_descriptor_count(), open_before);
}

TEST(Descriptors, ReceivedDescriptorsComeInOrderAndCloseOnExec)
{
    auto [sender, receiver] = testing::socket_pair();
    auto first = testing::pipe_pair();
    auto second = testing::pipe_pair();
    std::array<OwnedFd, 2> sent { std::move(first.b), std::move(second.a) };
    // The descriptor order is part of the protocol: first the end the core writes to, then the end
    // it reads from. The pipes are therefore split in opposite ways, a write end first and a read
    // end second, so swapped descriptors would fail the transfers below.
    MUST(server::send_spawned(sender.get(), { 5, "r" }, std::move(sent[0]), std::move(sent[1])));
    auto frame = MUST(read_reply_frame(receiver.get()));
    ASSERT_EQ(frame.descriptors.count, 2u);
    for (auto& fd : frame.descriptors.view())
        EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    // The first is the write end of the first pipe, the second the read end
    // of the second.
    EXPECT_EQ(::write(frame.descriptors.fds[0].get(), "a", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(first.a.get(), &byte, 1), 1);
    EXPECT_EQ(::write(second.b.get(), "b", 1), 1);
    EXPECT_EQ(::read(frame.descriptors.fds[1].get(), &byte, 1), 1);
    EXPECT_EQ(byte, 'b');
    // Decoding consumes the payload but leaves the frame's descriptors alone, since they are a
    // separate member. The payload is moved from and must not be used after this.
    EXPECT_EQ(MUST(wire::decode_reply(frame.kind, std::move(frame.payload))),
        (Reply { Reply::Spawned { 5, "r" } }));
}

TEST(Descriptors, AFrameRefusedAfterItsHeaderClosesItsDescriptors)
{
    const int open_before = open_descriptor_count();
    struct Case {
        Bytes frame;
        Error error;
    };
    // A header is one kind byte and a four-byte length, highest byte first: 04 01 00 01 is 4 x
    // 16,777,216 + 65,536 + 1. The second case announces nine payload bytes and supplies two. Both
    // are refused after the descriptor has already arrived with the frame.
    const Case cases[] = {
        { { 14, 0x04, 0x01, 0x00, 0x01 }, Error::invalid_data("message too long") }, // 67,174,401
        { { 14, 0, 0, 0, 9, 1, 2 }, Error::unexpected_end() },
    };
    for (const auto& c : cases) {
        auto [sender, receiver] = testing::socket_pair();
        auto p = testing::pipe_pair();
        std::array<OwnedFd, 1> fds { std::move(p.b) };
        MUST(unix::descriptors::send(sender.get(), c.frame, fds));
        // Closing the sender gives the reader an end of stream after two of the nine announced
        // bytes, which is what the unexpected_end case needs. The first case is refused on its
        // announced length.
        sender.reset();
        EXPECT_EQ(read_reply_frame(receiver.get()).error(), c.error);
        EXPECT_TRUE(testing::at_end(p.a.get()));
    }
    EXPECT_EQ(open_descriptor_count(), open_before);
}

TEST(Descriptors, WritingToAClosedLinkIsAnErrorNotADeath)
{
    auto [a, b] = testing::socket_pair();
    b.reset();
    auto p = testing::pipe_pair();
    std::array<OwnedFd, 1> fds { std::move(p.b) };
    const Bytes bytes { 12, 0, 0, 0, 0 };
    // The failure has to come back as EPIPE: a SIGPIPE with its default action would end the whole
    // test process. The send also consumes its descriptors when it fails, so a caller can't use
    // them for a retry.
    EXPECT_EQ(unix::descriptors::send(a.get(), bytes, fds).error(), Error::system(EPIPE));
    EXPECT_FALSE(fds[0].is_open());
    EXPECT_EQ(unix::descriptors::write_all(a.get(), bytes).error(), Error::system(EPIPE));
}

// ---- opening the link ----

// Runs `body` with standard input replaced by `fd`.
template <class F> void with_stdin(int fd, F body)
{
    // The saved copy is what restores standard input after the body. A failed ASSERT inside the
    // body returns from the body alone, so the restoring calls still run. A failed ASSERT here
    // returns from this helper, not from the test.
    const int saved = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
    body();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
}

TEST(BrokerClient, FromParentRefusesAnythingButAUnixStreamSocket)
{
    const int open_before = open_descriptor_count();
    auto pipe = testing::pipe_pair();
    const std::string file_path = ::testing::TempDir() + "broker_stdin_file";
    std::ofstream(file_path) << "x";
    OwnedFd file(::open(file_path.c_str(), O_RDONLY | O_CLOEXEC));
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    OwnedFd pty_master(master);
    OwnedFd pty_slave(slave);
    auto datagrams = testing::socket_pair(SOCK_DGRAM);

    // The datagram pair is the closest miss: it is a socket, but not a stream. The pseudo-terminal
    // covers a program started by hand from a terminal.
    for (int fd : { pipe.a.get(), file.get(), pty_slave.get(), datagrams.a.get() }) {
        with_stdin(fd, [] {
            auto broker = Broker::from_parent();
            ASSERT_FALSE(broker);
            EXPECT_EQ(broker.error().kind, Error::Kind::Other);
            EXPECT_EQ(
                broker.error().display(), "this program is started by the browser's broker, not directly");
        });
    }
    auto stream = testing::socket_pair();
    // The temporary broker is gone at the end of the expression, so the final descriptor count
    // also covers anything a successful call opened.
    with_stdin(stream.a.get(), [] { EXPECT_TRUE(Broker::from_parent()); });
    ::unlink(file_path.c_str());
    // These owners are still in scope at the final count, so each is emptied by hand first. A
    // descriptor added to this test needs the same treatment, or the count will be too high.
    pipe = {};
    file.reset();
    pty_master.reset();
    pty_slave.reset();
    datagrams = {};
    stream = {};
    EXPECT_EQ(open_descriptor_count(), open_before);
}

// ---- exchanges ----

TEST(BrokerClient, EveryMethodTakesItsReply)
{
    auto [core, launcher] = testing::socket_pair();
    auto helper_stdin = testing::pipe_pair();
    auto helper_stdout = testing::pipe_pair();
    std::vector<Request> seen;
    // The callback runs on the server's side while the test thread makes its calls, so both take
    // this lock before touching seen.
    std::mutex seen_lock;
    Reply::Key key;
    key.bytes.fill(0xA5);

    ScriptedServer server(std::move(launcher), [&](const Request& r) -> Answer {
        std::lock_guard lock(seen_lock);
        seen.push_back(r);
        switch (r.kind()) {
        case Request::Kind::Spawn: {
            Answer a = reply({ Reply::Spawned { 42, "landlock, no new privileges" } });
            // The client hands out the first descriptor as stdin_fd and the second as stdout_fd.
            // With these two lines swapped, the test's first write would go to a read end and
            // fail.
            a.fds.push_back(std::move(helper_stdin.b));  // the core writes here
            a.fds.push_back(std::move(helper_stdout.a)); // and reads here
            return a;
        }
        case Request::Kind::Kill:
            return reply({ Reply::Done {} });
        case Request::Kind::Wait:
            return reply({ Reply::Exited { { false, "killed by signal 9" } } });
        case Request::Kind::ReadSource:
            return reply({ Reply::Source { { 'T', '4', '2' } } });
        case Request::Kind::OpenWeb:
            return reply({ Reply::Refused { "only http and https addresses open in the web browser" } });
        case Request::Kind::LocalTime:
            return reply({ Reply::Time { 1'800'000'000, 3'600 } });
        case Request::Kind::CookieKey:
            return reply({ key });
        case Request::Kind::Healthy:
            return reply({ Reply::Done {} });
        case Request::Kind::UpdateState:
            // Exactly the largest state the client accepts; a later test shows 4,097 bytes being
            // refused.
            return reply({ Reply::Source { Bytes(4'096, 'u') } });
        case Request::Kind::Busy:
            return reply({ Reply::Busy { 2'500'000'000 } });
        }
        // Each case above returns, so control gets here only for a kind that has no case, and that
        // is undefined behaviour. A new request kind needs its own case before a test sends it.
        std::unreachable();
    });

    auto broker = broker_over(core);
    const std::vector<std::string> arguments { "--channel", "7" };
    auto spawned = MUST(broker->spawn(Program::Decoder, arguments, false));
    EXPECT_EQ(spawned.helper.id, 42u);
    EXPECT_EQ(spawned.helper.report.display(), "landlock, no new privileges");
    // The pipes work end to end.
    EXPECT_EQ(::write(spawned.stdin_fd.get(), "in", 2), 2);
    char buffer[2] {};
    EXPECT_EQ(::read(helper_stdin.a.get(), buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "in");
    EXPECT_EQ(::write(helper_stdout.b.get(), "ou", 2), 2);
    EXPECT_EQ(::read(spawned.stdout_fd.get(), buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "ou");

    // The reply carries nanoseconds and the client returns milliseconds: 2,500,000,000 / 1,000,000
    // = 2,500.
    EXPECT_EQ(MUST(spawned.helper.busy()), std::chrono::milliseconds(2'500));
    MUST(spawned.helper.kill());
    EXPECT_EQ(MUST(spawned.helper.wait()), (wire::Exit { false, "killed by signal 9" }));
    EXPECT_EQ(MUST(broker->read_source(testing::bytes_of("/a.t42"))), (Bytes { 'T', '4', '2' }));
    EXPECT_EQ(broker->open_web("ftp://x").error(), "only http and https addresses open in the web browser");
    const auto time = MUST(broker->local_time());
    EXPECT_EQ(time.seconds, 1'800'000'000u);
    EXPECT_EQ(time.offset_seconds, 3'600);
    EXPECT_EQ(MUST(broker->cookie_key()), key.bytes);
    MUST(broker->healthy());
    EXPECT_EQ(MUST(broker->update_state()).size(), 4'096u);

    std::lock_guard lock(seen_lock);
    // One request for each client call, in call order: the spawn, three on the helper, then six on
    // the broker. The helper requests must carry 42, the id the server gave in its Spawned reply.
    // The last four are checked by their number alone.
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[0], (Request { Request::Spawn { Program::Decoder, false, arguments } }));
    EXPECT_EQ(seen[1], (Request { Request::Busy { 42 } }));
    EXPECT_EQ(seen[2], (Request { Request::Kill { 42 } }));
    EXPECT_EQ(seen[3], (Request { Request::Wait { 42 } }));
    EXPECT_EQ(seen[4], (Request { Request::ReadSource { "/a.t42" } }));
    EXPECT_EQ(seen[5], (Request { Request::OpenWeb { "ftp://x" } }));
}

TEST(BrokerClient, WrongRepliesAreRefusedAndTheirDescriptorsClosed)
{
    const int open_before = open_descriptor_count();
    {
        auto [core, launcher] = testing::socket_pair();
        std::vector<testing::Pair> pipes; // the read ends stay here
        std::mutex pipes_lock;
        // Every reply brings the write ends of fresh pipes: two with a
        // `Done`, one with a `Spawned`.
        std::vector<Request> seen; // read once the spawn has returned
        ScriptedServer server(std::move(launcher), [&](const Request& r) -> Answer {
            std::lock_guard lock(pipes_lock);
            seen.push_back(r);
            Answer a = r.kind() == Request::Kind::Spawn ? reply({ Reply::Spawned { 1, "x" } })
                                                        : reply({ Reply::Done {} });
            // A Spawned reply needs two descriptors, so one is too few, while a Done should bring
            // none, so two are too many. Both mistakes must still end with the received
            // descriptors closed.
            const std::size_t count = r.kind() == Request::Kind::Spawn ? 1 : 2;
            for (std::size_t i = 0; i < count; ++i) {
                pipes.push_back(testing::pipe_pair());
                a.fds.push_back(std::move(pipes.back().b));
            }
            return a;
        });
        auto broker = broker_over(core);

        EXPECT_EQ(broker->cookie_key().error(), "an unexpected reply");
        EXPECT_EQ(broker->local_time().error(), "an unexpected reply");
        auto spawned = broker->spawn(Program::Interface, {}, false);
        ASSERT_FALSE(spawned);
        // The kill and the wait sent as clean-up are answered with a Done and two stray
        // descriptors each, and a Done is no proper answer to a wait. The caller still gets the
        // first error, the one about the pipes.
        EXPECT_EQ(spawned.error(), Error::invalid_data("a helper without its two pipes"));
        // The helper the launcher started is ended there: a kill and a wait
        // for its id followed the spawn.
        {
            // The lock is confined to this block because the callback takes it too. Holding it
            // across the read_source call below would leave the server unable to answer and the
            // test waiting for ever.
            std::lock_guard lock(pipes_lock);
            ASSERT_EQ(seen.size(), 5u);
            EXPECT_EQ(seen[3], (Request { Request::Kill { 1 } }));
            EXPECT_EQ(seen[4], (Request { Request::Wait { 1 } }));
        }
        EXPECT_EQ(broker->read_source(testing::bytes_of("/x")).error(), "an unexpected reply");

        std::lock_guard lock(pipes_lock);
        // Two pipes each for the cookie key, the time, the kill, the wait and the source make ten,
        // and the spawn adds one: eleven.
        ASSERT_EQ(pipes.size(), 11u);
        for (auto& p : pipes)
            EXPECT_TRUE(testing::at_end(p.a.get()));
    }
    EXPECT_EQ(open_descriptor_count(), open_before);
}

TEST(BrokerClient, RefusalsPassThroughUnchanged)
{
    auto [core, launcher] = testing::socket_pair();
    // The dash and the check mark take several bytes each in UTF-8, so the comparisons also show
    // that text outside ASCII crosses the link intact.
    const std::string reason = "the helper 3 is not known — ✓";
    ScriptedServer server(
        std::move(launcher), [&](const Request&) { return reply({ Reply::Refused { reason } }); });
    auto broker = broker_over(core);

    auto spawned = broker->spawn(Program::Fetcher, {}, true);
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().kind, Error::Kind::Other);
    EXPECT_EQ(spawned.error().display(), reason);
    // A helper is no more than a report, a share of the broker and an id, so one can be built
    // without a spawn. Whether the id is known is for the launcher to decide.
    const Helper helper { {}, broker, 3 };
    EXPECT_EQ(helper.kill().error().display(), reason);
    EXPECT_EQ(helper.wait().error().display(), reason);
    EXPECT_EQ(broker->cookie_key().error(), reason);
    EXPECT_EQ(broker->healthy().error(), reason);
    EXPECT_EQ(broker->update_state().error(), reason);
}

TEST(BrokerClient, ABrokerAnsweredInItsProcessEncodesAndDecodesAsOnTheLink)
{
    std::vector<Request> asked;
    Bytes next_reply;
    // The callback holds next_reply by reference, so each assignment below sets the answer to the
    // calls that follow it, until the next assignment.
    auto broker = Broker::answered_by([&](std::span<const std::uint8_t> frame) {
        // The request comes as the link carries it: a header, then the payload.
        const auto [kind, length] = brimtal_base::frame_header::read(frame.first<wire::HEADER_BYTES>());
        EXPECT_EQ(length, frame.size() - wire::HEADER_BYTES);
        asked.push_back(MUST(wire::decode_request(kind, frame.subspan(wire::HEADER_BYTES))));
        return next_reply;
    });

    Reply::Key key;
    key.bytes.fill(9);
    next_reply = MUST(wire::encode_reply({ key }));
    EXPECT_EQ(MUST(broker->cookie_key()), key.bytes);
    next_reply = MUST(wire::encode_reply({ Reply::Refused { "not here" } }));
    const Helper helper { {}, broker, 7 };
    EXPECT_EQ(helper.wait().error().display(), "not here");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Request::CookieKey>(asked[0].value));
    EXPECT_EQ(std::get<Request::Wait>(asked[1].value).helper, 7u);

    // A reply frame cut short, one with more after it, and none are refused.
    next_reply = MUST(wire::encode_reply({ Reply::Done {} }));
    next_reply.pop_back();
    EXPECT_EQ(helper.kill().error(), Error::invalid_data("a reply frame cut short"));
    next_reply = MUST(wire::encode_reply({ Reply::Done {} }));
    next_reply.push_back(0);
    EXPECT_EQ(helper.kill().error(), Error::invalid_data("bytes after a reply frame"));
    next_reply.clear();
    EXPECT_EQ(helper.kill().error(), Error::invalid_data("a reply frame cut short"));
    // A whole frame works again after three bad ones: a refused reply does not put the broker out
    // of use.
    next_reply = MUST(wire::encode_reply({ Reply::Done {} }));
    EXPECT_TRUE(helper.kill());
}

TEST(BrokerClient, UpdateStateTakesAtMostFourKilobytes)
{
    auto [core, launcher] = testing::socket_pair();
    // The callback lowers the size after using it, so the first reply holds 4,097 bytes and the
    // second 4,096. The second call also shows that the refused reply was read to its end, since
    // leftover bytes would spoil the next frame.
    std::size_t next_size = 4'097;
    ScriptedServer server(std::move(launcher),
        [&](const Request&) { return reply({ Reply::Source { Bytes(next_size--, 's') } }); });
    auto broker = broker_over(core);
    EXPECT_EQ(broker->update_state().error(), "an unexpected reply");
    EXPECT_EQ(MUST(broker->update_state()).size(), 4'096u);
}

TEST(BrokerClient, APathThatIsNotTextIsNeverSent)
{
    // No server runs here. The test keeps the launcher's end so that it can look for bytes on the
    // link itself.
    auto [core, launcher] = testing::socket_pair();
    auto broker = broker_over(core);
    // The byte FF never occurs in valid UTF-8.
    const Bytes path { 0xFF };
    EXPECT_EQ(broker->read_source(path).error(), "the path is not text");
    char byte;
    EXPECT_EQ(::recv(launcher.get(), &byte, 1, MSG_DONTWAIT), -1);
    // EAGAIN means the link is open and empty. A sent request would have made recv return 1, and a
    // closed link 0.
    EXPECT_EQ(errno, EAGAIN);

    // A request that cannot be encoded fails before anything is written.
    const std::vector<std::string> many(65, "a");
    EXPECT_EQ(
        broker->spawn(Program::Decoder, many, false).error(), Error::invalid_input("too many arguments"));
    EXPECT_EQ(::recv(launcher.get(), &byte, 1, MSG_DONTWAIT), -1);
}

TEST(BrokerClient, AFailedLinkIsReportedAndTheNextRequestTriesAgain)
{
    auto [core, launcher] = testing::socket_pair();
    auto broker = broker_over(core);
    // The launcher answers with garbage once, then properly.
    std::thread fake([&] {
        auto frame = MUST(server::read_request_frame(launcher.get(), 100));
        // An unknown kind with a length of zero is still a complete frame, so the client finds the
        // next reply at the right place in the stream. That is why the second request can succeed
        // on the same link.
        MUST(unix::descriptors::write_all(launcher.get(), Bytes { 99, 0, 0, 0, 0 }));
        frame = MUST(server::read_request_frame(launcher.get(), 100));
        MUST(unix::descriptors::write_all(launcher.get(), MUST(wire::encode_reply({ Reply::Done {} }))));
        launcher.reset();
    });
    EXPECT_EQ(broker->healthy().error(), "no such reply");
    MUST(broker->healthy());
    // The thread closes the launcher's end as its last act, so joining it puts the close before
    // the next request. Without the join that write might still succeed, and the error would be a
    // different one.
    fake.join();
    // The launcher is gone: the write fails, and the process lives on.
    EXPECT_EQ(broker->healthy().error(), "Broken pipe");
}

TEST(BrokerClient, ConcurrentCallersEachGetTheirOwnReply)
{
    auto [core, launcher] = testing::socket_pair();
    // A slow server that answers each request with its own path.
    ScriptedServer server(std::move(launcher), [](const Request& r) {
        // The delay makes the four callers overlap, so that a reply handed to the wrong caller
        // would show up as a path that isn't its own.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto& path = std::get<Request::ReadSource>(r.value).path;
        return reply({ Reply::Source { Bytes(path.begin(), path.end()) } });
    });
    auto broker = broker_over(core);
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        // The caller's number is captured by value because the loop goes on changing it while the
        // thread runs.
        callers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string tag = "/caller" + std::to_string(t) + "/" + std::to_string(i);
                auto got = broker->read_source(testing::bytes_of(tag));
                // A failed call counts as a mismatch too, and it is tested first because a failed
                // result has no bytes to compare.
                if (!got || std::string(got->begin(), got->end()) != tag) ++mismatches;
            }
        });
    }
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(mismatches, 0);
    // Four callers with 25 requests each, so none was lost or sent twice.
    EXPECT_EQ(server.requests(), 100);
}

TEST(BrokerClient, HelpersShareTheBrokerUntilTheLastGoes)
{
    auto [core, launcher] = testing::socket_pair();
    auto helper_stdin = testing::pipe_pair();
    auto helper_stdout = testing::pipe_pair();
    ScriptedServer server(std::move(launcher), [&](const Request& r) -> Answer {
        if (r.kind() == Request::Kind::Spawn) {
            Answer a = reply({ Reply::Spawned { 8, "r" } });
            a.fds.push_back(std::move(helper_stdin.b));
            a.fds.push_back(std::move(helper_stdout.a));
            return a;
        }
        return reply({ Reply::Exited { { true, "exit status 0" } } });
    });
    auto broker = broker_over(core);
    auto spawned = MUST(broker->spawn(Program::SoundHelper, {}, false));
    // This drops just the test's own share; the helper holds another, and its wait still needs the
    // link.
    broker.reset();
    // The helper's share keeps the link open.
    EXPECT_EQ(MUST(spawned.helper.wait()).display(), "exit status 0");
    spawned.helper.broker.reset();
    // The last share closed the link: the server sees its end.
    server.join();
    // The spawn and the wait: letting the last share go closes the link without sending a request.
    EXPECT_EQ(server.requests(), 2);
}

TEST(BrokerClient, ARealRecordingArrivesWhole)
{
    SKIP_WITHOUT_TESTDATA("ts/tsduck-test108-rai-it.ts");
    const std::string path = std::string(BRIMTAL_TESTDATA_DIR) + "/ts/tsduck-test108-rai-it.ts";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path;
    const Bytes recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards against a different or shortened test file, which the later comparisons would not
    // notice because they compare the recording with itself.
    ASSERT_EQ(recording.size(), 3'760'000u);

    auto [core, launcher] = testing::socket_pair();
    ScriptedServer server(
        std::move(launcher), [&](const Request&) { return reply({ Reply::Source { recording } }); });
    auto broker = broker_over(core);
    EXPECT_EQ(MUST(broker->read_source(testing::bytes_of(path))), recording);

    // The decoded reply holds the very buffer that was received.
    const auto request = MUST(wire::encode_request({ Request::ReadSource { path } }));
    // This part goes around the broker to get at the received frame before it is decoded. The
    // client's end is declared before its server and would outlive it, hence the explicit reset at
    // the end of the test.
    auto [client, other_end] = testing::socket_pair();
    ScriptedServer second(
        std::move(other_end), [&](const Request&) { return reply({ Reply::Source { recording } }); });
    MUST(unix::descriptors::write_all(client.get(), request));
    auto frame = MUST(read_reply_frame(client.get()));
    const auto* received = frame.payload.data();
    // Taken once the whole frame has been read, so that the decoding is the client's only work
    // between the two counts. A moved vector hands over its buffer, so the address noted above
    // stays valid and must reappear in the decoded reply.
    const auto before = brimtal_base::testing::allocation_count();
    auto decoded = MUST(wire::decode_reply(frame.kind, std::move(frame.payload)));
    EXPECT_EQ(brimtal_base::testing::allocation_count(), before);
    const auto& bytes = std::get<Reply::Source>(decoded.value).bytes;
    EXPECT_EQ(bytes.data(), received);
    EXPECT_EQ(bytes, recording);
    client.reset(); // lets the second server end
}

} // namespace

} // namespace broker_client_test
} // namespace confine::broker::client
